// The drill-through client's connection texts, as a link record or a user
// gives them: keyword fields, prompt flags, and the lookup and removal of
// every entry name in the texts found (a password removed leaves none to
// read), a text shown without its passwords, and a value written as an
// entry that reads back whole, and the refusal of a text that cannot be
// read as its writer meant it. Input: the whole connection string.
#include <cstdint>
#include <string>
#include <string_view>

#include "connection_texts.hpp"
#include "cvn/utf8_cut.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view connection(reinterpret_cast<const char*>(data), size);
    (void)cvn::dtapi::prompt_flags(connection);
    for (std::string_view keyword : {cvn::dtapi::kServerKeyword, cvn::dtapi::kSourceKeyword}) {
        const std::string text = cvn::dtapi::keyword_field(connection, keyword);
        if (text.size() > connection.size()) __builtin_trap();
        for (std::string_view name : {"DSN=", "UID=", "PWD="}) {
            const std::string value = cvn::dtapi::entry_value(text, name);
            const std::string rest = cvn::dtapi::remove_entry(text, name);
            if (value.size() > text.size() || rest.size() > text.size()) __builtin_trap();
            // Removing the password leaves none that the login would read.
            if (name == std::string_view("PWD=") &&
                cvn::dtapi::find_entry(rest, name) != std::string_view::npos)
                __builtin_trap();
            const std::string_view cut = cvn::cut_at_character(value, 30);
            if (cut.size() > 30) __builtin_trap();
        }
        // What is shown has no password entry left: taking them away again
        // changes nothing.
        const std::string shown = cvn::dtapi::without_passwords(text);
        if (shown.size() > text.size() || cvn::dtapi::without_passwords(shown) != shown) __builtin_trap();
        if (cvn::dtapi::masked(text).size() > 2 * text.size()) __builtin_trap();
        // In a text taken as the link's (no fault found), a password typed
        // after its own are taken out is read back whole and changes the
        // value of no other entry.
        if (cvn::dtapi::connection_text_fault(text).empty()) {
            const std::string rest = cvn::dtapi::remove_entry(text, "PWD=");
            for (std::string_view typed : {std::string_view("pw"), connection.substr(0, 24)}) {
                const std::string sent = rest + ";PWD=" + cvn::dtapi::entry_text(typed);
                if (cvn::dtapi::entry_value(sent, "PWD=") != typed) __builtin_trap();
                for (std::string_view other : {"DSN=", "UID="})
                    if (cvn::dtapi::entry_value(sent, other) != cvn::dtapi::entry_value(rest, other))
                        __builtin_trap();
            }
        }
        // A typed value written as an entry reads back whole.
        for (std::string_view value : {connection, std::string_view(text)}) {
            const std::string entry = "DSN=x;PWD=" + cvn::dtapi::entry_text(value);
            if (cvn::dtapi::entry_value(entry, "PWD=") != value) __builtin_trap();
        }
    }
    return 0;
}
