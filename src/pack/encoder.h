// The packer's compressor: methods 1 (smallest), 2 (lazy matching) and 3
// (fastest) write one stream format, which the module's one decoder reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "pack/archive_writer.h"

namespace zof {

// The compressed stream of data for method 1, 2 or 3, padded with zero bits
// to a whole byte. Empty data gives an empty stream. Throws
// std::invalid_argument for another method, std::length_error for data of
// 2 GiB or more.
Bytes encode_stream(const uint8_t* data, size_t size, int method);

// An entry compressed with method, or stored (method 0) when the stream
// would not be smaller than the data. Sizes, CRC and base-name position
// filled as make_stored_entry fills them.
Entry make_packed_entry(const std::string& name, const Bytes& data, int method, uint32_t dos_time = 0);

}  // namespace zof
