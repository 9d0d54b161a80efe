/*
 * Turns the command-line arguments into a flat list of files, directories and links, and opens a
 * listed file again for reading. collect_inputs records each argument and has a Walker visit it;
 * visit and descend call each other down the tree, while add appends items and drops names already
 * stored. Items hold offsets into one shared text and the index of their argument, from which
 * source rebuilds the path on disk. An argument must therefore be recorded before its walk begins.
 */
#include "pack/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace zof {

// Works on the text alone, without looking at the disk. "a/./b//../c" gives "a/c"; "../x" gives
// "x" and sets climbed, since no part is left to drop.
std::string normalise_argument(const std::string& arg, bool* stripped) {
    std::vector<std::string> parts;
    bool climbed = !arg.empty() && arg[0] == '/';
    size_t start = 0;
    while (start <= arg.size()) {
        size_t end = arg.find('/', start);
        if (end == std::string::npos) end = arg.size();
        std::string part = arg.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty())
                climbed = true;
            else
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    if (stripped) *stripped = climbed;
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

bool matches_pattern(const std::string& pattern, const std::string& name) {
    if (pattern.find('/') != std::string::npos)
        return fnmatch(pattern.c_str(), name.c_str(), FNM_PATHNAME) == 0;
    size_t slash = name.rfind('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return fnmatch(pattern.c_str(), base.c_str(), 0) == 0;
}

bool matches_any(const std::vector<std::string>& patterns, const std::string& name) {
    for (const std::string& p : patterns)
        if (matches_pattern(p, name)) return true;
    return false;
}

// Offsets stay good when the text is reallocated, where views into it would not. The reference
// returned holds only until the next item is added.
InputItem& Inputs::add(std::string_view name, std::string_view link_target) {
    InputItem& item = items.emplace_back();
    item.name_at = text.size();
    item.name_size = static_cast<uint32_t>(name.size());
    item.target_size = static_cast<uint32_t>(link_target.size());
    item.argument = arguments.empty() ? 0 : static_cast<uint32_t>(arguments.size() - 1);
    text.append(name);
    text.append(link_target);
    return item;
}

// For the argument "../lib", stored as "lib" with strip 3, the item "lib/a.c" gives "../lib" plus
// "/a.c".
std::string Inputs::source(const InputItem& item) const {
    std::string out = arguments[item.argument].path;
    out.append(name(item).substr(arguments[item.argument].strip));
    return out;
}

int open_input(const Inputs& inputs, const InputItem& item, std::string& error) {
    const std::string path = inputs.source(item);
    const int nofollow = inputs.follow_links ? 0 : O_NOFOLLOW;
    // The levels of the argument as typed are the user's: opened at once,
    // links followed.
    const size_t last = path.rfind('/');
    const size_t typed = inputs.arguments[item.argument].path.size();
    size_t start = 0;
    int dir = AT_FDCWD;
    if (last != std::string::npos) {
        // The last separator no further than the end of the argument's path. For "../lib/sub/a.c"
        // from "../lib", typed and cut are both 6: "../lib" is opened at once and the loop goes on
        // from "sub". When the argument is the file itself, its own name is left for the last
        // openat.
        size_t cut = path.rfind('/', std::min(typed, last));
        if (cut != std::string::npos) {
            std::string head = cut == 0 ? "/" : path.substr(0, cut);
            dir = open(head.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            start = cut + 1;
        }
    }
    // The message is taken from errno before close can change it. AT_FDCWD is negative, so it is
    // never closed here.
    auto fail = [&](const char* why) {
        error = why ? why : std::strerror(errno);
        if (dir >= 0) close(dir);
        return -1;
    };
    if (dir == -1) return fail(nullptr);
    for (;;) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) break;
        if (end > start) {
            std::string level = path.substr(start, end - start);
            int next = openat(dir, level.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | nofollow);
            // O_DIRECTORY with O_NOFOLLOW refuses a link, so a level that has become a link or a
            // file since the walk counts as changed. Other errors keep the system's text.
            if (next < 0) return fail(errno == ELOOP || errno == ENOTDIR ? kChangedMessage : nullptr);
            if (dir >= 0) close(dir);
            dir = next;
        }
        start = end + 1;
    }
    int fd = openat(dir, path.c_str() + start, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | nofollow);
    if (fd < 0) return fail(errno == ELOOP ? kChangedMessage : nullptr);
    if (dir >= 0) close(dir);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != item.device || st.st_ino != item.inode) {
        close(fd);
        error = kChangedMessage;
        return -1;
    }
    return fd;
}

