#include "encode/encoder.h"

#include <stdexcept>

#include "encode/bit_writer.h"
#include "encode/optimal_parse.h"
#include "encode/quick_parse.h"
#include "encode/stream_format.h"

namespace zof {

namespace {

constexpr size_t kMaxStreamData = 0x7FFFFFFF;

// Method 1: every match weighed by price, blocks reparsed with their own
// codes and their ends moved by exact cost; about 3 to 4 MB/s.
constexpr OptimalParams kBest = {
    /*tree_depth=*/48, /*nice=*/192, /*passes=*/1, /*block_passes=*/3, /*code_passes=*/1,
    /*segment=*/size_t{1} << 20, /*block_grid=*/128, /*refine_step=*/256};

// Method 2: lazy matching over long chains; about 20 MB/s.
constexpr QuickParams kLazy = {
    /*hash_bits=*/16, /*max_chain=*/128, /*nice=*/128, /*lazy=*/true, /*lazy_stop=*/32,
    /*insert_limit=*/kMaxMatch, /*skip_shift=*/0, /*far_three=*/4096, /*block_grid=*/2048,
    /*code_search=*/CodeSearch::kThorough};

// Method 3: greedy matching over short chains, faster than gzip -1.
constexpr QuickParams kFast = {
    /*hash_bits=*/15, /*max_chain=*/4, /*nice=*/16, /*lazy=*/false, /*lazy_stop=*/0,
    /*insert_limit=*/4, /*skip_shift=*/5, /*far_three=*/4096, /*block_grid=*/8192,
    /*code_search=*/CodeSearch::kQuick};

}  // namespace

Bytes encode_stream(const uint8_t* data, size_t size, int method, std::atomic<uint64_t>* done) {
    // The decoder counts the bytes it produces in a signed 32-bit number.
    if (size > kMaxStreamData) throw std::length_error("data of 2 GiB or more cannot be compressed");
    Bytes out;
    BitWriter bits(out);
    ParseProgress progress(done);
    switch (method) {
    case 1: optimal_encode(data, size, kBest, bits, progress); break;
    case 2: quick_encode(data, size, kLazy, bits, progress); break;
    case 3: quick_encode(data, size, kFast, bits, progress); break;
    default: throw std::invalid_argument("compression method must be 1, 2 or 3");
    }
    bits.finish();
    progress.reached(size);
    return out;
}

}  // namespace zof
