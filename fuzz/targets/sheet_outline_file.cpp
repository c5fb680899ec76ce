// The spreadsheet layer's own outline file reader over a file of fuzzed
// bytes: every result is one of its codes (or the opcode reader's status),
// a failure hands out nothing, and whatever it builds is freed again (the
// layer's block count must come back). The seeds are the hand-built outline
// files the tests share. Input: the file itself; its first byte also picks
// whether the edit log is read.
#include <cstdint>
#include <cstdlib>

#include "sheet_testing.hpp"
#include "fuzz_support.hpp"
#include "outline_reader.hpp"

namespace {

// A walk over the whole tree, touching every text, so that a node built
// wrong shows under the sanitizers.
std::size_t walk(const CslOtlNode* root) {
    std::size_t bytes = 0;
    for (const CslOtlNode* n = root; n != nullptr;) {
        for (const char* t : {n->name, n->note, n->comment, n->currency_field, n->formula, n->last_formula})
            for (; t != nullptr && *t != '\0'; ++t) ++bytes;
        for (const CslOtlAliasCombo* c : n->combos)
            for (; c != nullptr; c = c->next)
                if (c->alias == nullptr || c->members == nullptr) std::abort();
        if (n->first_child != nullptr) {
            if (n->first_child->parent != n) std::abort();
            n = n->first_child;
            continue;
        }
        while (n != root && n->next == nullptr) n = n->parent;
        if (n == root) break;
        n = n->next;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& scratch = cvn::fuzz::Scratch::get();
    scratch.write("in.otl", data, size);
    const long live = cvn::sheet::testing::live_blocks();
    CslOtlReader* state = nullptr;
    CslOtlNode* root = nullptr;
    std::uint16_t case_word = 0;
    std::int32_t tables = 0;
    char* names = nullptr;
    using namespace cvn::sheet;
    const std::int32_t rc = outReadOutlineFile(&state, scratch.file("in.otl").c_str(), &root, &case_word,
                                               &tables, &names, size > 0 && (data[0] & 1) != 0);
    if (rc != 0) {
        if (state != nullptr || root != nullptr || names != nullptr) std::abort();
        if (cvn::sheet::testing::live_blocks() != live) std::abort();
        return 0;
    }
    if (state == nullptr || tables < 1 || tables > CSL_OTL_ALIAS_TABLES) std::abort();
    (void)walk(root);
    outMarkDimensionsShown(root);
    outFreeTree(root, tables);
    outFreeNamesBlock(names);
    outFreeReaderState(state);
    if (cvn::sheet::testing::live_blocks() != live) std::abort();
    return 0;
}
