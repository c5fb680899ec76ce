// The record reader of the dimension build and its rules loader.
#include "cvn/byte_fields.hpp"
#include "record_reader.hpp"

#include <cerrno>
#include <cstring>
#include <memory>

#include "cvn/session.hpp"
#include "apply.hpp"
#include "share_internal.hpp"

namespace cvn::share {
namespace {

constexpr char kEof = 0x1A;
constexpr std::size_t kLimit = 0xFFFFFFF0u;

// Grows a session block to hold `want` bytes (doubling); *capacity follows.
Status grow(CvnSessionBlock& s, void** block, std::size_t& capacity, std::size_t want) {
    if (want <= capacity) return 0;
    if (want > kLimit) return CVNSD_BAD_ARG;
    std::size_t size = capacity < 64 ? 64 : capacity;
    while (size < want) size = size > kLimit / 2 ? kLimit : size * 2;
    void* p = *block;
    if (Status st = cvn::net::session_realloc(s, static_cast<std::uint32_t>(size), &p); !st.ok()) return st;
    *block = p;
    capacity = size;
    return 0;
}

// A rule read from the file, freed with what it holds unless kept.
struct RuleFree {
    CvnSessionBlock* session = nullptr;
    void operator()(CvnShrRule* rule) const noexcept { (void)nxShrFreeRule(session, rule); }
};
using OwnedRule = std::unique_ptr<CvnShrRule, RuleFree>;

Status push(CvnSessionBlock& s, CvnShrRule**& list, std::uint32_t& count, std::uint32_t& capacity,
            OwnedRule& rule) {
    std::size_t bytes = std::size_t{capacity} * sizeof(CvnShrRule*);
    if (count == capacity) {
        void* block = list;
        if (Status st = grow(s, &block, bytes, (std::size_t{count} + 1) * sizeof(CvnShrRule*)); !st.ok())
            return st;
        list = static_cast<CvnShrRule**>(block);
        capacity = static_cast<std::uint32_t>(bytes / sizeof(CvnShrRule*));
    }
    list[count++] = rule.release();
    return 0;
}

Status append(RecordReader& r, const char* bytes, std::size_t n) {
    void* block = r.record;
    if (Status s = grow(*r.source.session, &block, r.record_capacity, r.record_length + n + 1); !s.ok())
        return s;
    r.record = static_cast<char*>(block);
    std::memcpy(r.record + r.record_length, bytes, n);
    r.record_length += n;
    r.record[r.record_length] = '\0';
    return 0;
}

Status free_rules(CvnSessionBlock& s, CvnShrRule**& list, std::uint32_t& count,
                  std::uint32_t& capacity) noexcept {
    Status first;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Status rc = nxShrFreeRule(&s, list[i]);
        if (first.ok()) first = rc;
    }
    const Status rc = free_block(s, list);
    list = nullptr;
    count = capacity = 0;
    return !first.ok() ? first : rc;
}

// Fetches the next chunk. 0 with r.buffer and r.position set, or with
// r.ended set when the source has no more data.
Status next_chunk(RecordReader& r) {
    r.source.operation = CVNSHR_SOURCE_READ;
    r.source.length = 0;
    if (Status s = r.callback(&r.source, &r.buffer); !s.ok()) return s;
    // The length field is 16 bits and signed: a source ends its data with 0
    // or -1, so a more negative length is a chunk of 32768 bytes or more
    // that the field cannot carry, not an end. Taken as the end, the rest
    // of the data would be lost without a word.
    if (r.source.length < -1) return CVNSHR_BAD_LENGTH;
    r.position = 0;
    // The buffer pointer stays as the source left it: the source frees its
    // buffer at the close.
    r.have_chunk = r.source.length >= 1 && r.buffer != nullptr;
    if (!r.have_chunk) r.ended = true;
    return 0;
}

// Gathers one line into r.record; false in `have` at the end of the data.
Status gather_line(RecordReader& r, bool& have) {
    have = false;
    r.record_length = 0;
    if (r.record != nullptr) r.record[0] = '\0';
    for (;;) {
        if (!r.have_chunk) {
            if (r.ended) {
                have = r.record_length > 0;
                return 0;
            }
            if (Status s = next_chunk(r); !s.ok()) return s;
            continue;
        }
        const char* chunk = r.buffer;
        const char c = chunk[r.position];
        if (c == '\0' || c == kEof) {
            // The chunk's data ends here; the rest of it is passed over.
            r.have_chunk = false;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++r.position;
            // The LF of a CR LF, even when the CR ended the previous chunk.
            if (c == '\n' && r.pending_cr) {
                r.pending_cr = false;
                continue;
            }
            r.pending_cr = c == '\r';
            if (r.lines_to_skip > 0) {
                --r.lines_to_skip;
                continue;
            }
            if (r.record_length > 0) {
                have = true;
                return 0;
            }
            continue;
        }
        r.pending_cr = false;
        std::size_t end = r.position;
        while (chunk[end] != '\0' && chunk[end] != kEof && chunk[end] != '\r' && chunk[end] != '\n') ++end;
        if (r.lines_to_skip == 0) {
            if (Status s = append(r, chunk + r.position, end - r.position); !s.ok()) return s;
        }
        r.position = end;
    }
}

// Runs the rule list on the record's fields; `drop` set when the criteria
// refuse the record.
Status run_rules(RecordReader& r, bool& drop) {
    CvnSessionBlock* s = r.source.session;
    const bool and_mode = r.criteria_mode == 0;
    bool has_reject = false, every_reject_met = true;
    bool has_select = false, some_select_met = false;
    drop = false;
    for (std::uint32_t i = 0; i < r.rule_count; ++i) {
        const CvnShrRule* rule = r.rules[i];
        if (rule->kind == nullptr || rule->kind->kind == CVNSHR_RULE_FIELD_OP) {
            if (Status st = nxShrApplyRule(s, &r.fields, rule); !st.ok()) return st;
            continue;
        }
        std::uint16_t met = 0;
        if (Status st = nxShrApplyCriteria(s, r.fields, rule, &met); !st.ok()) return st;
        const bool select =
            rule->item_count > 0 && rule->items[0] != nullptr && rule->items[0]->type == CVNSHR_ITEM_SELECT;
        if (and_mode) {
            if (select) {
                if (met == 0) {
                    drop = true;
                    return 0;
                }
            } else {
                has_reject = true;
                if (met == 0) every_reject_met = false;
            }
        } else if (select) {
            has_select = true;
            if (met != 0) some_select_met = true;
        } else if (met != 0) {
            drop = true;
            return 0;
        }
    }
    drop = and_mode ? (has_reject && every_reject_met) : (has_select && !some_select_met);
    return 0;
}

}  // namespace

