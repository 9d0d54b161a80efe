// Decoder of methods 1 to 3: LZ77 over a 26624-byte window with canonical
// Huffman codes sent at every block.
#pragma once

// Decodes the current entry's compressed data; output through write_output.
void decode_data();
