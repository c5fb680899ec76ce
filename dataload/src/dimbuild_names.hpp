// The name tables of the dimension build: 101 buckets, each a sorted array
// of {name, second name, dimension, generation} grown 200 entries at a time
// through the session's reallocate function and searched by binary search
// with the build's name comparison. The names are the table's own copies.
#pragma once

#include <cstdint>

#include "file_ops.hpp"
#include "cvn/status.hpp"
#include "cvnshare.h"

namespace cvn::share {

inline constexpr std::uint32_t kNameBuckets = 101;
inline constexpr std::int32_t kNameGrowth = 200;

// The build's name comparison: <0, 0, >0; exact or without letter case.
struct NameCompare {
    std::uint32_t locale = 0;
    bool case_sensitive = false;
    int operator()(const char* a, const char* b) const noexcept;
};

struct NameEntry {
    char* name;
    char* second;  // NULL when none; sorts before every name
    std::int32_t dimension;
    std::int32_t generation;
};

struct NameBucket {
    std::int32_t capacity;
    std::int32_t count;
    NameEntry* entries;
};

struct NameTable {
    NameBucket buckets[kNameBuckets];
};

// The bucket of a name: h = h x 17 + c over its bytes in 16 bits (c the
// upper-cased byte below 0x80, else the byte as a signed value), mod 101.
std::uint32_t name_bucket(const char* name) noexcept;

// The first entry of that name (any second name), or NULL.
const NameEntry* find_name(const NameTable& table, const NameCompare& cmp, const char* name) noexcept;

// Adds {name, second} unless the pair is there already. 0 or the
// allocator's status (the table unchanged).
Status add_name(CvnSessionBlock& session, NameTable& table, const NameCompare& cmp, const char* name,
                const char* second, std::int32_t dimension, std::int32_t generation);

// Removes every entry of that name. 0 or the first failing free.
Status remove_name(CvnSessionBlock& session, NameTable& table, const NameCompare& cmp,
                   const char* name) noexcept;

// Frees every name; with release_arrays the bucket arrays too. 0 or the
// first failing free (the walk goes on).
Status clear_names(CvnSessionBlock& session, NameTable& table, bool release_arrays) noexcept;

}  // namespace cvn::share
