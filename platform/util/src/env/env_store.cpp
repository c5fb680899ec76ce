// The machine-wide environment store in the Windows directory.
#include "env_store.hpp"

#include <algorithm>
#include <mutex>

#include "cvn/sys_paths.hpp"
#include "cvn/util/text_file.hpp"

namespace cvn::util {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Each public call that touches the file holds this one lock from load to save, so two threads'
// updates cannot overwrite each other. It is not recursive: code holding it must not call env_get,
// env_set, env_remove or env_list.
std::mutex& env_lock() {
    static std::mutex m;
    return m;
}

// A file that cannot be read gives an empty list, the same as an empty store.
Pairs load(const std::string& path) {
    Pairs out;
    const auto content = read_file(path);
    if (!content) return out;
    for (const std::string& line : split_lines(*content)) {
        const std::size_t eq = line.find('=');
        // The first '=' splits the line, so "A=b=c" gives name "A" and value "b=c"; "=x" and "abc"
        // are skipped.
        if (eq == 0 || eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        if (std::any_of(out.begin(), out.end(), [&](const auto& p) { return same_name(p.first, name); }))
            continue;  // the first entry of a name wins, as for reads
        out.emplace_back(std::move(name), line.substr(eq + 1));
    }
    return out;
}

bool save(const std::string& path, const Pairs& pairs) {
    std::string text;
    for (const auto& [name, value] : pairs) text += name + "=" + value + "\n";
    return replace_file(path, text);
}

bool has_line_break(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::string env_store_path() {
    // No usable Windows directory: no store, so nothing is read or kept.
    const std::string dir = sys::windows_dir();
    // With the empty path read_file finds nothing and replace_file refuses, so lookups answer
    // nullopt and env_set false.
    return dir.empty() ? std::string() : sys::map_path(dir + "/environment");
}

std::optional<std::string> env_get(std::string_view name) {
    std::lock_guard lock(env_lock());
    for (auto& [n, v] : load(env_store_path()))
        if (same_name(n, name)) return v;
    return std::nullopt;
}

bool env_set(std::string_view name, std::string_view value) {
    // Stored as it is, the value "x\nB=1" would come back from load as a second entry, B.
    if (name.empty() || name.find('=') != std::string_view::npos || has_line_break(name) ||
        has_line_break(value))
        return false;
    std::lock_guard lock(env_lock());
    const std::string path = env_store_path();
    Pairs pairs = load(path);
    auto it =
        std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return same_name(p.first, name); });
    // Assigning in place keeps the entry's position and first spelling.
    if (it != pairs.end())
        it->second = std::string(value);
    else
        pairs.emplace_back(std::string(name), std::string(value));
    return save(path, pairs);
}

bool env_remove(std::string_view name) {
    std::lock_guard lock(env_lock());
    const std::string path = env_store_path();
    Pairs pairs = load(path);
    const auto before = pairs.size();
    // Later duplicates in the file were already dropped by load, so none resurfaces after the
    // save.
    std::erase_if(pairs, [&](const auto& p) { return same_name(p.first, name); });
    // An absent name needs no write, so this succeeds even without a store.
    if (pairs.size() == before) return true;
    return save(path, pairs);
}

std::vector<std::pair<std::string, std::string>> env_list() {
    std::lock_guard lock(env_lock());
    return load(env_store_path());
}

}  // namespace cvn::util
