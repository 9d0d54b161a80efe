#include "envelope/envelope.h"

#include <stdio.h>

bool envelope_valid;
char envelope_signature[kEnvelopeTextSize];

// Placeholder until envelope verification lands: every envelope is refused.
int verify_envelope(FILE*, uint32_t, char*) {
    printf("*** Verifying ZOF-SECURITY envelope ... ");
    return 1;
}
