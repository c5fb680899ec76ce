// The loader's search for the libraries a library loads with it (needed
// ones and filtees), read from its dynamic section.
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
#include <string_view>
#include <unordered_set>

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

// The texts of a string table held whole, as views into it: each look
// ends at the text's NUL within a cap, and the looks together scan no
// more than the budget, twice the table's size and a little.
class StringTable {
public:
    explicit StringTable(std::string table) : table_(std::move(table)), budget_(2 * table_.size() + 4096) {}

    // The text at off, shorter than cap; false when it does not end
    // inside the table within cap, or the budget is spent. The view lives
    // as long as the table.
    bool text(std::uint64_t off, std::size_t cap, std::string_view& out) {
        if (off >= table_.size()) return false;
        const std::size_t from = static_cast<std::size_t>(off);
        const std::size_t look = std::min<std::size_t>({cap, table_.size() - from, budget_});
        const char* start = table_.data() + from;
        const auto* nul = static_cast<const char*>(std::memchr(start, '\0', look));
        budget_ -= nul == nullptr ? look : static_cast<std::size_t>(nul - start) + 1;
        if (nul == nullptr) return false;
        out = std::string_view(start, static_cast<std::size_t>(nul - start));
        return true;
    }

private:
    std::string table_;
    std::size_t budget_;
};

// An entry that names a library the loader loads with this one.
struct LoadEntry {
    std::uint64_t offset;
    LibraryLoad::Kind kind;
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
    // As the loader, the last entry of a tag it keeps one of counts; every
    // entry that names a library to load counts, in order.
    std::uint64_t strtab = 0;
    std::uint64_t strsz = 0;
    bool have_strtab = false;
    bool have_soname = false;
    std::uint64_t soname = 0;
    std::vector<LoadEntry> loads;
    bool have_runpath = false;
    std::uint64_t runpath = 0;
    bool have_rpath = false;
    std::uint64_t rpath = 0;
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
                loads.push_back({d.d_un.d_val, LibraryLoad::Kind::Needed});
                break;
            case DT_FILTER:
                loads.push_back({d.d_un.d_val, LibraryLoad::Kind::Filter});
                break;
            case DT_AUXILIARY:
                loads.push_back({d.d_un.d_val, LibraryLoad::Kind::Auxiliary});
                break;
            case DT_SONAME:
                soname = d.d_un.d_val;
                have_soname = true;
                break;
            case DT_RUNPATH:
                runpath = d.d_un.d_val;
                have_runpath = true;
                break;
            case DT_RPATH:
                rpath = d.d_un.d_val;
                have_rpath = true;
                break;
            default:
                break;
        }
    }
    if (loads.empty() && !have_runpath && !have_rpath && !have_soname) {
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
    std::string_view text;
    if (have_soname) {
        if (!table.text(soname, kMaxName, text)) return facts;
        facts.soname.assign(text);
    }
    // Each offset is looked at once, and each distinct name kept once: the
    // loader finds a name it has loaded already without searching again.
    std::unordered_set<std::uint64_t> offsets;
    std::unordered_set<std::string_view> names;
    for (const LoadEntry& e : loads) {
        if (!offsets.insert(e.offset).second) continue;
        if (!table.text(e.offset, kMaxName, text)) return facts;
        if (names.insert(text).second) facts.loads.push_back({std::string(text), e.kind});
    }
    // A list's entries, split at ":" as the loader splits them.
    auto entries = [&](std::uint64_t off, std::vector<std::string>& out) {
        if (!table.text(off, kMaxSearchList, text)) return false;
        for (std::size_t from = 0;;) {
            const std::size_t colon = text.find(':', from);
            out.emplace_back(
                text.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
            if (colon == std::string_view::npos) break;
            from = colon + 1;
        }
        return true;
    };
    if ((have_runpath && !entries(runpath, facts.runpath)) || (have_rpath && !entries(rpath, facts.rpath)))
        return facts;
    facts.has_runpath = have_runpath;
    facts.has_rpath = have_rpath;
    facts.readable = true;
    return facts;
}

}  // namespace cvn::util
