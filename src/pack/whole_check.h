// The whole-file check that zof writes behind the main header: the length
// and the CRC-32 of every byte that follows its extension, to the end of the
// file, the envelope of a sealed file included (docs/format.md).
#pragma once
#include <cstddef>
#include <cstdint>

#include "pack/archive_writer.h"

namespace zof {

// The data of the check's extended header ("VDC", version 1).
Bytes check_extension(uint64_t length, uint32_t crc);

// The check over the covered bytes, fed in order.
class CheckValue {
public:
    void add(const uint8_t* data, size_t size);
    // The envelope that sealing appends: its 120 bytes end in their own CRC
    // register, and the CRC register behind any such block is the same, so
    // its value is known before the envelope, whose digest covers the
    // check, is made.
    void add_envelope();
    uint64_t length() const { return length_; }
    uint32_t crc() const { return reg_ ^ 0xFFFFFFFFu; }
    Bytes extension() const { return check_extension(length_, crc()); }

private:
    uint32_t reg_ = 0xFFFFFFFFu;
    uint64_t length_ = 0;
};

// Where the covered bytes begin, counted from the main header's mark, when
// the check's extension is the first of the main header's extended headers.
size_t check_covered_from(const HeaderFields& main);

// In a file in memory whose main header's mark is at main_at: the offset of
// the check's extension data, or npos when the main header carries none.
size_t find_check(const Bytes& file, size_t main_at);
// Writes the check of every byte behind its extension to the end of the
// file; with `envelope_follows`, of the envelope that sealing will append as
// well. False when the main header carries no check.
bool fill_check(Bytes& file, size_t main_at, bool envelope_follows = false);

}  // namespace zof
