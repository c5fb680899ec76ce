// The layer's own outline file reader and the calls that free what it
// hands out (records in cvnsheet_outline.h). Exported (C++ names) for the
// layer's tests and its fuzz target.
#pragma once

#include <cstdint>

#include "cvnsheet_outline.h"

namespace cvn::sheet {

// Reads the outline file at path. The out root, case word, alias count and
// names block are cleared first (those given). On 0 the caller owns the
// state, the root (none for an empty file), the names block (the alias
// table names one after another, each with its NUL; none when no table has
// a name; only built when names_block is given). On any other result
// nothing is left allocated and *state is NULL. read_edit_log non-zero
// reads the edit log section, else it is skipped.
CVNSHEET_EXPORT std::int32_t outReadOutlineFile(CslOtlReader** state, const char* path, CslOtlNode** root,
                                                std::uint16_t* case_word, std::int32_t* alias_count,
                                                char** names_block, std::int32_t read_edit_log);
// Frees the root and every node below it with their texts, lists and the
// aliases and combinations of alias_count tables. NULL accepted.
CVNSHEET_EXPORT void outFreeTree(CslOtlNode* root, std::int32_t alias_count);
// Frees a names block; NULL accepted.
CVNSHEET_EXPORT void outFreeNamesBlock(char* block);
// Frees a reader state with its alias table names, edit records and slots
// (and a tree it still holds); NULL accepted.
CVNSHEET_EXPORT void outFreeReaderState(CslOtlReader* state);
// The currency outline a database record keeps for its sheets (its
// currency_cache): what one read of the currency database's outline handed
// out, all of it owned by the cache, which is a CSLAlloc block itself.
struct CurrencyCache {
    CslOtlReader* state;
    CslOtlNode* root;
    std::int32_t alias_count;
    char* names;
};

// Frees a cache with everything it holds; NULL accepted.
CVNSHEET_EXPORT void free_currency_cache(CurrencyCache* cache);

// Display flags: 2 (shown) on every dimension, 0 on every other node.
CVNSHEET_EXPORT void outMarkDimensionsShown(CslOtlNode* root);

}  // namespace cvn::sheet