namespace {

// The names walked so far, so that a file named twice (an argument inside
// another) is packed once: an open-addressed table of item indices, kept
// for the walk only.
class SeenNames {
public:
    explicit SeenNames(const Inputs& inputs) : inputs_(inputs), slots_(1024, kEmpty) {}

    // The slot of the item with that name, or the empty slot where it goes.
    size_t find(std::string_view name) const {
        // The size is a power of two, so the mask keeps the probe inside the table. The probe ends
        // because put leaves at least half of the slots empty.
        size_t mask = slots_.size() - 1;
        for (size_t at = std::hash<std::string_view>()(name) & mask;; at = (at + 1) & mask)
            if (slots_[at] == kEmpty || inputs_.name(inputs_.items[slots_[at]]) == name) return at;
    }
    bool taken(size_t slot) const { return slots_[slot] != kEmpty; }
    uint32_t item(size_t slot) const { return slots_[slot]; }
    // Puts the item, once added, in the empty slot find gave for its name.
    void put(size_t slot, uint32_t item) {
        slots_[slot] = item;
        // Growing looks names up again, so the item must already be in inputs_. The 513th name
        // takes 1024 slots to 2048, and slots found earlier no longer hold.
        if (++count_ * 2 <= slots_.size()) return;
        std::vector<uint32_t> old(slots_.size() * 2, kEmpty);
        old.swap(slots_);
        for (uint32_t i : old)
            if (i != kEmpty) slots_[find(inputs_.name(inputs_.items[i]))] = i;
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;
    const Inputs& inputs_;
    std::vector<uint32_t> slots_;
    size_t count_ = 0;
};

class Walker {
public:
    // seen_ refers to this object's own inputs and reads names from it as add extends it, so a
    // Walker must stay where it was made.
    Walker(const WalkOptions& options, Diagnostics& diag)
        : options_(options), diag_(diag), seen_(inputs) {}

    void visit(const std::string& source, const std::string& name);
    Inputs inputs;

private:
    bool read_status(const std::string& source, struct stat& st);
    void add(const std::string& source, const std::string& name, const struct stat& st);
    void descend(const std::string& source, const std::string& name, const struct stat& st);

