// Finding the main header in a self-extracting file: one rule for the module,
// which reads its own file, and for the sealer, which marks the file it made.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "archive/crc32.h"
#include "format/format.h"

// Bytes from kScanStart on that the scan may need: the last candidate's
// mark, size, largest basic header and CRC.
constexpr uint32_t kScanSpan = kScanEnd - kScanStart + kHeaderFrameSize + kMaxHeaderSize + kHeaderCrcSize;

// What the scan found: the offset of the mark from kScanStart, or one of these.
constexpr long kScanNoHeader = -1;   // no candidate below kScanEnd holds
constexpr long kScanCut = -2;        // the bytes ended before a verdict

// Format notes: the main header's mark lies at a file offset from 14000 to
// 24999; the program image in front of it may hold stray 0x60 0xEA pairs, so
// a candidate counts only when its size is at most kMaxHeaderSize, its entry
// type is the main header's and its header CRC matches. A rejected candidate resumes the scan one byte after
// the first byte of its mark. data holds the size bytes from kScanStart on;
// the scan always looks one byte past each position, and so meets the end of
// bytes that stop before kScanEnd + 1 as a cut.
inline long scan_main_header(const uint8_t* data, size_t size) {
    for (size_t p = 0; p < kScanEnd - kScanStart; p++) {
        if (p + 2 > size) return kScanCut;
        if (get_le16(data + p) != kHeaderMark) continue;
        if (p + kHeaderFrameSize > size) return kScanCut;
        uint16_t header_size = get_le16(data + p + 2);
        if (header_size > kMaxHeaderSize) continue;
        const uint8_t* basic = data + p + kHeaderFrameSize;
        if (p + kHeaderFrameSize + header_size + kHeaderCrcSize > size) return kScanCut;
        // An entry header is no main header: a damaged main header must not
        // let the pass start at the first entry behind it.
        if (header_size > kOffEntryType && basic[kOffEntryType] != kTypeMainHeader) continue;
        if (crc32_of_block(basic, header_size) == get_le32(basic + header_size)) return (long)p;
    }
    return kScanNoHeader;
}
