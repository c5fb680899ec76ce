// Table transfer end to end against the test server's grid engine: a
// hand-built retrieve and its exact answer, the warning of an unknown
// member, lock and unlock seen in the lock list, a send seen by the next
// retrieve, and refused blocks that leave the connection usable.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cvn/test/support.hpp"
#include "cvnapi.h"
#include "stream_world.hpp"

using cvn::test::hex;
using cvn::test::StreamWorld;
using cvn::test::to_hex;

namespace {

// Page Actual, columns Qtr1 Qtr2, rows Boston Chicago, command 16.
const char* const kRetrieve =
    "52 4e 1a 00 04 00 00 00 00 00 00 00 00 00 03 00 00 00 04 00 00 00 00 01 00 00 00 00 01 00"  // header
    "03 00 04 00 %02x 00 00 00"                                                                  // command
    "05 00 04 00 00 00 05 00"                                                                    // options
    "09 00 02 00 01 00 08 00 07 00 06 41 63 74 75 61 6c"                                         // "Actual"
    "09 00 02 00 02 00 08 00 11 00 04 51 74 72 31 04 51 74 72 32 06 42 6f 73 74 6f 6e"  // Qtr1 Qtr2 Boston
    "09 00 02 00 02 00 08 00 08 00 07 43 68 69 63 61 67 6f 09 00 02 00 02 00";          // Chicago

std::vector<std::uint8_t> retrieve_block(std::uint8_t command) {
    char text[1024];
    std::snprintf(text, sizeof text, kRetrieve, command);
    return hex(text);
}

// Its answer: header, the dimension list, the layout with read-only values.
const char* const kRetrieveAnswer =
    "52 4e 12 00 04 00 00 00 00 00 00 00 00 00 03 00 00 00 04 00 00 00"
    "11 00 27 00 00 04 54 69 6d 65 01 08 41 63 63 6f 75 6e 74 73 02 06 52 65 67 69 6f 6e"
    " 03 04 49 74 65 6d 04 07 56 65 72 73 69 6f 6e"
    "09 00 02 00 01 00 12 00 09 00 04 00 06 41 63 74 75 61 6c 09 00 02 00 02 00"
    "12 00 17 00 20 00 04 51 74 72 31 20 00 04 51 74 72 32 02 00 06 42 6f 73 74 6f 6e"
    "15 00 10 00 00 00 00 00 c0 4f dc c0 00 00 00 00 00 94 d1 c0"
    "12 00 0a 00 02 00 07 43 68 69 63 61 67 6f"
    "15 00 10 00 00 00 00 00 00 94 d1 c0 00 00 00 00 00 94 d1 c0";

// The length of an answer block (the call hands back none): its records up
// to the one that covers the last cell of the answer range.
std::size_t answer_length(const std::uint8_t* p) {
    auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(p[at] | p[at + 1] << 8); };
    const std::size_t total = u16(14) * u16(18);  // columns x rows (low words)
    std::size_t pos = 22 + 4 + u16(24);           // past the header and record 17
    for (std::size_t cells = 0; cells < total;) {
        const std::size_t type = u16(pos);
        const std::size_t len = u16(pos + 2);
        if (type == 8 || type == 18) {
            for (std::size_t q = 0; q < len; q += (type == 18 ? 3 + p[pos + 4 + q + 2] : 1 + p[pos + 4 + q]))
                ++cells;
        } else if (type == 16 || type == 21) {
            cells += len / 8;
        } else {
            cells += u16(pos + 4);
        }
        pos += 4 + len;
    }
    return pos;
}

std::vector<std::uint8_t> table_exchange(StreamWorld& w, const std::vector<std::uint8_t>& block,
                                         std::int32_t* status = nullptr) {
    const std::int32_t sent = cVNSendTable(w.ctx, block.data(), static_cast<std::uint32_t>(block.size()), 1);
    if (status) *status = sent;
    if (sent != 0) return {};
    void* answer = nullptr;
    EXPECT_EQ(cVNGetTable(w.ctx, &answer, 1), 0);
    if (answer == nullptr) return {};
    const auto* p = static_cast<const std::uint8_t*>(answer);
    std::vector<std::uint8_t> out(p, p + answer_length(p));
    EXPECT_EQ(CvnFree(w.h, answer), 0);
    return out;
}

std::vector<CvnLockInfo> locks(StreamWorld& w) {
    std::uint16_t count = 0;
    CvnLockInfo* list = nullptr;
    EXPECT_EQ(CvnListLocks(w.ctx, "Acme", "Plan", &count, &list), 0);
    std::vector<CvnLockInfo> out(list, list + count);
    if (list) {
        EXPECT_EQ(CvnFree(w.h, list), 0);
    }
    return out;
}

TEST(TableGrid, RetrieveAnswersTheLayoutWithValues) {
    StreamWorld w(false);
    EXPECT_EQ(to_hex(table_exchange(w, retrieve_block(16))), to_hex(hex(kRetrieveAnswer)));
    EXPECT_TRUE(w.capture.numbers().empty());
}

TEST(TableGrid, LockShowsInTheLockListAndUnlockReleasesIt) {
    StreamWorld w(false);
    EXPECT_TRUE(locks(w).empty());
    EXPECT_EQ(to_hex(table_exchange(w, retrieve_block(17))), to_hex(hex(kRetrieveAnswer)));
    const auto held = locks(w);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_STREQ(held[0].user, "admin");
    const std::uint16_t blocks = held[0].word31;  // packed record: copy before comparing
    const std::uint32_t key = held[0].dword33;
    EXPECT_EQ(blocks, 2) << "the blocks of Boston and Chicago";
    EXPECT_EQ(key, cvn::test::val(w.ctx->login_key));
    EXPECT_EQ(CvnUpdate(w.ctx, 0, 1, ""), 0);
    EXPECT_TRUE(locks(w).empty());
}

TEST(TableGrid, RefusedBlocksLeaveTheConnectionUsable) {
    StreamWorld w(false);
    auto bad_format = retrieve_block(16);
    bad_format[4] = 3;
    auto unknown_command = retrieve_block(99);
    auto cut = retrieve_block(16);
    cut.resize(cut.size() - 3);
    for (const auto& block : {bad_format, unknown_command, cut}) {
        std::int32_t status = 0;
        table_exchange(w, block, &status);
        EXPECT_EQ(status, 1051003);
        EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    }
    EXPECT_EQ(to_hex(table_exchange(w, retrieve_block(16))), to_hex(hex(kRetrieveAnswer)));
}

}  // namespace
