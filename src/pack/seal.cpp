/*
 * Closes a finished self-extracting file with a security envelope and records the envelope's
 * offset in the archive's main header. The checks come first; then a copy of the file gets its
 * header changes, the copy is folded into a digest, and digest and text together yield the block
 * that is appended. The header changes must precede the digest, because the envelope's value is
 * derived from those bytes. The caller's buffer is exchanged for the copy only after the last step
 * that can fail.
 */
#include "pack/seal.h"

#include <cstring>

#include "archive/crc32.h"
#include "archive/scan.h"
#include "envelope/scheme.h"
#include "pack/scheme_inverse.h"
#include "pack/whole_check.h"

namespace zof {

namespace {

void set32(Bytes& b, size_t at, uint32_t v) { scheme_store32(b.data() + at, v); }

// The finished digest of a byte range.
void digest_of(const uint8_t* data, size_t size, uint8_t out[16], DigestState& state) {
    digest_init(state);
    for (size_t i = 0; i < size; i++) digest_update(state, data[i]);
    digest_final(state);
    digest_bytes(state, out);
}

}  // namespace

bool signature_text_fits(const std::string& text, std::string& error) {
    // With a text field of 76 bytes the limit is 75: a text of 75 bytes passes, one of 76 is
    // refused, and an empty one passes.
    if (text.size() > kMaxSignatureText) {
        error = "signature text is " + std::to_string(text.size()) + " bytes long; at most " +
                std::to_string(kMaxSignatureText) + " fit in the envelope";
        return false;
    }
    // The module reads the text up to its first zero byte.
    if (text.find('\0') != std::string::npos) {
        error = "signature text must not contain a zero byte";
        return false;
    }
    return true;
}

bool can_seal(const std::string& text, uint64_t position, std::string& error) {
    if (!signature_text_fits(text, error)) return false;
    // The sum is taken in 64 bits, so a file near 4 GiB is refused rather than wrapped to a small
    // offset.
    if (position + kEnvelopeSize > UINT32_MAX) {
        error = "self-extracting file too large for an envelope";
        return false;
    }
    return true;
}

// `text` must have passed signature_text_fits, since it is copied into its field by its own
// length.
void envelope_block(const std::string& text, DigestState& file, uint8_t block[kEnvelopeSize]) {
    crc32_ready();
    // The value must map onto the file digest and onto that digest finished
    // again and XORed with the text digest: run the transform backwards from
    // that target.
    DigestState text_state;
    uint8_t text_digest[16], target[kEnvelopeValueSize];
    digest_of(reinterpret_cast<const uint8_t*>(text.data()), text.size(), text_digest, text_state);
    // Bytes 0 to 15 are read after one finish and bytes 16 to 31 after a second finish of the same
    // state, so these four calls cannot be reordered.
    digest_final(file);
    digest_bytes(file, target);
    digest_final(file);
    digest_bytes(file, target + 16);
    for (int i = 0; i < 16; i++) target[16 + i] ^= text_digest[i];
    signature_transform_inverse(text_digest, target);

    // The zeros end the text and fill the rest of its field, all of which is then scrambled with
    // the stored value as the third argument.
    std::memset(block, 0, kEnvelopeSize);
    std::memcpy(block + kEnvelopeValueOffset, target, kEnvelopeValueSize);
    std::memcpy(block + kEnvelopeTextOffset, text.data(), text.size());
    scramble_text(block + kEnvelopeTextOffset, kEnvelopeTextSize, target);
    // The check word is the CRC register itself, not its complement.
    scheme_store32(block + kEnvelopeCheckOffset,
                   crc32_block(0xFFFFFFFFu, block, kEnvelopeCheckOffset));
}

size_t find_main_header(const Bytes& sfx) {
    crc32_ready();
    // A shorter file would make the subtraction below wrap around.
    if (sfx.size() <= kScanStart) return std::string::npos;
    long at = scan_main_header(sfx.data() + kScanStart, sfx.size() - kScanStart);
    // The scan counts from kScanStart, so that is added back to get an offset in the file.
    return at < 0 ? std::string::npos : kScanStart + static_cast<size_t>(at);
}

bool seal_sfx(Bytes& sfx, const std::string& text, std::string& error) {
    crc32_ready();
    if (!can_seal(text, sfx.size(), error)) return false;
    size_t mark = find_main_header(sfx);
    if (mark == std::string::npos) {
        error = "no archive found in the self-extracting file";
        return false;
    }
    const size_t basic = mark + kHeaderFrameSize;
    const size_t basic_size = get_le16(sfx.data() + mark + 2);
    // The 4-byte field at kOffOriginalCrc, which takes the envelope's offset, must lie wholly
    // inside the basic header.
    if (basic_size < kOffOriginalCrc + 4) {
        error = "main header too short to carry the envelope's offset";
        return false;
    }
    if (sfx[basic + kOffEntryFlags] & kFlagSecured) {
        error = "the archive is sealed already";
        return false;
    }
    // The header mark followed by a 16-bit size of zero, in the same layout that basic_size was
    // read from.
    const uint8_t end_header[4] = {kHeaderMarkLow, kHeaderMarkHigh, 0, 0};
    if (sfx.size() < basic + basic_size + kHeaderCrcSize + sizeof end_header ||
        std::memcmp(sfx.data() + sfx.size() - sizeof end_header, end_header, sizeof end_header)) {
        error = "the archive does not end with its end-of-archive header";
        return false;
    }
    const size_t position = sfx.size();

    Bytes out = sfx;
    // The flag and the offset lie in the range the header CRC covers, so the CRC is computed after
    // both.
    out[basic + kOffEntryFlags] |= kFlagSecured;
    set32(out, basic + kOffOriginalCrc, static_cast<uint32_t>(position));
    set32(out, basic + basic_size, crc32_of(out.data() + basic, basic_size));
    // The whole-file check, when there is one, covers the envelope too.
    fill_check(out, mark, true);

    DigestState file_state;
    digest_init(file_state);
    digest_block(file_state, out.data(), static_cast<uint32_t>(position));
    uint8_t block[kEnvelopeSize];
    envelope_block(text, file_state, block);
    out.insert(out.end(), block, block + kEnvelopeSize);
    sfx.swap(out);
    return true;
}

}  // namespace zof
