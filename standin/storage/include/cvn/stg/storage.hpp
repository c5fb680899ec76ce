// Read-only compound documents (structured storage): the few operations a
// spreadsheet file reader needs of a workbook kept in one. The structured-
// storage initialise/uninitialise pair with a count tests can read; the
// is-a-compound-document test; opening a file (or bytes) for reading; the
// root storage's elements in order; a stream opened by name, read and
// sought; release by destruction.
//
// The whole file is read into memory at open and checked there: header,
// sector size (512 or 4096 bytes), the FAT with its DIFAT chain, the
// directory, the mini FAT and the mini stream. Every sector number, chain,
// directory link and stream size is checked against the file; a chain that
// loops or runs longer than the file has sectors, a directory that loops, a
// mini stream outside the root entry's stream, or a stream whose size its
// chain cannot hold gives StgStatus::Corrupt, never a hang or a read past
// the file. A storage, its enumerators and its streams share the file's
// bytes, so they may be released in any order. Objects are not shared
// between threads; different objects may be used on different threads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(CVNSTG_BUILDING)
#define CVNSTG_EXPORT __attribute__((visibility("default")))
#else
#define CVNSTG_EXPORT
#endif

namespace cvn::stg {

enum class StgStatus {
    Ok,
    End,             // the enumeration has no further element
    FileError,       // the file cannot be opened or read
    NotCompound,     // the bytes do not begin with the compound document signature
    Corrupt,         // a header field, chain, link or size does not fit the file
    TooLarge,        // the file is larger than kMaxFileBytes
    NotFound,        // no element of that name in the root storage
    NotAStream,      // the element is a storage
    InvalidArgument  // a seek before the start of the stream
};

const char* status_name(StgStatus s) noexcept;

// Files above this size are refused before they are read.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

// The structured-storage pair: every open of a document is bracketed by one
// initialise and one uninitialise. The count is process-wide (atomic);
// uninitialise never takes it below 0. Both return the count afterwards.
CVNSTG_EXPORT int initialize() noexcept;
CVNSTG_EXPORT int uninitialize() noexcept;
CVNSTG_EXPORT int initialize_count() noexcept;

// True when the file exists and begins with the 8-byte compound document
// signature D0 CF 11 E0 A1 B1 1A E1 (the rest is checked by open).
CVNSTG_EXPORT bool is_storage_file(const std::string& path);

enum class ElementType : std::uint8_t { Storage = 1, Stream = 2, Root = 5 };

// One element of a storage, as the enumeration gives it.
struct Element {
    std::u16string name;    // as stored (UTF-16)
    std::string utf8_name;  // the same in UTF-8 (unpaired surrogates as U+FFFD)
    ElementType type = ElementType::Stream;
    std::uint64_t size = 0;  // bytes of a stream; 0 for a storage
};

struct Document;  // the file's checked tables, shared by everything opened on it

// An open stream: read and seek over its bytes.
class CVNSTG_EXPORT Stream {
public:
    enum class Origin { Set, Current, End };

    explicit Stream(std::shared_ptr<const Document> doc, std::vector<std::uint64_t> runs, std::uint32_t unit,
                    std::uint64_t size);

    // Copies up to out.size() bytes from the current position and moves past
    // them; `got` receives the count (less at the end of the stream, 0 past
    // it). Always Ok.
    StgStatus read(std::span<std::uint8_t> out, std::uint32_t& got);
    // Moves the position; `position` receives the new one. A position past
    // the end is allowed (reads there give nothing); one before the start is
    // InvalidArgument and leaves the position as it was.
    StgStatus seek(std::int64_t offset, Origin origin, std::uint64_t& position);
    std::uint64_t size() const noexcept { return size_; }
    std::uint64_t position() const noexcept { return pos_; }

private:
    std::shared_ptr<const Document> doc_;
    std::vector<std::uint64_t> runs_;  // file offset of each sector (or mini sector) in order
    std::uint32_t unit_;               // bytes a sector of runs_ holds
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
};

// The elements of the root storage, one at a time, in the order of the
// directory's sibling tree (by name: shorter first, then by upper case).
class CVNSTG_EXPORT ElementEnum {
public:
    ElementEnum(std::shared_ptr<const Document> doc, std::vector<std::uint32_t> entries);
    // The next element, or End when there is none.
    StgStatus next(Element& out);

private:
    std::shared_ptr<const Document> doc_;
    std::vector<std::uint32_t> entries_;
    std::size_t at_ = 0;
};

class CVNSTG_EXPORT Storage {
public:
    // Reads and checks the file. FileError, NotCompound, TooLarge or
    // Corrupt leave `out` empty.
    static StgStatus open(const std::string& path, std::unique_ptr<Storage>& out);
    // The same over bytes in memory.
    static StgStatus open_bytes(std::vector<std::uint8_t> bytes, std::unique_ptr<Storage>& out);

    explicit Storage(std::shared_ptr<const Document> doc);
    ~Storage();

    StgStatus enum_elements(std::unique_ptr<ElementEnum>& out) const;
    // Opens the root storage's stream of that name (compared without regard
    // to ASCII case, as the directory orders names). NotFound, NotAStream or
    // Corrupt (its chain does not hold its size) leave `out` empty.
    StgStatus open_stream(std::string_view utf8_name, std::unique_ptr<Stream>& out) const;
    // The same by the name as stored (an element's `name`), which also finds
    // names that are not valid UTF-16.
    StgStatus open_stream(std::u16string_view name, std::unique_ptr<Stream>& out) const;

private:
    std::shared_ptr<const Document> doc_;
};

}  // namespace cvn::stg
