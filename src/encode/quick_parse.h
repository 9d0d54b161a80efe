// The quick parsers: greedy (method 3) and lazy (method 2) matching over
// hash chains, written as blocks whose ends are chosen by cost.
#pragma once
#include <cstddef>
#include <cstdint>

#include "encode/bit_writer.h"
#include "encode/block_code.h"
#include "encode/parse_progress.h"

namespace zof {

struct QuickParams {
    int hash_bits;          // width of the chain heads' hash
    int max_chain;          // candidates looked at per search
    uint32_t nice;          // a match this long is taken without looking further
    bool lazy;              // defer a match by one byte when the next one is longer
    uint32_t lazy_stop;     // lazy: a match this long is taken at once
    uint32_t insert_limit;  // greedy: of a longer match only the last bytes are hashed
    int skip_shift;         // greedy: after 2^skip_shift fruitless searches, skip bytes (0: never)
    uint32_t far_three;     // a 3-byte match further away than this costs more than literals
    size_t block_grid;      // granularity of block ends, in symbols
    CodeSearch code_search; // how each block's main code is chosen
};

// Writes the bytes from data + history to data + size, their matches
// reaching back into the history before them (see optimal_encode). Reports
// progress after every kProgressStep bytes parsed.
void quick_encode(const uint8_t* data, size_t history, size_t size, const QuickParams& params,
                  BitWriter& out, ParseProgress& progress);

}  // namespace zof
