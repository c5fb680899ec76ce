// 1-2-3's windows and mouse, and the workbook automation object: the window
// tree and its titles, frames created and destroyed with their documents as
// hooks see them, the frame geometry, clicks and cursors, a right drag on
// the clock, a subclassed frame, and the automation calls that queue the
// host script's subs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cvn/lotus/app.hpp"
#include "cvn/test/support.hpp"
#include "cvn/w32/clock.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window_services.hpp"

namespace cvn::lotus::test {
namespace {

namespace w = cvn::winui;
using ::testing::ElementsAre;

// Window messages as the hooks of a test saw them.
std::vector<std::string> g_seen;
// The window whose mouse messages get_message_hook records. A test sets it before installing the
// hook, and ResetWindows puts it back to null.
w::Hwnd g_watch = nullptr;

// Turns a message number into the text the tests compare. Messages outside the list all become
// "other", so an unexpected one still shows up in g_seen.
std::string message_name(std::uint32_t m) {
    switch (m) {
        case w::WM_SETTEXT:
            return "WM_SETTEXT";
        case w::WM_DESTROY:
            return "WM_DESTROY";
        case w::WM_MOUSEMOVE:
            return "WM_MOUSEMOVE";
        case w::WM_RBUTTONDOWN:
            return "WM_RBUTTONDOWN";
        case w::WM_RBUTTONUP:
            return "WM_RBUTTONUP";
        case w::WM_RBUTTONDBLCLK:
            return "WM_RBUTTONDBLCLK";
        default:
            return "other";
    }
}

// Runs after a window procedure has handled a sent message, and notes title changes and
// destruction of document frames only. For WM_SETTEXT the lparam points to the new title as narrow
// text. WM_DESTROY carries no text, so its entry ends in a blank: "WM_DESTROY ".
w::LResult call_ret_hook(int code, w::WParam wp, w::LParam lp) {
    const auto* c = reinterpret_cast<const w::CallWndProcRet*>(lp);
    if (code >= 0 && w::class_name(c->hwnd) == "LegoMdiFrame" &&
        (c->message == w::WM_SETTEXT || c->message == w::WM_DESTROY)) {
        g_seen.push_back(
            message_name(c->message) + " " +
            (c->message == w::WM_SETTEXT ? std::string(reinterpret_cast<const char*>(c->lparam)) : ""));
    }
    // Passed on in every case, also for a negative code, which the hook contract says must go to
    // the next hook without being processed.
    return w::call_next_hook(nullptr, code, wp, lp);
}

// Sees messages as they are taken from the queue and keeps name and time as "NAME time", which the
// drag test splits again at the blank. The range from WM_MOUSEMOVE to WM_RBUTTONDBLCLK takes in
// the left button too, whose messages would appear as "other".
w::LResult get_message_hook(int code, w::WParam wp, w::LParam lp) {
    const auto* m = reinterpret_cast<const w::Msg*>(lp);
    if (code >= 0 && m->hwnd == g_watch && m->message >= w::WM_MOUSEMOVE && m->message <= w::WM_RBUTTONDBLCLK)
        g_seen.push_back(message_name(m->message) + " " + std::to_string(m->time));
    return w::call_next_hook(nullptr, code, wp, lp);
}

// A frame subclass as the add-in installs one: its previous procedure in
// the frame's GWL_USERDATA word; it takes the cursor away on a right press
// (the add-in's arrow test) and looks at it again on the double click.
w::WndProc g_previous = nullptr;
w::LResult subclass_proc(w::Hwnd wnd, std::uint32_t msg, w::WParam wp, w::LParam lp) {
    if (msg == w::WM_RBUTTONDOWN || msg == w::WM_RBUTTONDBLCLK) {
        // Setting a null cursor returns the one that was there, so one call both records the
        // cursor and takes it away.
        const w::Hcursor had = w::set_cursor(nullptr);
        g_seen.push_back(message_name(msg) + (had == w::load_cursor("", "ARROW") ? " arrow" : " other"));
    }
    // Every message goes on to the previous procedure, so the frame keeps working while it is
    // subclassed.
    return w::call_window_proc(g_previous, wnd, msg, wp, lp);
}

// Clears the window system and the globals of this file. It does so in its constructor, so that it
// can run as the first member of a fixture, before any window is made.
struct ResetWindows {
    ResetWindows() {
        w::reset();
        g_seen.clear();
        g_watch = nullptr;
    }
};

// The order of the members matters. The reset runs before the app makes its windows, and the
// folder exists before the app takes its path. Destruction runs backwards, so the app ends while
// its folder is still there.
class WindowTest : public ::testing::Test {
protected:
    ResetWindows reset;
    cvn::w32::ManualClock clock;
    cvn::test::TempDir dir;
    Lotus123 app{dir.path()};
};

TEST_F(WindowTest, TheTreeAfterTwoDocuments) {
    // Installed before the first document is made, or the titles set on the new frames would be
    // missed.
    const w::Hhook hook = w::set_windows_hook(w::WH_CALLWNDPROCRET, &call_ret_hook);
    app.new_document("A.123");
    app.new_document("B.123");
    const w::Hwnd main = app.main_window();
    EXPECT_EQ(w::class_name(main), "LegoAppMDIView");
    EXPECT_EQ(w::get_foreground_window(), main);
    // Handles never collide with the macro codes 0 to 13 and fit 32 bits.
    const auto handle = reinterpret_cast<std::uintptr_t>(main);
    // A macro that receives a number can therefore tell a window handle from a code by its size.
    EXPECT_GE(handle, 14u);
    EXPECT_LE(handle, 0xFFFFFFFFu);
    ASSERT_THAT(w::children(main), ElementsAre(app.mdi_client()));
    EXPECT_EQ(w::class_name(app.mdi_client()), "MDIClient");
    const auto frames = w::children(app.mdi_client());
    ASSERT_EQ(frames.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(w::class_name(frames[i]), "LegoMdiFrame");
        EXPECT_EQ(w::get_parent(frames[i]), app.mdi_client());
    }
    EXPECT_EQ(w::get_window_text(frames[0]), "A.123");
    EXPECT_EQ(w::get_window_text(frames[1]), "B.123");
    EXPECT_EQ(frames[1], app.frame("B.123"));
    // The focus lies inside the active document's frame.
    EXPECT_EQ(w::get_parent(w::get_focus()), app.frame("B.123"));
    app.activate("A.123");
    EXPECT_EQ(w::get_parent(w::get_focus()), app.frame("A.123"));
    // Titled after it was made, destroyed with its document.
    const w::Hwnd a = app.frame("A.123");
    EXPECT_TRUE(app.close_document("A.123"));
    EXPECT_FALSE(w::is_window(a));
    // Checked before the save below, which sets another title and would add an entry.
    EXPECT_THAT(g_seen, ElementsAre("WM_SETTEXT A.123", "WM_SETTEXT B.123", "WM_DESTROY "));
    // The active document was closed, so the focus passes to the remaining one.
    EXPECT_EQ(w::get_parent(w::get_focus()), app.frame("B.123"));
    // A save as retitles the frame.
    EXPECT_TRUE(app.save_as("SALES.123"));
    EXPECT_EQ(w::get_window_text(app.frame("SALES.123")), "SALES.123");
    w::unhook_windows_hook(hook);
}

// Edges belong to the cell that starts there. The corner point of the headers is already A1, one
// cell width and height further is B2, and one pixel before the end of column A and row 3 is still
// A3. The right edge of the last shown column counts as outside.
TEST_F(WindowTest, GeometryClicksAndCursors) {
    struct Case {
        w::Point p;
        const char* hit;
    } cases[] = {
        {{5, 5}, "corner"},
        {{5, 30}, "row header"},
        {{60, 5}, "column header"},
        {{kRowHeaderWidth, kColumnHeaderHeight}, "cell A1"},
        {{kRowHeaderWidth + kCellWidth, kColumnHeaderHeight + kCellHeight}, "cell B2"},
        {{kRowHeaderWidth + kCellWidth - 1, kColumnHeaderHeight + 3 * kCellHeight - 1}, "cell A3"},
        {{-1, 30}, "outside"},
        {{kRowHeaderWidth + kColumnsShown * kCellWidth, 30}, "outside"},
    };
    for (const Case& c : cases) EXPECT_EQ(Lotus123::hit(c.p), c.hit) << c.p.x << "," << c.p.y;
    // cell_point and hit must agree, since the mouse calls below name cells and not points.
    EXPECT_EQ(Lotus123::hit(Lotus123::cell_point("C4")), "cell C4");

    app.new_document("A.123");
    app.mouse(Mouse::Click, "A.123", "C4");
    EXPECT_EQ(app.pointer(), "A:C4");
    EXPECT_EQ(app.selection(), "A:C4..A:C4");
    EXPECT_EQ(w::get_cursor(), w::load_cursor("", "ARROW"));
    app.mouse(Mouse::DoubleClick, "A.123", "B2");
    app.mouse(Mouse::RightClick, "A.123", "D5");
    // A double click first selects and then edits its cell. The right click brings only the
    // context event, without a select.
    EXPECT_THAT(app.window_events(), ElementsAre("select A:C4", "select A:B2", "edit A:B2", "context A:D5"));
    // Over the headers another cursor.
    w::mouse_input(app.frame("A.123"), w::WM_MOUSEMOVE, 0, {5, 100});
    app.pump();
    EXPECT_EQ(w::get_cursor(), w::load_cursor("", "SIZENS"));
    w::mouse_input(app.frame("A.123"), w::WM_MOUSEMOVE, 0, {100, 5});
    app.pump();
    EXPECT_EQ(w::get_cursor(), w::load_cursor("", "SIZEWE"));
}

TEST_F(WindowTest, ARightDragOnTheClockReachesAGetMessageHookInOrder) {
    app.new_document("A.123");
    g_watch = app.frame("A.123");
    const w::Hhook hook = w::set_windows_hook(w::WH_GETMESSAGE, &get_message_hook);
    // The clock is manual, so the times in the messages are exact and the press can be compared
    // with the start for equality.
    const std::uint32_t start = clock.now();
    app.mouse(Mouse::RightDrag, "A.123", "B2", false, false, "D2");
    // Removed before the results are read, so that nothing more is added to them.
    w::unhook_windows_hook(hook);
    ASSERT_EQ(g_seen.size(), 4u);
    std::vector<std::string> names;
    std::vector<std::uint32_t> times;
    for (const std::string& s : g_seen) {
        names.push_back(s.substr(0, s.find(' ')));
        times.push_back(static_cast<std::uint32_t>(std::stoul(s.substr(s.find(' ') + 1))));
    }
    EXPECT_THAT(names, ElementsAre("WM_MOUSEMOVE", "WM_RBUTTONDOWN", "WM_MOUSEMOVE", "WM_RBUTTONUP"));
    EXPECT_EQ(times[1], start);
    // The button is held for longer than the double click time before the pointer moves, so a hook
    // that measures the pause sees a drag and not a quick click.
    EXPECT_GT(times[2] - times[1], w::double_click_time());
    EXPECT_GT(times[3], times[2]);
}

TEST_F(WindowTest, TheArrowIsBackAtTheSecondClickOfARightDoubleClick) {
    app.new_document("A.123");
    const w::Hwnd f = app.frame("A.123");
    // The previous procedure is kept twice: in the global that subclass_proc calls through, and in
    // the frame's user data word, where the add-in keeps its own.
    g_previous = w::subclass_window(f, &subclass_proc);
    w::set_window_long(f, w::GWL_USERDATA, reinterpret_cast<std::intptr_t>(g_previous));
    app.mouse(Mouse::RightDoubleClick, "A.123", "C3");
    // The subclass took the cursor away on the first press, so an arrow at the second click means
    // it was set again in between.
    EXPECT_THAT(g_seen, ElementsAre("WM_RBUTTONDOWN arrow", "WM_RBUTTONDBLCLK arrow"));
    // The frame still finds its document through the subclass and after it.
    app.mouse(Mouse::Click, "A.123", "B7");
    // Subclassing with the saved procedure puts the frame back as it was.
    w::subclass_window(f, g_previous);
    app.mouse(Mouse::Click, "A.123", "C8");
    EXPECT_THAT(app.window_events(), ElementsAre("context A:C3", "select A:B7", "select A:C8"));
    EXPECT_EQ(app.pointer(), "A:C8");
}

// ---- automation ----

VARIANT text_variant(const char16_t* text) {
    // The variant owns the allocated string, so the caller has to end it with VariantClear.
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

// The app is a member of the base fixture, so it is made before OleInitialize and ends after
// OleUninitialize.
class AutomationTest : public WindowTest {
protected:
    void SetUp() override { OleInitialize(nullptr); }
    void TearDown() override { OleUninitialize(); }

    // The active workbook by ProgID, as IDispatch; null when refused.
    IDispatch* workbook(HRESULT* why = nullptr) {
        CLSID clsid{};
        IUnknown* unk = nullptr;
        // Each step runs only when the one before it succeeded, so the first refusal is the code
        // that reaches why. IUnknown is released as soon as IDispatch is obtained, and the caller
        // owns the pointer returned.
        HRESULT hr = CLSIDFromProgID(u"Lotus123.Workbook", &clsid);
        if (!hr_failed(hr)) hr = GetActiveObject(clsid, nullptr, &unk);
        IDispatch* d = nullptr;
        if (!hr_failed(hr)) {
            hr = unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
            unk->Release();
        }
        if (why != nullptr) *why = hr;
        return hr_failed(hr) ? nullptr : d;
    }
    // Property 0x01140401, then 0x01181100 with the command text.
    HRESULT run(const char16_t* command) {
        // Answers the code of the first step that fails: finding the workbook, reading the
        // property or calling the method.
        HRESULT hr = 0;
        IDispatch* book = workbook(&hr);
        if (book == nullptr) return hr;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT sheet;
        VariantInit(&sheet);
        hr = book->Invoke(0x01140401, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &sheet, nullptr, nullptr);
        // The workbook can go at once, because the variant holds its own reference to the object
        // just read.
        book->Release();
        if (hr_failed(hr)) return hr;
        EXPECT_EQ(sheet.vt, VT_DISPATCH);
        VARIANT arg = text_variant(command);
        DISPPARAMS one{&arg, nullptr, 1, 0};
        hr =
            sheet.pdispVal->Invoke(0x01181100, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr);
        VariantClear(&arg);
        // Also releases the object in the variant. Without it the count of live allocations in the
        // tests would not return to where it began.
        VariantClear(&sheet);
        return hr;
    }
};

TEST_F(AutomationTest, TheMethodQueuesTheNamedSubForTheMessageLoop) {
    // Taken before any document exists, and compared again after several calls, both good and
    // refused.
    const long before = cvn::ole::live_allocations();
    HRESULT hr = 0;
    EXPECT_EQ(workbook(&hr), nullptr);  // no document: 1-2-3 has no workbook
    app.new_document("SALES.123");
    EXPECT_EQ(Lotus123::live_automation_objects(), 1);
    EXPECT_EQ(run(u"{SubCvnPrintActiveDoc}"), S_OK);
    EXPECT_THAT(app.calls(), ::testing::IsEmpty());  // not during the call
    app.pump();
    EXPECT_THAT(app.calls(), ElementsAre("print SALES.123"));
    EXPECT_EQ(run(u"{SubCvnPivot}"), S_OK);
    app.pump();
    ASSERT_FALSE(app.script_log().empty());
    EXPECT_EQ(app.script_log().back(), "SubCvnPivot: no add-in object");
    // An unknown name, a known name without braces, empty braces and an empty text all get the
    // same answer.
    for (const char16_t* bad : {u"{Nothing}", u"SubCvnPivot", u"{}", u""}) {
        EXPECT_EQ(run(bad), DISP_E_MEMBERNOTFOUND);
    }
    EXPECT_EQ(Lotus123::live_automation_objects(), 1);
    EXPECT_EQ(cvn::ole::live_allocations(), before);
    // The active object follows the active document and goes with the last.
    app.close_document("SALES.123");
    EXPECT_EQ(Lotus123::live_automation_objects(), 0);
    EXPECT_EQ(workbook(&hr), nullptr);
}

TEST_F(AutomationTest, ScriptedRefusals) {
    app.new_document("SALES.123");
    // Taken with the document already open, so the comparison in the loop covers the refused call
    // alone.
    const long before = cvn::ole::live_allocations();
    struct Case {
        const char* what;
        AutomationFaults faults;
        HRESULT expected;
    };
    AutomationFaults none_registered;
    none_registered.not_registered = true;
    AutomationFaults no_interface;
    no_interface.refuse_interface = true;
    AutomationFaults property;
    property.property = DISP_E_EXCEPTION;
    AutomationFaults method;
    method.method = DISP_E_TYPEMISMATCH;
    const Case cases[] = {
        {"not running", none_registered, OLE_E_UNAVAILABLE},
        {"no IDispatch", no_interface, OLE_E_NOINTERFACE},
        {"property", property, DISP_E_EXCEPTION},
        {"method", method, DISP_E_TYPEMISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets one fault, so that the call gets as far as the step under test and fails
        // there.
        app.set_automation_faults(c.faults);
        const HRESULT hr = run(u"{SubCvnZoomIn}");
        EXPECT_TRUE(hr_failed(hr));
        EXPECT_EQ(hr, c.expected);
        // Cleared before the next case, or its fault would be joined by this one.
        app.set_automation_faults({});
        EXPECT_EQ(cvn::ole::live_allocations(), before);
        EXPECT_EQ(Lotus123::live_automation_objects(), 1);
    }
    // This setting changes which window is in front and not the answer of a call, so it stands
    // outside the table.
    AutomationFaults elsewhere;
    elsewhere.not_foreground = true;
    app.set_automation_faults(elsewhere);
    EXPECT_NE(w::get_foreground_window(), app.main_window());
    app.set_automation_faults({});
    EXPECT_EQ(w::get_foreground_window(), app.main_window());
    // Any sub queued by a refused call would run here and leave a line in the log.
    app.pump();
    EXPECT_THAT(app.script_log(), ::testing::IsEmpty());  // no refused call queued a sub
}

}  // namespace
}  // namespace cvn::lotus::test
