// Sealing a self-extracting file with a security envelope.
#pragma once
#include <string>

#include "envelope/scheme.h"
#include "pack/archive_writer.h"

namespace zof {

// Longest signature text: the 76-byte text field keeps its zero byte.
constexpr size_t kMaxSignatureText = kEnvelopeTextSize - 1;

// False, with the reason in `error`, for a text the envelope cannot carry.
bool signature_text_fits(const std::string& text, std::string& error);

// The checks of both sealings, the streamed one and seal_sfx, before anything
// changes: the text fits, and so does the envelope's offset, the size of the
// file in front of it, in the main header's 32-bit field. False with the
// reason in `error`.
bool can_seal(const std::string& text, uint64_t position, std::string& error);

// The envelope block for `text` behind a file whose every byte, the main
// header already marked secured, has been folded into `file` (a digest not
// yet finished; it is finished here).
void envelope_block(const std::string& text, DigestState& file, uint8_t block[kEnvelopeSize]);

// Seals a complete, unsealed self-extracting file (module, padding, archive
// ending in its end-of-archive header): marks the main header secured with
// the envelope's offset, then appends the envelope block for `text`. On
// failure returns false with a message in `error` and leaves `sfx` alone.
bool seal_sfx(Bytes& sfx, const std::string& text, std::string& error);

// The offset of the main header's mark as the module finds it (the scan of
// archive/scan.h); npos if none, or if the file ends before the scan's verdict.
size_t find_main_header(const Bytes& sfx);

}  // namespace zof
