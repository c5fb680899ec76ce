// A library file of fuzzed bytes, read for the folders the loader would
// search for what it needs (the library trust rule reads this from every
// file a setting names). Every name it gives must be text of the file,
// and no library it loads with it is named twice.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "library_search.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("library", 0);
    if (fd < 0) std::abort();
    if (::ftruncate(fd, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    const cvn::util::SearchFacts facts = cvn::util::library_search_facts(fd);
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    // Each library it loads with it is named once.
    std::set<std::string_view> names;
    for (const cvn::util::LibraryLoad& load : facts.loads) {
        if (!load.name.empty() && file.find(load.name) == std::string_view::npos) std::abort();
        if (!names.insert(load.name).second) std::abort();
    }
    for (const auto* list : {&facts.runpath, &facts.rpath})
        for (const std::string& entry : *list)
            if (!entry.empty() && file.find(entry) == std::string_view::npos) std::abort();
    if (!facts.soname.empty() && file.find(facts.soname) == std::string_view::npos) std::abort();
    return 0;
}
