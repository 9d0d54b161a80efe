#include "pack/packer.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

#include "encode/encoder.h"
#include "pack/file_time.h"
#include "pack/ordered_jobs.h"
#include "pack/progress.h"
#include "pack/seal.h"
#include "pack/staged_output.h"

namespace zof {

namespace {

// Output is written out in pieces of this size unless the whole file must be
// at hand (sealing works on the finished file).
constexpr size_t kFlushSize = 4u << 20;
// The module carries its marker and the zero byte behind it; a module is an
// ELF executable, so anything else in front of the archive could not run.
const char kModuleMarker[] = "xxxvODodO?";
const char kElfMagic[] = "\x7f" "ELF";

// The one place where a file's bytes become an entry.
Entry make_file_entry(const std::string& name, const Bytes& data, int method, uint32_t time,
                      std::atomic<uint64_t>& done) {
    return make_packed_entry(name, data, method, time, &done);
}

// The one place where a finished file is sealed.
bool seal_archive(Bytes& sfx, const std::string& text, std::string& error) {
    return seal_sfx(sfx, text, error);
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool read_whole(const std::string& path, Bytes& out, std::string& error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    out.clear();
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[1 << 16];
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        out.insert(out.end(), buf, buf + got);
    }
    close(fd);
    return true;
}

}  // namespace

uint8_t ModifierSource::next() {
    // splitmix64: a fixed, portable sequence for a given seed.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint8_t>((z ^ (z >> 31)) >> 56);
}

// An installed zof finds the module in ../lib/vododo/ beside its bin/; one
// run from its build directory finds it beside itself.
std::string default_module_path() {
    char buf[PATH_MAX + 1];
    ssize_t len = readlink("/proc/self/exe", buf, PATH_MAX);
    if (len <= 0) return "vododo";
    std::string self(buf, static_cast<size_t>(len));
    size_t slash = self.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
    std::string installed = dir + "../lib/vododo/vododo";
    if (access(installed.c_str(), F_OK) == 0) return installed;
    return dir + "vododo";
}

namespace {

// Writes the self-extracting file: to the staged output as it grows, or, when
// it is to be sealed, all at once at the end.
class Assembler {
public:
    Assembler(StagedOutput& out, bool keep_whole, Diagnostics& diag)
        : out_(out), keep_whole_(keep_whole), diag_(diag) {}

