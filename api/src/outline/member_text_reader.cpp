// The member text reader's core: the tokenizer over the caller's line buffer
// and the grammar of one entry (read_member_entry). Every write to a caller's
// buffer is bounded by that buffer's documented size.
#include "member_text_reader.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <strings.h>

#include "cvnapi_member_text.h"

namespace cvn::api {
namespace {

// Longest text a message argument carries of a token.
constexpr std::size_t kMessageArgChars = 80;

enum class Got { kToken, kEnd, kTokenAtEnd };

struct Token {
    std::string text;
    int start = 0;          // position in the line where it began (not for a block)
    bool block = false;     // a braced block
    bool too_long = false;  // a block that does not fit the formula buffer
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Takes tokens from the caller's line buffer, reading further lines from
// the stream as it needs them, and keeps the read position in the caller's
// variable.
class Tokenizer {
public:
    explicit Tokenizer(const MemberTextCall& call) : call_(call) {
        // The caller's buffer may hold anything: make sure it is a string.
        call_.line[call_.line_size - 1] = '\0';
        length_ = static_cast<int>(std::strlen(call_.line));
        pos_ = *call_.position;
        if (pos_ < 0 || pos_ > length_) pos_ = length_;
    }
    ~Tokenizer() { *call_.position = static_cast<std::int16_t>(pos_); }
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    Got next(Token& token) {
        token = Token{};
        if (!skip_to_token()) return Got::kEnd;
        token.start = pos_;
        const char* line = call_.line;
        const char first = line[pos_];
        if (first == '"' || first == '\'') {
            int end = ++pos_;
            while (end < length_ && line[end] != first && line[end] != '\r' && line[end] != '\n') ++end;
            token.text.assign(line + pos_, static_cast<std::size_t>(end - pos_));
            pos_ = end < length_ && line[end] == first ? end + 1 : end;
            return Got::kToken;
        }
        if (first == '{') return read_block(token);
        int end = pos_;
        while (end < length_ && !is_space(line[end]) && line[end] != '{') ++end;
        token.text.assign(line + pos_, static_cast<std::size_t>(end - pos_));
        pos_ = end;
        return Got::kToken;
    }

    // Puts a token back: the next read starts where it began.
    void put_back(const Token& token) { pos_ = token.start; }

private:
    bool read_line() {
        pos_ = 0;
        if (std::fgets(call_.line, call_.line_size, call_.stream) == nullptr) {
            call_.line[0] = '\0';
            length_ = 0;
            return false;
        }
        length_ = static_cast<int>(std::strlen(call_.line));
        return true;
    }

    // Passes over blanks, comments and "$" words; false at the end of input.
    bool skip_to_token() {
        const char* line = call_.line;
        for (;;) {
            while (pos_ < length_ && is_space(line[pos_])) ++pos_;
            if (pos_ >= length_ || (line[pos_] == '/' && pos_ + 1 < length_ && line[pos_ + 1] == '/')) {
                if (!read_line()) return false;
                continue;
            }
            if (line[pos_] == '$') {
                while (pos_ < length_ && line[pos_] != ' ' && line[pos_] != '\t' && line[pos_] != '\r' &&
                       line[pos_] != '\n')
                    ++pos_;
                continue;
            }
            return true;
        }
    }

    // A braced block up to its matching brace, across lines. What does not
    // fit the formula buffer is passed over, so the stream stays in step.
    Got read_block(Token& token) {
        token.block = true;
        int depth = 0;
        for (;;) {
            if (pos_ >= length_ && !read_line()) return Got::kTokenAtEnd;
            const char c = call_.line[pos_++];
            if (token.text.size() + 1 < CVN_MBRTEXT_FORMULA_SIZE)
                token.text.push_back(c);
            else
                token.too_long = true;
            if (c == '{') ++depth;
            if (c == '}' && --depth == 0) return Got::kToken;
        }
    }

