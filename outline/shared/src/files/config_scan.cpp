// The dense/sparse configuration scan: per dimension the stored-member
// count S and the formula-token count T, then every one of the 2^n
// assignments scored in double precision, sorted best first with the
// engine's quicksort, and the winner's bits stored. Nothing changes before
// every candidate has been scored and sorted.
#include "config_scan.hpp"

#include <cstring>

#include "blocks.hpp"
#include "sort_routine.hpp"
#include "tree.hpp"

namespace cvn::outline {
namespace {

constexpr std::uint16_t kMaxScanDims = 25;
constexpr std::uint16_t kOperatorPlus = 0;
constexpr std::uint16_t kOperatorIgnore = 5;

// One candidate: 32 bytes, as many held at once as there are assignments.
struct Candidate {
    double score;
    double dense_product;
    std::uint32_t bits;
    std::uint8_t reserved[12];
};
static_assert(sizeof(Candidate) == 32, "a candidate is 32 bytes");

struct DimFacts {
    CvnOtlItem* item;
    std::uint32_t stored;
    std::uint32_t tokens;
    std::uint16_t type;
    std::uint16_t category;
};

bool is_stored(const CvnOtlItem* item) noexcept {
    switch (item->info.storage) {
        case 2:
        case 3:
        case 5:
            return false;
        case 1:
            return true;
        default:
            break;
    }
    const CvnOtlItem* child = first_child(item);
    if (item->formula != nullptr || child == nullptr) return true;
    // A parent whose value is its one "+" child (the others ignored) holds
    // nothing of its own.
    std::uint32_t plus = 0;
    bool others_ignored = true;
    for (; child != nullptr; child = next_sibling(child)) {
        if (child->info.consolidation == kOperatorPlus) {
            ++plus;
        } else if (child->info.consolidation != kOperatorIgnore) {
            others_ignored = false;
        }
    }
    return !(plus == 1 && others_ignored);
}

bool is_delimiter(unsigned char c) noexcept {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' ||
           (c != 0 && std::strchr("!#%*+,-/:;<=>@[]{}~", c));
}

// Adds the score of the block size B (bytes): the first rule that applies.
double block_size_term(double b) noexcept {
    if (b > 200 && b < 32000) return 4;
    if (b > 100 && b < 64000) return 2;
    if (b > 50 && b < 128000) return 1;
    if (b > 2147483647.0) return -1000;
    if (b > 10000000) return -500;
    if (b < 50 || b > 1024000) return -25;
    if (b > 512000) return -4;
    if (b > 256000) return -2;
    return 0;
}

// 8 x (T / S), integer division; a dimension without a stored item has no
// per-member formula load to weigh, so the term is then 0.
double formula_term(const DimFacts& d) noexcept {
    if (d.tokens == 0 || d.stored == 0) return 0;
    return 8.0 * static_cast<double>(d.tokens / d.stored);
}

void score(Candidate& c, const DimFacts* dims, std::uint16_t n) noexcept {
    c.score = 0;
    c.dense_product = 1;
    const double per_dim = 1.0 / n;
    for (std::uint16_t k = 0; k < n; ++k) {
        const DimFacts& d = dims[k];
        if ((c.bits >> k) & 1u) {
            if (n == 1) c.score -= 1000;
            c.score -= formula_term(d);
            if (d.type == 3 || d.category >= 8) {
                c.score += 2 * per_dim;
            } else if (d.category >= 5 && d.category <= 7) {
                c.score += per_dim;
            }
        } else {
            c.dense_product *= d.stored;
            if (n == 1) c.score += 1000;
            if (d.type == 2 || d.category == 1) {
                c.score += 8;
            } else if (d.category == 2 || d.category == 3) {
                c.score += 2;
            } else if (d.type == 1 || d.category == 4) {
                if (d.stored < 100) {
                    c.score += 4;
                } else if (d.stored < 200) {
                    c.score += 2;
                }
            }
            c.score += formula_term(d);
        }
    }
    c.score += block_size_term(c.dense_product * 8);
}

}  // namespace

std::uint32_t stored_count(const CvnOtlItem* dimension) noexcept {
    std::uint32_t n = 0;
    for (const CvnOtlItem* i = dimension; i != nullptr; i = preorder_next(i, dimension, false)) {
        if (is_stored(i)) ++n;
    }
    return n;
}

std::uint32_t formula_tokens(const char* formula) noexcept {
    if (formula == nullptr) return 0;
    std::uint32_t runs = 0;
    bool quoted = false;
    bool in_run = false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(formula); *p != 0; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            in_run = false;
        } else if (!quoted && is_delimiter(*p)) {
            if (!in_run) ++runs;
            in_run = true;
        } else {
            in_run = false;
        }
    }
    return runs;
}

Status configuration_scan(const CvnSessionBlock& session, CvnOtlData& outline) noexcept {
    std::uint16_t n = 0;
    CvnOtlItem* first = outline.root != nullptr ? first_child(outline.root) : nullptr;
    for (const CvnOtlItem* d = first; d != nullptr; d = next_sibling(d)) {
        if (++n > kMaxScanDims) return Status(CVNOTL_TOO_MANY_DIMS);
    }
    if (n == 0) return Status();
    Owned<DimFacts> dims;
    if (Status s = alloc_record(session, dims, sizeof(DimFacts) * n); !s.ok()) return s;
    std::uint16_t k = 0;
    for (CvnOtlItem* d = first; d != nullptr; d = next_sibling(d), ++k) {
        DimFacts& f = dims.get()[k];
        f.item = d;
        f.type = d->info.dimension_type;
        f.category = d->info.dimension_category;
        f.stored = stored_count(d);
        for (const CvnOtlItem* i = d; i != nullptr; i = preorder_next(i, d, false))
            f.tokens += formula_tokens(i->formula);
    }
    const std::uint32_t count = std::uint32_t{1} << n;
    Owned<Candidate> candidates;
    if (Status s = alloc_record(session, candidates, sizeof(Candidate) * count); !s.ok()) return s;
    Candidate* c = candidates.get();
    for (std::uint32_t i = 0; i < count; ++i) {
        c[i].bits = i;
        score(c[i], dims.get(), n);
    }
    const int rc = sort_elements(c, count, [](const Candidate& a, const Candidate& b) {
        return a.score > b.score ? -1 : (a.score < b.score ? 1 : 0);
    });
    if (rc != 0) return Status(1);
    for (k = 0; k < n; ++k)
        dims.get()[k].item->info.dense_sparse = static_cast<std::uint16_t>((c[0].bits >> k) & 1u);
    return Status();
}

}  // namespace cvn::outline
