// The data point's results and the calls outside the cycle: unlock, one
// cell's value, member information and its release.
#include <cstdint>

#include "cvngrid.h"
#include "cvnsheet.h"
#include "executors.hpp"
#include "guard.hpp"
#include "report.hpp"

namespace cvn::grid {

namespace {

// Each entry point runs its body through on_grid, which supplies the Grid, and checks its
// arguments before it calls the layer or changes the operation. The data point call hands over
// names already held in the operation and moves its state on; the others leave the operation alone
// and go straight to the layer under the grid's sheet name. Name lists leave here as
// NUL-terminated texts whose array and texts the caller then owns.
constexpr std::uint32_t kMaxCellMembers = 20;

// The position counts from 1 with the grid handle first, so count in CvnGGetMemberInfo is 5.
Status null_argument(const Grid& g, const char* name, int position) noexcept {
    return report(g.owner->reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, name, position);
}

}  // namespace

}  // namespace cvn::grid

using namespace cvn::grid;

CVNGRID_API int32_t CvnGGetDataPointResults(CVNG_HGRID grid, uint32_t* count, char*** names,
                                            int16_t* has_names) {
    constexpr const char* kName = "CvnGGetDataPointResults";
    return on_grid(grid, kName, [&](Grid& g) -> cvn::Status {
        Operation& op = g.op;
        if (op.kind != OpKind::DataPoint)
            return report(g.owner->reporter, CVNG_BAD_STATE, Text::DataPointOnly, kName);
        if (op.state != OpState::Performed || op.failed)
            return report(g.owner->reporter, CVNG_BAD_STATE, Text::PerformBeforeResults, kName);
        if (count == nullptr) return null_argument(g, kName, 2);
        if (names == nullptr) return null_argument(g, kName, 3);
        if (has_names == nullptr) return null_argument(g, kName, 4);
        // This comes after every check because it rewrites the texts in place: a second pass would
        // take a first character for a length byte. A refused call leaves them counted, and the
        // caller can try again.
        uncount_texts(op.point_count, op.point_names);
        *count = op.point_count;
        *names = reinterpret_cast<char**>(op.point_names);
        *has_names = 1;
        // The caller owns the names from here. Forgetting them keeps end_operation from freeing
        // them a second time, and the new state makes a repeated call fail the check above.
        op.point_count = 0;
        op.point_names = nullptr;
        op.state = OpState::ResultsGiven;
        return CVNG_OK;
    });
}

CVNGRID_API int32_t CvnGUnlock(CVNG_HGRID grid, uint32_t flags) {
    constexpr const char* kName = "CvnGUnlock";
    return on_grid(grid, kName, [&](Grid& g) -> cvn::Status {
        if (flags != 0) return report(g.owner->reporter, CVNG_BAD_FLAGS, Text::BadOption, kName);
        // Any nonzero answer of the layer becomes CVNG_LAYER_FAILED; its own code is not passed
        // on.
        if (cslUnlock(g.owner->layer_instance, g.sheet.c_str(), CSL_OP_QUIET) != 0) return CVNG_LAYER_FAILED;
        return CVNG_OK;
    });
}

CVNGRID_API int32_t CvnGCell(CVNG_HGRID grid, uint32_t count, const char* const* names, CslCell* cell) {
    constexpr const char* kName = "CvnGCell";
    return on_grid(grid, kName, [&](Grid& g) -> cvn::Status {
        // This must precede the copy into m, which has exactly kMaxCellMembers slots: 20 names
        // fit, 21 are refused.
        if (count > kMaxCellMembers)
            return report(g.owner->reporter, CVNG_TOO_MANY_MEMBERS, Text::TooManyMembers, kName);
        // The layer's list ends at its first NULL: a NULL among the names
        // given would drop the later ones and name another cell.
        if (names == nullptr && count != 0) return null_argument(g, kName, 3);
        for (std::uint32_t i = 0; i < count; ++i)
            if (names[i] == nullptr) return null_argument(g, kName, 3);
        if (cell == nullptr) return null_argument(g, kName, 4);
        // Zero-filled, so the slots after the last name are NULL: with two names, m[2] ends the
        // list.
        const char* m[kMaxCellMembers] = {};
        for (std::uint32_t i = 0; i < count; ++i) m[i] = names[i];
        // The two labels point into the sheet's record: the layer's, never
        // freed here.
        char* missing = nullptr;
        char* no_access = nullptr;
        const std::int32_t rc = cslCell(g.owner->layer_instance, g.sheet.c_str(), cell, &missing, &no_access,
                                        m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10],
                                        m[11], m[12], m[13], m[14], m[15], m[16], m[17], m[18], m[19]);
        return rc != 0 ? cvn::Status(CVNG_LAYER_FAILED) : cvn::Status(CVNG_OK);
    });
}

CVNGRID_API int32_t CvnGGetMemberInfo(CVNG_HGRID grid, const char* member, uint16_t kind, uint8_t flag,
                                      uint32_t* count, char*** names) {
    constexpr const char* kName = "CvnGGetMemberInfo";
    return on_grid(grid, kName, [&](Grid& g) -> cvn::Status {
        if (member == nullptr) return null_argument(g, kName, 2);
        if (kind < 1 || kind > 9) return report(g.owner->reporter, CVNG_BAD_ACTION, Text::BadAction, kName);
        if (count == nullptr) return null_argument(g, kName, 5);
        if (names == nullptr) return null_argument(g, kName, 6);
        std::int32_t n = 0;
        unsigned char** texts = nullptr;
        if (cslMemberInfo(g.owner->layer_instance, g.sheet.c_str(), member, flag, kind, &n, &texts) != 0) {
            // The layer may have filled n and texts before it failed, so they are freed here; the
            // caller's count and names stay untouched.
            free_texts(n > 0 ? static_cast<std::uint32_t>(n) : 0, texts);
            return CVNG_LAYER_FAILED;
        }
        // The layer's count is signed, and a plain cast would turn -1 into 4294967295 texts to
        // walk.
        const std::uint32_t got = n > 0 ? static_cast<std::uint32_t>(n) : 0;
        uncount_texts(got, texts);
        *count = got;
        *names = reinterpret_cast<char**>(texts);
        return CVNG_OK;
    });
}

CVNGRID_API int32_t CvnGFreeMemberInfo(CVNG_HGRID grid, uint32_t count, char** names) {
    return on_grid(grid, "CvnGFreeMemberInfo", [&](Grid&) -> cvn::Status {
        // The count must be the one handed out with the names: a smaller one leaves texts unfreed,
        // and 0 frees nothing. A null array is accepted.
        free_texts(count, reinterpret_cast<unsigned char**>(names));
        return CVNG_OK;
    });
}
