// The outline engine's outline file reader over a file of fuzzed bytes, and
// its writer over whatever the reader takes: an outline that opens must
// answer a lookup, write (without verification or scan), open again, and
// write the same bytes a second time. Input: the file itself.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "cvnoutshr.h"
#include "fuzz_support.hpp"
#include "cvn/test/malloc_session.hpp"

namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opens path; on success writes the outline to `to` and gives its bytes.
bool open_and_write(CvnSessionBlock& session, const std::string& path, const std::string& to,
                    std::string& out) {
    CvnOtlData* outline = reinterpret_cast<CvnOtlData*>(&session);
    const std::int32_t rc = nxShrOtlOpenOutline(&session, path.c_str(), 0, &outline);
    if (rc != 0) {
        if (outline != nullptr) std::abort();  // a failure hands out no outline
        return false;
    }
    if (outline == nullptr || outline->verified != 0) std::abort();
    // The name hash is built from what the reader recorded at the first
    // lookup: one by the first dimension's name builds it.
    const CvnOtlItem* first = outline->root != nullptr ? outline->root->child.item : nullptr;
    CvnOtlItem* found = nullptr;
    if (nxShrOtlFindMember(outline, first != nullptr ? first->info.name : "none", &found) != 0) std::abort();
    outline->auto_dense_sparse = 0;
    if (nxShrOtlWriteOutline(outline, to.c_str(), 1) != 0) std::abort();
    (void)nxShrOtlCloseOutline(outline);
    out = contents(to);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& scratch = cvn::fuzz::Scratch::get();
    scratch.write("in.otl", data, size);
    CvnSessionBlock session = cvn::test::malloc_session();
    std::string first;
    if (!open_and_write(session, scratch.file("in.otl"), scratch.file("first.otl"), first)) return 0;
    std::string second;
    if (!open_and_write(session, scratch.file("first.otl"), scratch.file("second.otl"), second)) std::abort();
    if (first != second) std::abort();
    return 0;
}
