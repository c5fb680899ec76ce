// The loader's search for what a library needs, read from its dynamic
// section.
#include "library_search.hpp"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

namespace cvn::util {
namespace {

// Reads exactly size bytes at offset; false when the file is shorter.
bool read_at(int fd, void* out, std::size_t size, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    auto* p = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The file offset of the virtual address addr, through the loadable
// segment that holds it; false when none does.
bool file_offset(const std::vector<ElfW(Phdr)>& phdrs, std::uint64_t addr, std::uint64_t& offset) {
    for (const ElfW(Phdr) & ph : phdrs) {
        if (ph.p_type != PT_LOAD || addr < ph.p_vaddr || addr - ph.p_vaddr >= ph.p_filesz) continue;
        offset = ph.p_offset + (addr - ph.p_vaddr);
        return true;
    }
    return false;
}

// Limits that keep a damaged or hostile file from costing more than a
// look: far above what any real library holds.
constexpr std::size_t kMaxProgramHeaders = 4096;
constexpr std::size_t kMaxDynamicEntries = 65536;
constexpr std::size_t kMaxStringTable = 64u << 20;

}  // namespace

SearchFacts library_search_facts(int fd) {
    SearchFacts facts;
    ElfW(Ehdr) eh{};
    if (!read_at(fd, &eh, sizeof eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return facts;
#if __SIZEOF_POINTER__ == 8
    if (eh.e_ident[EI_CLASS] != ELFCLASS64) return facts;
#else
    if (eh.e_ident[EI_CLASS] != ELFCLASS32) return facts;
#endif
    if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum > kMaxProgramHeaders) return facts;
    std::vector<ElfW(Phdr)> phdrs(eh.e_phnum);
    if (!phdrs.empty() && !read_at(fd, phdrs.data(), phdrs.size() * sizeof(ElfW(Phdr)), eh.e_phoff))
        return facts;
    const ElfW(Phdr)* dynamic = nullptr;
    for (const ElfW(Phdr) & ph : phdrs) {
        if (ph.p_type == PT_DYNAMIC) dynamic = &ph;
    }
    if (dynamic == nullptr) {
        facts.readable = true;  // needs nothing: the loader searches nowhere for it
        return facts;
    }
    const std::size_t count = static_cast<std::size_t>(dynamic->p_filesz / sizeof(ElfW(Dyn)));
    if (count > kMaxDynamicEntries) return facts;
    std::vector<ElfW(Dyn)> dyn(count);
    if (!dyn.empty() && !read_at(fd, dyn.data(), count * sizeof(ElfW(Dyn)), dynamic->p_offset)) return facts;
    std::uint64_t strtab = 0;
    std::uint64_t strsz = 0;
    bool have_strtab = false;
    std::vector<std::uint64_t> needed;
    std::vector<std::uint64_t> paths;
    for (const ElfW(Dyn) & d : dyn) {
        if (d.d_tag == DT_NULL) break;
        switch (d.d_tag) {
            case DT_STRTAB:
                strtab = d.d_un.d_ptr;
                have_strtab = true;
                break;
            case DT_STRSZ:
                strsz = d.d_un.d_val;
                break;
            case DT_NEEDED:
                needed.push_back(d.d_un.d_val);
                break;
            case DT_RUNPATH:
            case DT_RPATH:
                paths.push_back(d.d_un.d_val);
                break;
            default:
                break;
        }
    }
    if (needed.empty() && paths.empty()) {
        facts.readable = true;
        return facts;
    }
    std::uint64_t at = 0;
    if (!have_strtab || strsz == 0 || strsz > kMaxStringTable || !file_offset(phdrs, strtab, at))
        return facts;
    // The table must lie in the file before room is made for it.
    struct stat sb {};
    if (::fstat(fd, &sb) != 0 || sb.st_size < 0 || at > static_cast<std::uint64_t>(sb.st_size) ||
        strsz > static_cast<std::uint64_t>(sb.st_size) - at)
        return facts;
    std::string table(static_cast<std::size_t>(strsz), '\0');
    if (!read_at(fd, table.data(), table.size(), at)) return facts;
    // Each name must end inside the table.
    auto text = [&](std::uint64_t off, std::string& out) {
        if (off >= table.size()) return false;
        const std::size_t end = table.find('\0', static_cast<std::size_t>(off));
        if (end == std::string::npos) return false;
        out = table.substr(static_cast<std::size_t>(off), end - static_cast<std::size_t>(off));
        return true;
    };
    for (std::uint64_t off : needed) {
        std::string name;
        if (!text(off, name)) return facts;
        facts.needed.push_back(std::move(name));
    }
    for (std::uint64_t off : paths) {
        std::string list;
        if (!text(off, list)) return facts;
        for (std::size_t from = 0;;) {
            const std::size_t colon = list.find(':', from);
            facts.search.push_back(
                list.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
            if (colon == std::string::npos) break;
            from = colon + 1;
        }
    }
    facts.readable = true;
    return facts;
}

}  // namespace cvn::util
