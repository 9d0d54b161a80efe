#include "pack/solid_stream.h"

#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/crc32.h"
#include "format/format.h"
#include "pack/file_read.h"

namespace zof {

namespace {
constexpr uint32_t kSolidNiceLength = 64;
// Bytes go in by the MiB, so that the progress follows them and a large
// file is never held whole; the output grows in steps of 64 KiB.
constexpr size_t kPiece = 1u << 20;
constexpr size_t kOutStep = 64u << 10;
}  // namespace

uint32_t solid_dictionary_size(uint8_t byte) {
    return (2u | (byte & 1u)) << (byte / 2 + 11);
}

uint8_t solid_dictionary_byte(uint64_t size) {
    uint8_t byte = 0;
    while (byte < kSolidMaxDictionary && solid_dictionary_size(byte) < size) byte++;
    return byte;
}

Bytes solid_extension(uint8_t dictionary_byte) {
    Bytes d = {kExtTagFirst, kExtTagSecond, kExtKindSolid, kExtVersion};
    d.resize(kSolidSize);
    d[kSolidOffDictionary] = dictionary_byte;
    return d;
}

struct SolidEncoder::Stream {
    lzma_stream strm = LZMA_STREAM_INIT;
    ~Stream() { lzma_end(&strm); }
};

bool is_x86_program(const uint8_t* data, size_t size) {
    // e_machine, little-endian, behind the 16 bytes of e_ident and e_type.
    return size >= 20 && std::memcmp(data, "\x7f" "ELF", 4) == 0 && data[5] == 1 &&
           ((data[18] == 62 || data[18] == 3) && data[19] == 0);
}

bool x86_filtered(const Bytes& data, Bytes& out, std::string& error) {
    // liblzma has the filter only in front of a compressor: its fastest
    // LZMA2 behind it, and that decoded alone, give the filtered bytes.
    lzma_options_lzma fast;
    lzma_lzma_preset(&fast, 0);
    lzma_filter chain[] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &fast},
                           {LZMA_VLI_UNKNOWN, nullptr}};
    // LZMA2 grows what does not shrink by 3 bytes in 64 KiB at most.
    Bytes packed(data.size() + data.size() / 16 + 65536);
    size_t packed_size = 0, in_pos = 0, out_pos = 0;
    out.assign(data.size(), 0);
    if (lzma_raw_buffer_encode(chain, nullptr, data.data(), data.size(), packed.data(), &packed_size,
                               packed.size()) != LZMA_OK ||
        lzma_raw_buffer_decode(chain + 1, nullptr, packed.data(), &in_pos, packed_size, out.data(),
                               &out_pos, out.size()) != LZMA_OK ||
        out_pos != data.size()) {
        error = "liblzma's x86 filter failed";
        return false;
    }
    return true;
}

SolidEncoder::SolidEncoder(int level, bool extreme, uint64_t total, bool x86)
    : stream_(new Stream), x86_(x86) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, static_cast<uint32_t>(level) | (extreme ? LZMA_PRESET_EXTREME : 0))) {
        failed_ = true;
        init_error_ = "liblzma has no preset " + std::to_string(level);
        return;
    }
    // A dictionary larger than the input holds nothing more; the module maps
    // what the archive states, so it states no more than is used.
    uint64_t wanted = std::min<uint64_t>(options.dict_size, std::max<uint64_t>(total, 1));
    dictionary_byte_ = solid_dictionary_byte(wanted);
    options.dict_size = solid_dictionary_size(dictionary_byte_);
    // Each entry ends with a flush, and liblzma's binary-tree match finders
    // find no match within nice_len bytes of a flush: the last nice_len
    // bytes of every entry go out as literals. 64 (xz -9's) measured best
    // on the system headers with a flush after each file (273, the extreme
    // presets' own, made them 4.5% larger, 32 1.6%).
    if (options.mf >= LZMA_MF_BT2 && options.nice_len > kSolidNiceLength)
        options.nice_len = kSolidNiceLength;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_ret r = lzma_raw_encoder(&stream_->strm, filters);
    if (r != LZMA_OK) {
        failed_ = true;
        init_error_ = r == LZMA_MEM_ERROR ? "out of memory for the LZMA2 encoder"
                                          : "liblzma refused the LZMA2 options";
    }
}

