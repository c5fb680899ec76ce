// The member list of a dimension's rules: the names a member-selection
// report gives, collected from its output texts into an array of names
// from the instance's allocator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cvn/status.hpp"
#include "cvnapi_base.h"

namespace cvn::msl {

// Most lines a member list takes (2 to the power 30, less 1).
inline constexpr std::uint32_t kMostListLines = 0x3FFFFFFF;

// Adds `lines` to the line total; false, with the total unchanged, when the
// sum would pass kMostListLines.
bool add_list_lines(std::uint32_t& total, std::uint64_t lines);

// Takes the output texts of a member-selection report in order: each line
// gives one name, its characters before the first TAB (TABs at the start of
// a line skipped). A line may be cut anywhere between two texts. The array
// grows once per text, by that text's lines; new slots are null, and a name
// whose copy cannot be allocated stays null.
class NameCollector {
public:
    explicit NameCollector(CVN_HINSTANCE instance) : instance_(instance) {}
    ~NameCollector();
    NameCollector(const NameCollector&) = delete;
    NameCollector& operator=(const NameCollector&) = delete;

    void take(std::string_view text);
    // After the last text: a last line without LF still gives its name.
    void finish();
    // The array could not grow or the lines passed kMostListLines: later
    // texts are counted no more.
    bool overflow() const { return overflow_; }
    std::uint32_t count() const { return stored_; }

    // Hands the array (null when no name was stored) and the number of
    // names over to the caller, who frees them with CvnFree.
    void hand_over(char*** names, std::uint32_t* count);

private:
    bool grow(std::uint32_t lines);
    void end_line();

    CVN_HINSTANCE instance_;
    char** names_ = nullptr;
    std::uint32_t total_ = 0;   // lines counted
    std::uint32_t stored_ = 0;  // lines whose name has its slot
    bool overflow_ = false;
    // The line being read: its name so far, and where in the line we are.
    std::string name_;
    bool line_started_ = false;
    bool in_leading_tabs_ = true;
    bool past_name_ = false;
};

}  // namespace cvn::msl
