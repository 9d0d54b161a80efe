// Walking the inputs: files and whole directory trees, named relative to the
// packing root, in an order that depends on the names alone.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pack/diagnostics.h"
#include "pack/file_read.h"

namespace zof {

// One file or directory to pack, from the walk to its written entry: the
// walk fills in what the file system tells, planning (plan.h) the header
// fields made from it. A run keeps one for every input until the end, so it
// holds no text of its own: names and link targets are in the pool of the
// Inputs it belongs to.
struct InputItem {
    uint64_t size = 0;
    std::time_t mtime = 0;
    uint64_t name_at = 0;      // offset of the name in Inputs::text; a link's target follows it
    uint32_t name_size = 0;    // stored name with '/' separators, relative to the root
    uint32_t target_size = 0;  // a link's text
    uint32_t argument = 0;     // index in Inputs::arguments of the argument it was walked from
    uint32_t mtime_nanoseconds = 0;
    mode_t mode = 0;
    dev_t device = 0;  // which file the walk saw: the one opened must be it
    ino_t inode = 0;
    bool is_directory = false;
    bool is_link = false;  // a symbolic link packed as a link
    // Planned.
    uint8_t entry_type = 0;
    uint16_t file_attributes = 0;
    uint32_t modified_time = 0;  // DOS time
};

// What a walk found: the items in order, their text, and the arguments they
// came from.
struct Inputs {
    // The path to open is the argument's `path` followed by the name less its
    // first `strip` bytes: the argument's path as given and the rest of the name.
    struct Argument {
        std::string path;
        uint32_t strip = 0;
    };
    std::vector<InputItem> items;
    std::string text;  // every name, each followed by its link's target if any
    std::vector<Argument> arguments;
    bool follow_links = false;  // the walk followed symbolic links

    // A new item of the last argument, its name and link target in the pool.
    InputItem& add(std::string_view name, std::string_view link_target = {});
    std::string_view name(const InputItem& item) const {
        return std::string_view(text).substr(item.name_at, item.name_size);
    }
    std::string_view link_target(const InputItem& item) const {
        return std::string_view(text).substr(item.name_at + item.name_size, item.target_size);
    }
    std::string source(const InputItem& item) const;
};

// Opens a file of the walk for reading, or -1 with `error` set: the
// argument's own levels as given, each level below it on its own through
// the handle of the one above, without following a link (unless the walk
// followed them) and without waiting (a named pipe put in its place). The
// file opened must be the one the walk saw, a regular file of the same
// device and inode: anything else was put there since, and is refused as
// "changed while packing".
int open_input(const Inputs& inputs, const InputItem& item, std::string& error);

struct WalkOptions {
    std::string root;                           // inputs are named relative to it; empty: cwd
    bool follow_links = false;                  // pack what symbolic links point to, not the links
    std::vector<std::string> excludes;          // patterns of names left out
    std::vector<std::pair<dev_t, ino_t>> skip;  // files never packed (the output itself)
};

// The inputs named by the arguments, each directory followed by its contents
// sorted by name. A symbolic link is an item of its own, whatever it points
// to, unless links are followed. Refusals (links to nothing when followed,
// unreadable paths, one name for two different files) are reported to diag
// and leave the item out; the caller refuses the run when diag counted any.
// Devices, sockets and named pipes are left out with a warning.
Inputs collect_inputs(const std::vector<std::string>& args, const WalkOptions& options,
                      Diagnostics& diag);

// The stored form of an argument: empty and "." components dropped, "x/.."
// folded. Leading "/" and ".." components, which would name something outside
// the root, are removed and `stripped` set. An empty result is the root itself.
std::string normalise_argument(const std::string& arg, bool* stripped = nullptr);

// Shell pattern match: a pattern holding '/' is matched against the whole
// name ('*' not crossing '/'), any other against the base name.
bool matches_pattern(const std::string& pattern, const std::string& name);
bool matches_any(const std::vector<std::string>& patterns, const std::string& name);

}  // namespace zof
