// What the outline API's tests share: the client API's server world (the
// test server on loopback, its sample users, Acme/Plan active), a TEMP
// folder of the test's own, and an engine whose outline file calls are
// replaced by recording fakes, for the tests of what happens around them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cvnapi_context.h"
#include "cvnoutline.h"
#include "cvn/api/dbinfo_fixture.hpp"
#include "engine_files.hpp"

namespace cvn::otlapi::test {

namespace fs = std::filesystem;

// A path as the system spells it ("\" separators) for the file system.
inline std::string host_path(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(host_path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class OutlineWorld : public cvn::test::DbInfoWorld {
public:
    OutlineWorld() : temp_(sandbox.dir().file("temp")) {
        fs::create_directories(temp_);
        temp_env_ = std::make_unique<cvn::test::ScopedEnv>("TEMP", temp_);
    }

    // The folder TEMP names, and what lies in it.
    const std::string& temp() const { return temp_; }
    std::vector<std::string> temp_files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(temp_)) out.push_back(e.path().filename().string());
        return out;
    }

    CVN_HCTX local() {
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &ctx), 0);
        return ctx;
    }

    // The stored content of an object of the server, empty when none.
    std::string server_object(std::uint32_t type, const char* app, const char* db, const char* name) {
        auto m = server().model();
        const auto* o = m->find_object(type, app, db, name);
        return o != nullptr ? std::string(o->content.begin(), o->content.end()) : std::string();
    }

    // The requests of one code the server read.
    std::size_t count(std::uint16_t code) { return server().requests(code).size(); }

private:
    std::string temp_;
    std::unique_ptr<cvn::test::ScopedEnv> temp_env_;
};

// The engine's outline file calls replaced, for the lifetime of the object:
// the open records the path and the bytes it finds there and gives a new
// empty outline (or `open_answer`); the write records the path and the skip
// byte and writes `written` there (or answers `write_answer`).
class FakeFileEngine {
public:
    FakeFileEngine() : saved_(set_engine_files(EngineFiles{&open, &write})) { state() = State{}; }
    ~FakeFileEngine() { set_engine_files(saved_); }
    FakeFileEngine(const FakeFileEngine&) = delete;
    FakeFileEngine& operator=(const FakeFileEngine&) = delete;

    struct State {
        std::vector<std::string> opened;  // paths
        std::string opened_bytes;         // of the last open
        std::int32_t open_answer = 0;
        std::vector<std::string> written;  // paths
        std::vector<std::uint8_t> skips;
        std::string write_bytes = "outline file bytes";
        std::int32_t write_answer = 0;
    };
    static State& state() {
        static State s;
        return s;
    }

private:
    static std::int32_t open(CvnSessionBlock* session, const char* path, std::uint8_t,
                             CVN_HOUTLINE* outline) {
        state().opened.emplace_back(path);
        state().opened_bytes = read_file(path);
        if (state().open_answer != 0) return state().open_answer;
        CvnOutlineInfo info{};
        return nxShrOtlNewOutline(session, &info, outline);
    }
    static std::int32_t write(CVN_HOUTLINE, const char* path, std::uint8_t skip) {
        state().written.emplace_back(path);
        state().skips.push_back(skip);
        if (state().write_answer != 0) return state().write_answer;
        std::ofstream(host_path(path), std::ios::binary) << state().write_bytes;
        return 0;
    }

    EngineFiles saved_{};
};

}  // namespace cvn::otlapi::test
