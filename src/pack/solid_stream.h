// The solid mode's encoder: one raw LZMA2 stream (liblzma) across the
// entries, each entry's data ending at a chunk boundary, so that each keeps
// its own sizes and CRC while the dictionary runs on.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "pack/archive_writer.h"

namespace zof {

// The largest dictionary the module maps: 64 MiB.
constexpr uint32_t kSolidDictionaryMax = 64u << 20;
// The smallest LZMA2 has.
constexpr uint32_t kSolidDictionaryMin = 4096;

// LZMA2's dictionary-size byte for the smallest dictionary of at least
// `size` bytes (kSolidDictionaryMin up to kSolidDictionaryMax), and the size
// a byte states: (2 | (byte & 1)) << (byte / 2 + 11).
uint8_t solid_dictionary_byte(uint64_t size);
uint32_t solid_dictionary_size(uint8_t byte);

// True for an ELF file of x86-64 or i386: what the x86 branch filter is for.
bool is_x86_program(const uint8_t* data, size_t size);
// The x86 branch filter of data (call and jump targets made absolute, the
// positions counted from its first byte), as liblzma's own filter makes it.
bool x86_filtered(const Bytes& data, Bytes& out, std::string& error);

// The data of the main header's extended header that states the stream's
// parameters ("VDL", version 1, the dictionary byte).
Bytes solid_extension(uint8_t dictionary_byte);

class SolidEncoder {
public:
    // level: liblzma's preset 0..9, extreme or not; the dictionary is the
    // preset's, no larger than the input (`total` bytes) needs, and stated by
    // dictionary_byte().
    // With x86, x86 programs (ELF files for x86-64 or i386) go through
    // the x86 branch filter first, as entries of kMethodSolidX86.
    SolidEncoder(int level, bool extreme, uint64_t total, bool x86 = false);
    ~SolidEncoder();
    SolidEncoder(const SolidEncoder&) = delete;
    SolidEncoder& operator=(const SolidEncoder&) = delete;

    uint8_t dictionary_byte() const { return dictionary_byte_; }

    // Compresses the entry's data (its original bytes) as the stream's next
    // part and makes it a solid entry: method, compressed size and data set.
    // Bytes taken are added to `done` as they go. False, with the reason in
    // error, when liblzma fails.
    bool encode(Entry& entry, std::atomic<uint64_t>* done, std::string& error);
    // The same for an entry whose data is still in its file: read from fd
    // (closed here; -1: not opened, the reason in error already) in pieces,
    // its CRC found on the way. A file that is no longer original_size bytes
    // long is refused.
    bool encode_file(int fd, Entry& entry, std::atomic<uint64_t>* done,
                     std::string& error);

private:
    // Puts size bytes into the stream, output appended to out; with last,
    // the flush that ends the entry behind them.
    bool take(const uint8_t* in, size_t size, bool last, Bytes& out, std::string& error);
    void finish(Entry& entry, Bytes& out);
    // Takes an entry's whole data, through the filter where it is one.
    bool take_whole(Entry& entry, const Bytes& data, std::atomic<uint64_t>* done, std::string& error);

    struct Stream;
    std::unique_ptr<Stream> stream_;
    uint8_t dictionary_byte_ = 0;
    bool x86_ = false;
    bool failed_ = false;
    std::string init_error_;
};

}  // namespace zof
