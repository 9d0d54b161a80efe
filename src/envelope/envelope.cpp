#include "envelope/envelope.h"

#include <string.h>

#include "archive/crc32.h"
#include "envelope/scheme.h"
#include "platform/text_output.h"

EnvelopeCheck envelope;

void reset_envelope_check() { memset(&envelope, 0, sizeof envelope); }

// Folds up to count bytes of the file, stopping early at its end.
static void digest_file(DigestState& state, File* file, uint32_t count) {
    static uint8_t chunk[4096];
    while (count > 0) {
        uint32_t want = count < sizeof chunk ? count : (uint32_t)sizeof chunk;
        uint32_t got = file_read(chunk, want, file);
        digest_block(state, chunk, got);
        if (got < want) return;
        count -= got;
    }
}

// Format notes: 120 bytes at `position`, a file offset (not one from the
// archive's start): 8 bytes covered only by the check word, the 32-byte
// signature value, the 76-byte scrambled text, and the CRC register over the
// first 116 bytes without its final complement. The value must map, under the
// text's digest, onto the digest of every file byte in front of the block and
// onto that digest finished twice and XORed with the text digest.
// An early failure leaves the read position where it stopped: the run ends.
int verify_envelope(File* file, uint32_t position, char* signature) {
    out_printf("*** Verifying ZOF-SECURITY envelope ... ");
    int64_t back = file_tell(file);
    uint8_t* block = envelope.block;
    file_seek(file, (int64_t)position, kFromStart);
    if (file_read(block, kEnvelopeSize, file) != (size_t)kEnvelopeSize) return 1;
    if (crc32_block(0xFFFFFFFFu, block, kEnvelopeCheckOffset) != get_le32(block + kEnvelopeCheckOffset))
        return 1;

    // The value stays in the block as the transform's working copy.
    uint8_t* value = block + kEnvelopeValueOffset;
    scramble_text(block + kEnvelopeTextOffset, kEnvelopeTextSize, value);
    memcpy(signature, block + kEnvelopeTextOffset, kEnvelopeTextSize);
    // A field without a zero byte ends at its 76th byte, which never counts.
    signature[kEnvelopeTextSize - 1] = 0;

    DigestState text, whole;
    digest_init(text);
    for (const char* c = signature; *c; c++) digest_update(text, (uint8_t)*c);
    digest_final(text);

    // A file shorter than `position` is digested as far as it goes; the
    // comparison then fails.
    file_seek(file, 0, kFromStart);
    digest_init(whole);
    digest_file(whole, file, position);
    digest_final(whole);

    uint8_t text_digest[16], file_digest[16];
    digest_bytes(text, text_digest);
    digest_bytes(whole, file_digest);
    signature_transform(text_digest, value);
    int failures = memcmp(value, file_digest, 16) != 0;
    digest_final(whole);
    digest_bytes(whole, file_digest);
    for (int i = 0; i < 16; i++) file_digest[i] ^= text_digest[i];
    failures += memcmp(value + 16, file_digest, 16) != 0;

    file_seek(file, back, kFromStart);
    if (failures == 0) {
        out_printf("Valid envelope!\n");
        envelope.valid = true;
    }
    return failures;
}
