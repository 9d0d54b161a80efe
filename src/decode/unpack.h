// The data path of one entry, from the top: stored copy or decoder, then the
// verdict on its CRC-32. The decode folder reads downward from here: unpack,
// decoder, Huffman tables, bit input, output; it includes archive/ and run/
// beneath it, never entries/ or driver/ above.
#pragma once

void unpack_entry();
void unstore_data();
