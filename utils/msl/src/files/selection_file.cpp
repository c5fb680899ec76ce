// Selection files and selection data blocks of the member selection
// object: the rules of every dimension (or of one) written to and read from
// a file at its current position.
#include <cstring>
#include <string>

#include "instance_block.hpp"
#include "member_select.hpp"
#include "msl_app.hpp"
#include "selection_records.hpp"

namespace cvn::msl {

namespace {

// Items read into a condition list.
class ListSink : public ConditionSink {
public:
    explicit ListSink(CConditionList& list) : list_(list) {}

    // Append takes ownership of the item; last_ keeps a plain pointer to it, so that the sub-items
    // read next attach to this rule.
    Status head(const ConditionRecord& r) override {
        last_ = list_.Append(make(r));
        return Status();
    }
    Status sub_item(const ConditionRecord& r) override {
        // A sub-item that arrives before any head has no rule to belong to, so the read fails here
        // instead of going through a null pointer.
        if (last_ == nullptr) return Status(MSL_FAILURE);
        last_ = last_->InsertAfter(make(r));
        return Status();
    }

private:
    static std::unique_ptr<CConditionItem> make(const ConditionRecord& r) {
        auto item = std::make_unique<CConditionItem>();
        item->rule_type = r.rule_type;
        item->text = r.text;
        // The value object exists for relationship rules alone; for the other types item->value
        // stays null, so code using the item has to look at rule_type or the pointer first.
        if (r.rule_type == MSL_RULE_RELATIONSHIP) item->value = std::make_unique<CRelationValue>(r.value);
        item->link = r.link;
        item->not_flag = r.not_flag;
        item->open_parens = r.open_parens;
        item->close_parens = r.close_parens;
        return item;
    }

    CConditionList& list_;
    CConditionItem* last_ = nullptr;
};

// Nodes of the instance's allocator, linked as they are read; the caller's
// first node is set as soon as it exists, so that a failure leaves a whole
// chain to free.
class NodeSink : public ConditionSink {
public:
    // The sink does not clear *first itself; ReadSelRecord sets it to null beforehand, so a read
    // that fails before its first head leaves null there.
    NodeSink(CVN_HINSTANCE instance, msl_data5_t** first) : instance_(instance), first_(first) {}

    Status head(const ConditionRecord& r) override {
        msl_data5_t* node = nullptr;
        if (Status s = make(r, node); !s.ok()) return s;
        if (last_head_ == nullptr)
            *first_ = node;
        else
            last_head_->next_condition = node;
        // Heads are linked both ways through next_condition and previous, and sub-items through
        // next_item and previous. For rule A with sub-items a1 and a2, followed by rule B:
        // A.next_condition is B, B.previous is A, A.next_item is a1, a1.previous is A and
        // a2.previous is a1.
        node->previous = last_head_;
        last_head_ = node;
        // Resetting last_ to the new head ends the former rule's chain, so the next sub-item joins
        // this rule.
        last_ = node;
        return Status();
    }
    Status sub_item(const ConditionRecord& r) override {
        if (last_ == nullptr) return Status(MSL_FAILURE);
        msl_data5_t* node = nullptr;
        if (Status s = make(r, node); !s.ok()) return s;
        last_->next_item = node;
        node->previous = last_;
        last_ = node;
        return Status();
    }

private:
    // Gives out a node that is complete but unlinked. out is set by the last release, so on
    // failure the caller's pointer is unchanged and nothing half built enters the chain.
    Status make(const ConditionRecord& r, msl_data5_t*& out) {
        InstanceBlock<msl_data5_t> node;
        // Zeroed memory matters: the link pointers are not set here, and the end of each chain is
        // recognised by the null left in them.
        if (Status s = allocate_zeroed(instance_, sizeof(msl_data5_t), node); !s.ok()) return s;
        if (r.rule_type == MSL_RULE_RELATIONSHIP) {
            InstanceBlock<std::uint32_t> value;
            if (Status s = allocate_zeroed(instance_, sizeof(std::uint32_t), value); !s.ok()) return s;
            *value = r.value;
            node->value = value.release();
        }
        node->type = r.rule_type;
        std::memcpy(node->text, r.text.c_str(), r.text.size() + 1);
        node->link = r.link;
        node->not_flag = r.not_flag;
        node->open_parens = r.open_parens;
        node->close_parens = r.close_parens;
        out = node.release();
        return Status();
    }

