// The packer's compressor: methods 1 (smallest), 2 (lazy matching) and 3
// (fastest) write one stream format, which the module's one decoder reads.
// The encode folder is the mirror of decode/: it includes format/format.h
// for the stream's constants and nothing of the packer around it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zof {

using Bytes = std::vector<uint8_t>;

// The compressed stream of data for method 1, 2 or 3, padded with zero bits
// to a whole byte. Empty data gives an empty stream. Throws
// std::invalid_argument for another method, std::length_error for data of
// 2 GiB or more. With done, the input bytes finished are added to *done as
// the work goes on (about every MiB), size in all when it returns.
Bytes encode_stream(const uint8_t* data, size_t size, int method, std::atomic<uint64_t>* done = nullptr);

// Blocks of a stream, not padded: `bits` bits, the first at the top of
// bytes[0] (the last byte's low bits are zero).
struct StreamPiece {
    Bytes bytes;
    uint64_t bits = 0;
};

// One piece of a long stream: the bytes from data + history to data + size
// as whole blocks, their matches reaching back into the history before them
// (at most the window; more is not looked at). A stream has no end marker
// and its blocks are not aligned, so the pieces of a file, each made from
// its own bytes and those before it, joined bit for bit in order (StreamJoin)
// are a stream the decoder reads as any other. A piece whose sample does not
// shrink is written as literals only: the cheapest parse, never larger than
// its bytes by more than the blocks' code descriptions. Errors and *done as
// for encode_stream, counting the piece's own bytes only.
StreamPiece encode_piece(const uint8_t* data, size_t history, size_t size, int method,
                         std::atomic<uint64_t>* done = nullptr);

// Whether data looks as if it would not shrink: a few slices of it spread
// over it, each compressed quickly on its own, and none smaller than it was.
// Cheap (a few hundred microseconds), so that data already compressed is
// never sent through a parse that can only lose.
bool looks_incompressible(const uint8_t* data, size_t size);

// Pieces joined into one stream of bytes as they come: whole bytes are handed
// out at once, the few bits behind them wait for the next piece.
class StreamJoin {
public:
    // Appends the piece's bits; the bytes they complete go to out.
    void append(const StreamPiece& piece, Bytes& out);
    // The last bits, padded with zero bits to a byte, go to out.
    void finish(Bytes& out);

private:
    uint32_t pending_ = 0;  // its low pending_bits_ bits follow what was handed out
    int pending_bits_ = 0;  // 0..7
};

}  // namespace zof
