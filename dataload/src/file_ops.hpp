// The file layer under cvnshare's object file, rules and spreadsheet
// readers: one table of the utility layer's file calls, which tests replace
// with a spy (chunk sizes, which descriptors are closed).
#pragma once

#include <cstdint>

namespace cvn::share {

// Each call answers as the C run time's call of the same role does: a
// descriptor, a count or a position, 0, or -1 with errno set.
struct FileOps {
    std::int32_t (*open)(const char* path, std::int32_t flags, std::int32_t mode);
    std::int32_t (*read)(std::int32_t fd, void* buffer, std::uint32_t size);
    std::int32_t (*write)(std::int32_t fd, const void* data, std::uint32_t size);
    std::int32_t (*lseek)(std::int32_t fd, std::int32_t offset, std::int32_t origin);
    std::int32_t (*length)(std::int32_t fd);
    std::int32_t (*close)(std::int32_t fd);
};

// The table in use.
const FileOps& file_ops() noexcept;
// Installs a table (kept by address); NULL puts the utility layer's calls
// back.
void set_file_ops(const FileOps* ops) noexcept;

}  // namespace cvn::share
