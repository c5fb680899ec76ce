// Test fixture of the file-driven requests: a stream world with a local
// context beside the login, files of the local store, the string items a
// request carried and the messages reported.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cvn/test/rules_file_builder.hpp"
#include "cvn/test/support.hpp"
#include "stream_world.hpp"

namespace cvn::test {

// A stream world with a local context beside the login; files of the local
// store are written below the sandbox's client folder.
class FileWorld : public StreamWorld {
public:
    FileWorld() {
        EXPECT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &local), 0);
        write("Acme/Plan/.keep", "");  // the store's folders exist
    }
    void write(const std::string& rel, const std::string& content) {
        sandbox.dir().write("pevra/client/" + rel, content);
    }
    void write(const std::string& rel, const std::vector<std::uint8_t>& content) {
        sandbox.dir().write("pevra/client/" + rel, content);
    }
    // The string items of the one request of `code` from item `first` on.
    std::vector<std::string> strings_of(std::uint16_t code, std::size_t first) {
        std::vector<std::string> out;
        const auto req = server().requests(code);
        EXPECT_EQ(req.size(), 1u);
        if (req.empty()) return out;
        for (std::size_t i = first; i < req[0].items.size(); ++i) {
            const auto& item = req[0].items[i];
            EXPECT_EQ(item.type, 10);
            EXPECT_FALSE(item.data.empty());
            if (!item.data.empty()) {
                EXPECT_EQ(item.data.back(), 0) << "each portion ends with its NUL";
            }
            out.emplace_back(item.data.begin(), item.data.empty() ? item.data.end() : item.data.end() - 1);
        }
        return out;
    }
    void allow_scripts(std::uint8_t flag, std::vector<std::string> scripts) {
        server().model()->calc_lists.push_back({"admin", "Acme", "Plan", flag, std::move(scripts)});
    }
    // Polls a running process to its end; the polls made.
    int poll_to_end() {
        int polls = 0;
        CvnProcessState st{};
        do {
            EXPECT_EQ(CvnGetProcessState(ctx, &st), 0);
            ++polls;
        } while (st.running != 0 && polls < 20);
        return polls;
    }

    CVN_HCTX local = nullptr;
};

// The text of the first message of that number, or "(none)".
inline std::string reported(const cvn::net::MessageCapture& capture, std::uint32_t number) {
    for (const auto& m : capture.messages())
        if (m.number == number) return m.text;
    return "(none)";
}

// A fixture of the spreadsheet reader's tests: hex byte pairs, comments from
// "//" to the line end.
inline std::vector<std::uint8_t> sheet_fixture(const std::string& name) {
    std::ifstream file(std::string(CVN_SHEET_FIXTURES) + "/" + name);
    EXPECT_TRUE(file.good()) << name;
    std::string text, line;
    while (std::getline(file, line)) text += line.substr(0, line.find("//")) + "\n";
    return cvn::test::hex(text);
}

// A 1-2-3 WK1 worksheet of labels, one row of cells per entry (an empty
// entry is a row without cells). Records {u16 type, u16 length, body};
// labels {u8 format, u16 column, u16 row, prefix ', text, NUL}.
inline std::vector<std::uint8_t> wk1_sheet(const std::vector<std::vector<std::string>>& rows) {
    Bytes b;
    b.u16(0x0000).u16(2).u16(0x0406);  // BOF
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const std::string& text = rows[r][c];
            b.u16(0x000F).u16(static_cast<std::uint16_t>(5 + 1 + text.size() + 1));
            b.u8(0xFF).u16(static_cast<std::uint16_t>(c)).u16(static_cast<std::uint16_t>(r)).u8('\'');
            b.raw(text).u8(0);
        }
    }
    b.u16(0x0001).u16(0);  // EOF
    return b.data();
}

}  // namespace cvn::test
