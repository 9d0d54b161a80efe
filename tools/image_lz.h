// The compression of the module's program image: a small LZ77 whose decoder,
// in the unpacking stub that runs first, is about a hundred bytes of machine
// code. The stream format is described in image_lz.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace image_lz {

// Offsets reach back at most this far: the high byte of offset - 1 is coded
// as 1..255, and 256 in its place ends the stream.
constexpr size_t kMaxOffset = 255 * 256;

// The shortest stream for `image` that the parser finds (an optimal parse
// over a few candidate states per position). `image` must not be empty. Its
// last byte is never zero.
std::vector<uint8_t> pack(const std::vector<uint8_t>& image);

// The reference decoder, the stub's statement in C++: decodes `in` into
// `out`, which must come out exactly `size` bytes long. False for a damaged
// or truncated stream, or one that decodes to any other size.
bool unpack(const uint8_t* in, size_t in_size, size_t size, std::vector<uint8_t>& out);

}  // namespace image_lz
