// A stand-in 1-2-3 with its test add-in started, on a fresh window system
// and an OLE session, with what the macro runner's tests read back: the
// window map's entries by document name, the command texts 1-2-3 received,
// what its host script ran, and the references every workbook holds.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cvn/lotus/app.hpp"
#include "cvn/ole/dispatch.hpp"
#include "cvn/ole/holders.hpp"
#include "cvn/test/support.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"

namespace cvn::lotusole::test {

namespace w = cvn::winui;
using cvn::lotus::AutomationFaults;
using cvn::lotus::Lotus123;

// The references the stand-in holds on its active workbook: its own and the
// active-object table's.
inline constexpr std::uint32_t kHostReferences = 2;

struct FreshWindows {
    FreshWindows() { w::reset(); }
};

struct OleSession {
    OleSession() { OleInitialize(nullptr); }
    ~OleSession() { OleUninitialize(); }
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;
};

// The reference count of a live object.
inline std::uint32_t references(IUnknown* obj) {
    obj->AddRef();
    return obj->Release();
}

// The active object of "Lotus123.Workbook" (not held), null when none.
inline IUnknown* active_workbook() {
    CLSID clsid{};
    if (hr_failed(CLSIDFromProgID(u"Lotus123.Workbook", &clsid))) return nullptr;
    cvn::ole::Ref<IUnknown> active;
    if (hr_failed(GetActiveObject(clsid, nullptr, active.out()))) return nullptr;
    return active.get();  // the stand-in keeps it alive
}

class LotusWorld {
public:
    LotusWorld() {
        const int ext = app.engine().load(CVN123_TEST_ADDIN);
        EXPECT_EQ(ext, 1) << ::testing::PrintToString(app.engine().errors());
        EXPECT_NE(app.start_addin(ext), 0u);
        log_seen_ = app.script_log().size();
    }

    // A new document, made active; its frame and workbook are named by it.
    void open(const std::string& name) {
        app.new_document(name);
        frame_names_[app.frame(name)] = name;
        note_active();
    }
    void activate(const std::string& name) {
        app.activate(name);
        note_active();
    }
    void close(const std::string& name) {
        app.close_document(name);
        note_active();
    }
    void faults(const AutomationFaults& f) {
        app.set_automation_faults(f);
        note_active();
    }
    // A document's frame, also after the document closed.
    w::Hwnd frame(const std::string& name) {
        for (const auto& [f, n] : frame_names_) {
            if (n == name) return f;
        }
        return nullptr;
    }
    // The focus on a document's view, inside its frame.
    void focus_in(const std::string& name) { w::set_focus(w::children(app.frame(name)).at(0)); }

    // A map's entries as "frame -> workbook", by document names; a frame
    // that no longer exists is "(gone) A.123".
    template <class Map>
    std::vector<std::string> entries(const Map& map) {
        std::vector<std::string> out;
        for (const w::Hwnd f : map.frames()) {
            const std::string frame = (w::is_window(f) ? "" : "(gone) ") + name_of_frame(f);
            out.push_back(frame + " -> " + name_of_book(map.find(f)));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The command texts the workbook's method received, and what the host
    // script logged after them, since the last call.
    std::vector<std::string> commands() { return log_since(true); }
    std::vector<std::string> ran() {
        app.pump();
        return log_since(false);
    }
    void forget_log() {
        app.pump();
        log_seen_ = app.script_log().size();
    }

    // Each workbook alive is held by the stand-in (when active) and once by
    // each map entry, and nothing else of the automation side is alive.
    void expect_references(const std::vector<IUnknown*>& held) {
        IUnknown* active = active_workbook();
        std::vector<IUnknown*> alive = held;
        if (active != nullptr) alive.push_back(active);
        std::sort(alive.begin(), alive.end());
        alive.erase(std::unique(alive.begin(), alive.end()), alive.end());
        for (IUnknown* obj : alive) {
            const auto entries = static_cast<std::uint32_t>(std::count(held.begin(), held.end(), obj));
            EXPECT_EQ(references(obj), (obj == active ? kHostReferences : 0) + entries) << name_of_book(obj);
        }
        EXPECT_EQ(Lotus123::live_automation_objects(), static_cast<long>(alive.size()));
        EXPECT_EQ(cvn::ole::live_dispatch_objects(), static_cast<long>(alive.size()));
    }
    template <class Map>
    void expect_references_of(const Map& map) {
        std::vector<IUnknown*> held;
        for (const w::Hwnd f : map.frames()) held.push_back(map.find(f));
        expect_references(held);
    }

    FreshWindows fresh;
    cvn::test::TempDir dir;
    OleSession ole;
    Lotus123 app{dir.path()};

private:
    void note_active() {
        if (IUnknown* a = active_workbook()) book_names_[a] = app.active_document();
    }
    std::string name_of_frame(w::Hwnd f) {
        const auto it = frame_names_.find(f);
        return it != frame_names_.end() ? it->second : "?";
    }
    std::string name_of_book(IUnknown* b) {
        const auto it = book_names_.find(b);
        return "book " + (it != book_names_.end() ? it->second : std::string("?"));
    }
    std::vector<std::string> log_since(bool command_lines) {
        const std::vector<std::string> log = app.script_log();
        std::vector<std::string> out;
        for (std::size_t i = std::min(log_seen_, log.size()); i < log.size(); ++i) {
            const bool command = log[i].rfind("command ", 0) == 0;
            if (command == command_lines) out.push_back(command ? log[i].substr(8) : log[i]);
        }
        if (!command_lines) log_seen_ = log.size();
        return out;
    }

    std::map<w::Hwnd, std::string> frame_names_;
    std::map<IUnknown*, std::string> book_names_;
    std::size_t log_seen_ = 0;
};

}  // namespace cvn::lotusole::test
