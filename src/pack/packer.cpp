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
#include <memory>
#include <random>

#include "archive/crc32.h"
#include "encode/encoder.h"
#include "envelope/scheme.h"
#include "pack/file_read.h"
#include "pack/file_time.h"
#include "pack/module_file.h"
#include "pack/ordered_jobs.h"
#include "pack/pieces.h"
#include "pack/progress.h"
#include "pack/seal.h"
#include "pack/solid_stream.h"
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
std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
    // Drops every byte from `at` on, in the buffer or in the file.
    bool cut(uint64_t at) {
        if (at >= written_) {
            buffer_.resize(at - written_);
            return true;
        }
        buffer_.clear();
        written_ = at;
        return out_.truncate(at, diag_);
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
// What compressing holds, in bytes per byte compressed: the bytes, the
// compressor's tables and its output; and with method 1 this much more for
// the matches of every position and the parse's paths (measured: 11.3 MiB
// for a piece of text).
constexpr uint64_t kCompressingCost = 4;
constexpr uint64_t kOptimalParseCost = 18;

// Files from this size on are sampled before they are compressed: below
// it the whole parse costs little more than the sample.
constexpr uint64_t kSampledSize = 64u << 10;
// Files read ahead of the solid stream's encoder hold at most this much.
constexpr uint64_t kSolidReadAhead = 8u << 20;

struct MadeEntry {
    Entry entry;
    // The data is not held: the entry is stored, and its bytes are copied
    // from the file as the entry is written.
    bool copied = false;
    // Its bytes are counted as finished already (the compressor counted them).
    bool counted = false;
    std::string error;  // empty when the entry was made
    // One piece of the stream of a file made in pieces; the entry is then
    // made as the pieces are written.
    MadePiece piece;
};

// The entry of a file stored and copied from its file as it is written; the
// CRC is found as the data is copied.
Entry copied_entry(const std::string& name, uint64_t size, uint32_t time) {
    Entry entry = make_stored_entry(name, Bytes(), time);
    entry.header.compressed_size = entry.header.original_size = static_cast<uint32_t>(size);
    return entry;
}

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
    if ((method == kMethodStored || method == kMethodSolid) && item.size > kCopyChunk) {
        made.entry = copied_entry(name, item.size, time);
        made.copied = true;
        return made;
    }
    Bytes data;
    if (!read_whole(open_input(plan.inputs, item, made.error), data, made.error)) return made;
    if (data.size() != item.size) {
        made.error = kChangedMessage;
        return made;
    }
    if (method == kMethodSolid) {
        // Read ahead only: the stream takes the entries one after the other.
        made.entry = make_stored_entry(name, data, time);
        return made;
    }
    const bool sampled = data.size() >= kSampledSize;
    if (method == kMethodStored || (sampled && looks_incompressible(data.data(), data.size()))) {
        made.entry = make_stored_entry(name, data, time);
        done += data.size();
    } else {
        // Larger files are made in pieces: what waits here is a piece at most.
        made.entry = make_packed_entry(name, data, method, time, &done);
        made.counted = true;
        // The compressor's output grows in steps; what waits keeps its size only.
        made.entry.data.shrink_to_fit();
    }
    return made;
}

// One job: an entry made whole, or one piece of a large file's stream.
struct Unit {
    size_t item;             // in the plan
    uint32_t piece = 0;      // of the item's stream
    uint32_t pieces = 1;     // 1: the entry is made whole
    LargeFile* large = nullptr;  // what the pieces of the file share
};

// The jobs of a plan in the order written; `large` gets what each file made
// in pieces shares.
std::vector<Unit> plan_units(const Plan& planned, int method, std::unique_ptr<LargeFile[]>& large) {
    std::vector<Unit> units;
    size_t large_files = 0;
    for (const InputItem& item : planned.inputs.items)
        if (!item.is_directory && !item.is_link && piece_count(item.size, method) > 1) large_files++;
    large.reset(new LargeFile[large_files]);
    size_t next_large = 0;
    for (size_t i = 0; i < planned.size(); i++) {
        const InputItem& item = planned[i];
        uint32_t pieces = item.is_directory || item.is_link ? 1 : piece_count(item.size, method);
        LargeFile* shared = pieces > 1 ? &large[next_large++] : nullptr;
        for (uint32_t k = 0; k < pieces; k++) units.push_back({i, k, pieces, shared});
    }
    return units;
}

