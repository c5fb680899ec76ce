// The report run, the answer gatherer and the send of a template-mode
// operation.
#include "query_run.hpp"

#include <cstring>
#include <string>

#include "cvnsheet.h"
#include "mbtext32.h"
#include "script_builder.hpp"

namespace cvn::v2x {

Answer::~Answer() {
    (void)CSLHFree(buffer_);
}

char* Answer::release() noexcept {
    char* b = buffer_;
    buffer_ = nullptr;
    return b;
}

bool Answer::add(std::string_view text) noexcept {
    if (text.empty()) return true;
    const std::int64_t need = std::int64_t{length_} + static_cast<std::int64_t>(text.size()) + 1;
    if (need > capacity_) {
        std::int64_t capacity = capacity_;
        while (capacity < need) capacity += kAnswerStep;
        if (capacity > 0x7FFFFFFF) return false;
        void* block = buffer_;
        const std::int32_t rc = buffer_ == nullptr ? CSLHAlloc(static_cast<std::int32_t>(capacity), &block)
                                                   : CSLHRealloc(static_cast<std::int32_t>(capacity), &block);
        if (rc != 0 || block == nullptr) return false;
        buffer_ = static_cast<char*>(block);
        capacity_ = static_cast<std::int32_t>(capacity);
    }
    std::memcpy(buffer_ + length_, text.data(), text.size());
    length_ += static_cast<std::int32_t>(text.size());
    buffer_[length_] = '\0';
    // Lines and cells; the bytes of a multi-byte character are stepped over
    // whole, so none of them is read as a tab or a line feed.
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '\n') {
            ++rows_;
            line_cells_ = 1;
        } else {
            if (c == '\t') ++line_cells_;
            if (line_cells_ > widest_) widest_ = line_cells_;
        }
        const std::string piece(text.substr(at, 4));
        const auto n = static_cast<std::size_t>(GCByteLength(0, piece.c_str(), 0));
        at += n == 0 ? 1 : n;
    }
    return true;
}

namespace {

// Gathers pieces into strings of at most kSendLimit characters; a piece of
// more is sent on its own.
class Sender {
public:
    explicit Sender(ReportStream& stream) : stream_(stream) {}
    Status add(std::string_view piece) {
        if (piece.size() > kSendLimit) {
            if (Status rc = flush(); !rc.ok()) return rc;
            return stream_.send(std::string(piece).c_str());
        }
        if (buffer_.size() + piece.size() > kSendLimit) {
            if (Status rc = flush(); !rc.ok()) return rc;
        }
        buffer_.append(piece);
        return Status();
    }
    // Appends text that must travel with the last string.
    Status finish(std::string_view tail) {
        if (buffer_.size() + tail.size() > kSendLimit) {
            if (Status rc = flush(); !rc.ok()) return rc;
        }
        buffer_.append(tail);
        return flush();
    }

private:
    Status flush() {
        if (buffer_.empty()) return Status();
        const Status rc = stream_.send(buffer_.c_str());
        buffer_.clear();
        return rc;
    }
    ReportStream& stream_;
    std::string buffer_;
};

// Splits text at carriage returns (dropped); the line feed after one stays
// at the start of the next piece. A trailing empty piece is no piece.
template <class Each>
Status for_each_piece(std::string_view text, Each&& each) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t cr = text.find('\r', at);
        const std::size_t end = cr == std::string_view::npos ? text.size() : cr;
        if (Status rc = each(text.substr(at, end - at)); !rc.ok()) return rc;
        if (cr == std::string_view::npos) break;
        at = cr + 1;
    }
    return Status();
}

}  // namespace

Status run_report(ReportStream& stream, std::string_view script, std::uint16_t code, Answer& answer) {
    const std::uint8_t output = code == kLockOnly ? 0 : 1;
    const std::uint8_t lock = code == kRetrieveLock || code == kLockOnly ? 1 : 0;
    if (Status rc = stream.begin_report(output, lock); !rc.ok()) return rc;
    Sender sender(stream);
    if (Status rc = for_each_piece(script, [&](std::string_view piece) { return sender.add(piece); });
        !rc.ok())
        return rc;
    if (Status rc = sender.finish(" 0"); !rc.ok()) return rc;
    if (Status rc = stream.end_report(); !rc.ok()) return rc;
    if (output != 0) {
        for (;;) {
            char* text = nullptr;
            if (Status rc = stream.next(&text); !rc.ok()) return rc;
            if (text == nullptr) break;
            const bool stored = answer.add(text);
            stream.free_string(text);
            if (!stored) {
                // The rest of the answer is not wanted: the connection is
                // not left with strings pending.
                stream.abort();
                return -13;
            }
            if (answer.full()) {
                stream.abort();
                break;
            }
        }
    }
    return code == kLockOnly ? 1 : 0;
}

Status run_send(ReportStream& stream, std::string_view text) {
    if (Status rc = stream.begin_update(); !rc.ok()) return rc;
    Sender sender(stream);
    std::string piece;
    if (Status rc = for_each_piece(text,
                                   [&](std::string_view p) {
                                       piece.assign(p);
                                       piece += '\r';
                                       return sender.add(piece);
                                   });
        !rc.ok())
        return rc;
    if (Status rc = sender.finish({}); !rc.ok()) return rc;
    if (Status rc = stream.end_update(); !rc.ok()) return rc;
    return 1;
}

}  // namespace cvn::v2x
