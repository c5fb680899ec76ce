// Test helper: a message callback that records every message reported
// through a session block. Header-only, for the tests of every library that
// reports through the transport.
//
//   cvn::net::MessageCapture capture;
//   capture.install(session);                 // sets callback and user context
//   ... call something that reports ...
//   EXPECT_EQ(capture.numbers(), (std::vector<std::uint32_t>{1040002}));
//
// The callback answers 0 (handled) unless set_answer() says otherwise.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cvnsession.h"

namespace cvn::net {

struct CapturedMessage {
    std::uint32_t user_context;
    std::uint32_t number;
    std::uint16_t level;
    std::string header;
    std::string text;
};

class MessageCapture {
public:
    MessageCapture() {
        std::lock_guard<std::mutex> lock(registry_mutex());
        id_ = ++next_id();
        registry()[id_] = this;
    }
    ~MessageCapture() {
        std::lock_guard<std::mutex> lock(registry_mutex());
        registry().erase(id_);
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    // Points the session block's message callback and user context here (the
    // user context is 32 bits wide, so it holds a registry id, not a pointer).
    void install(CvnSessionBlock& session) const noexcept {
        session.message_fn = &MessageCapture::callback;
        session.user_context = id_;
    }
    // What the callback answers: 0 means handled; a nonzero answer makes the
    // transport print messages of level 4 and up (5 excepted) itself.
    void set_answer(std::int32_t answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = answer;
    }
    std::vector<CapturedMessage> messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    std::vector<std::uint32_t> numbers() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::uint32_t> out;
        for (const auto& m : messages_) out.push_back(m.number);
        return out;
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_.size();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }
    std::uint32_t id() const noexcept { return id_; }

private:
    static std::int32_t callback(std::uint32_t user_context, std::uint32_t number, std::uint16_t level,
                                 const char* header, const char* text) {
        std::lock_guard<std::mutex> lock(registry_mutex());
        auto it = registry().find(user_context);
        if (it == registry().end()) return 1;
        MessageCapture& self = *it->second;
        std::lock_guard<std::mutex> own(self.mutex_);
        self.messages_.push_back(
            {user_context, number, level, header != nullptr ? header : "", text != nullptr ? text : ""});
        return self.answer_;
    }
    static std::mutex& registry_mutex() {
        static std::mutex m;
        return m;
    }
    static std::map<std::uint32_t, MessageCapture*>& registry() {
        static std::map<std::uint32_t, MessageCapture*> r;
        return r;
    }
    static std::uint32_t& next_id() {
        static std::uint32_t id = 0;
        return id;
    }

    std::uint32_t id_ = 0;
    mutable std::mutex mutex_;
    std::vector<CapturedMessage> messages_;
    std::int32_t answer_ = 0;
};

}  // namespace cvn::net