void start_reader(RecordReader& reader, CvnSessionBlock& session, CvnShrSourceFunc callback,
                  void* state) noexcept {
    reader.source.operation = CVNSHR_SOURCE_OPEN;
    reader.source.session = &session;
    reader.source.length = 0;
    reader.source.state = state;
    reader.callback = callback;
}

Status keep_rule(RecordReader& r, CvnShrRule* taken) {
    CvnSessionBlock& s = *r.source.session;
    if (taken == nullptr) return 0;
    OwnedRule rule(taken, RuleFree{&s});
    const CvnShrRuleItem* item = rule->item_count > 0 ? rule->items[0] : nullptr;
    const std::int32_t type = item != nullptr ? item->type : 0;
    switch (type) {
        case CVNSHR_ITEM_DELIMITER:
            if (item->payload != nullptr) {
                r.delimiter = static_cast<const CvnShrPayDelimiter*>(item->payload)->delimiter;
                r.field_width = 0;
            }
            return nxShrFreeRule(&s, rule.release());
        case CVNSHR_ITEM_FIXED_WIDTH:
            if (item->payload != nullptr) {
                const std::int16_t width = static_cast<const CvnShrPayWidth*>(item->payload)->width;
                r.field_width = static_cast<std::uint16_t>(width < 0 ? 0 : width);
                r.delimiter = 0;
            }
            return nxShrFreeRule(&s, rule.release());
        case CVNSHR_ITEM_CARRIED8:
        case CVNSHR_ITEM_CARRIED10:
        case CVNSHR_ITEM_CARRIED11:
        case CVNSHR_ITEM_CARRIED19:
            return nxShrFreeRule(&s, rule.release());
        case CVNSHR_ITEM_FIELD_DIMENSION:
        case CVNSHR_ITEM_BUILD_DEFINITION:
        case CVNSHR_ITEM_IGNORE23:
        case CVNSHR_ITEM_IGNORE24:
            return push(s, r.settings, r.setting_count, r.setting_capacity, rule);
        default:
            if (type < CVNSHR_ITEM_TRIM || type > CVNSHR_ITEM_CREATE_TEXT)
                return nxShrFreeRule(&s, rule.release());
            return push(s, r.rules, r.rule_count, r.rule_capacity, rule);
    }
}

Status load_rules(RecordReader& r, const char* path) {
    return load_rules_with(r, path, nullptr, nullptr);
}

