// The dimension build's set-up: error file, rules file, outline
// information, dimension table (outline dimensions, then the rules'
// dimensions), record source, dimension build header record, field
// resolution and checks, path slots.
#include <cstring>
#include <iterator>

#include "cvn/session.hpp"
#include "dimbuild.hpp"
#include "share_internal.hpp"

namespace cvn::share {
namespace {

constexpr std::int32_t kSqlVersionRefused = 1;
// Starting size only; write_line() grows the buffer for longer lines.
constexpr std::uint32_t kMessageSize = 1024;
// The status on which set_names() deletes the old name and tries once more.
constexpr std::int32_t kNameUsed = 1060060;

// The SQL source section: ten texts into slots 1 and 4 to 12 (a text of
// length 0 leaves its slot as it is). The section is read whole before any
// slot changes; a second section replaces the texts an earlier one put in
// the slots it fills, freeing them.
Status read_sql_source(BuildContext& c, std::int32_t fd, std::uint16_t version, std::uint32_t length,
                       void* state) {
    // Refused before the cursor is made, so nothing of the section is read.
    if (version == 1) return kSqlVersionRefused;
    FileCursor in(*c.session, fd);
    if (Status s = in.status(); !s.ok()) return s;
    // Keeps the texts from being read past the end of this section.
    in.limit(length);
    // Zero-based indexes, so slot 1 is index 0 and slots 4 to 12 are indexes 3 to 11. The third
    // text, for example, goes to index 4, which is slot 5.
    static constexpr int kSlots[10] = {0, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    Block<char> texts[std::size(kSlots)];
    // The blocks own the texts until they are handed to a slot, so a failure partway frees those
    // already read and leaves the slots untouched.
    for (Block<char>& text : texts) {
        if (Status s = in.text(text); !s.ok()) return s;
    }
    // Passes over whatever the section holds after the ten texts, leaving the file at the
    // section's end.
    if (Status s = in.skip(in.remaining()); !s.ok()) return s;
    // Without a section record to fill, the texts are read and dropped.
    auto* sql = static_cast<CvnShrSqlSource*>(state);
    if (sql == nullptr) return 0;
    for (std::size_t i = 0; i < std::size(kSlots); ++i) {
        if (texts[i] == nullptr) continue;
        char*& slot = sql->slots[kSlots[i]];
        // Only a text this build put there is its to free; the caller's own
        // slot values stay the caller's.
        if (c.sql_filled[kSlots[i]]) {
            if (Status s = free_block(*c.session, slot); !s.ok()) return s;
        }
        slot = texts[i].release();
        // Marks the slot's text as the build's own, which is what allows a second section to free
        // it.
        c.sql_filled[kSlots[i]] = true;
    }
    return 0;
}

// The field entry of a 1-based field number from a rule item, or NULL.
FieldEntry* field_of(BuildContext& c, std::int16_t number) noexcept {
    // Zero, negative and too large numbers give null, and the callers then ignore the rule item.
    // The cast comes after the sign test, so a negative number cannot pass as a large one.
    if (number < 1 || static_cast<std::uint32_t>(number) > c.field_count) return nullptr;
    return &c.field_table[number - 1];
}

// A copy of a dimension name with enclosing quotes taken off.
Status stripped_copy(BuildContext& c, const char* name, char** out) {
    // The quotes come off the copy, so the loaded rule item keeps its text. The caller owns the
    // result.
    if (Status s = copy_string(*c.session, name, out); !s.ok()) return s;
    (void)nxShrStripQuotes(out);
    return 0;
}

// Items 17, 18, 23 and 24 taken into the field entries.
Status take_settings(BuildContext& c) {
    // Goes through the settings in the order loaded, so where two name the same field, the later
    // one replaces the earlier. Needs the field table, which read_rules() allocates first.
    RecordReader& r = c.reader;
    for (std::uint32_t i = 0; i < r.setting_count; ++i) {
        // Only the first item of a setting is looked at; a setting without items or without a
        // payload is passed over.
        const CvnShrRuleItem* item = r.settings[i]->item_count > 0 ? r.settings[i]->items[0] : nullptr;
        if (item == nullptr || item->payload == nullptr) continue;
        switch (item->type) {
            case CVNSHR_ITEM_FIELD_DIMENSION: {
                const auto* p = static_cast<const CvnShrPayFieldDim*>(item->payload);
                FieldEntry* f = field_of(c, p->field);
                if (f == nullptr) break;
                if (Status s = free_block(*c.session, f->field_dimension); !s.ok()) return s;
                // Reset before the copy, so that a failing copy does not leave a freed pointer for
                // clean_up() to free again.
                f->field_dimension = nullptr;
                if (Status s = stripped_copy(c, p->name, &f->field_dimension); !s.ok()) return s;
                break;
            }
            case CVNSHR_ITEM_BUILD_DEFINITION: {
                const auto* p = static_cast<const CvnShrPayBuildDef*>(item->payload);
                FieldEntry* f = field_of(c, p->field);
                if (f == nullptr) break;
                f->type = p->header_type;
                // A negative number is stored as 0, since the entry's number is used as unsigned
                // when depths are computed. These values hold only until header_records() replaces
                // them from a build header record.
                f->number = static_cast<std::uint32_t>(p->number < 0 ? 0 : p->number);
                if (Status s = free_block(*c.session, f->header_dimension); !s.ok()) return s;
                f->header_dimension = nullptr;
                if (Status s = stripped_copy(c, p->dimension, &f->header_dimension); !s.ok()) return s;
                break;
            }
            case CVNSHR_ITEM_IGNORE23:
            case CVNSHR_ITEM_IGNORE24: {
                const auto* p = static_cast<const CvnShrPayField*>(item->payload);
                // An ignored field is skipped by resolve_fields(), so it needs no dimension and
                // cannot make the build fail there.
                if (FieldEntry* f = field_of(c, p->field); f != nullptr) f->ignore = 1;
                break;
            }
            default:
                break;
        }
    }
    return 0;
}

// The SQL source section, offered by the rules loader.
struct SqlHook {
    // Carries the build through the loader's plain callback; `wanted` is the caller's SQL choice.
    BuildContext* context;
    bool wanted;
    static std::int32_t call(void* user, std::int32_t fd, std::uint16_t opcode, std::uint16_t version,
                             std::uint32_t length) {
        auto* self = static_cast<SqlHook*>(user);
        // Answers -1 for sections of another kind, and for the SQL section when the build does not
        // use an SQL source.
        if (opcode != CVNSHR_OP_SQL_SOURCE || !self->wanted) return -1;
        BuildContext& c = *self->context;
        return read_sql_source(c, fd, version, length, c.reader.source.state).code();
    }
};

// Step 4: the rules file, then its header's values and the field entries.
Status read_rules(BuildContext& c, const char* path, bool sql_source) {
    // Lives on this stack frame, so the loader may use the pointer only during the call below.
    SqlHook hook{&c, sql_source};
    const Status rc = load_rules_with(c.reader, path, &SqlHook::call, &hook);
    // Only the version failure keeps its own status, because set_up() has a separate message for
    // it. Other failures, including a load that yields no header, become the general rules file
    // status.
    if (rc == CVNSHR_RULE_VERSION) return rc;
    if (rc != 0 || c.reader.header == nullptr) return CVNSHR_RULES_FILE;
    const CvnShrRuleHeader& h = *c.reader.header;
    if (h.alias_table != nullptr) copy_name(c.alias_table, h.alias_table);
    // Guarantees a terminated alias table name, also when the rules name none.
    c.alias_table[kNameMax - 1] = '\0';
    c.outline_flag = h.outline_flag;
    c.global_update_mode = static_cast<std::int16_t>(h.global_update_mode);
    c.header_numbers[0] = h.header_record1;
    c.header_numbers[1] = h.header_record2;
    // Entry 2 is the dimension build header. It decides how many records set-up reads ahead and
    // where record_loop() goes back to reading the source.
    c.header_numbers[2] = h.build_header_record;
    // Borrowed from the reader's rule header and so valid only until finish_reader() runs. A null
    // array forces the count to 0, so later loops need to test only the count.
    c.rule_dims = h.dims;
    c.rule_dim_count = h.dims != nullptr ? h.dim_count : 0;
    // Without fields in the rules the table stays null, and header_records() can still create
    // entries from the build header record.
    if (h.field_count > 0) {
        if (Status s = alloc_linked(*c.session, sizeof(FieldEntry) * h.field_count, c.field_table); !s.ok())
            return s;
        c.field_count = h.field_count;
    }
    return take_settings(c);
}

// Step 5: the outline flag into the outline information; the comparison.
Status outline_information(BuildContext& c) {
    // Checks the engine table, applies the rules' outline flag and sets how names are compared. It
    // must run before the dimension steps, which call the engine and look names up.
    const CvnOtlEngine& e = c.otl;
    // Every call the build makes must be there.
    const void* const needed[] = {reinterpret_cast<const void*>(e.get_outline_info),
                                  reinterpret_cast<const void*>(e.set_outline_info),
                                  reinterpret_cast<const void*>(e.count_dims),
                                  reinterpret_cast<const void*>(e.get_first_member),
                                  reinterpret_cast<const void*>(e.get_child),
                                  reinterpret_cast<const void*>(e.get_parent),
                                  reinterpret_cast<const void*>(e.get_next_sibling),
                                  reinterpret_cast<const void*>(e.get_last_child),
                                  reinterpret_cast<const void*>(e.find_dim),
                                  reinterpret_cast<const void*>(e.find_member),
                                  reinterpret_cast<const void*>(e.find_member_parent_combo),
                                  reinterpret_cast<const void*>(e.find_alias),
                                  reinterpret_cast<const void*>(e.find_parent_low_mbr),
                                  reinterpret_cast<const void*>(e.get_member_info),
                                  reinterpret_cast<const void*>(e.set_member_info),
                                  reinterpret_cast<const void*>(e.add_member),
                                  reinterpret_cast<const void*>(e.move_member),
                                  reinterpret_cast<const void*>(e.set_gen_name),
                                  reinterpret_cast<const void*>(e.set_level_name),
                                  reinterpret_cast<const void*>(e.delete_gen_name),
                                  reinterpret_cast<const void*>(e.delete_level_name),
                                  reinterpret_cast<const void*>(e.sort_children),
                                  reinterpret_cast<const void*>(e.mark_dim),
                                  reinterpret_cast<const void*>(e.mark_mbr),
                                  reinterpret_cast<const void*>(e.mark_mbr_by_handle),
                                  reinterpret_cast<const void*>(e.delete_marked),
                                  reinterpret_cast<const void*>(e.set_match_dim),
                                  reinterpret_cast<const void*>(e.find_match),
                                  reinterpret_cast<const void*>(e.clean_match)};
    // Catches an engine that was never set, or whose table was too short, before the build changes
    // anything. An engine call newly used by the build belongs in the list above.
    for (const void* call : needed) {
        if (call == nullptr) return CVNSHR_RULES_FILE;
    }
    if (Status s = e.get_outline_info(c.outline, &c.info); !s.ok()) return s;
    if (c.info == nullptr) return CVNSHR_RULES_FILE;
    // The information block stays in the context after this change and is freed by clean_up().
    c.info->auto_dense_sparse = c.outline_flag;
    if (Status s = e.set_outline_info(c.outline, c.info); !s.ok()) return s;
    // From here on name look-ups follow the outline's own case rule; find_entry() depends on it.
    c.compare.case_sensitive = c.info->case_sensitive != 0;
    c.compare.locale = c.session->locale_handle;
    return 0;
}

// Finds a dimension by name under the outline's case rule, or answers null. The table never moves
// once allocated, so the pointer stays valid while more entries are added.
DimEntry* find_entry(BuildContext& c, const char* name) noexcept {
    for (std::uint32_t i = 0; i < c.dim_count; ++i) {
        if (c.compare(c.dims[i].name, name) == 0) return &c.dims[i];
    }
    return nullptr;
}

// A new dimension entry for the member; 0 or a status.
Status add_entry(BuildContext& c, CVN_HMEMBER member, const char* name, std::int16_t type, DimEntry** out) {
    // make_dimension_table() fixes the capacity; the table does not grow here.
    if (c.dim_count >= c.dim_capacity) return CVNSHR_BUILD_MEMORY;
    DimEntry& d = c.dims[c.dim_count];
    d = DimEntry{};
    if (Status s = copy_string(*c.session, name, &d.name); !s.ok()) return s;
    d.member = member;
    // Defaults for a dimension no rule mentions: method 1 and depth 1. The outline's dimensions
    // get their real depth in outline_dimensions(), and rule_dimensions() sets the method.
    d.method = 1;
    d.type = type;
    d.depth = 1;
    // Raised only after the name was copied, so loops over the table never meet an entry without
    // one.
    ++c.dim_count;
    *out = &d;
    return 0;
}

// Step 6: the dimension table for the outline's n and the rules' m.
Status make_dimension_table(BuildContext& c) {
    // Sizes the table once for all entries to come. With 5 outline dimensions and 3 rule
    // dimensions to add, one of which is already in the outline, the capacity is 5 + 2 = 7.
    std::uint16_t n = 0;
    if (Status s = c.otl.count_dims(c.outline, &n); !s.ok()) return s;
    std::uint32_t m = 0;
    for (std::uint32_t i = 0; i < c.rule_dim_count; ++i) {
        const CvnShrDimEntry* rd = c.rule_dims[i];
        if (rd == nullptr || rd->name == nullptr || rd->add_dimension == 0) continue;
        CVN_HMEMBER found = nullptr;
        if (Status s = c.otl.find_member(c.outline, rd->name, &found); !s.ok()) return s;
        // A name the rules list twice is counted twice, which only makes the table larger than
        // needed.
        if (found == nullptr) ++m;
    }
    c.dim_capacity = n + m;
    if (c.dim_capacity == 0) return 0;
    return alloc_linked(*c.session, sizeof(DimEntry) * c.dim_capacity, c.dims);
}

// Step 7: the outline's dimensions.
Status outline_dimensions(BuildContext& c) {
    // Walks the top-level siblings and makes one entry for each, in outline order.
    const CvnOtlEngine& e = c.otl;
    CVN_HMEMBER dim = nullptr;
    if (Status s = e.get_first_member(c.outline, &dim); !s.ok()) return s;
    while (dim != nullptr) {
        // Declared inside the loop, so each member's information is released before the next is
        // fetched.
        OwnedInfo info;
        if (Status s = info_of(c, dim, info); !s.ok()) return s;
        DimEntry* d = nullptr;
        if (Status s =
                add_entry(c, dim, info->head.name, static_cast<std::int16_t>(info->head.dimension_type), &d);
            !s.ok())
            return s;
        // The engine supplies the default parent and the generation used as starting depth. Method
        // 3 later replaces this parent by the one in the rules, and resolve_fields() may raise the
        // depth.
        char parent[kNameSize] = {};
        std::uint16_t generation = 0;
        if (Status s = e.find_parent_low_mbr(c.outline, d->name, parent, &generation); !s.ok()) return s;
        parent[kNameMax] = '\0';
        d->depth = generation;
        if (Status s = copy_string(*c.session, parent, &d->parent); !s.ok()) return s;
        // The same variable is input and output: the current dimension goes in, the next one or
        // null comes out.
        if (Status s = e.get_next_sibling(c.outline, dim, &dim); !s.ok()) return s;
    }
    return 0;
}

// The dimension type of a rule dimension stored in the member: leaving
// accounts clears the accounts fields, leaving country the currency name.
Status set_dimension_type(BuildContext& c, DimEntry& d, std::int16_t type) {
    // -1 means the rules leave the type alone, so the member is not even fetched.
    if (type == -1) return 0;
    OwnedInfo info;
    if (Status s = info_of(c, d.member, info); !s.ok()) return s;
    CvnMemberInfoShort& h = info->head;
    // The old type has to be tested before it is overwritten below. Going from type 1 to 0, for
    // instance, clears the time balance, skip and currency settings, while 1 to 1 keeps them.
    if (h.dimension_type == 1 && type != 1) {
        h.time_balance = 0;
        h.skip = 0;
        h.flag_e = 0;
        h.currency_conversion = 0;
        std::memset(h.currency, 0, sizeof h.currency);
    }
    if (h.dimension_type == 3 && type != 3) std::memset(h.currency, 0, sizeof h.currency);
    h.dimension_type = static_cast<std::uint16_t>(type);
    return c.otl.set_member_info(c.outline, d.member, info.get(), 0);
}

// Adds a missing dimension as the last one.
Status add_dimension(BuildContext& c, const CvnShrDimEntry& rd, DimEntry** out) {
    OwnedInfo info;
    if (Status s = fresh_info(c, info); !s.ok()) return s;
    copy_name(info->head.name, rd.name);
    // A new dimension has no earlier type to keep, so -1 becomes 0 here and in the table entry
    // below.
    info->head.dimension_type = static_cast<std::uint16_t>(rd.dimension_type == -1 ? 0 : rd.dimension_type);
    CVN_HMEMBER last = nullptr, added = nullptr;
    // A null parent asks for the top level, so the new dimension is placed after the present last
    // one.
    if (Status s = c.otl.get_last_child(c.outline, nullptr, &last); !s.ok()) return s;
    if (Status s = c.otl.add_member(c.outline, info.get(), nullptr, last, &added, 0); !s.ok()) return s;
    info.reset();
    if (Status s = add_entry(c, added, rd.name, rd.dimension_type == -1 ? 0 : rd.dimension_type, out);
        !s.ok())
        return s;
    // The dimension itself becomes its own default parent. A failure here leaves the entry in the
    // table, where clean_up() frees it.
    return copy_string(*c.session, rd.name, &(*out)->parent);
}

// Generation or level names of a rule dimension; a name refused as already
// used is deleted and set again.
Status set_names(BuildContext& c, const DimEntry& d, const CvnShrNumberedName* names, std::uint16_t count,
                 std::int32_t (*set)(CVN_HOUTLINE, const char*, std::uint16_t, const char*),
                 std::int32_t (*remove)(CVN_HOUTLINE, const char*, std::uint16_t)) {
    // A null list counts as empty whatever its count says, and entries without a name are skipped.
    for (std::uint16_t i = 0; names != nullptr && i < count; ++i) {
        if (names[i].name == nullptr) continue;
        const auto number = static_cast<std::uint16_t>(names[i].number);
        std::int32_t rc = set(c.outline, d.name, number, names[i].name);
        if (rc == kNameUsed) {
            (void)remove(c.outline, d.name, number);
            // Tried just once more; a second refusal ends the step with that status.
            rc = set(c.outline, d.name, number, names[i].name);
        }
        if (Status s = rc; !s.ok()) return s;
    }
    return 0;
}

// The rule dimension's member settings on the dimension member, then its
// generation and level names.
Status member_settings(BuildContext& c, DimEntry& d, const CvnShrDimEntry& rd) {
    // Fetches the member's information, changes the fields the rules speak about and stores it in
    // a single call. Values such as -1 mean the rules leave that setting as the outline has it.
    OwnedInfo info;
    if (Status s = info_of(c, d.member, info); !s.ok()) return s;
    CvnMemberInfoShort& h = info->head;
    // Tests the entry's type, which rule_dimensions() has already updated, so the settings match
    // the new type and not the former one.
    if (d.type == 3 && rd.currency_member != nullptr) copy_name(h.currency, rd.currency_member);
    if (d.type == 1) {
        if (rd.accounts_a != -1) h.time_balance = static_cast<std::uint16_t>(rd.accounts_a);
        // With accounts_a at 0 the time balance becomes 0 and skip is left alone; with -1 the time
        // balance stays but accounts_b is still taken.
        if (rd.accounts_a != 0 && rd.accounts_b != -1) h.skip = static_cast<std::uint16_t>(rd.accounts_b);
        // Two sets the flag and 1 clears it; other values leave it unchanged.
        if (rd.flag_e == 2) h.flag_e = 1;
        if (rd.flag_e == 1) h.flag_e = 0;
        if (rd.conversion_type != -1) h.currency_conversion = static_cast<std::uint16_t>(rd.conversion_type);
        if (rd.conversion_member != nullptr) copy_name(h.currency, rd.conversion_member);
    }
    Status rc;
    // These three options are only queued here and applied by apply_share_queue() after the record
    // loop. Others are stored in the member at once, and -1 changes nothing.
    if (rd.share_option == 2 || rd.share_option == 4 || rd.share_option == 5) {
        rc = queue_share_option(c, d.name, nullptr, rd.share_option);
    } else if (rd.share_option != -1) {
        h.storage = static_cast<std::uint16_t>(rd.share_option);
    }
    // 0xFF is this field's value for no change.
    if (rd.flag_t != 0xFF) h.flag_t = rd.flag_t;
    if (rd.after_share_value != -1) h.dense_sparse = static_cast<std::uint16_t>(rd.after_share_value);
    // Skipped when queuing failed, so the member is not stored with only part of its settings.
    if (rc == 0) rc = c.otl.set_member_info(c.outline, d.member, info.get(), 0);
    info.reset();
    if (Status s = rc; !s.ok()) return s;
    if (Status s =
            set_names(c, d, rd.gen_names, rd.gen_name_count, c.otl.set_gen_name, c.otl.delete_gen_name);
        !s.ok())
        return s;
    return set_names(c, d, rd.level_names, rd.level_name_count, c.otl.set_level_name,
                     c.otl.delete_level_name);
}

// Step 8: the rules' dimensions. 0, or a status after its line is written.
Status rule_dimensions(BuildContext& c) {
    // Pairs {entry index, rule dimension} whose member settings follow.
    Block<std::uint32_t> owned;
    // Two numbers for each rule dimension, so 4 of them need room for 8. Without rule dimensions
    // the block stays null and neither loop below touches it.
    if (c.rule_dim_count > 0) {
        if (Status s = alloc_zeroed(*c.session, sizeof(std::uint32_t) * 2 * c.rule_dim_count, owned); !s.ok())
            return s;
    }
    std::uint32_t* const pairs = owned.get();
    std::uint32_t pair_count = 0;
    Status rc;
    // First pass: update or add each dimension and take its build options. The member settings
    // wait for the second pass, when all rule dimensions are in the table; a failure here skips
    // that pass.
    for (std::uint32_t i = 0; i < c.rule_dim_count && rc == 0; ++i) {
        const CvnShrDimEntry* rd = c.rule_dims[i];
        if (rd == nullptr || rd->name == nullptr) continue;
        DimEntry* d = find_entry(c, rd->name);
        if (d != nullptr) {
            // Type and member settings of an existing dimension change only when the rules ask to
            // add or update it. The build options further down are taken over in either case.
            if (rd->add_dimension != 0 || rd->update_dimension != 0) {
                if ((rc = set_dimension_type(c, *d, rd->dimension_type)) != 0) {
                    write_line(c, "Error Updating Dimension %s", rd->name);
                    break;
                }
                if (rd->dimension_type != -1) d->type = rd->dimension_type;
                // The entry's position in the table, obtained by pointer subtraction.
                pairs[2 * pair_count] = static_cast<std::uint32_t>(d - c.dims);
                pairs[2 * pair_count + 1] = i;
                ++pair_count;
            }
        } else if (rd->add_dimension != 0) {
            if ((rc = add_dimension(c, *rd, &d)) != 0) {
                write_line(c, "Error Adding Dimension %s", rd->name);
                break;
            }
            pairs[2 * pair_count] = static_cast<std::uint32_t>(d - c.dims);
            pairs[2 * pair_count + 1] = i;
            ++pair_count;
        } else {
            // Neither in the outline nor to be added: the rules merely mention it, so it gets no
            // entry.
            continue;
        }
        d->method = rd->build_method;
        d->update_mode = rd->update_mode;
        d->move_option = rd->move_option;
        d->allow_property_changes = rd->allow_property_changes;
        d->allow_formula_changes = rd->allow_formula_changes;
        d->no_share = rd->no_share;
        d->sort_order = rd->sort_order;
        // Method 4 needs the engine's match table set up before the first record; finish() clears
        // it again.
        if (d->method == 4 && (rc = c.otl.set_match_dim(c.outline, d->name)) != 0) {
            write_line(c, "Unable to Set up Matching Functionality");
            break;
        }
        // The rules' parent replaces the default one for method 3. With none in the rules the
        // entry's parent stays null. A failed copy ends the loop through its `rc == 0` condition.
        if (d->method == 3) {
            (void)free_block(*c.session, d->parent);
            d->parent = nullptr;
            if (rd->parent != nullptr) rc = copy_string(*c.session, rd->parent, &d->parent);
        }
    }
    // Stops at the first failure, whose status is returned after its line is written.
    for (std::uint32_t p = 0; p < pair_count && rc == 0; ++p) {
        DimEntry& d = c.dims[pairs[2 * p]];
        if ((rc = member_settings(c, d, *c.rule_dims[pairs[2 * p + 1]])) != 0) {
            write_line(c, "Error Updating Dimension %s", d.name);
        }
    }
    return rc;
}

// Step 10: the header records and the dimension build header.
Status header_records(BuildContext& c) {
    // Must be at least 1, as the field walk below uses entry h - 1; set_up() calls this step only
    // then.
    const std::uint16_t h = c.header_numbers[2];
    if (Status s = alloc_linked(*c.session, sizeof(HeaderRecord) * h, c.header_records); !s.ok()) return s;
    RecordReader& r = c.reader;
    for (std::uint16_t i = 0; i < h; ++i) {
        bool end = false;
        if (Status s = read_record(r, end, true); !s.ok()) return s;
        // Data that ends before the build header record makes the step fail.
        if (end) return CVNSHR_BUILD_HEADER;
        HeaderRecord& kept = c.header_records[i];
        if (Status s = copy_string(*c.session, r.record, &kept.text); !s.ok()) return s;
        kept.fields = r.fields;
        // The kept record owns the field list now, so the reader must let go of it before the next
        // read.
        r.fields = nullptr;
        r.field_count = 0;
        // Raised only when both text and fields are in place, so clean_up() frees exactly the
        // complete records.
        c.header_record_count = i + 1u;
        // Lets an error line quote the record being worked on, here the header itself.
        c.record_text = kept.text;
    }
    std::uint32_t index = 0;
    // Only the last record read ahead is the build header; the earlier ones are data or other
    // headers for record_loop() to replay.
    for (const CvnShrField* f = c.header_records[h - 1].fields; f != nullptr; f = f->next, ++index) {
        // Grows the table by one entry when the header has more fields than the rules. With 2
        // fields in the rules and 4 in the header, indexes 2 and 3 each add one. The block may
        // move, so no entry pointer may be held across this.
        if (index >= c.field_count) {
            void* block = c.field_table;
            if (Status s = cvn::net::session_realloc(
                    *c.session, static_cast<std::uint32_t>(sizeof(FieldEntry) * (index + 1)), &block);
                !s.ok())
                return s;
            c.field_table = static_cast<FieldEntry*>(block);
            c.field_table[index] = FieldEntry{};
            c.field_count = index + 1;
        }
        CvnShrHeaderField parsed{};
        if (f->text == nullptr) return 1;
        if (Status s = nxShrParseDBHeader(c.session, f->text, &parsed); !s.ok()) return s;
        FieldEntry& e = c.field_table[index];
        (void)free_block(*c.session, e.header_dimension);
        // The entry takes over the parsed name and clean_up() frees it. Whatever the rules defined
        // for this field is replaced, number and type included.
        e.header_dimension = parsed.dimension;
        e.number = parsed.number;
        e.type = static_cast<std::int16_t>(parsed.type);
    }
    return 0;
}

// Step 11: each field to a dimension. 0, or a status after its message.
Status resolve_fields(BuildContext& c, bool& any) {
    // Turns each field's dimension name into a table index, marks dimensions for removal of
    // unspecified members, and collects the depths and chain counts from which path_slots()
    // allocates.
    any = false;
    for (std::uint32_t i = 0; i < c.field_count; ++i) {
        FieldEntry& f = c.field_table[i];
        if (f.ignore != 0) continue;
        // One past the last index, standing for no dimension until one is found.
        f.dimension = c.dim_count;
        if (f.header_dimension == nullptr && f.field_dimension != nullptr) {
            const DimEntry* d = find_entry(c, f.field_dimension);
            // Only methods 2 to 4 let the field's own dimension stand in for a missing header
            // name. For a method 5 dimension such a field stays unresolved and is ignored below.
            if (d != nullptr && d->method >= 2 && d->method <= 4) {
                if (Status s = copy_string(*c.session, f.field_dimension, &f.header_dimension); !s.ok())
                    return s;
            }
        }
        DimEntry* d = f.header_dimension != nullptr ? find_entry(c, f.header_dimension) : nullptr;
        // A column whose dimension is not found ends the build if it has no field dimension
        // either; with one it is merely ignored. Columns are reported from 1, so index 2 appears
        // as column 3.
        if (d == nullptr) {
            const auto column = static_cast<std::int32_t>(i + 1);
            if (f.field_dimension == nullptr) {
                write_line(c, "Column %d - Invalid Dimension", column);
                return report_number(c, CVNSHR_COLUMN_NO_DIMENSION, column);
            }
            f.ignore = 1;
            write_line(c, "Column %d Ignored; No DimBuild Dimension (%d)", column, kReasonNoDimension);
            continue;
        }
        f.dimension = static_cast<std::uint32_t>(d - c.dims);
        any = true;
        const std::int16_t m = d->method;
        const bool gen = m == 1 || m == 7;
        // Global mode 3 reaches only methods 1 and 7. A dimension's own mode 3 also works for
        // methods 5, 6 and 8.
        if ((c.global_update_mode == 3 && gen) ||
            (d->update_mode == 3 && (gen || m == 5 || m == 6 || m == 8))) {
            // Stored even when it came from the global mode, because finish() looks only at the
            // dimension's own mode when deciding to delete marked members.
            d->update_mode = 3;
            std::int32_t rc = c.otl.mark_dim(c.outline, d->name);
            if (rc == 0) rc = c.otl.mark_mbr(c.outline, d->name, 0);
            if (rc != 0) write_line(c, "Unable to Initialize Dimension for Remove Unspecified");
        }
        // The depth ends as the largest need over all fields. A field number of 4 asks for depth 4
        // under methods 1 and 7 but for 5 under methods 5 and 8, where number 0 also takes a
        // place.
        if (gen) {
            if (f.number > d->depth) d->depth = f.number;
        } else if (m == 5 || m == 8) {
            if (f.number + 1 > d->depth) d->depth = f.number + 1;
        } else if (f.type == CVNSHR_HDR_PARENT) {
            d->depth = 2;
        }
        if (f.type == CVNSHR_HDR_DUPGEN) {
            f.chain = 1;
            // Searches backwards for an earlier field of the same duplicate generation and
            // continues its chain; a field one generation higher up ends the search. For numbers
            // 2, 3, 3, the last two being duplicates, the second field gets chain 1 and the third
            // chain 2. For field 0 the loop does not run.
            for (std::uint32_t k = i; k-- > 0;) {
                const FieldEntry& e = c.field_table[k];
                if (e.ignore != 0 || e.dimension != f.dimension) continue;
                if (e.type == CVNSHR_HDR_DUPGEN && e.number == f.number) {
                    f.chain = static_cast<std::int16_t>(e.chain + 1);
                    break;
                }
                if (e.number + 1 == f.number) break;
            }
            // Keeps the longest chain, which sets the size of the dimension's chain buffer.
            if (f.chain > 0 && static_cast<std::uint16_t>(f.chain) > d->chain_count) {
                d->chain_count = static_cast<std::uint16_t>(f.chain);
            }
        }
    }
    return 0;
}

// Step 14: path slots and chain buffers.
Status path_slots(BuildContext& c) {
    for (std::uint32_t i = 0; i < c.dim_count; ++i) {
        DimEntry& d = c.dims[i];
        // At least the parent and child slots of a parent-child build.
        if (d.depth < 2) d.depth = 2;
        // One more than the depth, so that indexes 0 to depth are valid: depth 2 gives 3 slots.
        // record_loop() clears the same amount for each record, so the depth must not change after
        // this.
        if (Status s = alloc_linked(*c.session, sizeof(PathSlot) * (d.depth + 1), d.slots); !s.ok()) return s;
        if (d.chain_count > 0) {
            if (Status s = alloc_linked(*c.session, kNameSize * d.chain_count, d.chains); !s.ok()) return s;
        }
    }
    return 0;
}

// Runs a step: on failure reports its message and writes its line.
template <class Step>
Status step(BuildContext& c, std::uint32_t message, const char* line, Step&& run) {
    // The step's own status is replaced by the message number, so callers of set_up() see which
    // step failed and not the underlying cause.
    const Status rc = run();
    if (rc == 0) return 0;
    // The text goes through "%s", so a percent sign in it would not be taken as a format.
    if (line != nullptr) write_line(c, "%s", line);
    (void)report_text(c, message, nullptr);
    return static_cast<std::int32_t>(message);
}

}  // namespace

// Copies at most kNameMax bytes and always adds the terminator, so the slot must have room for
// kNameMax + 1. A null text gives an empty name, and a longer one is cut.
void copy_name(char* slot, const char* text) noexcept {
    std::size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n > kNameMax) n = kNameMax;
    if (n > 0) std::memcpy(slot, text, n);
    slot[n] = '\0';
}

// Runs the set-up steps in a fixed order, each using what earlier ones left in the context. On
// failure it returns at once without undoing anything, because scan_object() calls clean_up()
// either way.
Status set_up(BuildContext& c, const char* rules_path, const char* error_path, bool sql_source) {
    CvnSessionBlock& s = *c.session;
    // 2. The error file.
    if (error_path != nullptr) {
        // Opened before the other steps, so that their failures can be written to it.
        c.error_file = file_ops().open(error_path, 33033, 384);
        if (c.error_file < 0) return report_text(c, CVNSHR_ERROR_FILE, error_path);
    }
    // 3. The message buffer.
    if (Block<char> message; alloc_raw(s, kMessageSize, message).ok()) {
        c.message = message.release();  // freed with the build context
    } else {
        return report_text(c, CVNSHR_BUILD_MEMORY, nullptr);
    }
    // Set only once the buffer exists; write_line() compares its need against this size.
    c.message_size = kMessageSize;
    // 4. The rules file.
    if (const Status rc = read_rules(c, rules_path, sql_source); rc != 0) {
        // A version refusal is reported under its own number; other failures also write a line and
        // name the rules file.
        if (rc == CVNSHR_RULE_VERSION) return report_text(c, CVNSHR_RULE_VERSION, nullptr);
        write_line(c, "Error Reading Rules File");
        return report_text(c, CVNSHR_RULES_FILE, rules_path);
    }
    // 5. The outline information.
    if (outline_information(c) != 0) {
        write_line(c, "Error Accessing Outline Information");
        return report_text(c, CVNSHR_RULES_FILE, rules_path);
    }
    // The table is sized first, then filled from the outline and only then from the rules, so that
    // a rule naming an existing dimension finds its entry.
    if (Status st = step(c, CVNSHR_BUILD_MEMORY, "Error Initializing Outline Information",
                         [&] { return make_dimension_table(c); });
        !st.ok())
        return st;
    if (Status st = step(c, CVNSHR_OUTLINE_DIMS, "Error Initializing Outline Information",
                         [&] { return outline_dimensions(c); });
        !st.ok())
        return st;
    if (Status st = step(c, CVNSHR_RULE_DIMS, "Error Initializing Rule File Information",
                         [&] { return rule_dimensions(c); });
        !st.ok())
        return st;
    // 9. The record source.
    const auto open_reader = [&] {
        const Status rc = open_source(c.reader);
        // Recorded whether or not the opening succeeded, as the reader may count as opened even
        // when a later part of the call fails.
        c.source_opened = c.reader.opened;
        return rc;
    };
    if (Status st = step(c, CVNSHR_OPEN_SOURCE_FAILED, "Error Opening Data Source", open_reader); !st.ok())
        return st;
    // Comes before the fields are resolved, because the header record replaces the field
    // definitions taken from the rules.
    if (c.header_numbers[2] > 0) {
        if (Status st = step(c, CVNSHR_BUILD_HEADER, "Error with Dimension Build Header Record",
                             [&] { return header_records(c); });
            !st.ok())
            return st;
    }
    bool any = false;
    {
        const Status rc = resolve_fields(c, any);
        // This failure has already written its line and issued its message, so it is passed on
        // without a second report.
        if (rc == CVNSHR_COLUMN_NO_DIMENSION) return rc;
        if (rc != 0) {
            write_line(c, "Error Initializing Dimension Field Name Information");
            return report_text(c, CVNSHR_FIELD_DIMS, nullptr);
        }
    }
    // Each column was ignored or there were none, so no record could change the outline.
    if (!any) {
        write_line(c, "No valid Dimension Build Fields");
        return report_text(c, CVNSHR_NO_BUILD_FIELDS, nullptr);
    }
    // 13. The header field checks.
    for (std::uint32_t i = 0; i < c.field_count; ++i) {
        if (Status st = check_header_field(c, i); !st.ok()) return st;
    }
    // Comes last because resolve_fields() must have settled the depths and chain counts before
    // anything is allocated from them.
    if (Status st = step(c, CVNSHR_BUILD_MEMORY, "Error Initializing Dimension Information",
                         [&] { return path_slots(c); });
        !st.ok())
        return st;
    return 0;
}

}  // namespace cvn::share
