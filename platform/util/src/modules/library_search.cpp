// The loader's search for what a library needs, read from its dynamic
// section.
#include "library_search.hpp"

#include <elf.h>
#include <limits.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>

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

// The machine this code runs on, as ELF headers name it (0: not known here,
// any machine is taken).
constexpr unsigned own_machine() {
#if defined(__x86_64__) || defined(__i386__)
    return sizeof(void*) == 8 ? EM_X86_64 : EM_386;
#elif defined(__aarch64__)
    return EM_AARCH64;
#elif defined(__arm__)
    return EM_ARM;
#elif defined(__riscv)
    return EM_RISCV;
#elif defined(__powerpc64__)
    return EM_PPC64;
#elif defined(__s390x__)
    return EM_S390;
#else
    return 0;
#endif
}

// Limits that keep a damaged or hostile file from costing more than a
// look: far above what any real library holds.
constexpr std::size_t kMaxProgramHeaders = 4096;
constexpr std::size_t kMaxDynamicEntries = 65536;
constexpr std::size_t kMaxStringTable = 64u << 20;
// A needed name or a library's own name longer than a path cannot be
// opened; a search list holds at most this much.
constexpr std::size_t kMaxName = PATH_MAX;
constexpr std::size_t kMaxSearchList = 64u << 10;

// The strings of a table, each looked for once: the looks together scan
// no more than the budget, twice the table's size and a little.
class StringTable {
public:
    explicit StringTable(std::string table) : table_(std::move(table)), budget_(2 * table_.size() + 4096) {}

    // The text at off, shorter than cap; false when it does not end
    // inside the table within cap, or the budget is spent.
    bool text(std::uint64_t off, std::size_t cap, std::string& out) {
        if (off >= table_.size()) return false;
        // A text asked for again (names shared by offset) costs no second look.
        if (const auto seen = seen_.find(off); seen != seen_.end() && seen->second.size() < cap) {
            out = seen->second;
            return true;
        }
        const std::size_t from = static_cast<std::size_t>(off);
        const std::size_t look = std::min<std::size_t>({cap, table_.size() - from, budget_});
        const char* start = table_.data() + from;
        const auto* nul = static_cast<const char*>(std::memchr(start, '\0', look));
        budget_ -= nul == nullptr ? look : static_cast<std::size_t>(nul - start) + 1;
        if (nul == nullptr) return false;
        out.assign(start, nul);
        seen_.emplace(off, out);
        return true;
    }

private:
    std::string table_;
    std::size_t budget_;
    std::map<std::uint64_t, std::string> seen_;
};

}  // namespace

SearchFacts library_search_facts(int fd) {
    SearchFacts facts;
    ElfW(Ehdr) eh{};
    if (!read_at(fd, &eh, sizeof eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return facts;
#if __SIZEOF_POINTER__ == 8
    constexpr unsigned char kOwnClass = ELFCLASS64;
#else
    constexpr unsigned char kOwnClass = ELFCLASS32;
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr unsigned char kOwnData = ELFDATA2LSB;
#else
    constexpr unsigned char kOwnData = ELFDATA2MSB;
#endif
    if (eh.e_ident[EI_CLASS] != kOwnClass) {
        facts.other_kind = true;
        return facts;
    }
    if (eh.e_ident[EI_DATA] != kOwnData) return facts;
    if (own_machine() != 0 && eh.e_machine != own_machine()) {
        facts.other_kind = true;
        return facts;
    }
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
    bool have_soname = false;
    std::uint64_t soname = 0;
    std::vector<std::uint64_t> needed;
    std::vector<std::uint64_t> runpath;
    std::vector<std::uint64_t> rpath;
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
            case DT_SONAME:
                soname = d.d_un.d_val;
                have_soname = true;
                break;
            case DT_RUNPATH:
                runpath.push_back(d.d_un.d_val);
                break;
            case DT_RPATH:
                rpath.push_back(d.d_un.d_val);
                break;
            default:
                break;
        }
    }
    if (needed.empty() && runpath.empty() && rpath.empty() && !have_soname) {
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
    std::string bytes(static_cast<std::size_t>(strsz), '\0');
    if (!read_at(fd, bytes.data(), bytes.size(), at)) return facts;
    StringTable table(std::move(bytes));
    if (have_soname && !table.text(soname, kMaxName, facts.soname)) return facts;
    for (std::uint64_t off : needed) {
        std::string name;
        if (!table.text(off, kMaxName, name)) return facts;
        facts.needed.push_back(std::move(name));
    }
    // A list's entries, split at ":" as the loader splits them.
    auto entries = [&](const std::vector<std::uint64_t>& offsets, std::vector<std::string>& out) {
        for (std::uint64_t off : offsets) {
            std::string list;
            if (!table.text(off, kMaxSearchList, list)) return false;
            for (std::size_t from = 0;;) {
                const std::size_t colon = list.find(':', from);
                out.push_back(
                    list.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
                if (colon == std::string::npos) break;
                from = colon + 1;
            }
        }
        return true;
    };
    if (!entries(runpath, facts.runpath) || !entries(rpath, facts.rpath)) return facts;
    facts.has_runpath = !runpath.empty();
    facts.has_rpath = !rpath.empty();
    facts.readable = true;
    return facts;
}

}  // namespace cvn::util
