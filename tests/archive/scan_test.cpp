// The scan for the main header, which the module's reader and the sealer
// share: candidates passed over, the last offset examined, and bytes that end
// before a verdict.
#include "archive/scan.h"

#include <gtest/gtest.h>

#include <string>

#include "pack/archive_writer.h"
#include "pack/seal.h"

namespace {

using zof::Bytes;

Bytes main_header() {
    Bytes out;
    zof::append_header(out, zof::make_main_header("SETUP.EXE", "scan"));
    return out;
}

// The bytes from kScanStart on: filler without a mark, then the given bytes
// at their offsets, then filler up to size.
struct Piece {
    size_t at;
    Bytes bytes;
};
Bytes scan_bytes(size_t size, const std::vector<Piece>& pieces) {
    Bytes out(size, 'Z');
    for (const Piece& p : pieces) {
        if (out.size() < p.at + p.bytes.size()) out.resize(p.at + p.bytes.size(), 'Z');
        std::copy(p.bytes.begin(), p.bytes.end(), out.begin() + p.at);
    }
    return out;
}

// A mark and a size field, with no valid header behind them.
Bytes decoy(uint16_t size) { return {kHeaderMarkLow, kHeaderMarkHigh, (uint8_t)size, (uint8_t)(size >> 8)}; }

TEST(ScanMainHeader, CandidatesTheLastOffsetAndCutBytes) {
    crc32_make_table();
    const Bytes header = main_header();
    const size_t span = kScanEnd - kScanStart;  // offsets examined: 0 .. span - 1
    struct Case {
        const char* what;
        Bytes data;
        long found;
    } cases[] = {
        {"header first", scan_bytes(span + 1, {{0, header}}), 0},
        {"behind a decoy whose CRC is wrong", scan_bytes(span + 1, {{3, decoy(20)}, {40, header}}), 40},
        {"behind a decoy too large to be a header",
         scan_bytes(span + 1, {{3, decoy(kMaxHeaderSize + 1)}, {40, header}}), 40},
        {"a mark inside a rejected candidate counts",
         scan_bytes(span + 1, {{0, decoy(30)}, {2, header}}), 2},
        {"at the last offset examined", scan_bytes(0, {{span - 1, header}}), (long)(span - 1)},
        {"at kScanEnd, never examined", scan_bytes(span + 1, {{span, header}}), kScanNoHeader},
        {"no mark, one byte past the last offset", scan_bytes(span + 1, {}), kScanNoHeader},
        {"no mark, bytes end at the last offset", scan_bytes(span, {}), kScanCut},
        {"no bytes at all", Bytes(), kScanCut},
        {"a candidate whose header runs past the end", scan_bytes(0, {{5, decoy(100)}}), kScanCut},
        {"a cut candidate ends the scan before a good header",
         [&] { Bytes b = scan_bytes(0, {{5, decoy(2000)}, {40, header}}); b.resize(200); return b; }(),
         kScanCut},
        {"a mark whose size field is cut", [] { Bytes b = scan_bytes(0, {{7, decoy(9)}}); b.pop_back(); return b; }(),
         kScanCut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scan_main_header(c.data.data(), c.data.size()), c.found);
        // The sealer finds what the module finds, and nothing where the
        // module would end the run.
        Bytes sfx = c.data;
        sfx.insert(sfx.begin(), kScanStart, 'M');
        size_t sealer = zof::find_main_header(sfx);
        EXPECT_EQ(sealer, c.found >= 0 ? kScanStart + (size_t)c.found : std::string::npos);
    }
}

}  // namespace
