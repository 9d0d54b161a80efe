// Sealed self-extracting files for the envelope's unit tests, and the edits
// that damage or rebuild their envelope block.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "archive/crc32.h"
#include "envelope/scheme.h"
#include "pack/scheme_inverse.h"
#include "pack/archive_writer.h"
#include "pack/seal.h"

namespace envtest {

using zof::Bytes;

// A stand-in for the module: bytes that are neither zero nor repeating, so
// that the digest sees what stands in front of the archive.
inline Bytes stand_in_module(size_t size = zof::kArchiveOffset) {
    Bytes m(size);
    uint32_t x = 0x12345679u;
    for (auto& b : m) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    return m;
}

inline Bytes unsealed(const Bytes& module = stand_in_module()) {
    Bytes archive = zof::build_archive(
        zof::make_main_header("SEALED.ZOF", "archive comment"),
        {zof::make_stored_entry("A.TXT", Bytes{'h', 'e', 'l', 'l', 'o'}),
         zof::make_stored_entry("DIR\\B.BIN", Bytes(300, 0x5A))});
    Bytes out;
    EXPECT_TRUE(zof::assemble_sfx(module, archive, out));
    return out;
}

// A sealed file; `position` is where its envelope block starts.
struct Sealed {
    Bytes file;
    size_t position = 0;
};

inline Sealed sealed(const std::string& text, const Bytes& module = stand_in_module()) {
    Sealed s;
    s.file = unsealed(module);
    s.position = s.file.size();
    std::string error;
    EXPECT_TRUE(zof::seal_sfx(s.file, text, error)) << error;
    return s;
}

// Rewrites the block's check word so that it matches bytes 0..115 again.
inline Bytes repair_check(Bytes file, size_t position) {
    uint8_t* block = file.data() + position;
    scheme_store32(block + kEnvelopeCheckOffset,
                   crc32_block(0xFFFFFFFFu, block, kEnvelopeCheckOffset));
    return file;
}

using Value = std::array<uint8_t, kEnvelopeValueSize>;

// Replaces the signature value by one whose transform is the old one's after
// `edit`, keeping the text (scrambled anew) and the check word right.
inline Bytes edit_transformed_value(Bytes file, size_t position,
                                    const std::function<void(Value&)>& edit) {
    uint8_t* block = file.data() + position;
    uint8_t* value = block + kEnvelopeValueOffset;
    uint8_t* text = block + kEnvelopeTextOffset;
    scramble_text(text, kEnvelopeTextSize, value);
    DigestState state;
    digest_init(state);
    for (const uint8_t* c = text; *c; c++) digest_update(state, *c);
    digest_final(state);
    uint8_t digest[16];
    digest_bytes(state, digest);
    Value v;
    std::copy(value, value + v.size(), v.begin());
    signature_transform(digest, v.data());
    edit(v);
    signature_transform_inverse(digest, v.data());
    std::copy(v.begin(), v.end(), value);
    scramble_text(text, kEnvelopeTextSize, value);
    return repair_check(file, position);
}

}  // namespace envtest
