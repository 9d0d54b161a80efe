// Verification of the security envelope that a sealed file carries. The
// envelope folder (digest, transform, verification; shared with the sealer)
// includes archive/ and run/ beneath it, never driver/.
#pragma once
#include <stdint.h>

#include "archive/format.h"
#include "platform/stream.h"

extern bool envelope_valid;
extern char envelope_signature[kEnvelopeTextSize];

// 0 when the envelope at `position` is valid for every byte in front of it.
int verify_envelope(File* file, uint32_t position, char* signature);
