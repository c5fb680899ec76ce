// The wizard's test world: a client API instance on a counting heap, a
// member selection handle on it (without an outline, or over the test
// server's Acme/Plan), temporary files, and the hand-built query files of
// fuzz/seeds/wizard_query.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvn/test/outline_files.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/support.hpp"
#include "cvn/test/test_session.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnmbrsel.h"
#include "cvnsys_file.h"
#include "cvnwizard.h"
#include "query_file.hpp"
#include "query_model.hpp"

namespace cvn::wizard::test {

inline constexpr const char* kAdminPassword = "Pw-wiz-admin-9";

// The bytes of a fixture <name>.hex.
inline std::vector<std::uint8_t> fixture(const std::string& name) {
    const std::string path = std::string(WIZARD_FIXTURES) + "/" + name + ".hex";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "no fixture " << path;
        return {};
    }
    std::stringstream text;
    text << in.rdbuf();
    return cvn::test::commented_hex(text.str());
}

class WizardWorld : public cvn::test::ApiWorld {
public:
    // with_server: the test server on loopback and a login with Acme/Plan
    // active, the selection handle over its outline.
    // max_contexts: the instance's context slots (0: the default).
    explicit WizardWorld(bool with_server = false, std::uint16_t max_contexts = 0)
        : temp_env_("TEMP", files.path()) {
        if (with_server) {
            cvn::testserver::ServerOptions o;
            o.passwords.passwords = {{"admin", kAdminPassword}};
            o.request_log = cvn::testserver::kTestRequestLog;
            server_ = std::make_unique<cvn::testserver::Server>(o);
            EXPECT_TRUE(cvn::test::start_server_for(*server_, sandbox));
        }
        init.alloc_fn = &cvn::test::TestHeap::allocate;
        init.realloc_fn = &cvn::test::TestHeap::reallocate;
        init.free_fn = &cvn::test::TestHeap::release;
        if (max_contexts != 0) init.max_contexts = max_contexts;
        h = start_ok();
        if (with_server) ctx = login();
        EXPECT_EQ(mslCreate(h, ctx, &msl), 0);
    }
    ~WizardWorld() {
        (void)mslDestroy(msl);
        (void)end(h);
    }

    CVN_HCTX login() { return login_active(h, "admin", kAdminPassword); }

    // Puts a query object into the server's Acme/Plan.
    void plant_query(const std::string& name, const std::vector<std::uint8_t>& content,
                     const std::string& locked_by = "") {
        auto m = server_->model();
        cvn::testserver::StoredObject o;
        o.type = CVNWIZARD_QUERY_OBJECT;
        o.app = "Acme";
        o.db = "Plan";
        o.name = name;
        o.content = content;
        o.locked_by = locked_by;
        m->objects.push_back(o);
    }

    // A query model on the world's instance and selection handle.
    std::unique_ptr<QueryModel> model() {
        auto m = std::make_unique<QueryModel>();
        m->memory = ApiMemory(h);
        m->msl = msl;
        m->login = ctx;
        return m;
    }

    // Writes bytes into a file of the world; its path.
    std::string put_file(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        files.write(name, bytes);
        return files.file(name);
    }
    std::vector<std::uint8_t> file_bytes(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Files left in the temporary folder.
    std::size_t temp_files() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(files.path())) ++n;
        return n;
    }

    cvn::test::TestHeap heap;  // before the instance: it serves its blocks
    cvn::test::TempDir files;  // TEMP points here
    CVN_HINSTANCE h = nullptr;
    CVN_HCTX ctx = nullptr;
    MSL_HANDLE msl = nullptr;
    std::unique_ptr<cvn::testserver::Server> server_;

private:
    cvn::test::ScopedEnv temp_env_;
};

// The texts of a list, in order.
inline std::vector<std::string> item_texts(const CItemList& l) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < l.size(); ++i) out.push_back(l.at(i)->text);
    return out;
}

// Runs a report script through CvnReport and CvnGetString: its output, or
// the first failing status.
inline std::int32_t run_report(WizardWorld& w, const std::string& script, std::string& out) {
    out.clear();
    std::int32_t s = CvnReport(w.ctx, 1, 0, script.c_str());
    while (s == 0) {
        char* text = nullptr;
        s = CvnGetString(w.ctx, &text);
        if (text == nullptr) break;
        out += text;
        EXPECT_EQ(CvnFree(w.h, text), 0);
    }
    return s;
}

// Reads bytes as a query file into the model.
inline Status read_bytes(WizardWorld& w, QueryModel& m, const std::vector<std::uint8_t>& bytes);

// Reads the bytes with the instance's heap failing its first, second, ...
// allocating call until the read succeeds: each failure answers one of
// `allowed` and leaves no block behind once the model is gone.
inline void sweep_read_allocations(WizardWorld& w, const std::vector<std::uint8_t>& bytes,
                                   std::vector<std::int32_t> allowed) {
    const std::size_t before = w.heap.live_blocks();
    for (std::size_t fail_at = 1;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        auto m = w.model();
        w.heap.fail_at(fail_at);
        const Status s = read_bytes(w, *m, bytes);
        w.heap.fail_at(0);
        m.reset();
        EXPECT_EQ(w.heap.live_blocks(), before);
        if (s.ok()) break;
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), s.code()), allowed.end()) << s.code();
        ASSERT_LT(fail_at, 50u);
    }
}

// An open file of the system layer, closed at the end of the scope.
class Fd {
public:
    Fd(const std::string& path, std::int32_t flags) {
        CvnSdStatus st{};
        EXPECT_EQ(
            CvnSdFileOpen(&st, path.c_str(), flags | CVNSD_O_BINARY, CVNSD_S_IREAD | CVNSD_S_IWRITE, &fd_), 0)
            << path;
    }
    ~Fd() {
        CvnSdStatus st{};
        if (fd_ >= 0) (void)CvnSdFileClose(&st, fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    std::int32_t get() const { return fd_; }

private:
    std::int32_t fd_ = -1;
};

// A node of a selection chain from the instance's allocator, as the member
// selection library's own are made.
inline msl_data5_t* new_node(CVN_HINSTANCE h, std::uint32_t type, const char* text, std::uint16_t link) {
    void* p = nullptr;
    EXPECT_EQ(CvnAlloc(h, sizeof(msl_data5_t), &p), 0);
    std::memset(p, 0, sizeof(msl_data5_t));
    auto* n = static_cast<msl_data5_t*>(p);
    n->type = type;
    std::strncpy(n->text, text, sizeof n->text - 1);
    n->link = link;
    return n;
}

inline Status read_bytes(WizardWorld& w, QueryModel& m, const std::vector<std::uint8_t>& bytes) {
    const std::string path = w.put_file("in.wiz", bytes);
    Fd fd(path, CVNSD_O_RDONLY);
    return read_query(m, fd.get());
}

}  // namespace cvn::wizard::test
