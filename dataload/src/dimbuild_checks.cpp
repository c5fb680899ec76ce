// The dimension build's checks of the header fields at set-up: each field
// against its dimension's build method and the fields before it. A failure
// writes "Column %d Validation Failure" and fails the set-up; a field that
// cannot be built is ignored with its line.
#include "dimbuild.hpp"
#include "share_internal.hpp"

namespace cvn::share {
namespace {

// Judges one header field at a time: check_header_field picks the rule for its type, and Checker
// supplies the searches over neighbouring fields and the ways a check can end. A field is accepted
// with 0, refused through fail(), or marked ignored, which also answers 0 so that the set-up goes
// on. Ignored fields are invisible to the searches, so the fields have to be checked in ascending
// index order: a mark set on one field decides whether later ones still find their match. Parent
// fields also look ahead, so the whole table must be filled beforehand.
struct Checker {
    BuildContext& c;
    std::uint32_t index;
    const FieldEntry& f;
    std::int32_t column;

    Status fail(std::uint32_t number) const {
        write_line(c, "Column %d Validation Failure", column);
        return report_number(c, number, column);
    }
    // The format must take two integers, the column and then the reason. The mark goes into the
    // shared table, so later searches pass this field over.
    Status ignore(const char* format, std::int32_t reason) const {
        c.field_table[index].ignore = 1;
        write_line(c, format, column, reason);
        return 0;
    }
    // The earlier fields of the same dimension, nearest first, until
    // `visit` answers false.
    template <class Visit>
    void each_earlier(Visit&& visit) const noexcept {
        // Testing before the decrement keeps the unsigned index valid: from index 3 it visits 2,
        // 1, 0, and from index 0 nothing.
        for (std::uint32_t k = index; k-- > 0;) {
            const FieldEntry& e = c.field_table[k];
            if (e.ignore != 0 || e.dimension != f.dimension) continue;
            if (!visit(e)) return;
        }
    }
    bool earlier(std::int16_t type, bool same_number) const noexcept {
        bool found = false;
        each_earlier([&](const FieldEntry& e) {
            found = e.type == type && (!same_number || e.number == f.number);
            return !found;
        });
        return found;
    }
    // No earlier field of a higher number, searching back to the nearest
    // field of type `stop` (checked too) or, with stop_at_one, a field of
    // number 1 (not checked).
    bool none_higher(std::int16_t stop, bool stop_at_one, bool check_stop) const noexcept {
        bool ok = true;
        each_earlier([&](const FieldEntry& e) {
            // Tested before the type, so a field of number 1 ends the search uncompared even when
            // it is of type `stop`.
            if (stop_at_one && e.number == 1) return false;
            if (e.type == stop) {
                if (check_stop && e.number > f.number) ok = false;
                return false;
            }
            // Fields of other types count too: after GEN 2 and GEN 3, a DUPGEN 2 fails because 3
            // is higher than 2.
            if (e.number > f.number) ok = false;
            return ok;
        });
        return ok;
    }
    // Counts over the half-open range from `from` up to but not including `to`.
    int pair_count(std::int16_t type, std::uint32_t from, std::uint32_t to) const noexcept {
        int n = 0;
        for (std::uint32_t k = from; k < to; ++k) {
            const FieldEntry& e = c.field_table[k];
            if (e.ignore == 0 && e.dimension == f.dimension && e.type == type) ++n;
        }
        return n;
    }
    // The property fields need a path field of their number before them,
    // or a parent or child field.
    Status property() const {
        if (earlier(CVNSHR_HDR_GEN, true) || earlier(CVNSHR_HDR_LEVEL, true) ||
            earlier(CVNSHR_HDR_PARENT, false) || earlier(CVNSHR_HDR_CHILD, false)) {
            return 0;
        }
        return ignore("Column %d Ignored; No Matching Member (%d)", kReasonNoMatch);
    }
};

}  // namespace

Status check_header_field(BuildContext& c, std::uint32_t index) {
    FieldEntry& f = c.field_table[index];
    // Must come before c.dims is indexed, since a dimension number at or past dim_count has no
    // entry there.
    if (f.ignore != 0 || f.dimension >= c.dim_count) return 0;
    const DimEntry& d = c.dims[f.dimension];
    const Checker k{c, index, f, static_cast<std::int32_t>(index + 1)};
    const std::int16_t m = d.method;
    const bool generation = m == 1 || m == 7;
    const bool level = m == 5 || m == 8;
    switch (f.type) {
        case CVNSHR_HDR_GEN: {
            if (!generation) return k.fail(CVNSHR_BAD_HEADER_FIELD);
            if (f.number < 2) return k.fail(CVNSHR_GEN_FIELD);
            bool ok = true;
            // Only the nearest earlier GEN counts: 2 then 3 passes, 2 then 4 fails. With none
            // before it, any number from 2 up may start the path.
            k.each_earlier([&](const FieldEntry& e) {
                if (e.type != CVNSHR_HDR_GEN) return true;
                ok = e.number + 1 == f.number;
                return false;
            });
            return ok ? 0 : k.fail(CVNSHR_BAD_FIELD);
        }
        case CVNSHR_HDR_DUPGEN:
        case CVNSHR_HDR_DUPGENALIAS: {
            if (!generation) return k.fail(CVNSHR_BAD_HEADER_FIELD);
            if (!k.none_higher(f.type, false, true)) return k.fail(CVNSHR_BAD_FIELD);
            // A DUPGEN needs a GEN of its number, and a DUPGENALIAS needs a DUPGEN of its number.
            // If that DUPGEN was itself ignored, its alias finds nothing and is ignored as well.
            const std::int16_t match = f.type == CVNSHR_HDR_DUPGEN ? CVNSHR_HDR_GEN : CVNSHR_HDR_DUPGEN;
            if (k.earlier(match, true)) return 0;
            return k.ignore("Column %d Ignored; No Matching Member (%d)", kReasonNoMatch);
        }
        case CVNSHR_HDR_LEVEL: {
            if (!level) return k.fail(CVNSHR_BAD_HEADER_FIELD);
            bool ok = f.number == 0;
            bool first = true;
            k.each_earlier([&](const FieldEntry& e) {
                if (e.type != CVNSHR_HDR_LEVEL) return true;
                first = false;
                // Number 1 may follow any level, which lets a path start again above level 0: 0,
                // 1, 2, 1, 2 passes, while 0, 2 fails.
                ok = e.number + 1 == f.number || f.number == 1;
                return false;
            });
            // The first level field of a dimension has to be number 0.
            return (first ? f.number == 0 : ok) ? 0 : k.fail(CVNSHR_BAD_FIELD);
        }
        case CVNSHR_HDR_DUPLEVEL:
            if (!level) return k.fail(CVNSHR_BAD_HEADER_FIELD);
            if (f.number == 0) return k.fail(CVNSHR_DUPLEVEL_FIELD);
            // The nearest earlier DUPLEVEL ends the search without being compared, unlike the
            // DUPGEN check.
            if (!k.none_higher(CVNSHR_HDR_DUPLEVEL, true, false)) return k.fail(CVNSHR_BAD_FIELD);
            if (k.earlier(CVNSHR_HDR_LEVEL, true)) return 0;
            return k.ignore("Column %d Ignored; No Matching Member (%d)", kReasonNoMatch);
        case CVNSHR_HDR_DUPLEVALIAS:
            if (!level) return k.fail(CVNSHR_BAD_HEADER_FIELD);
            if (!k.none_higher(CVNSHR_HDR_DUPLEVALIAS, true, false)) return k.fail(CVNSHR_BAD_FIELD);
            if (k.earlier(CVNSHR_HDR_DUPLEVEL, true)) return 0;
            return k.ignore("Column %d Ignored; No Matching Member (%d)", kReasonNoMatch);
        case CVNSHR_HDR_PARENT:
            if (m != 6) return k.fail(CVNSHR_BAD_HEADER_FIELD);
            // Exactly one child may follow. Together with the child's own check this allows one
            // pair per dimension, parent first: in parent, child, parent, child the first parent
            // counts two children and fails.
            return k.pair_count(CVNSHR_HDR_CHILD, index, c.field_count) == 1 ? 0 : k.fail(CVNSHR_BAD_FIELD);
        case CVNSHR_HDR_CHILD:
            if (m != 6) return k.fail(CVNSHR_BAD_HEADER_FIELD);
            return k.pair_count(CVNSHR_HDR_PARENT, 0, index + 1) == 1 ? 0 : k.fail(CVNSHR_BAD_FIELD);
        case CVNSHR_HDR_ALIAS:
        case CVNSHR_HDR_ATTRIB:
        case CVNSHR_HDR_FORMULA:
        case CVNSHR_HDR_USERATTRIB:
            return k.property();
        case CVNSHR_HDR_CURNAME:
            if (d.type != 3)
                return k.ignore("Column %d Ignored; Dimension must be of type Country (%d)",
                                kReasonNotCountry);
            return k.property();
        case CVNSHR_HDR_CURCAT:
            if (d.type != 1)
                return k.ignore("Column %d Ignored; Dimension must be of type Account (%d)",
                                kReasonNotAccounts);
            return k.property();
        case 0:
            if (m >= 2 && m <= 4) {
                // Methods 2 and 4 need nothing more at set-up; method 3 depends on a named parent
                // that already exists in the outline.
                if (m != 3) return 0;
                if (d.parent == nullptr || d.parent[0] == '\0') {
                    write_line(c, "Column %d Validation Failure", k.column);
                    return report_text(c, CVNSHR_NO_DIMENSION, d.name);
                }
                CVN_HMEMBER parent = nullptr;
                if (Status s = c.otl.find_member(c.outline, d.parent, &parent); !s.ok()) return s;
                // The null test comes first, so dimension_of gets a real member. When it cannot
                // resolve one it answers dim_count, which never equals f.dimension here.
                if (parent == nullptr || dimension_of(c, parent) != f.dimension) {
                    write_line(c, "Column %d Validation Failure", k.column);
                    return report_text(c, CVNSHR_NO_PARENT, d.parent);
                }
                return 0;
            }
            f.ignore = 1;
            write_line(c, "Column %d Ignored; Unknown Dimension Build Field Type", k.column);
            return 0;
        default:
            return 0;
    }
}

}  // namespace cvn::share
