// The query through the caller's memory file: written into a temporary
// file whose bytes become the memory file's buffer, and read back from a
// temporary copy of the buffer.
#include "memory_route.hpp"

#include <cstdlib>
#include <vector>

#include "cvnsys_file.h"
#include "query_file.hpp"
#include "temp_files.hpp"

namespace cvn::wizard {

namespace {

// Removes the temporary file when the route ends, however it ends.
struct TempFile {
    std::string path;
    ~TempFile() {
        if (!path.empty()) remove_file(path);
    }
};

struct OpenFile {
    std::int32_t fd = -1;
    ~OpenFile() {
        if (fd >= 0) close_file(fd);
    }
};

}  // namespace

Status save_to_memory_file(const QueryModel& model, winui::MemoryFile& file) {
    TempFile temp;
    if (Status s = make_temp_file(temp.path); !s.ok()) return s;
    std::size_t size = 0;
    {
        OpenFile out;
        if (Status s = open_for_writing(temp.path, out.fd); !s.ok()) return s;
        if (Status s = write_query(model, out.fd); !s.ok()) return s;
        CvnSdStatus st{};
        std::int32_t length = 0;
        if (CvnSdFileLength(&st, out.fd, &length) != 0 || length < 0) return Status(kFileFailed);
        size = static_cast<std::size_t>(length);
    }
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (buffer == nullptr) return Status(kNoMemory);
    OpenFile in;
    if (Status s = open_for_reading(temp.path, in.fd); !s.ok() || !QueryStream(in.fd).read(buffer, size)) {
        std::free(buffer);
        return Status(kFileFailed);
    }
    // Only now is the old buffer given up.
    std::free(file.detach());
    file.attach(buffer, size);
    return Status();
}

Status load_from_memory_file(QueryModel& model, winui::MemoryFile& file) {
    TempFile temp;
    if (Status s = make_temp_file(temp.path); !s.ok()) return s;
    {
        const std::size_t size = file.length();
        std::uint8_t* buffer = file.detach();
        OpenFile out;
        Status s = open_for_writing(temp.path, out.fd);
        const bool written = s.ok() && QueryStream(out.fd).write(buffer, size);
        file.attach(buffer, size);
        if (!s.ok()) return s;
        if (!written) return Status(kFileFailed);
    }
    OpenFile in;
    if (Status s = open_for_reading(temp.path, in.fd); !s.ok()) return s;
    return read_query(model, in.fd);
}

}  // namespace cvn::wizard
