// Running a template-mode script: the report run with its answer gatherer
// and the send, over a small stream interface whose production form calls
// the client API's stream calls (api_stream.cpp); tests give a recording
// stream.
#pragma once

#include <cstdint>
#include <string_view>

#include "cvn/status.hpp"
#include "cvnapi_base.h"

namespace cvn::v2x {

// One report or update stream on the sheet's connection. Every call
// answers the client API's status.
class ReportStream {
public:
    virtual ~ReportStream() = default;
    virtual Status begin_report(std::uint8_t output, std::uint8_t lock) = 0;
    virtual Status begin_update() = 0;
    virtual Status send(const char* text) = 0;
    virtual Status end_report() = 0;
    virtual Status end_update() = 0;
    // The next answer string in *text, NULL at the end; the string is the
    // stream's until free_string.
    virtual Status next(char** text) = 0;
    virtual void free_string(char* text) = 0;
    // Cancels the server's work and closes the connection.
    virtual void abort() = 0;
};

// The production stream over a context of the client API.
class ApiStream final : public ReportStream {
public:
    ApiStream(CVN_HCTX context, CVN_HINSTANCE instance) noexcept : context_(context), instance_(instance) {}
    Status begin_report(std::uint8_t output, std::uint8_t lock) override;
    Status begin_update() override;
    Status send(const char* text) override;
    Status end_report() override;
    Status end_update() override;
    Status next(char** text) override;
    void free_string(char* text) override;
    void abort() override;

private:
    CVN_HCTX context_;
    CVN_HINSTANCE instance_;
};

// Largest string handed to the server, and the answer rows read at most.
constexpr std::size_t kSendLimit = 5099;
constexpr std::int32_t kRowLimit = 16385;
constexpr std::int32_t kAnswerStep = 10000;

// The answer: one CSLHAlloc buffer grown in steps of 10000 bytes, with its
// line count and widest line (cells). Frees the buffer unless released.
class Answer {
public:
    Answer() = default;
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer();
    // Appends one answer string. False when the buffer cannot grow (the
    // answer is then unchanged).
    bool add(std::string_view text) noexcept;
    bool full() const noexcept { return rows_ >= kRowLimit; }
    std::int32_t rows() const noexcept { return rows_; }
    std::int32_t columns() const noexcept { return widest_; }
    std::int32_t capacity() const noexcept { return capacity_; }
    const char* text() const noexcept { return buffer_; }
    char* release() noexcept;

private:
    char* buffer_ = nullptr;
    std::int32_t length_ = 0;
    std::int32_t capacity_ = 0;
    std::int32_t rows_ = 0;
    std::int32_t widest_ = 0;
    std::int32_t line_cells_ = 1;  // cells of the line not yet ended
};

// The result of a run, as the layer takes it: 0, 1 (nothing to write
// back), -13 (the answer could not grow) or the failing call's message
// number. Anything but 0 leaves the answer unwritten, so 1 and -13 travel
// up as a status does, though they are the layer's numbers, not messages.
Status run_report(ReportStream& stream, std::string_view script, std::uint16_t code, Answer& answer);
Status run_send(ReportStream& stream, std::string_view text);

}  // namespace cvn::v2x