MadeEntry make_unit(const Plan& plan, const Unit& unit, int method, std::atomic<uint64_t>& done) {
    if (unit.pieces == 1) return make_entry(plan, unit.item, method, done);
    MadeEntry made;
    const InputItem& item = plan[unit.item];
    made.piece = make_piece(plan.inputs, item, item.size, unit.piece, method, *unit.large, done);
    made.error = made.piece.error;
    return made;
}

// What making a job may hold.
uint64_t making_cost(const Plan& plan, const Unit& unit, int method) {
    const InputItem& item = plan[unit.item];
    if (item.is_directory || item.is_link) return 0;
    if (method == kMethodStored || method == kMethodSolid) return item.size > kCopyChunk ? 0 : item.size;
    const uint64_t span = unit.pieces > 1 ? kPieceSize + kWindowSize : item.size;
    return span * (kCompressingCost + (method == 1 ? kOptimalParseCost : 0));
}

// What a made entry holds while it waits to be written.
uint64_t held_by(const MadeEntry& made) {
    return sizeof(MadeEntry) + made.entry.data.capacity() + made.entry.header.file_name.capacity() +
           made.piece.stream.bytes.capacity();
}

// Copies a stored entry's data from its file into the output behind its
// header (written at `header_at`), garbled as the header says. The CRC of the
// bytes copied goes into the header when it is not the one written there: a
// large stored file's CRC is first known here, and a file rewritten since
// its entry was made is stored as it was copied.
bool copy_data(Assembler& out, const Inputs& inputs, const InputItem& item, HeaderFields& h,
               uint64_t header_at, const std::string& password, std::atomic<uint64_t>* done,
               Diagnostics& diag) {
    crc32_ready();
    const std::string source = inputs.source(item);
    std::string error;
    int fd = open_input(inputs, item, error);
    if (fd < 0) {
        diag.error(source, error);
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
            diag.error(source, got < 0 ? std::strerror(errno) : kChangedMessage);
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
        diag.error(source, kChangedMessage);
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

// The output may be written: it is no directory, and one that exists is
// replaced only when forced, and then left out of the walk.
bool check_output(const PackOptions& options, WalkOptions& walk, Diagnostics& diag) {
    struct stat out_st;
    if (stat(options.output.c_str(), &out_st) != 0) return true;
    if (S_ISDIR(out_st.st_mode)) {
        diag.error(options.output, "is a directory");
        return false;
    }
    if (!options.force) {
        diag.error(options.output, "exists; use --force to replace it");
        return false;
    }
    walk.skip.emplace_back(out_st.st_dev, out_st.st_ino);
    return true;
}

// The module of the processor asked for (zof's own by default), read and checked.
bool load_module(const PackOptions& options, Bytes& module, Diagnostics& diag) {
    std::string arch = options.arch.empty() ? native_arch() : options.arch;
    if (arch.empty()) {
        diag.error("--arch", "zof runs on a processor that has no module: choose x86_64, aarch64 or riscv64");
        return false;
    }
    bool solid = options.solid_level >= 0;
    std::string path = options.module.empty() ? default_module_path(arch, solid) : options.module;
    return read_module(path, !options.module.empty(), arch, solid, module, diag);
}

// What the archive will hold: the entries planned from the walk, and the main
// header with the newest entry's time.
struct ArchivePlan {
    Plan entries;
    HeaderFields main;
    uint64_t total = 0;  // bytes of all the files, for the progress bar
    // The solid mode: files are read ahead side by side and compressed in
    // archive order, in one stream whose dictionary the main header states.
    std::unique_ptr<SolidEncoder> solid;
};

// Walks and plans the inputs; false when anything was refused (every
// problem reported first) or nothing is left to pack.
bool plan_archive(const std::vector<std::string>& inputs, const WalkOptions& walk,
                  const PackOptions& options, ArchivePlan& plan, Diagnostics& diag) {
    if (options.seal && options.seal_text.size() > kMaxSignatureText) {
        diag.error("--seal", "text of " + std::to_string(options.seal_text.size()) +
                                 " bytes is over the limit of " +
                                 std::to_string(kMaxSignatureText));
    }
    plan.entries = plan_entries(collect_inputs(inputs, walk, diag), options, diag);
    uint32_t newest = kDosTimeMin;
    for (const InputItem& item : plan.entries.inputs.items) {
        if (item.modified_time > newest) newest = item.modified_time;
        plan.total += item.size;
    }
    if (options.comment.find('\0') != std::string::npos) diag.error("comment", "holds a zero byte");
    plan.main = make_main_header(base_of(options.output), stored_comment(options.comment), newest);
    check_header(plan.main, "archive comment", diag);
    SetupProgram setup;
    // The whole-file check first, so that it covers everything behind it;
    // its value is written once the file is complete.
    plan.main.extended.push_back(check_extension(0, 0));
    if (plan_setup(plan.entries, options, setup, diag))
        plan.main.extended.push_back(setup_extension(setup));
    if (options.solid_level >= 0) {
        // Only the x86-64 module carries the x86 branch filter.
        const std::string arch = options.arch.empty() ? native_arch() : options.arch;
        plan.solid.reset(new SolidEncoder(options.solid_level, options.solid_extreme, plan.total,
                                          arch == "x86_64"));
        plan.main.extended.push_back(solid_extension(plan.solid->dictionary_byte()));
    }
    if (diag.error_count() > 0) return false;
    // An archive of no entries would replace OUTPUT with a file that
    // extracts nothing: the inputs were all the output itself or excluded.
    if (plan.entries.empty()) {
        diag.error("", "nothing to pack");
        return false;
    }
    return true;
}

// The module, its zero padding and the main header; the main header's offset.
uint64_t start_archive(Assembler& out, const Bytes& module, const HeaderFields& main) {
    Bytes& buf = out.buffer();
    buf.assign(module.begin(), module.end());
    buf.resize(archive_offset_for(module.size()), 0);
    const uint64_t main_at = out.position();
    append_header(buf, main);
    return main_at;
}

// The line -v prints for an entry as it is written.
void show_entry(const Plan& planned, const InputItem& item, const HeaderFields& h) {
    unsigned mode = static_cast<unsigned>(item.mode & kMetaModeMask);
    const std::string name = shown(h.file_name);
    if (item.is_directory) {
        std::printf("%s (directory, mode %04o)\n", name.c_str(), mode);
    } else if (item.is_link) {
        std::printf("%s -> %s (link)\n", name.c_str(), shown(planned.inputs.link_target(item)).c_str());
    } else {
        std::printf("%s: %u -> %u bytes, method %u, mode %04o\n", name.c_str(),
                    h.original_size, h.compressed_size, h.method, mode);
    }
    // Shown as it happens, also through a pipe.
    std::fflush(stdout);
}

// The header fields of the plan for entry i, and a garble modifier of its
// own when a password is given (taken in the order entries are written).
void complete_header(HeaderFields& h, const Plan& planned, size_t i, const PackOptions& options,
                     ModifierSource& modifiers) {
    HeaderFields planned_fields = planned_header(planned, i);
    h.entry_type = planned_fields.entry_type;
    h.file_attributes = planned_fields.file_attributes;
    h.comment = std::move(planned_fields.comment);
    h.extended = std::move(planned_fields.extended);
    if (!options.password.empty()) {
        h.entry_flags |= kFlagGarbled;
        h.garble_modifier = modifiers.next();
    }
}

// The header, then a stored entry's data copied from its file; `counted`:
// the bytes were counted as finished already.
bool write_copied(Assembler& out, const Inputs& inputs, const InputItem& item, HeaderFields& h,
                  bool counted, const PackOptions& options, Progress& progress, Diagnostics& diag) {
    const uint64_t header_at = out.position();
    append_header(out.buffer(), h);
    return copy_data(out, inputs, item, h, header_at, options.password,
                     counted ? nullptr : &progress.done(), diag);
}

// Writes entry i, made whole, with the header fields of the plan, garbled
// when a password is given; its data from memory or copied from its file.
bool write_entry(Assembler& out, const Plan& planned, size_t i, MadeEntry& made,
                 const PackOptions& options, ModifierSource& modifiers, Progress& progress,
                 SolidEncoder* solid, Diagnostics& diag) {
    const InputItem& item = planned[i];
    Entry& entry = made.entry;
    HeaderFields& h = entry.header;
    complete_header(h, planned, i, options, modifiers);
    // Links and empty files stay stored: nothing of them in the stream.
    if (solid && !item.is_directory && !item.is_link && h.original_size > 0) {
        std::string error;
        bool encoded = made.copied ? solid->encode_file(open_input(planned.inputs, item, error), entry,
                                                       &progress.done(), error)
                                   : solid->encode(entry, &progress.done(), error);
        if (!encoded) {
            diag.error(planned.inputs.source(item), error);
            return false;
        }
        made.copied = false;
    }
    if (made.copied) {
        if (!write_copied(out, planned.inputs, item, h, made.counted, options, progress, diag))
            return false;
    } else {
        garble(entry.data.data(), entry.data.size(), options.password, h.garble_modifier);
        append_header(out.buffer(), h);
        if (!out.append(entry.data)) return false;
    }
    if (options.verbose) show_entry(planned, item, h);
    return out.flush(false);
}

// Writes the entry of a file made in pieces: piece 0 is `first` (job
// `first_job`), the others are taken from the jobs in turn, and the stream
// goes out as they come, its size and CRC put into the header at the end. A
// file stored whole, or whose stream came out no smaller than the file, is
// copied from its file instead.
bool write_pieced_entry(Assembler& out, const Plan& planned, const Unit& unit, size_t first_job,
                        MadeEntry& first, OrderedJobs<MadeEntry>& jobs, const PackOptions& options,
                        ModifierSource& modifiers, Progress& progress, Diagnostics& diag) {
    const InputItem& item = planned[unit.item];
    const std::string source = planned.inputs.source(item);
    Entry entry = copied_entry(stored_name(planned.inputs.name(item)), item.size, item.modified_time);
    HeaderFields& h = entry.header;
    complete_header(h, planned, unit.item, options, modifiers);
    if (first.piece.whole_stored) {
        // Nothing was made of the other pieces either.
        for (uint32_t k = 1; k < unit.pieces; k++) jobs.take(first_job + k);
        if (!write_copied(out, planned.inputs, item, h, false, options, progress, diag)) return false;
        if (options.verbose) show_entry(planned, item, h);
        return out.flush(false);
    }
    h.method = static_cast<uint8_t>(options.method);
    const uint64_t header_at = out.position();
    append_header(out.buffer(), h);
    const uint64_t data_at = out.position();
    StreamJoin join;
    Bytes bytes;
    uint32_t crc = 0;
    size_t cursor = 0;  // of the password, for the next byte garbled
    for (uint32_t k = 0; k < unit.pieces; k++) {
        MadeEntry made = k == 0 ? std::move(first) : jobs.take(first_job + k);
        if (!made.error.empty()) {
            diag.error(source, made.error);
            return false;
        }
        crc = k == 0 ? made.piece.crc : crc32_combine(crc, made.piece.crc, made.piece.size);
        bytes.clear();
        join.append(made.piece.stream, bytes);
        if (k + 1 == unit.pieces) join.finish(bytes);
        if (h.entry_flags & kFlagGarbled) {
            garble(bytes.data(), bytes.size(), options.password, h.garble_modifier, cursor);
            cursor = (cursor + bytes.size()) % options.password.size();
        }
        if (!out.append(bytes) || !out.flush(false)) return false;
    }
    h.original_crc = crc;
    const uint64_t compressed = out.position() - data_at;
    if (compressed < item.size) {
        h.compressed_size = static_cast<uint32_t>(compressed);
        Bytes header;
        append_header(header, h);
        if (!out.patch(header_at, header)) return false;
    } else {
        // No smaller than the file: stored after all, the stream dropped.
        h.method = kMethodStored;
        if (!out.cut(header_at) || !write_copied(out, planned.inputs, item, h, true, options, progress, diag))
            return false;
    }
    if (options.verbose) show_entry(planned, item, h);
    return out.flush(false);
}

// Makes the entries side by side, large files in pieces, and writes them in
// the order planned.
bool write_entries(Assembler& out, const ArchivePlan& plan, const PackOptions& options,
                   Diagnostics& diag) {
    const Plan& planned = plan.entries;
    ModifierSource modifiers(options.seeded ? options.seed
                                            : (uint64_t{std::random_device{}()} << 32) ^
                                                  std::random_device{}());
    Progress progress(stderr, plan.total, !options.quiet && isatty(2));
    diag.before_message([&progress] { progress.finish(); });
    struct Unhook {
        Diagnostics& diag;
        ~Unhook() { diag.before_message(nullptr); }
    } unhook{diag};
    SolidEncoder* solid = plan.solid.get();
    const int method = solid ? kMethodSolid : options.method;
    JobLimits limits;
    // The solid stream's encoder holds as much as xz's at the same preset
    // and takes a few MB a second: what is read ahead for it stays small.
    const bool reading_only = method == kMethodStored || method == kMethodSolid;
    limits.budget = solid ? kSolidReadAhead : reading_only ? kStoringBudget : kJobBudget;
    limits.waiting = solid ? kSolidReadAhead : reading_only ? kStoringBudget : kWaitingBudget;
    limits.ahead = kWaitingEntries;
    std::unique_ptr<LargeFile[]> large;
    const std::vector<Unit> units = plan_units(planned, method, large);
    int threads = std::min<int>(thread_count(options.jobs), static_cast<int>(units.size()));
    // The solid stream's files are only read ahead: two threads keep up.
    if (solid) threads = std::min(threads, 2);
    OrderedJobs<MadeEntry> jobs(
        units.size(), threads,
        limits, [&](size_t u) { return make_unit(planned, units[u], method, progress.done()); },
        [&](size_t u) { return making_cost(planned, units[u], method); }, held_by);
    for (size_t u = 0; u < units.size(); u += units[u].pieces) {
        MadeEntry made = jobs.take(u);
        if (!made.error.empty()) {
            diag.error(planned.inputs.source(planned[units[u].item]), made.error);
            return false;
        }
        const bool written =
            units[u].pieces == 1
                ? write_entry(out, planned, units[u].item, made, options, modifiers, progress, solid, diag)
                : write_pieced_entry(out, planned, units[u], u, made, jobs, options, modifiers,
                                     progress, diag);
        if (!written) return false;
    }
    progress.finish();
    return true;
}

}  // namespace

int pack(const std::vector<std::string>& inputs, const WalkOptions& walk_options,
         const PackOptions& options, Diagnostics& diag) {
    WalkOptions walk = walk_options;
    if (!check_output(options, walk, diag)) return 1;
    Bytes module;
    if (!load_module(options, module, diag)) return 1;
    ArchivePlan plan;
    if (!plan_archive(inputs, walk, options, plan, diag)) return 1;
    // The CRC table is built before any thread that reads it starts.
    crc32_ready();
    StagedOutput staged;
    if (!staged.open(options.output, diag)) return 1;
    Assembler out(staged, diag);
    const uint64_t main_at = start_archive(out, module, plan.main);
    if (!write_entries(out, plan, options, diag)) return 1;
    append_end_header(out.buffer());
    if (!finish_check(out, plan.main, main_at, options.seal)) return 1;
    if (options.seal && !seal_output(out, plan.main, main_at, options, diag)) return 1;
    if (!out.flush(true) || !staged.commit(options.force, diag)) return 1;
    return 0;
}

}  // namespace zof