    Bytes& buffer() { return buffer_; }
    bool flush(bool always) {
        if (keep_whole_ || (!always && buffer_.size() < kFlushSize)) return true;
        bool ok = out_.write(buffer_.data(), buffer_.size(), diag_);
        buffer_.clear();
        return ok;
    }
    bool finish() {
        keep_whole_ = false;
        return flush(true);
    }

private:
    StagedOutput& out_;
    bool keep_whole_;
    Diagnostics& diag_;
    Bytes buffer_;
};

// Files being compressed side by side may hold this much memory between them
// (one larger file is still taken alone).
constexpr uint64_t kJobBudget = 256u << 20;

struct MadeEntry {
    Entry entry;
    std::string error;  // empty when the entry was made
};

// An entry with its data, read and compressed; header fields of the plan are
// applied by the caller. Its bytes are counted in `done` as they are finished.
MadeEntry make_entry(const PlannedEntry& p, int method, std::atomic<uint64_t>& done) {
    MadeEntry made;
    if (p.item.is_directory) {
        made.entry = make_directory_entry(p.header.file_name, p.header.modified_time);
        return made;
    }
    Bytes data;
    if (!read_whole(p.item.source, data, made.error)) return made;
    if (data.size() != p.item.size) {
        made.error = "changed while it was being packed";
        return made;
    }
    if (method == kMethodStored) {
        made.entry = make_stored_entry(p.header.file_name, data, p.header.modified_time);
        done += data.size();
    } else {
        made.entry = make_file_entry(p.header.file_name, data, method, p.header.modified_time, done);
    }
    return made;
}

int thread_count(int asked) {
    if (asked > 0) return asked;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return 1;
}

bool read_module(const std::string& path, bool named, Bytes& module, Diagnostics& diag) {
    std::string error;
    if (!read_whole(path, module, error)) {
        diag.error(path,
                   "cannot read the module: " + error + (named ? "" : " (name one with --module)"));
        return false;
    }
    size_t offset = archive_offset_for(module.size());
    if (offset >= kScanEnd) {
        diag.error(path, "module of " + std::to_string(module.size()) +
                             " bytes is too large: the archive must start below offset " +
                             std::to_string(kScanEnd));
        return false;
    }
    std::string text(module.begin(), module.end());
    if (text.compare(0, 4, kElfMagic) != 0) {
        diag.error(path, "not a self-extractor module: not an ELF executable");
        return false;
    }
    if (text.find(std::string(kModuleMarker, sizeof kModuleMarker)) == std::string::npos) {
        diag.error(path, "not a self-extractor module: it carries no module marker");
        return false;
    }
    return true;
}

}  // namespace

int pack(const std::vector<std::string>& inputs, const WalkOptions& walk_options,
         const PackOptions& options, Diagnostics& diag) {
    WalkOptions walk = walk_options;
    struct stat out_st;
    if (stat(options.output.c_str(), &out_st) == 0) {
        if (S_ISDIR(out_st.st_mode)) {
            diag.error(options.output, "is a directory");
            return 1;
        }
        if (!options.force) {
            diag.error(options.output, "exists; use --force to replace it");
            return 1;
        }
        walk.skip.emplace_back(out_st.st_dev, out_st.st_ino);
    }
    std::string module_path = options.module.empty() ? default_module_path() : options.module;
    Bytes module;
    if (!read_module(module_path, !options.module.empty(), module, diag)) return 1;
    if (options.seal && options.seal_text.size() > kMaxSignatureText) {
        diag.error("--seal", "text of " + std::to_string(options.seal_text.size()) +
                                 " bytes is over the limit of " +
                                 std::to_string(kMaxSignatureText));
    }

    std::vector<InputItem> items = collect_inputs(inputs, walk, diag);
    std::vector<PlannedEntry> planned = plan_entries(items, options, diag);
    uint32_t newest = kDosTimeMin;
    uint64_t total = 0;
    for (const PlannedEntry& p : planned) {
        if (p.header.modified_time > newest) newest = p.header.modified_time;
        total += p.item.size;
    }
    if (options.comment.find('\0') != std::string::npos) diag.error("comment", "holds a zero byte");
    HeaderFields main =
        make_main_header(base_of(options.output), stored_comment(options.comment), newest);
    check_header(main, "archive comment", diag);
    if (diag.error_count() > 0) return 1;
    // An archive of no entries would replace OUTPUT with a file that
    // extracts nothing: the inputs were all the output itself or excluded.
    if (planned.empty()) {
        diag.error("", "nothing to pack");
        return 1;
    }

    StagedOutput staged;
    if (!staged.open(options.output, diag)) return 1;
    Assembler out(staged, options.seal, diag);
    Bytes& buf = out.buffer();
    buf = module;
    buf.resize(archive_offset_for(module.size()), 0);
    append_header(buf, main);

    ModifierSource modifiers(options.seeded ? options.seed
                                            : (uint64_t{std::random_device{}()} << 32) ^
                                                  std::random_device{}());
    Progress progress(stderr, total, !options.quiet && isatty(2));
    diag.before_message([&progress] { progress.finish(); });
    struct Unhook {
        Diagnostics& diag;
        ~Unhook() { diag.before_message(nullptr); }
    } unhook{diag};
    OrderedJobs<MadeEntry> jobs(
        planned.size(), std::min<int>(thread_count(options.jobs), static_cast<int>(planned.size())),
        kJobBudget, [&](size_t i) { return make_entry(planned[i], options.method, progress.done()); },
        [&](size_t i) { return planned[i].item.size; });
    for (size_t i = 0; i < planned.size(); i++) {
        const PlannedEntry& p = planned[i];
        MadeEntry made = jobs.take(i);
        if (!made.error.empty()) {
            diag.error(p.item.source, made.error);
            return 1;
        }
        Entry& entry = made.entry;
        HeaderFields& h = entry.header;
        h.entry_type = p.header.entry_type;
        h.file_attributes = p.header.file_attributes;
        h.comment = p.header.comment;
        if (!options.password.empty()) {
            h.entry_flags |= kFlagGarbled;
            h.garble_modifier = modifiers.next();
            garble(entry.data.data(), entry.data.size(), options.password, h.garble_modifier);
        }
        append_header(buf, h);
        buf.insert(buf.end(), entry.data.begin(), entry.data.end());
        if (options.verbose) {
            if (p.item.is_directory)
                std::printf("%s (directory)\n", h.file_name.c_str());
            else
                std::printf("%s: %u -> %u bytes, method %u\n", h.file_name.c_str(), h.original_size,
                            h.compressed_size, h.method);
            // Shown as it happens, also through a pipe.
            std::fflush(stdout);
        }
        if (!out.flush(false)) return 1;
    }
    append_end_header(buf);
    progress.finish();
    if (options.seal) {
        std::string error;
        if (!seal_archive(buf, options.seal_text, error)) {
            diag.error(options.output, "cannot seal: " + error);
            return 1;
        }
    }
    if (!out.finish() || !staged.commit(options.force, diag)) return 1;
    return 0;
}

}  // namespace zof
