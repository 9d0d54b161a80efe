// Walking the inputs: files and whole directory trees, named relative to the
// packing root, in an order that depends on the names alone.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pack/diagnostics.h"

namespace zof {

// One file or directory to pack.
struct InputItem {
    std::string name;  // stored name with '/' separators, relative to the root
    // The path to open is `*base` followed by the name less its first
    // `base_strip` bytes: the argument's path as given, shared by every file
    // walked from it, and the rest of the name.
    std::shared_ptr<const std::string> base;
    uint32_t base_strip = 0;
    bool is_directory = false;
    bool is_link = false;  // a symbolic link packed as a link
    uint64_t size = 0;
    std::time_t mtime = 0;
    uint32_t mtime_nanoseconds = 0;
    mode_t mode = 0;
    std::string link_target;  // a link's text

    std::string source() const { return *base + name.substr(base_strip); }
};

struct WalkOptions {
    std::string root;                           // inputs are named relative to it; empty: cwd
    bool follow_links = false;                  // pack what symbolic links point to, not the links
    std::vector<std::string> excludes;          // patterns of names left out
    std::vector<std::pair<dev_t, ino_t>> skip;  // files never packed (the output itself)
};

// The inputs named by the arguments, each directory followed by its contents
// sorted by name. A symbolic link is an item of its own, whatever it points
// to, unless links are followed. Refusals (links to nothing when followed,
// devices, sockets, pipes, unreadable paths, one name for two different files) are reported to diag
// and leave the item out; the caller refuses the run when diag counted any.
std::vector<InputItem> collect_inputs(const std::vector<std::string>& args,
                                      const WalkOptions& options, Diagnostics& diag);

// The stored form of an argument: empty and "." components dropped, "x/.."
// folded. Leading "/" and ".." components, which would name something outside
// the root, are removed and `stripped` set. An empty result is the root itself.
std::string normalise_argument(const std::string& arg, bool* stripped = nullptr);

// Shell pattern match: a pattern holding '/' is matched against the whole
// name ('*' not crossing '/'), any other against the base name.
bool matches_pattern(const std::string& pattern, const std::string& name);
bool matches_any(const std::vector<std::string>& patterns, const std::string& name);

}  // namespace zof
