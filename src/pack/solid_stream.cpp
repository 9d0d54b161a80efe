#include "pack/solid_stream.h"

#include <lzma.h>

#include <algorithm>

#include "archive/format.h"

namespace zof {

namespace {
constexpr uint32_t kSolidNiceLength = 64;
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

SolidEncoder::SolidEncoder(int level, bool extreme, uint64_t total) : stream_(new Stream) {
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

bool SolidEncoder::encode(Entry& entry, std::atomic<uint64_t>* done, std::string& error) {
    if (failed_) {
        error = init_error_;
        return false;
    }
    Bytes& data = entry.data;
    Bytes out;
    lzma_stream& s = stream_->strm;
    // In pieces, so that the progress follows the bytes taken; then the
    // flush that ends the chunk and keeps the dictionary.
    constexpr size_t kPiece = 1u << 20;
    constexpr size_t kOutStep = 64u << 10;
    size_t fed = 0;
    for (bool flushing = false;;) {
        size_t piece = 0;
        if (!flushing) {
            piece = std::min(kPiece, data.size() - fed);
            s.next_in = data.data() + fed;
            s.avail_in = piece;
            fed += piece;
        }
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
        if (flushing) break;
        if (done) *done += piece;
        flushing = fed == data.size();
    }
    entry.header.method = kMethodSolid;
    entry.header.compressed_size = static_cast<uint32_t>(out.size());
    out.shrink_to_fit();
    data.swap(out);
    return true;
}

}  // namespace zof
