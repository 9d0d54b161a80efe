// Verification of the security envelope that a sealed file carries. The
// envelope folder (digest, transform, verification; shared with the sealer)
// includes archive/ and platform/ beneath it, never driver/.
#pragma once
#include <stdint.h>

#include "format/format.h"
#include "platform/stream.h"

// What the check found, for the end of the run; written here alone.
struct EnvelopeCheck {
    bool valid;                            // the envelope is valid for every byte in front of it
    char signature[kEnvelopeTextSize];     // its text, unscrambled, with its zero byte
    uint8_t block[kEnvelopeSize];          // the block as read
};
extern EnvelopeCheck envelope;

// Nothing checked yet: not valid, no text.
void reset_envelope_check();

// Checks the envelope at `position`, and prints the verdict when it is
// valid. Gives the count of what failed: 0 when valid; 1 for a block that
// cannot be read or whose check word is wrong; else one for each of the
// value's two halves that does not match. The text goes into signature.
int verify_envelope(File* file, uint32_t position, char* signature);
