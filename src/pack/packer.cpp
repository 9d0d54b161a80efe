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

#include "archive/crc32.h"
#include "encode/encoder.h"
#include "envelope/scheme.h"
#include "pack/file_time.h"
#include "pack/ordered_jobs.h"
#include "pack/progress.h"
#include "pack/seal.h"
#include "pack/staged_output.h"
#include "pack/whole_check.h"

namespace zof {

namespace {

// Output is written out in pieces of this size; the buffer holds this much
// more for the headers put in it behind the last piece of data.
constexpr size_t kFlushSize = 4u << 20;
constexpr size_t kBufferSlack = 64u << 10;
// Stored files larger than this are not read whole: they are copied from
// their file to the output piece by piece, and so is the file read back for
// the seal's digest.
constexpr size_t kCopyChunk = 1u << 20;
// The module carries its marker and the zero byte behind it; a module is an
// ELF executable, so anything else in front of the archive could not run.
const char kElfMagic[] = "\x7f" "ELF";

// The one place where a file's bytes become an entry.
Entry make_file_entry(const std::string& name, const Bytes& data, int method, uint32_t time,
                      std::atomic<uint64_t>& done) {
    return make_packed_entry(name, data, method, time, &done);
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads until `size` bytes are in or the file ends; the count read, or -1
// with errno set.
ssize_t read_full(int fd, uint8_t* data, size_t size) {
    size_t have = 0;
    while (have < size) {
        ssize_t got = read(fd, data + have, size - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(have);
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

namespace {

struct Arch {
    const char* name;
    unsigned elf_machine;
};
const Arch kArchs[] = {{"x86_64", 62}, {"aarch64", 183}};

}  // namespace

bool known_arch(const std::string& name) {
    for (const Arch& a : kArchs)
        if (name == a.name) return true;
    return false;
}

std::string native_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "";
#endif
}

std::string module_machine(const Bytes& module) {
    // e_machine, little-endian as on both processors, behind the 16 bytes of e_ident.
    unsigned machine = module.size() < 20 ? 0u : module[18] | unsigned{module[19]} << 8;
    for (const Arch& a : kArchs)
        if (machine == a.elf_machine) return a.name;
    return "ELF machine " + std::to_string(machine);
}

std::string default_module_path(const std::string& arch) {
    char buf[PATH_MAX + 1];
    ssize_t len = readlink("/proc/self/exe", buf, PATH_MAX);
    std::string self = len <= 0 ? std::string() : std::string(buf, static_cast<size_t>(len));
    size_t slash = self.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
    std::string installed = dir + "../lib/vododo/" + arch + "/vododo";
    if (len > 0 && access(installed.c_str(), F_OK) == 0) return installed;
    return dir + (arch == native_arch() ? "" : arch + "/") + "vododo";
}

namespace {

// Writes the self-extracting file to the staged output as it grows: bytes
// gather in a buffer that goes out in pieces of kFlushSize, and that never
// grows much past it: a large entry's data goes out from where it is.
class Assembler {
public:
    Assembler(StagedOutput& out, Diagnostics& diag) : out_(out), diag_(diag) {
        buffer_.reserve(kFlushSize + kBufferSlack);
    }

    Bytes& buffer() { return buffer_; }
    // Offset in the file of the next byte put in the buffer.
    uint64_t position() const { return written_ + buffer_.size(); }
    bool flush(bool always) {
        if (!always && buffer_.size() < kFlushSize) return true;
        bool ok = out_.write(buffer_.data(), buffer_.size(), diag_);
        written_ += buffer_.size();
        buffer_.clear();
        return ok;
    }
    // Flushes the buffer first when `size` more bytes would take it past kFlushSize.
    bool room(size_t size) { return buffer_.size() + size <= kFlushSize || flush(true); }
    bool append(const Bytes& data) {
        if (!room(data.size())) return false;
        if (data.size() < kFlushSize) {
            buffer_.insert(buffer_.end(), data.begin(), data.end());
            return true;
        }
        bool ok = out_.write(data.data(), data.size(), diag_);
        written_ += data.size();
        return ok;
    }
    // Overwrites bytes given before, in the buffer or in the file.
    bool patch(uint64_t at, const Bytes& bytes) {
        if (at >= written_) {
            std::memcpy(buffer_.data() + (at - written_), bytes.data(), bytes.size());
            return true;
        }
        return flush(true) && out_.write_at(at, bytes.data(), bytes.size(), diag_);
    }
    // Reads back bytes of the file, every byte given flushed first.
    bool read_back(uint64_t at, uint8_t* data, size_t size) {
        return flush(true) && out_.read_at(at, data, size, diag_);
    }

private:
    StagedOutput& out_;
    Diagnostics& diag_;
    Bytes buffer_;
    uint64_t written_ = 0;  // bytes in the file
};

// Files being read and compressed side by side, and the entries made and not
// yet written, may hold this much memory between them (one larger file is
// still taken alone).
constexpr uint64_t kJobBudget = 240u << 20;
// Entries made and waiting for their turn to be written, behind a file still
// being compressed, keep at most this many bytes and are at most this many:
// enough to keep the other threads busy through a large binary, and not a
// copy of the whole output.
constexpr uint64_t kWaitingBudget = 32u << 20;
constexpr size_t kWaitingEntries = 4096;
// Files stored are only read and written: this much read ahead keeps the
// output busy (half of it leaves a tree of small files a fifth slower).
constexpr uint64_t kStoringBudget = 128u << 20;
// What compressing a file holds, in bytes per byte of it: the file, the
// compressor's tables and its output; and for a file over kCopyChunk, up to
// this much more for the matches found in it (binaries of a few MiB need it
// all, text and larger files less).
constexpr uint64_t kCompressingCost = 4;
constexpr uint64_t kCompressingMatches = 14u << 20;

const char kChanged[] = "changed while it was being packed";

struct MadeEntry {
    Entry entry;
    // The data is not held: the entry is stored, and its bytes are copied
    // from the file as the entry is written.
    bool copied = false;
    std::string error;  // empty when the entry was made
};

// An entry with its data, read and compressed; header fields of the plan are
// applied by the caller. Its bytes are counted in `done` as they are finished.
MadeEntry make_entry(const Plan& plan, size_t i, int method, std::atomic<uint64_t>& done) {
    MadeEntry made;
    const InputItem& item = plan[i];
    const std::string name = stored_name(plan.inputs.name(item));
    const uint32_t time = item.modified_time;
    if (item.is_directory) {
        made.entry = make_directory_entry(name, time);
        return made;
    }
    if (item.is_link) {
        std::string_view t = plan.inputs.link_target(item);
        made.entry = make_stored_entry(name, Bytes(t.begin(), t.end()), time);
        done += t.size();
        return made;
    }
    if (method == kMethodStored && item.size > kCopyChunk) {
        // The CRC is found as the data is copied.
        made.entry = make_stored_entry(name, Bytes(), time);
        made.entry.header.compressed_size = made.entry.header.original_size =
            static_cast<uint32_t>(item.size);
        made.copied = true;
        return made;
    }
    Bytes data;
    if (!read_whole(plan.inputs.source(item), data, made.error)) return made;
    if (data.size() != item.size) {
        made.error = kChanged;
        return made;
    }
    if (method == kMethodStored) {
        made.entry = make_stored_entry(name, data, time);
        done += data.size();
    } else {
        made.entry = make_file_entry(name, data, method, time, done);
        // A large file that did not shrink waits for its turn without its bytes.
        if (made.entry.header.method == kMethodStored && data.size() > kCopyChunk) {
            Bytes().swap(made.entry.data);
            made.copied = true;
        }
        // The compressor's output grows in steps; what waits keeps its size only.
        made.entry.data.shrink_to_fit();
    }
    return made;
}

// What making the entry of item may hold.
uint64_t making_cost(const InputItem& item, int method) {
    if (item.is_directory || item.is_link) return 0;
    if (method != kMethodStored)
        return item.size * kCompressingCost + (item.size > kCopyChunk ? kCompressingMatches : 0);
    return item.size > kCopyChunk ? 0 : item.size;
}

// What a made entry holds while it waits to be written.
uint64_t held_by(const MadeEntry& made) {
    return sizeof(MadeEntry) + made.entry.data.capacity() + made.entry.header.file_name.capacity();
}

// Copies a stored entry's data from its file into the output behind its
// header (written at `header_at`), garbled as the header says. The CRC of the
// bytes copied goes into the header when it is not the one written there: a
// large stored file's CRC is first known here, and a file rewritten since
// its entry was made is stored as it was copied.
bool copy_data(Assembler& out, const std::string& source, HeaderFields& h, uint64_t header_at,
               const std::string& password, std::atomic<uint64_t>* done, Diagnostics& diag) {
    static const bool table_built = (crc32_make_table(), true);
    (void)table_built;
    int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        diag.error(source, std::strerror(errno));
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    uint32_t crc = 0xFFFFFFFFu;
    size_t cursor = 0;
    for (uint64_t left = h.original_size; left > 0;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(left, kCopyChunk));
        if (!out.room(want)) return false;
        Bytes& buf = out.buffer();
        size_t at = buf.size();
        buf.resize(at + want);
        ssize_t got = read_full(fd, buf.data() + at, want);
        if (got < 0 || static_cast<size_t>(got) != want) {
            diag.error(source, got < 0 ? std::strerror(errno) : kChanged);
            return false;
        }
        crc = crc32_block(crc, buf.data() + at, want);
        if (h.entry_flags & kFlagGarbled) {
            garble(buf.data() + at, want, password, h.garble_modifier, cursor);
            cursor = (cursor + want) % password.size();
        }
        left -= want;
        if (done) *done += want;
        if (!out.flush(false)) return false;
    }
    uint8_t more;
    if (read_full(fd, &more, 1) != 0) {
        diag.error(source, kChanged);
        return false;
    }
    crc ^= 0xFFFFFFFFu;
    if (crc == h.original_crc) return true;
    h.original_crc = crc;
    Bytes header;
    append_header(header, h);
    return out.patch(header_at, header);
}

// Reads the file back from `from` up to `to` in pieces, each handed to `take`.
template <typename Take>
bool read_back_range(Assembler& out, uint64_t from, uint64_t to, Take take) {
    Bytes chunk(kCopyChunk);
    for (uint64_t at = from; at < to;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(to - at, kCopyChunk));
        if (!out.read_back(at, chunk.data(), n)) return false;
        take(chunk.data(), n);
        at += n;
    }
    return true;
}

// The whole-file check of the finished archive: every byte behind its
// extension, the first of the main header's (written at `main_at`), read
// back, and the envelope that sealing appends next.
bool finish_check(Assembler& out, HeaderFields& main, uint64_t main_at, bool sealing) {
    CheckValue check;
    if (!read_back_range(out, main_at + check_covered_from(main), out.position(),
                         [&check](const uint8_t* data, size_t n) { check.add(data, n); }))
        return false;
    if (sealing) check.add_envelope();
    main.extended.front() = check.extension();
    Bytes header;
    append_header(header, main);
    return out.patch(main_at, header);
}

// Seals the finished file: marks the main header (written at `main_at`)
// secured with the envelope's offset, folds the file, read back in pieces,
// into the digest and appends the envelope.
bool seal_output(Assembler& out, HeaderFields main, uint64_t main_at, const PackOptions& options,
                 Diagnostics& diag) {
    std::string error;
    const uint64_t position = out.position();
    if (!can_seal(options.seal_text, position, error)) {
        diag.error(options.output, "cannot seal: " + error);
        return false;
    }
    main.entry_flags |= kFlagSecured;
    main.original_crc = static_cast<uint32_t>(position);
    Bytes header;
    append_header(header, main);
    if (!out.patch(main_at, header)) return false;
    DigestState file;
    digest_init(file);
    if (!read_back_range(out, 0, position, [&file](const uint8_t* data, size_t n) {
            digest_block(file, data, static_cast<uint32_t>(n));
        }))
        return false;
    uint8_t block[kEnvelopeSize];
    envelope_block(options.seal_text, file, block);
    out.buffer().insert(out.buffer().end(), block, block + kEnvelopeSize);
    return out.flush(true);
}

int thread_count(int asked) {
    if (asked > 0) return asked;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return 1;
}

bool read_module(const std::string& path, bool named, const std::string& arch, Bytes& module,
                 Diagnostics& diag) {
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
    std::string machine = module_machine(module);
    if (machine != arch) {
        diag.error(path, "module built for " + machine + ", not for " + arch + " (choose with --arch)");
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
    std::string arch = options.arch.empty() ? native_arch() : options.arch;
    if (arch.empty()) {
        diag.error("--arch", "zof runs on a processor that has no module: choose x86_64 or aarch64");
        return 1;
    }
    std::string module_path = options.module.empty() ? default_module_path(arch) : options.module;
    Bytes module;
    if (!read_module(module_path, !options.module.empty(), arch, module, diag)) return 1;
    if (options.seal && options.seal_text.size() > kMaxSignatureText) {
        diag.error("--seal", "text of " + std::to_string(options.seal_text.size()) +
                                 " bytes is over the limit of " +
                                 std::to_string(kMaxSignatureText));
    }

    Plan planned = plan_entries(collect_inputs(inputs, walk, diag), options, diag);
    uint32_t newest = kDosTimeMin;
    uint64_t total = 0;
    for (const InputItem& item : planned.inputs.items) {
        if (item.modified_time > newest) newest = item.modified_time;
        total += item.size;
    }
    if (options.comment.find('\0') != std::string::npos) diag.error("comment", "holds a zero byte");
    HeaderFields main =
        make_main_header(base_of(options.output), stored_comment(options.comment), newest);
    check_header(main, "archive comment", diag);
    SetupProgram setup;
    // The whole-file check first, so that it covers everything behind it;
    // its value is written once the file is complete.
    main.extended.push_back(check_extension(0, 0));
    if (plan_setup(planned, options, setup, diag)) main.extended.push_back(setup_extension(setup));
    if (diag.error_count() > 0) return 1;
    // An archive of no entries would replace OUTPUT with a file that
    // extracts nothing: the inputs were all the output itself or excluded.
    if (planned.empty()) {
        diag.error("", "nothing to pack");
        return 1;
    }

    StagedOutput staged;
    if (!staged.open(options.output, diag)) return 1;
    Assembler out(staged, diag);
    Bytes& buf = out.buffer();
    buf.assign(module.begin(), module.end());
    buf.resize(archive_offset_for(module.size()), 0);
    const uint64_t main_at = out.position();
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
    JobLimits limits;
    limits.budget = options.method == kMethodStored ? kStoringBudget : kJobBudget;
    limits.waiting = options.method == kMethodStored ? kStoringBudget : kWaitingBudget;
    limits.ahead = kWaitingEntries;
    OrderedJobs<MadeEntry> jobs(
        planned.size(), std::min<int>(thread_count(options.jobs), static_cast<int>(planned.size())),
        limits, [&](size_t i) { return make_entry(planned, i, options.method, progress.done()); },
        [&](size_t i) { return making_cost(planned[i], options.method); }, held_by);
    for (size_t i = 0; i < planned.size(); i++) {
        const InputItem& item = planned[i];
        MadeEntry made = jobs.take(i);
        if (!made.error.empty()) {
            diag.error(planned.inputs.source(item), made.error);
            return 1;
        }
        Entry& entry = made.entry;
        HeaderFields& h = entry.header;
        HeaderFields planned_fields = planned_header(planned, i);
        h.entry_type = planned_fields.entry_type;
        h.file_attributes = planned_fields.file_attributes;
        h.comment = std::move(planned_fields.comment);
        h.extended = std::move(planned_fields.extended);
        if (!options.password.empty()) {
            h.entry_flags |= kFlagGarbled;
            h.garble_modifier = modifiers.next();
            garble(entry.data.data(), entry.data.size(), options.password, h.garble_modifier);
        }
        const uint64_t header_at = out.position();
        append_header(buf, h);
        if (made.copied) {
            // The compressor counted the bytes of a file that did not shrink.
            std::atomic<uint64_t>* done =
                options.method == kMethodStored ? &progress.done() : nullptr;
            if (!copy_data(out, planned.inputs.source(item), h, header_at, options.password, done,
                           diag))
                return 1;
        } else if (!out.append(entry.data)) {
            return 1;
        }
        if (options.verbose) {
            unsigned mode = static_cast<unsigned>(item.mode & kMetaModeMask);
            if (item.is_directory) {
                std::printf("%s (directory, mode %04o)\n", h.file_name.c_str(), mode);
            } else if (item.is_link) {
                std::string_view target = planned.inputs.link_target(item);
                std::printf("%s -> %.*s (link)\n", h.file_name.c_str(),
                            static_cast<int>(target.size()), target.data());
            } else {
                std::printf("%s: %u -> %u bytes, method %u, mode %04o\n", h.file_name.c_str(),
                            h.original_size, h.compressed_size, h.method, mode);
            }
            // Shown as it happens, also through a pipe.
            std::fflush(stdout);
        }
        if (!out.flush(false)) return 1;
    }
    append_end_header(buf);
    progress.finish();
    if (!finish_check(out, main, main_at, options.seal)) return 1;
    if (options.seal && !seal_output(out, main, main_at, options, diag)) return 1;
    if (!out.flush(true) || !staged.commit(options.force, diag)) return 1;
    return 0;
}

}  // namespace zof