    const MemberTextCall& call_;
    int length_ = 0;
    int pos_ = 0;
};

bool is_member_name(const Token& token) {
    if (token.block || token.text.empty()) return false;
    static constexpr std::string_view kNotFirst = " \"'()+,-.<=@\\_{|}";
    return kNotFirst.find(token.text.front()) == std::string_view::npos;
}

bool keyword_is(const Token& token, const char* keyword) {
    return !token.block && strcasecmp(token.text.c_str(), keyword) == 0;
}

// Copies text into a buffer of size bytes; false when it does not fit.
bool copy_out(char* out, std::size_t size, const std::string& text) {
    if (text.size() >= size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

std::string message_arg(const std::string& text) {
    return text.substr(0, kMessageArgChars);
}

struct Keyword {
    const char* word;
    std::int16_t* MemberTextCall::*flag;
};

constexpr Keyword kTagKeywords[] = {
    {"<TIME", &MemberTextCall::time_tag},
    {"<COUNTRY", &MemberTextCall::country_tag},
    {"<ACCOUNTS", &MemberTextCall::accounts_tag},
    {"<TYPE", &MemberTextCall::type_tag},
    {"<CURPARTITION", &MemberTextCall::partition_tag},
};

struct AccountWord {
    const char* word;
    std::int16_t flag;
};

constexpr AccountWord kAccountWords[] = {
    {"FIRST", 0x01},   {"LAST", 0x02},  {"PERCENT", 0x04},
    {"AVERAGE", 0x08}, {"UNITS", 0x10}, {"DETAILONLY", 0x20},
};

constexpr std::string_view kUnaryOperators = "+-*/%~";

// The number of "<gen", or -1 when the token is no number.
long generation_number(const std::string& text) {
    if (text.empty()) return -1;
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return -1;
    return n;
}

void clear_outputs(const MemberTextCall& call) {
    call.name[0] = '\0';
    call.alias[0] = '\0';
    call.currency[0] = '\0';
    call.formula[0] = '\0';
    *call.unary = 0;
    *call.account_type = 0;
    *call.no_conversion = 0;
    *call.time_tag = 0;
    *call.accounts_tag = 0;
    *call.country_tag = 0;
    *call.type_tag = 0;
    *call.partition_tag = 0;
}

}  // namespace

std::int32_t read_member_entry(const MemberTextCall& call, MemberTextReporter report, void* user) {
    clear_outputs(call);
    Tokenizer tokens(call);
    Token token;
    auto refuse = [&](std::uint32_t number, const Token& bad) -> std::int32_t {
        const std::string arg = message_arg(bad.text);
        const std::int32_t rc = number == CVNAPI_MBRTEXT_NOT_A_NAME
                                    ? report(user, number, arg.c_str(), nullptr)
                                    : report(user, number, arg.c_str(), call.name);
        return rc != 0 ? rc : static_cast<std::int32_t>(number);
    };

    Got got = tokens.next(token);
    if (got == Got::kToken && keyword_is(token, "<gen")) {
        if (tokens.next(token) != Got::kToken) return CVN_MBRTEXT_END;
        const long n = generation_number(token.text);
        if (n >= 1 && n <= *call.generation + 1L)
            *call.generation = static_cast<std::int16_t>(n);
        else
            (void)report(user, CVNAPI_MBRTEXT_BAD_GENERATION, call.name, nullptr);
        got = tokens.next(token);
    }
    if (got != Got::kToken) return CVN_MBRTEXT_END;
    if (!is_member_name(token) || !copy_out(call.name, CVN_MBRTEXT_NAME_SIZE, token.text))
        return refuse(CVNAPI_MBRTEXT_NOT_A_NAME, token);

    for (;;) {
        if (tokens.next(token) != Got::kToken) return CVN_MBRTEXT_END;
        if (is_member_name(token) || keyword_is(token, "<gen")) {
            tokens.put_back(token);
            return CVN_MBRTEXT_ENTRY;
        }
        if (keyword_is(token, "<Dense") || keyword_is(token, "<Sparse")) {
            *call.storage = keyword_is(token, "<Sparse") ? 1 : 0;
            continue;
        }
        if (keyword_is(token, "<NOCCONVERT")) {
            *call.no_conversion = 1;
            continue;
        }
        bool tag = false;
        for (const Keyword& k : kTagKeywords) {
            if (keyword_is(token, k.word)) {
                *(call.*k.flag) = 1;
                tag = true;
            }
        }
        if (tag) continue;

        // The keywords with an operand.
        char* text_out = nullptr;
        std::size_t text_size = CVN_MBRTEXT_NAME_SIZE;
        if (keyword_is(token, "<Alt") || keyword_is(token, "<Altname")) {
            text_out = call.alias;
        } else if (keyword_is(token, "<CCATEGORY") || keyword_is(token, "<CNAME")) {
            text_out = call.currency;
        } else if (keyword_is(token, "<Calc")) {
            text_out = call.formula;
            text_size = CVN_MBRTEXT_FORMULA_SIZE;
        } else if (!keyword_is(token, "<Unary") && !keyword_is(token, "<ATYPE")) {
            return refuse(CVNAPI_MBRTEXT_BAD_TOKEN, token);
        }
        const bool unary = keyword_is(token, "<Unary");
        Token operand;
        const Got got_operand = tokens.next(operand);
        if (got_operand == Got::kEnd) return CVN_MBRTEXT_END;
        if (text_out != nullptr) {
            if (operand.too_long || !copy_out(text_out, text_size, operand.text))
                return refuse(CVNAPI_MBRTEXT_BAD_TOKEN, operand);
        } else if (unary) {
            const std::size_t op =
                operand.text.empty() ? std::string_view::npos : kUnaryOperators.find(operand.text.front());
            if (op == std::string_view::npos) return refuse(CVNAPI_MBRTEXT_BAD_UNARY, operand);
            *call.unary = static_cast<std::int16_t>(op);
        } else {
            bool known = false;
            for (const AccountWord& w : kAccountWords) {
                if (!operand.block && strcasecmp(operand.text.c_str(), w.word) == 0) {
                    *call.account_type = static_cast<std::int16_t>(*call.account_type | w.flag);
                    known = true;
                }
            }
            if (!known) return refuse(CVNAPI_MBRTEXT_BAD_ATYPE, operand);
        }
        if (got_operand == Got::kTokenAtEnd) return CVN_MBRTEXT_END;
    }
}

}  // namespace cvn::api
