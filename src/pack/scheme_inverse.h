// The envelope's transform run backwards, for the sealer alone.
#pragma once
#include <stdint.h>

// signature_transform(d, v) after signature_transform_inverse(d, v) gives
// back v, and the other way round.
void signature_transform_inverse(const uint8_t text_digest[16], uint8_t value[32]);