Status load_rules_with(RecordReader& r, const char* path, SectionHook hook, void* user) {
    CvnSessionBlock* s = r.source.session;
    std::int32_t fd = -1;
    // The file is closed on every way out, a throw from the hook included.
    struct CloseFile {
        CvnSessionBlock* session;
        const std::int32_t& fd;
        ~CloseFile() {
            if (fd >= 0) (void)nxShrCloseFile(session, fd);
        }
    } close_file{s, fd};
    Status rc = nxShrOpenFile(s, &fd, path);
    CvnObjectHeader object{};
    if (rc == 0) rc = nxShrReadHeader(s, fd, CVNSHR_FILE_TYPE_RULES, &object);
    bool done = false;
    while (rc == 0 && !done) {
        std::uint16_t op = 0, version = 0;
        std::uint32_t length = 0;
        if ((rc = nxShrReadOpcode(s, fd, &op, &version, &length)) != 0) break;
        if (op == CVNSHR_OP_END) {
            done = true;
        } else if (op == CVNSHR_OP_RULE_HEADER && r.header == nullptr) {
            rc = nxShrReadRuleHeader(s, fd, &r.header, version);
            if (rc == 0) {
                r.lines_to_skip = r.header->skip_lines;
                r.rules_field_count = r.header->field_count;
                r.criteria_mode = r.header->criteria_mode;
            }
        } else if (op == CVNSHR_OP_DATA_PREP && r.header != nullptr) {
            rc = nxShrSkipRuleDPE(s, fd, r.header->field_count, version);
        } else if (op == CVNSHR_OP_RULE_LIST) {
            std::uint8_t b[4];
            if ((rc = nxShrReadBuffer(s, fd, b, 4)) != 0) break;
            const std::uint32_t count = load_le<std::uint32_t>(b);
            for (std::uint32_t i = 0; i < count && rc == 0; ++i) {
                CvnShrRule* read = nullptr;
                rc = nxShrReadRule(s, fd, &read, version);
                // A rule read in part comes back for the caller to free.
                OwnedRule rule(read, RuleFree{s});
                if (rc == 0) rc = keep_rule(r, rule.release());
            }
        } else {
            // The hook reads the sections it knows; the others are passed
            // over by their length.
            const std::int32_t hooked = hook != nullptr ? hook(user, fd, op, version, length) : -1;
            if (hooked != -1) {
                rc = hooked;
            } else if (length > 0x7FFFFFFFu ||
                       file_ops().lseek(fd, static_cast<std::int32_t>(length), 1) < 0) {
                rc = last_error();
            }
        }
    }
    if (rc == 0 && r.header == nullptr) rc = CVNSHR_RULE_DIMS;
    // The file readers answer the system's error numbers for a file cut
    // short and a name longer than its field: the caller gets the reader's
    // own status, reported with the file's path.
    if (rc.code() == ENODATA || rc.code() == EILSEQ) rc = report(s, CVNSHR_RULES_FILE, path);
    return rc;
}

Status open_source(RecordReader& r) {
    if (r.opened) return 0;
    r.source.operation = CVNSHR_SOURCE_OPEN;
    if (Status s = r.callback(&r.source, &r.buffer); !s.ok()) return s;
    r.opened = true;
    r.have_chunk = false;  // the buffer the open handed over holds no data yet
    r.source.operation = CVNSHR_SOURCE_READ;
    return 0;
}

Status read_record(RecordReader& r, bool& end, bool apply_rules) {
    end = false;
    CvnSessionBlock& s = *r.source.session;
    if (Status st = open_source(r); !st.ok()) return st;
    for (;;) {
        if (Status st = free_fields(s, r.fields); !st.ok()) return st;
        r.fields = nullptr;
        r.field_count = 0;
        bool have = false;
        if (Status st = gather_line(r, have); !st.ok()) return st;
        if (!have) {
            end = true;
            return 0;
        }
        if (!apply_rules) return 0;
        if (Status st = nxShrApplyDelim(&s, r.record, &r.fields, r.field_width, r.delimiter, &r.field_count,
                                        r.rules_field_count);
            !st.ok())
            return st;
        bool drop = false;
        if (Status st = run_rules(r, drop); !st.ok()) return st;
        if (!drop) return 0;
    }
}

Status finish_reader(RecordReader& r) noexcept {
    CvnSessionBlock& s = *r.source.session;
    Status first;
    auto keep = [&first](Status rc) {
        if (first.ok()) first = rc;
    };
    if (r.opened) {
        r.source.operation = CVNSHR_SOURCE_CLOSE;
        keep(r.callback(&r.source, &r.buffer));
        r.opened = false;
    }
    r.buffer = nullptr;
    r.have_chunk = false;
    keep(free_fields(s, r.fields));
    r.fields = nullptr;
    keep(free_block(s, r.record));
    r.record = nullptr;
    r.record_length = r.record_capacity = 0;
    keep(free_rules(s, r.rules, r.rule_count, r.rule_capacity));
    keep(free_rules(s, r.settings, r.setting_count, r.setting_capacity));
    keep(nxShrFreeHdrStruct(&s, &r.header));
    r.header = nullptr;
    return first;
}

}  // namespace cvn::share
