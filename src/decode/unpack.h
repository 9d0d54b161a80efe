// The data path of one entry, from the top: stored copy or decoder, then the
// verdict on its CRC-32. The decode folder reads downward from here: unpack,
// decoder, Huffman tables, bit input, output; it includes archive/ and run/
// beneath it, never entries/ or driver/ above.
#pragma once

#include "decode/state.h"

// Methods 6 and 7: the entry's data is part of the one LZMA2 stream.
inline bool is_solid_method(uint8_t method) { return (uint8_t)(method - kMethodSolid) < 2; }
// Whether this module decodes an entry of the method; unpack_entry is called
// only for those.
bool carries_method(uint8_t method);

// Decodes the data of the entry in reader.entry into sink, with the progress
// indicator, and prints the verdict: "OK" or "Data error!", which counts as
// an error. True when the data's CRC-32 is the stored one and, for stored
// data, its size the original one. A directory entry has no data: it is
// judged as empty.
bool unpack_entry(const Sink& sink);
void unstore_data();
