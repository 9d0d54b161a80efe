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

}  // namespace zof
