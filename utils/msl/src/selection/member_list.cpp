// Member lists: the report a member selection runs to expand a dimension's
// rules, and the collection of its output into names.
#include "member_list.hpp"

#include <cstring>

#include "cvnapi.h"
#include "cvnmbrsel.h"
#include "member_select.hpp"

namespace cvn::msl {

// Adds lines to total only if the sum stays within kMostListLines, and leaves total alone
// otherwise. The first test keeps the subtraction from wrapping, and comparing with the room left
// avoids a sum that could overflow. With total one below the limit, 1 line is accepted and 2 are
// refused.
bool add_list_lines(std::uint32_t& total, std::uint64_t lines) {
    if (total > kMostListLines || lines > kMostListLines - total) return false;
    total += static_cast<std::uint32_t>(lines);
    return true;
}

// Frees whatever hand_over has not passed on; after a hand-over names_ is null and nothing is left
// to do. A slot is null when the copy of its name could not be allocated.
NameCollector::~NameCollector() {
    if (names_ == nullptr) return;
    for (std::uint32_t i = 0; i < stored_; ++i)
        if (names_[i] != nullptr) (void)CvnFree(instance_, names_[i]);
    (void)CvnFree(instance_, names_);
}

// Makes room for more lines in the name array. total_ counts the slots that exist and stored_
// those already used; neither changes unless the allocation succeeds.
bool NameCollector::grow(std::uint32_t lines) {
    std::uint32_t total = total_;
    if (!add_list_lines(total, lines)) return false;
    // The size is worked out in 64 bits because the allocator takes 32, and a cut-off product
    // would give an array too small for total slots.
    const std::uint64_t bytes = std::uint64_t{total} * sizeof(char*);
    if (bytes > UINT32_MAX) return false;
    void* block = names_;
    const std::int32_t rc = names_ == nullptr
                                ? CvnAlloc(instance_, static_cast<std::uint32_t>(bytes), &block)
                                : CvnRealloc(instance_, static_cast<std::uint32_t>(bytes), &block);
    if (rc != 0 || block == nullptr) return false;  // the previous array stays
    names_ = static_cast<char**>(block);
    // Clears the new slots only; the earlier ones already hold names.
    std::memset(names_ + total_, 0, std::size_t{total - total_} * sizeof(char*));
    total_ = total;
    return true;
}

// Stores the collected name in the next slot and resets the line state. The slot must exist
// already, so take and finish call grow first.
void NameCollector::end_line() {
    void* block = nullptr;
    if (CvnAlloc(instance_, static_cast<std::uint32_t>(name_.size() + 1), &block) == 0 && block != nullptr) {
        std::memcpy(block, name_.c_str(), name_.size() + 1);
        names_[stored_] = static_cast<char*>(block);
    }
    ++stored_;
    name_.clear();
    line_started_ = false;
    in_leading_tabs_ = true;
    past_name_ = false;
}

// Works in two passes: newlines are counted so that the array grows once per piece, then the
// characters are sorted into names. The line state lives in the object, so a line may be split
// between pieces: "\tEast\t100\nWe" followed by "st\n" gives East and West. A blank line gives an
// empty name.
void NameCollector::take(std::string_view text) {
    if (overflow_) return;
    std::uint64_t lines = 0;
    for (char c : text)
        if (c == '\n') ++lines;
    // The limit is tested before the cast, so that a huge 64-bit count cannot be cut down to a
    // small one.
    if (lines > 0 && (lines > kMostListLines || !grow(static_cast<std::uint32_t>(lines)))) {
        overflow_ = true;
        return;
    }
    for (char c : text) {
        if (c == '\n') {
            end_line();
            continue;
        }
        line_started_ = true;
        if (past_name_) continue;
        if (c == '\t') {
            // Tabs before the name are indentation and are skipped; the first tab after it ends
            // the name, and the rest of the line is ignored.
            if (!in_leading_tabs_) past_name_ = true;
            continue;
        }
        in_leading_tabs_ = false;
        name_ += c;
    }
}

// Stores a last line that has no newline, for which take made no slot. Text that ended in a
// newline has no line started, so no extra empty name appears.
void NameCollector::finish() {
    if (overflow_ || !line_started_) return;
    if (!grow(1)) {
        overflow_ = true;
        return;
    }
    end_line();
}

void NameCollector::hand_over(char*** names, std::uint32_t* count) {
    if (stored_ == 0 && names_ != nullptr) {
        (void)CvnFree(instance_, names_);
        names_ = nullptr;
    }
    *names = names_;
    *count = stored_;
    // The caller owns the array and its names from here on; without the reset the destructor would
    // free them as well.
    names_ = nullptr;
    stored_ = 0;
}

Status CMemberSelect::CreateList(const CDimInfo& dim, const CConditionList& list, char*** names,
                                 std::uint32_t* count, int preview) const {
    *names = nullptr;
    *count = 0;
    // No rules means success with a null list, and no report is run.
    if (list.empty()) return Status();
    std::string spec;
    if (Status s = list.MakeReportSpec(dim, spec); !s.ok()) return s;

    std::string report = "{SUPHEADING} {NOINDENTGEN} {TABDELIM}\r\n";
    if (preview == 1) report += "\n<PREVIEW\r\n";
    report += "<COL(";
    bool first = true;
    for (const auto& other : dims_) {
        // The other dimensions go into the column list, so for dimensions A, B and C with B
        // selected the line reads <COL("A","C"). The test is by address, so dim must be the object
        // held in dims_, not a copy.
        if (other.get() == &dim) continue;
        if (!first) report += ',';
        first = false;
        report += '"';
        report += other->GetEscapedName();
        report += '"';
    }
    report += ")\r\n";
    report += spec;
    report += '!';

    if (std::int32_t rc = CvnReport(context_, 1, 0, report.c_str()); rc != 0) return Status(rc);
    NameCollector collector(instance_);
    std::int32_t pending = 0;
    for (;;) {
        char* text = nullptr;
        pending = CvnGetString(context_, &text);
        if (pending != 0 || text == nullptr) break;
        // Adding to a name can throw for lack of memory, and the piece of text must still go back
        // to the instance.
        try {
            collector.take(text);
        } catch (...) {
            (void)CvnFree(instance_, text);
            throw;
        }
        (void)CvnFree(instance_, text);
    }
    // A line cut off by a failed read is not a name.
    if (pending == 0) collector.finish();
    const bool overflow = collector.overflow();
    // Comes before the status is decided, so after a failed read or an overflow the caller
    // receives the names collected so far along with the error, and has to free them too.
    collector.hand_over(names, count);
    if (pending != 0) return Status(pending);
    return overflow ? Status(MSL_FAILURE) : Status();
}

namespace {

constexpr Status kNoDimension(MSL_NO_DIMENSION);

// A copy of the text from the instance's allocator.
Status copy_text_out(CVN_HINSTANCE instance, const std::string& text, char** out) {
    // The size plus its NUL must fit in 32 bits; a text of 4294967295 bytes would otherwise ask
    // for a block of 0.
    if (text.size() >= UINT32_MAX) return Status(MSL_FAILURE);
    void* block = nullptr;
    if (std::int32_t rc = CvnAlloc(instance, static_cast<std::uint32_t>(text.size() + 1), &block); rc != 0)
        return Status(rc);
    if (block == nullptr) return Status(MSL_FAILURE);
    std::memcpy(block, text.c_str(), text.size() + 1);
    *out = static_cast<char*>(block);
    return Status();
}

Status report_spec(CVN_HINSTANCE instance, const CDimInfo* dim, char** text) {
    // The lookup result is passed in unchecked by both GetReportSpec overloads, so this test is
    // the one that turns an unknown dimension into a status.
    if (dim == nullptr) return kNoDimension;
    std::string spec;
    if (Status s = dim->rules.MakeReportSpec(*dim, spec); !s.ok()) return s;
    return copy_text_out(instance, spec, text);
}

}  // namespace

Status CMemberSelect::GetReportSpec(const char* dimension, char** text) const {
    return report_spec(instance_, GetDimInfoFromDimName(dimension), text);
}

Status CMemberSelect::GetReportSpec(std::uint32_t index, char** text) const {
    return report_spec(instance_, GetDimInfoFromDimIndex(index), text);
}

Status CMemberSelect::GetList(const char* dimension, char*** names, std::uint32_t* count) const {
    const CDimInfo* dim = GetDimInfoFromDimName(dimension);
    // Returns before CreateList clears the outputs, so names and count keep their old contents for
    // an unknown dimension.
    if (dim == nullptr) return kNoDimension;
    return CreateList(*dim, dim->rules, names, count, 0);
}

Status CMemberSelect::GetList(std::uint32_t index, char*** names, std::uint32_t* count) const {
    const CDimInfo* dim = GetDimInfoFromDimIndex(index);
    if (dim == nullptr) return kNoDimension;
    return CreateList(*dim, dim->rules, names, count, 0);
}

Status CMemberSelect5::GetList5(std::uint32_t index, char*** names, std::uint32_t* count) const {
    const CDimInfo* dim = GetDimInfoFromDimIndex(index);
    if (dim == nullptr) return kNoDimension;
    return CreateList(*dim, dim->rules, names, count, 0);
}

Status CMemberSelect5::GetList5(const char* dimension, char*** names, std::uint32_t* count) const {
    const CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    return CreateList(*dim, dim->rules, names, count, 1);
}

Status CMemberSelect5::GetCalcScript(const char* dimension, char** text) const {
    const CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    std::string script;
    // The script is built in a local string and copied out only when complete, so text is not
    // written on failure.
    if (Status s = dim->rules.MakeCalcScript(*dim, script); !s.ok()) return s;
    return copy_text_out(instance(), script, text);
}

}  // namespace cvn::msl