    const WalkOptions& options_;
    Diagnostics& diag_;
    SeenNames seen_;
    std::vector<std::pair<dev_t, ino_t>> files_;             // the file of each item
    std::vector<std::pair<dev_t, ino_t>> open_directories_;  // the path being walked
};

// lstat tells a missing path from a link to nothing. When links are followed, stat then replaces
// the link's status, and the rest of the walk sees only the target.
bool Walker::read_status(const std::string& source, struct stat& st) {
    if (lstat(source.c_str(), &st) != 0) {
        diag_.error(source, std::strerror(errno));
        return false;
    }
    if (!S_ISLNK(st.st_mode) || !options_.follow_links) return true;
    if (stat(source.c_str(), &st) != 0) {
        diag_.error(source, std::string("symbolic link to nothing: ") + std::strerror(errno));
        return false;
    }
    return true;
}

void Walker::visit(const std::string& source, const std::string& name) {
    // Tested before the disk is read: an excluded directory is not descended into, so its whole
    // subtree goes with it.
    if (!name.empty() && matches_any(options_.excludes, name)) return;
    struct stat st;
    if (!read_status(source, st)) return;
    if (S_ISDIR(st.st_mode)) {
        if (!name.empty()) add(source, name, st);
        descend(source, name, st);
        return;
    }
    // What the format cannot hold is passed over, as tar passes over
    // sockets: the rest of the tree is still packed.
    const char* kind = S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ? nullptr
                       : S_ISCHR(st.st_mode)  ? "character device"
                       : S_ISBLK(st.st_mode)  ? "block device"
                       : S_ISFIFO(st.st_mode) ? "named pipe"
                       : S_ISSOCK(st.st_mode) ? "socket"
                                              : "special file";
    if (kind) {
        diag_.warning(source, std::string("not packed: ") + kind);
        return;
    }
    // Compared by device and inode, so a hard link to the output, or a followed symbolic link, is
    // passed over too.
    for (const auto& id : options_.skip) {
        if (id.first == st.st_dev && id.second == st.st_ino) {
            diag_.warning(source, "is the output file; not packed");
            return;
        }
    }
    add(source, name, st);
}

// The arguments "x/a" and "../x/a" are both stored as "x/a": one file is kept once, while two
// different files are an error and the first stays.
void Walker::add(const std::string& source, const std::string& name, const struct stat& st) {
    auto id = std::make_pair(st.st_dev, st.st_ino);
    size_t slot = seen_.find(name);
    if (seen_.taken(slot)) {
        // The same file named twice (an argument inside another) is packed once.
        if (files_[seen_.item(slot)] != id)
            diag_.error(source, "stored as " + name + " twice, from two files");
        return;
    }
    std::string target;
    if (S_ISLNK(st.st_mode)) {
        // The size lstat gives is the target's length; a target read anew
        // may differ, and the text read is what is stored.
        target.resize(static_cast<size_t>(st.st_size) + 1);
        ssize_t n;
        // readlink cuts a long target without an error, so only a result shorter than the buffer
        // is known to be whole. A 10-byte target with st_size 10 fits its 11 bytes at once; with
        // st_size 0 the buffer grows from 1 to 16.
        while ((n = readlink(source.c_str(), target.data(), target.size())) >=
               static_cast<ssize_t>(target.size()))
            target.resize(target.size() * 2);
        if (n < 0) {
            diag_.error(source, std::strerror(errno));
            return;
        }
        target.resize(static_cast<size_t>(n));
    }
    // files_ and inputs.items grow together, so one index serves both; a failed readlink has
    // returned before either changes.
    files_.push_back(id);
    InputItem& item = inputs.add(name, target);
    seen_.put(slot, static_cast<uint32_t>(inputs.items.size() - 1));
    item.is_directory = S_ISDIR(st.st_mode);
    item.is_link = S_ISLNK(st.st_mode);
    item.size = item.is_directory ? 0
                : item.is_link    ? target.size()
                                  : static_cast<uint64_t>(st.st_size);
    item.mtime = st.st_mtim.tv_sec;
    item.mtime_nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    item.mode = st.st_mode;
    item.device = st.st_dev;
    item.inode = st.st_ino;
}

// open_directories_ holds only the directories above this one, so a directory reached by two
// separate paths is walked under both names; only one inside itself is refused.
void Walker::descend(const std::string& source, const std::string& name, const struct stat& st) {
    auto id = std::make_pair(st.st_dev, st.st_ino);
    if (std::find(open_directories_.begin(), open_directories_.end(), id) !=
        open_directories_.end()) {
        diag_.error(source, "symbolic link loop: the directory contains itself");
        return;
    }
    DIR* dir = opendir(source.c_str());
    if (!dir) {
        diag_.error(source, std::strerror(errno));
        return;
    }
    std::vector<std::string> children;
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    while (struct dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
            children.emplace_back(d->d_name);
        errno = 0;
    }
    if (errno != 0) diag_.error(source, std::strerror(errno));
    // Closed before the children are visited, so a deep tree does not use up handles. Names read
    // before a failure are still visited.
    closedir(dir);
    std::sort(children.begin(), children.end());
    open_directories_.push_back(id);
    // The path built here must lead to the same file as Inputs::source does later: for the
    // argument "lib" both give "lib/a.c".
    std::string prefix = source == "/" ? source : source + "/";
    for (const std::string& child : children)
        visit(prefix + child, name.empty() ? child : name + "/" + child);
    open_directories_.pop_back();
}

}  // namespace

Inputs collect_inputs(const std::vector<std::string>& args, const WalkOptions& options,
                      Diagnostics& diag) {
    Walker walker(options, diag);
    walker.inputs.follow_links = options.follow_links;
    bool warned = false;
    for (const std::string& arg : args) {
        bool stripped = false;
        std::string name = normalise_argument(arg, &stripped);
        if (stripped && !warned) {
            diag.warning(arg, "leading '/' and '..' removed from stored names");
            warned = true;
        }
        // The root is put before relative arguments only; the stored name comes from the argument
        // alone either way.
        std::string source = arg;
        if (!options.root.empty() && (arg.empty() || arg[0] != '/'))
            source = options.root + "/" + arg;
        // The root itself has no name: what is under it is named from the
        // next component on, behind a separator its path does not end in.
        if (name.empty())
            walker.inputs.arguments.push_back({source == "/" ? source : source + "/", 0});
        else
            walker.inputs.arguments.push_back({source, static_cast<uint32_t>(name.size())});
        walker.visit(source, name);
    }
    // A member is not moved by a plain return: without std::move the whole list would be copied.
    return std::move(walker.inputs);
}

}  // namespace zof