    CVN_HINSTANCE instance_;
    msl_data5_t** first_;
    msl_data5_t* last_head_ = nullptr;
    msl_data5_t* last_ = nullptr;
};

// Writes a record (or records) from a writer at the file's position.
Status put(SelFile& file, const ByteWriter& w) {
    return file.write(w.view());
}

// Fills in a length that was unknown when its record was written, then moves to back_to. Without
// that last seek the next record would overwrite what follows the patched field.
Status patch_u32(SelFile& file, std::int64_t at, std::uint32_t value, std::int64_t back_to) {
    ByteWriter w;
    w.u32(value);
    if (Status s = file.seek(at); !s.ok()) return s;
    if (Status s = put(file, w); !s.ok()) return s;
    return file.seek(back_to);
}

}  // namespace

// Writes the header, then for each dimension its record followed by its rules. Lengths are patched
// in afterwards, which needs a file that can seek. A failure part way returns at once and leaves
// what was already written in the file.
Status CMemberSelect5::WriteSelObject(std::int32_t fd, const std::string& active) const {
    SelFile file(fd);
    std::int64_t start = 0;
    // The object may begin anywhere in the file, so the header's total is later patched relative
    // to this position and not to offset 0.
    if (Status s = file.tell(start); !s.ok()) return s;
    HeaderRecord header;
    header.dim_count = GetNumDimensions();
    header.active = active;
    ByteWriter hw;
    if (!encode_header(hw, header)) return Status(MSL_FAILURE);
    if (Status s = put(file, hw); !s.ok()) return s;

    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < GetNumDimensions(); ++i) {
        const CDimInfo* dim = GetDimInfoFromDimIndex(i);
        std::int64_t at = 0;
        if (Status s = file.tell(at); !s.ok()) return s;
        DimRecord rec;
        rec.name = dim->name;
        rec.use_aliases = static_cast<std::uint8_t>(dim->use_aliases);
        rec.alias_table = dim->alias_table;
        rec.suppress_shared = static_cast<std::uint8_t>(dim->suppress_shared);
        ByteWriter dw;
        if (!encode_dimension(dw, rec)) return Status(MSL_FAILURE);
        if (Status s = put(file, dw); !s.ok()) return s;
        // The whole list is made before any of it is written, so that a
        // list that cannot be written leaves no half of itself.
        ByteWriter lw;
        if (!encode_condition_list(lw, dim->rules)) return Status(MSL_FAILURE);
        if (Status s = put(file, lw); !s.ok()) return s;
        const auto length = static_cast<std::uint32_t>(lw.size());
        // For a dimension record at 100 with a list of 40 bytes, end is 140 plus kDimRecLength,
        // where the next dimension's record begins.
        const std::int64_t end = at + kDimRecLength + length;
        if (Status s = patch_u32(file, at + kDimSelectionLengthAt, length, end); !s.ok()) return s;
        // The total counts the bytes of the condition lists, without the dimension records between
        // them.
        total += length;
    }
    if (total != 0) {
        std::int64_t end = 0;
        if (Status s = file.tell(end); !s.ok()) return s;
        if (Status s = patch_u32(file, start + kHeaderTotalAt, total, end); !s.ok()) return s;
    }
    return Status();
}

// Reads what WriteSelObject writes, from the current position. Dimensions are applied one by one,
// so a failure in the third leaves the first two already changed.
Status CMemberSelect5::ReadSelObject(std::int32_t fd, int merge, std::string& active) {
    SelFile file(fd);
    const auto owner = static_cast<winui::Hwnd>(dialog_window());
    // A failed read: at the end of the file the user is told first.
    auto read_failed = [&] {
        if (file.ended()) (void)app().error_box(owner, load_string(kStrEndOfFile));
        return Status(MSL_FAILURE);
    };
    auto refuse = [&](std::uint32_t message) {
        (void)app().error_box(owner, load_string(message));
        return Status(MSL_FAILURE);
    };

    RecordHead head;
    std::uint8_t body[kDimRecLength];
    if (!file.read_head(head).ok()) return read_failed();
    if (head.type != kHeaderRecord || head.length != kHdrRecLength) return refuse(kStrBadHeaderRecord);
    HeaderRecord header;
    // read_head has already consumed the head, and the record length includes it, so the body is
    // shorter by kRecordHeadBytes.
    if (!file.read_body(kHdrRecLength - kRecordHeadBytes, body).ok()) return read_failed();
    if (!decode_header({body, kHdrRecLength - kRecordHeadBytes}, header)) return refuse(kStrBadHeaderRecord);
    // A file of another version cannot be read as this one.
    if (header.version != kSelVersion) return refuse(kStrBadHeaderRecord);

    if (merge == 0) {
        // An active dimension that the outline does not have is no error: active and the current
        // dimension stay as they were.
        if (CDimInfo* dim = GetDimInfoFromDimName(header.active.c_str())) {
            active = dim->name;
            SetCurrentDimInfo(dim);
        }
    }

    Status status;
    for (std::uint32_t i = 0; i < header.dim_count; ++i) {
        if (!file.read_head(head).ok()) return read_failed();
        if (head.type != kDimensionRecord || head.length != kDimRecLength) return refuse(kStrBadDimRecord);
        DimRecord rec;
        if (!file.read_body(kDimRecLength - kRecordHeadBytes, body).ok()) return read_failed();
        if (!decode_dimension({body, kDimRecLength - kRecordHeadBytes}, rec)) return refuse(kStrBadDimRecord);

        CDimInfo* dim = GetDimInfoFromDimName(rec.name.c_str());
        if (dim == nullptr) {
            (void)app().error_box(owner, rec.name + load_string(kStrNotInOutline));
            // The list of an unknown dimension is stepped over by its recorded length, so that the
            // next read_head meets the next dimension record.
            status = file.skip(rec.selection_length);
            if (!status.ok()) return status;
            continue;
        }
        // The rules go into a local list first, so a list that fails part way leaves this
        // dimension's rules and settings untouched.
        CConditionList read;
        ListSink sink(read);
        status = read_condition_list(file, sink);
        // At the end of the file the user gets the message and the result is MSL_FAILURE; other
        // failures return the reader's own status without a message here.
        if (!status.ok()) return file.ended() ? read_failed() : status;
        // The three settings are taken from the file even when merging; merge decides only about
        // the rules.
        dim->use_aliases = rec.use_aliases;
        dim->alias_table = rec.alias_table;
        dim->suppress_shared = rec.suppress_shared;
        // With 2 rules in the dimension and 3 in the file, merge 0 ends with the 3 from the file,
        // and any other value with 5, the file's after the existing ones.
        if (merge == 0) dim->rules.DeleteAll();
        while (!read.empty()) dim->rules.Append(read.Remove(0));
        // The backups follow the new values, so restoring from them gives the settings just read
        // and not those from before the read.
        dim->backup_use_aliases = dim->use_aliases;
        dim->backup_alias_table = dim->alias_table;
        dim->backup_suppress_shared = dim->suppress_shared;
    }
    return status;
}

