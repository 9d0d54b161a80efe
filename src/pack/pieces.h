// Large files compressed in pieces side by side: each piece is read with the
// window of bytes before it, parsed on its own thread, and the pieces' bits
// are joined in order (encode/encoder.h, StreamJoin). The pieces are of one
// fixed size, whatever the number of threads, so that the output is the same
// for any -j.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "encode/encoder.h"
#include "pack/tree.h"

namespace zof {

// The bytes of a piece: method 1 parses in segments of this size anyway, so
// a piece's blocks end where they would have ended in one stream.
constexpr uint64_t kPieceSize = 512u << 10;

// How many pieces the stream of a file of `size` bytes is made in: 1 (made
// whole) for files of up to a piece, and for any file stored (method 0).
uint32_t piece_count(uint64_t size, int method);

// What the pieces of one large file share: whether its sample shrinks, found
// once by whichever piece asks first. A file whose sample does not shrink is
// stored whole: no piece is compressed.
class LargeFile {
public:
    bool stored(const Inputs& inputs, const InputItem& item, std::string& error);

private:
    std::once_flag once_;
    bool stored_ = false;
    std::string error_;
};

struct MadePiece {
    StreamPiece stream;
    uint32_t crc = 0;           // CRC-32 of the piece's own bytes
    uint64_t size = 0;          // its own bytes, without the window before it
    bool whole_stored = false;  // the file is stored whole: nothing was made
    std::string error;          // empty when the piece was made
};

// Piece `piece` of the file at source, of file_size bytes, compressed with
// method; its bytes are counted in done as they are finished. The last piece
// also finds out whether the file has grown.
MadePiece make_piece(const Inputs& inputs, const InputItem& item, uint64_t file_size, uint32_t piece, int method,
                     LargeFile& file, std::atomic<uint64_t>& done);

}  // namespace zof
