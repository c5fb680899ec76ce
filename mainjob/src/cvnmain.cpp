// The main job: starts the test server with its sample database on
// loopback, then runs one client session through the client API: log in,
// list the applications and databases the login answers, make Acme/Plan
// active, ask the server's version, read the active pair back, log out.
// Everything runs in a private PEVRAPATH that is removed at the end.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "cvn/testserver/child.hpp"
#include "cvnapi.h"

namespace {

namespace fs = std::filesystem;

// A password made for this run only; the server reads it from the
// environment variable its sample data names, so none is built in here.
std::string fresh_password() {
    static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    std::random_device rd;
    std::string pw = "Run-";
    for (int i = 0; i < 12; ++i) pw += kChars[rd() % (sizeof kChars - 1)];
    return pw;
}

int fail(const char* what, std::int32_t rc) {
    std::fprintf(stderr, "cvnmain: %s failed with %d\n", what, static_cast<int>(rc));
    return 1;
}

// Removes the private folder whatever way the job ends.
struct TempTree {
    fs::path root;
    ~TempTree() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
};

int run() {
    // A private PEVRAPATH and Windows directory for this run.
    char tmpl[] = "/tmp/cvnmain.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return fail("mkdtemp", -1);
    TempTree tree{tmpl};
    const fs::path pevra = tree.root / "pevra";
    fs::create_directories(pevra / "bin");
    fs::create_directories(tree.root / "windows");
    const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
    ::setenv("PEVRAPATH", pevra.c_str(), 1);
    ::setenv("PEVRAMSGPATH", (exe_dir / "corvane.mdb").c_str(), 1);  // the built message database
    ::setenv("WINDIR", (tree.root / "windows").c_str(), 1);

    const std::string password = fresh_password();
    ::setenv("CVNTS_ADMIN_PASSWORD", password.c_str(), 1);
    cvn::testserver::ChildServer server;
    std::string error;
    if (!server.start({}, error)) {
        std::fprintf(stderr, "cvnmain: the test server did not start: %s\n", error.c_str());
        return 1;
    }
    std::printf("Test server: sample database, agent on 127.0.0.1:%u\n", server.port());
    std::ofstream(pevra / "bin" / "corvane.cfg") << "AgentPort " << server.port() << "\n";

    CvnInitRec init{};
    init.api_version = CVNAPI_VERSION;
    CVN_HINSTANCE instance = nullptr;
    if (const std::int32_t rc = CvnInit(&init, &instance); rc != 0) return fail("CvnInit", rc);

    char host[32] = "127.0.0.1";
    char user[32] = "admin";
    std::uint16_t pair_count = 0;
    CvnAppDb* pairs = nullptr;
    CVN_HCTX ctx = nullptr;
    int status = 0;
    if (const std::int32_t rc = CvnLogin(instance, host, user, password.c_str(), &pair_count, &pairs, &ctx);
        rc != 0) {
        status = fail("CvnLogin", rc);
    } else {
        std::printf("Logged in to %s as %s\n", host, user);
        std::printf("Applications and databases (%u):\n", pair_count);
        for (std::uint16_t i = 0; i < pair_count; ++i) {
            char app[10] = {};
            char db[10] = {};
            std::memcpy(app, pairs[i].application, 9);
            std::memcpy(db, pairs[i].database, 9);
            std::printf("  %-8s %s\n", app, db);
        }
        if (pairs != nullptr) CvnFree(instance, pairs);

        std::uint16_t access = 0;
        if (const std::int32_t rc = CvnSetActive(ctx, "Acme", "Plan", &access); rc != 0) {
            status = fail("CvnSetActive", rc);
        } else {
            std::printf("Active: Acme/Plan, access level %u\n", access);
            std::uint16_t major = 0, minor = 0, patch = 0;
            if (const std::int32_t rc2 = CvnGetVersion(ctx, &major, &minor, &patch); rc2 == 0) {
                std::printf("Server version %u.%u.%u\n", major, minor, patch);
            } else {
                status = fail("CvnGetVersion", rc2);
            }
            char* app = nullptr;
            char* db = nullptr;
            if (const std::int32_t rc3 = CvnGetActive(ctx, &app, &db, &access); rc3 == 0) {
                std::printf("Server says active: %s/%s\n", app ? app : "-", db ? db : "-");
            } else {
                status = fail("CvnGetActive", rc3);
            }
            if (app != nullptr) CvnFree(instance, app);
            if (db != nullptr) CvnFree(instance, db);
        }
        if (const std::int32_t rc = CvnLogout(ctx); rc != 0) {
            status = fail("CvnLogout", rc);
        } else {
            std::printf("Logged out\n");
        }
    }
    CvnTerm(instance);
    server.stop();
    return status;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cvnmain: %s\n", e.what());
        return 1;
    }
}
