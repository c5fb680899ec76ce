// A named shared segment that lives while some process holds it: the backing
// for named semaphores, events, locks and shared memory. A segment is a file
// in the user's own runtime folder (see named_object_path), mapped by every
// holder. Each holder keeps a shared flock on the segment's descriptor; the
// holder that closes last (its exclusive try-lock succeeds) removes the
// name, so a later create starts from a fresh, zero-filled segment. A file
// that nobody holds (its holders died) is stale: the next opener removes it
// and starts afresh, as the last holder would have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cvn::sys {

// What a segment holds; a name of one kind cannot be opened as another.
enum class SegmentKind : std::uint32_t { Waitable = 1, Memory = 2 };

class NamedSegment {
public:
    ~NamedSegment();
    NamedSegment(const NamedSegment&) = delete;
    NamedSegment& operator=(const NamedSegment&) = delete;

    void* payload() const noexcept { return payload_; }
    std::size_t payload_size() const noexcept { return payload_size_; }
    bool created() const noexcept { return created_; }

    struct Request {
        std::string path;  // from named_object_path
        SegmentKind kind;
        std::size_t payload_size;  // bytes to map; 0 maps the existing size
        bool create = false;       // create when missing
        bool exclusive = false;    // an existing segment is an error (EEXIST)
        bool writable = true;      // map the payload read-write, else read-only
        // Fills a freshly created payload (zero-filled) before anyone else
        // can open it; gives 0 or an errno.
        std::function<int(void* payload)> init;
    };

    // Opens or creates the segment. Gives 0 and sets out, or an errno:
    // ENOENT (missing, no create), EEXIST (exclusive), EACCES (a segment of
    // another user, or one that others may open: never mapped), EINVAL
    // (another kind, or an existing segment smaller than payload_size), or
    // the OS's error.
    static int open(const Request& req, std::unique_ptr<NamedSegment>& out);

    // Unmaps and closes; removes the name when this was the last holder.
    // Gives 0 or the errno of a failed unmap.
    int close() noexcept;

private:
    NamedSegment() = default;
    static int open_existing(const Request& req, std::unique_ptr<NamedSegment>& out);
    static int create_new(const Request& req, std::unique_ptr<NamedSegment>& out);
    // A segment over the mapping base (map_size bytes, the payload after the
    // header page) of the file open on fd, which it then owns.
    static std::unique_ptr<NamedSegment> adopt(const std::string& path, int fd, void* base,
                                               std::size_t map_size, std::size_t page,
                                               std::size_t payload_size, bool created);

    std::string name_;
    int fd_ = -1;
    void* base_ = nullptr;
    std::size_t map_size_ = 0;
    void* payload_ = nullptr;
    std::size_t payload_size_ = 0;
    bool created_ = false;
};

}  // namespace cvn::sys
