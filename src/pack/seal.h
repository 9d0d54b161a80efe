// Sealing a self-extracting file with a security envelope.
#pragma once
#include <string>

#include "pack/archive_writer.h"

namespace zof {

// Longest signature text: the 76-byte text field keeps its zero byte.
constexpr size_t kMaxSignatureText = kEnvelopeTextSize - 1;

// Seals a complete, unsealed self-extracting file (module, padding, archive
// ending in its end-of-archive header): marks the main header secured with
// the envelope's offset, then appends the envelope block for `text`. On
// failure returns false with a message in `error` and leaves `sfx` alone.
bool seal_sfx(Bytes& sfx, const std::string& text, std::string& error);

// The offset of the main header's mark as the module finds it: the first mark
// from offset 14000 on (below 25000) whose header CRC matches; npos if none.
size_t find_main_header(const Bytes& sfx);

}  // namespace zof
