// The configuration values report: the lines of %PEVRAPATH%\bin\corvane.cfg
// whose key is one of the known server keys, as a config values record.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cvnsys_file.h"
#include "cvnutil_env.h"

namespace {

// The known keys, compared without case, in the order they are tested.
constexpr const char* kKnownKeys[] = {
    "NodeName",
    "ReptStackSize",
    "ExtrStackSize",
    "ReqsvStackSize",
    "LockTimeOut",
    "PipeBufferSize",
    "DynamicReIndexing",
    "CaseSensitive",
    "ClearLogFile",
    "ExclusiveCalc",
    "AutoAgg",
    "CCTrack",
    "DiskVolumes",
    "ServerThreads",
    "NetBufferSize",
    "NetDelay",
    "NetNPConnectTimeout",
    "NetRetryCount",
    "Client",
    "DataErrorLimit",
    "SSProcRowLimit",
    "SSLogUnknown",
    "SSAudit",
    "SSAuditR",
    "CalcNewVersion",
    "UpdateCalc",
    "CalcCache",
    "CalcLockBlockDefault",
    "CalcLockBlockHigh",
    "CalcLockBlockLow",
    "CalcNoticeDefault",
    "CalcNoticeHigh",
    "CalcNoticeLow",
    "CalcCacheDefault",
    "CalcCacheHigh",
    "CalcCacheLow",
    "DiskSpan",
    "DataCompress",
    "DataConsistency",
    "StorageStatistics",
    "BlockFragment",
    "VolumeMap",
    "ReptKByteBuf",
    "ReptKByteSortBuf",
    "NumericPrecision",
    "IndexCacheSize",
    "CommitBlocks",
    "IndexPageSize",
    "MaxFileSize",
    "DataCompressionType",
    "ExceptionLogOverwrite",
    "AgentThreads",
    "AgentDelay",
    "IncRestruc",
    "OutlineChangeLogFileSize",
    "OutlineChangeLog",
    "TimingMessages",
    "GridExpansionMessages",
    "AnxOnSharedMbr",
};
// The count is checked at build time, so adding or dropping a key means changing this number too.
static_assert(std::size(kKnownKeys) == 59, "59 known keys");

// Line buffer of the file reader.
constexpr int32_t kLineBuffer = 2048;
constexpr std::uint32_t kPevraPathBuffer = 121;
constexpr std::uint32_t kEntryBytes = sizeof(CvnUtilConfigValue);
constexpr std::uint32_t kMinRecordBytes = sizeof(CvnUtilConfigValues);

// The lengths are compared first, so CalcCache does not match the longer CalcCacheHigh, nor the
// reverse. The key is a view into a line and has no NUL of its own, which is why the comparison is
// bounded by its size.
bool is_known_key(std::string_view key) {
    for (const char* k : kKnownKeys) {
        if (key.size() == std::strlen(k) && strncasecmp(key.data(), k, key.size()) == 0) return true;
    }
    return false;
}

// The 32 extra bytes cover what is added to the directory: \bin\corvane.cfg is 16 characters and
// the closing NUL makes 17.
std::string config_path() {
    char dir[kPevraPathBuffer];
    nxGetEnvVal("PEVRAPATH", sizeof dir, dir, nullptr);
    char path[kPevraPathBuffer + 32];
    std::snprintf(path, sizeof path, "%s%c%s%c%s", dir, '\\', "bin", '\\', "corvane.cfg");
    return path;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The configuration file, read line by line; closed with the reader.
class LineReader {
public:
    // A failed open leaves fd_ at -1. Then next() answers false at once and the destructor closes
    // nothing, so an absent file reads like one with no lines.
    LineReader() {
        const std::string path = config_path();
        if (CvnSdFileOpen(nullptr, path.c_str(), CVNSD_O_RDONLY | CVNSD_O_BINARY, 0, &fd_) != 0) fd_ = -1;
    }
    ~LineReader() {
        if (fd_ >= 0) (void)CvnSdFileClose(nullptr, fd_);
    }
    // A copy would close the same descriptor a second time, so copying is ruled out.
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line with its trailing white space removed; false at the end.
    bool next(std::string_view& line) {
        // Any nonzero result ends the reading, so an error and the end of the file look the same
        // to the callers.
        if (fd_ < 0 || CvnSdFileGets(nullptr, fd_, buf_, kLineBuffer) != 0) return false;
        std::size_t n = std::strlen(buf_);
        while (n > 0 && is_space(buf_[n - 1])) --n;
        // The view points into buf_ and is overwritten by the following call, so callers must copy
        // what they keep before reading on.
        line = std::string_view(buf_, n);
        return true;
    }

private:
    int32_t fd_ = -1;
    char buf_[kLineBuffer];
};

// Counts each line that is not blank, known key or not. This is an upper bound on the entries
// fill() can store, since a line gives at most one.
std::uint32_t count_lines() {
    LineReader reader;
    std::uint32_t count = 0;
    std::string_view line;
    while (reader.next(line)) {
        if (!line.empty()) ++count;
    }
    return count;
}

// The layout is a 4-byte count followed by the entries, so 10 lines need 4 + 10 * kEntryBytes.
// Below two lines the size of the declared record is used. The sum is made in 64 bits and capped,
// so it cannot wrap to a small size.
std::uint32_t record_size(std::uint32_t lines) {
    if (lines < 2) return kMinRecordBytes;
    const std::uint64_t size = 4 + std::uint64_t{kEntryBytes} * lines;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

bool is_key_end(char c) {
    return c == ' ' || c == ',' || c == '\t' || c == '\n';
}

// Writes no NUL: the destination must be zeroed beforehand, and its last byte is left alone as the
// terminator. With a width of 8, a 10-character text keeps its first 7.
void copy_cut(char* dst, std::size_t width, std::string_view text) {
    const std::size_t n = text.size() < width - 1 ? text.size() : width - 1;
    std::memcpy(dst, text.data(), n);
}

// Reads the file twice, first to count and then to store. A buffer too small for the counted lines
// stays all zero, which reads as a count of 0.
void fill(std::uint32_t size, unsigned char* out) {
    std::memset(out, 0, size);
    const std::uint32_t lines = count_lines();
    if (size < record_size(lines)) return;
    LineReader reader;
    std::uint32_t filled = 0;
    std::string_view line;
    // The bound on filled keeps the writes inside the checked size even if the file has grown
    // since it was counted.
    while (filled < lines && reader.next(line)) {
        // The first word, past any delimiters in front of it.
        std::size_t key_start = 0;
        while (key_start < line.size() && is_key_end(line[key_start])) ++key_start;
        if (key_start == line.size()) continue;  // a line with no word
        std::size_t key_end = key_start;
        while (key_end < line.size() && !is_key_end(line[key_end])) ++key_end;
        const std::string_view key = line.substr(key_start, key_end - key_start);
        if (!is_known_key(key)) continue;
        // Steps over the one delimiter that ended the key, then over white space. For "AutoAgg,
        // TRUE" the value is "TRUE"; a key with nothing after it gets an empty value.
        std::size_t v = key_end < line.size() ? key_end + 1 : key_end;
        while (v < line.size() && is_space(line[v])) ++v;
        CvnUtilConfigValue entry{};
        copy_cut(entry.key, sizeof entry.key, key);
        copy_cut(entry.value, sizeof entry.value, line.substr(v));
        std::memcpy(out + 4 + std::size_t{filled} * kEntryBytes, &entry, kEntryBytes);
        ++filled;
    }
    // The count goes in last, when the number of known keys is settled; it can be lower than the
    // number of lines.
    std::memcpy(out, &filled, 4);
}

}  // namespace

// Callers ask here for the size to allocate, then pass it to nxGetConfigValues.
CVNUTIL_API void nxGetConfigValuesSize(uint32_t* out) {
    if (out == nullptr) return;
    *out = record_size(count_lines());
}

CVNUTIL_API void nxGetConfigValues(uint32_t size, CvnUtilConfigValues* record) {
    if (record == nullptr || size == 0) return;
    fill(size, reinterpret_cast<unsigned char*>(record));
}
