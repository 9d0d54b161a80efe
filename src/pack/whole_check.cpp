/*
 * Builds, finds and fills in the check record of a file held in memory. CheckValue gathers length
 * and CRC over bytes fed in file order, and check_extension lays them out. fill_check joins the
 * two: it finds the space already reserved, feeds the bytes behind it and writes the result in
 * place.
 */
#include "pack/whole_check.h"

#include <cstring>
#include <string>

#include "archive/crc32.h"

namespace zof {

Bytes check_extension(uint64_t length, uint32_t crc) {
    Bytes b = {kExtTagFirst, kExtTagSecond, kExtKindCheck, kExtVersion};
    // Lowest byte first: a length of 0x1234 becomes 34 12 and six zero bytes.
    for (int i = 0; i < 8; i++) b.push_back(static_cast<uint8_t>(length >> (8 * i)));
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return b;
}

void CheckValue::add(const uint8_t* data, size_t size) {
    crc32_of(data, 0);  // the table, built once
    // The register stays uncomplemented between calls, so pieces give the same CRC as one block.
    reg_ = crc32_block(reg_, data, size);
    length_ += size;
}

void CheckValue::add_envelope() {
    // A stand-in: any block whose last four bytes are the register over the
    // rest, started at all ones and not complemented, leaves the register
    // where the real envelope leaves it.
    uint8_t block[kEnvelopeSize] = {};
    crc32_of(block, 0);
    uint32_t word = crc32_block(0xFFFFFFFFu, block, kEnvelopeCheckOffset);
    for (int i = 0; i < 4; i++) block[kEnvelopeCheckOffset + i] = static_cast<uint8_t>(word >> (8 * i));
    add(block, sizeof block);
}

size_t check_covered_from(const HeaderFields& main) {
    return kHeaderFrameSize + basic_header(main).size() + kHeaderCrcSize + 2 + kCheckSize +
           kExtendedCrcSize;
}

size_t find_check(const Bytes& file, size_t main_at) {
    if (main_at + kHeaderFrameSize > file.size()) return std::string::npos;
    size_t at = main_at + kHeaderFrameSize + get_le16(file.data() + main_at + 2) + kHeaderCrcSize;
    while (at + 2 <= file.size()) {
        size_t size = get_le16(file.data() + at);
        // A size of zero ends the chain; a record that would run past the end of the file stops
        // the search before its data is read.
        if (size == 0 || at + 2 + size + kExtendedCrcSize > file.size()) break;
        const uint8_t* d = file.data() + at + 2;
        if (size >= kCheckSize && d[0] == kExtTagFirst && d[1] == kExtTagSecond &&
            d[kExtOffKind] == kExtKindCheck && d[kExtOffVersion] == kExtVersion)
            return at + 2;
        at += 2 + size + kExtendedCrcSize;
    }
    return std::string::npos;
}

bool fill_check(Bytes& file, size_t main_at, bool envelope_follows) {
    size_t data_at = find_check(file, main_at);
    if (data_at == std::string::npos) return false;
    size_t size = get_le16(file.data() + data_at - 2);
    // Coverage starts behind the record's own CRC, so the writes below change no covered byte.
    size_t from = data_at + size + kExtendedCrcSize;
    CheckValue check;
    check.add(file.data() + from, file.size() - from);
    if (envelope_follows) check.add_envelope();
    Bytes fields = check.extension();
    std::memcpy(file.data() + data_at, fields.data(), fields.size());
    // Taken over all of the record's data, so the new fields must be in place first.
    uint32_t crc = crc32_of(file.data() + data_at, size);
    for (int i = 0; i < 4; i++) file[data_at + size + i] = static_cast<uint8_t>(crc >> (8 * i));
    return true;
}

}  // namespace zof
