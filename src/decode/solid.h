// The solid mode: the data of every solid entry (method kMethodSolid, or
// kMethodSolidX86 for one whose bytes went through the x86 branch filter
// before the stream took them), in
// archive order, forms one LZMA2 stream, each entry's part of it ending at a
// chunk boundary. An entry can only be decoded behind all the solid entries
// in front of it, so the pass decodes every one it meets, wanted or not.
#pragma once
#include <stdint.h>

// Where a decoded block goes: the output path (write_output), or a sink of
// the caller's own. Null: the block only fills the dictionary.
using SolidWrite = void (*)(const uint8_t* block, uint16_t length);

// Decodes the current entry's compressed_size bytes, unscrambled, from the
// archive's position; hands each block produced, at most a window's worth,
// to write together with the progress indicator. It returns only when the
// entry is whole: exactly original_size bytes came out and its data ended at
// a chunk boundary (or at the stream's end marker); anything else ends the
// run with "Bad file data", as a broken stream of the other methods does,
// since no solid entry behind it could be decoded either. The CRC is the
// caller's to judge (write_output folds every block into it).
void solid_decode_entry(SolidWrite write);

// Passes over the current entry's data, leaving the archive behind it: a
// solid entry that can be decoded (not a listing, not garbled without the
// password) is decoded into the dictionary and written nowhere, so that the
// ones behind it can be decoded; any other is skipped with a seek.
void pass_entry_data();