Status CMemberSelect5::WriteSelRecord(std::int32_t fd, const char* dimension,
                                      const msl_data5_t* first) const {
    // strnlen returns kNameField when no terminator lies within the field, so the longest accepted
    // name has kNameField - 1 bytes. The test comes before anything is written.
    if (dimension == nullptr || ::strnlen(dimension, kNameField) == kNameField) return Status(MSL_FAILURE);
    SelFile file(fd);
    std::int64_t start = 0;
    if (Status s = file.tell(start); !s.ok()) return s;
    BlockHeader header;
    header.name = dimension;
    ByteWriter hw;
    if (!encode_block_header(hw, header)) return Status(MSL_FAILURE);
    if (Status s = put(file, hw); !s.ok()) return s;
    // The chain is checked whole before any record of it is written: a
    // refused chain leaves the header alone, with block length 0.
    if (first != nullptr && first->link != MSL_LINK_HEAD) return Status(MSL_FAILURE);
    ByteWriter cw;
    if (!encode_chain(cw, first)) return Status(MSL_FAILURE);
    if (Status s = put(file, cw); !s.ok()) return s;
    const auto length = static_cast<std::uint32_t>(cw.size());
    // With start 200 and a chain of 60 bytes, 60 is stored at 200 + kBlockLengthAt and the file is
    // left at 260 + kData5HdrRecLength, ready for another block.
    return patch_u32(file, start + kBlockLengthAt, length, start + kData5HdrRecLength + length);
}

// The caller owns the chain in *first even when this fails, since nodes linked before the failure
// remain there and have to be freed.
Status CMemberSelect5::ReadSelRecord(std::int32_t fd, const char* dimension, msl_data5_t** first) const {
    *first = nullptr;
    SelFile file(fd);
    std::uint8_t bytes[kData5HdrRecLength];
    if (Status s = file.read(bytes, 4); !s.ok()) return s;
    // Length and type are checked as they arrive, before the body is read. A refusal does not move
    // the file back to where the block began.
    if (ByteReader(bytes, 4).u32() != kData5HdrRecLength) return Status(MSL_FAILURE);
    if (Status s = file.read(bytes + 4, 2); !s.ok()) return s;
    if (ByteReader(bytes + 4, 2).u16() != kBlockHeader) return Status(MSL_FAILURE);
    const std::size_t body = kData5HdrRecLength - kRecordHeadBytes;
    if (Status s = file.read(bytes + kRecordHeadBytes, body); !s.ok()) return s;
    BlockHeader header;
    if (!decode_block_header({bytes + kRecordHeadBytes, body}, header)) return Status(MSL_FAILURE);
    // A block of another version or dimension is passed over and the result is the skip's status,
    // so success with *first null can mean no match. The file then stands after the block, where
    // the next call can try.
    if (header.version != kSelVersion || dimension == nullptr || header.name != dimension)
        return file.skip(header.block_length);
    // An empty block has no list behind its header; reading one would consume bytes of whatever
    // comes next.
    if (header.block_length == 0) return Status();

    std::int64_t start = 0;
    if (Status s = file.tell(start); !s.ok()) return s;
    NodeSink sink(instance(), first);
    if (Status s = read_condition_list(file, sink); !s.ok()) return s;
    // The list must fill the block exactly.
    std::int64_t end = 0;
    if (Status s = file.tell(end); !s.ok()) return s;
    // With start 500 and a block length of 80, the list has to end at 580. A mismatch fails
    // although the nodes are already in *first.
    return end == start + header.block_length ? Status() : Status(MSL_FAILURE);
}

}  // namespace cvn::msl
