// A report stream for the tests: records every call, answers scripted
// strings (each allocated for the caller and counted until freed) and
// fails the n-th call with a message number.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "query_run.hpp"

namespace cvn::v2x::test {

class RecordingStream final : public ReportStream {
public:
    std::vector<std::string> calls;  // "begin_report 1 0", "send ...", ...
    std::vector<std::string> sent;   // the strings sent, in order
    std::vector<std::string> answers;
    int fail_call = 0;  // 1-based call number that fails (0: none)
    std::int32_t fail_number = 1051001;
    int live_strings = 0;
    int aborts = 0;

    Status begin_report(std::uint8_t output, std::uint8_t lock) override {
        return record("begin_report " + std::to_string(output) + " " + std::to_string(lock));
    }
    Status begin_update() override { return record("begin_update"); }
    Status send(const char* text) override {
        sent.emplace_back(text);
        return record("send");
    }
    Status end_report() override { return record("end_report"); }
    Status end_update() override { return record("end_update"); }
    Status next(char** text) override {
        *text = nullptr;
        if (Status rc = record("next"); !rc.ok()) return rc;
        if (next_answer_ >= answers.size()) return Status();
        const std::string& a = answers[next_answer_++];
        *text = static_cast<char*>(std::malloc(a.size() + 1));
        std::memcpy(*text, a.c_str(), a.size() + 1);
        ++live_strings;
        return Status();
    }
    void free_string(char* text) override {
        --live_strings;
        std::free(text);
    }
    void abort() override {
        ++aborts;
        calls.emplace_back("abort");
    }
    std::size_t strings_read() const { return next_answer_; }

private:
    Status record(std::string call) {
        calls.push_back(std::move(call));
        return Status(static_cast<int>(calls.size()) == fail_call ? fail_number : 0);
    }
    std::size_t next_answer_ = 0;
};

}  // namespace cvn::v2x::test