SolidEncoder::~SolidEncoder() = default;

bool SolidEncoder::take(const uint8_t* in, size_t size, bool last, Bytes& out, std::string& error) {
    if (failed_) {
        error = init_error_;
        return false;
    }
    lzma_stream& s = stream_->strm;
    s.next_in = in;
    s.avail_in = size;
    for (bool flushing = false;;) {
        lzma_ret r;
        do {
            size_t at = out.size();
            out.resize(at + kOutStep);
            s.next_out = out.data() + at;
            s.avail_out = kOutStep;
            r = lzma_code(&s, flushing ? LZMA_SYNC_FLUSH : LZMA_RUN);
            out.resize(out.size() - s.avail_out);
            if (r != LZMA_OK && r != LZMA_STREAM_END) {
                failed_ = true;
                error = init_error_ = r == LZMA_MEM_ERROR ? "out of memory in the LZMA2 encoder"
                                                         : "the LZMA2 encoder failed";
                return false;
            }
        } while (flushing ? r != LZMA_STREAM_END : s.avail_in > 0);
        if (flushing || !last) return true;
        flushing = true;
    }
}

void SolidEncoder::finish(Entry& entry, Bytes& out) {
    entry.header.method = kMethodSolid;
    entry.header.compressed_size = static_cast<uint32_t>(out.size());
    out.shrink_to_fit();
    entry.data.swap(out);
}

bool SolidEncoder::take_whole(Entry& entry, const Bytes& data, std::atomic<uint64_t>* done,
                              std::string& error) {
    Bytes filtered;
    bool x86 = x86_ && is_x86_program(data.data(), data.size());
    if (x86 && !x86_filtered(data, filtered, error)) return false;
    const Bytes& in = x86 ? filtered : data;
    Bytes out;
    for (size_t fed = 0; fed < in.size();) {
        size_t piece = std::min(kPiece, in.size() - fed);
        if (!take(in.data() + fed, piece, fed + piece == in.size(), out, error)) return false;
        fed += piece;
        if (done) *done += piece;
    }
    finish(entry, out);
    if (x86) entry.header.method = kMethodSolidX86;
    return true;
}

bool SolidEncoder::encode(Entry& entry, std::atomic<uint64_t>* done, std::string& error) {
    Bytes data;
    data.swap(entry.data);
    return take_whole(entry, data, done, error);
}

bool SolidEncoder::encode_file(int fd, Entry& entry, std::atomic<uint64_t>* done,
                               std::string& error) {
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    crc32_ready();
    // One byte of room past a piece: the last read asks for one more.
    Bytes piece(kPiece + 1), out, whole;
    uint32_t crc = 0xFFFFFFFFu;
    bool keep = false;  // an x86 program, taken whole for its filter
    // One byte more than the entry holds is asked for at the end: a file
    // that grew since it was planned is refused, as one that shrank.
    for (uint64_t left = entry.header.original_size;;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(left, kPiece));
        ssize_t have = read_full(fd, piece.data(), want + (left == want));
        if (have < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (static_cast<size_t>(have) != want) {
            error = kChangedMessage;
            return false;
        }
        crc = crc32_block(crc, piece.data(), want);
        if (left == entry.header.original_size) keep = x86_ && is_x86_program(piece.data(), want);
        if (keep)
            whole.insert(whole.end(), piece.begin(), piece.begin() + static_cast<ptrdiff_t>(want));
        else if (!take(piece.data(), want, left == want, out, error))
            return false;
        left -= want;
        if (done && !keep) *done += want;
        if (left == 0) break;
    }
    entry.header.original_crc = crc ^ 0xFFFFFFFFu;
    if (keep) return take_whole(entry, whole, done, error);
    finish(entry, out);
    return true;
}

}  // namespace zof
