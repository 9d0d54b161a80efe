#include "decode/decoder.h"

#include "driver/console.h"

// Placeholder until the decoder lands: compressed entries are refused.
void decode_data() { fatal_error("Bad file data"); }
