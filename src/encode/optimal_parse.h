// The thorough parser (method 1): every match of every length is weighed
// against a price model of the codes, by shortest path over the positions,
// and the parse is repeated with the prices of its own result, per block.
#pragma once
#include <cstddef>
#include <cstdint>

#include "encode/bit_writer.h"
#include "encode/parse_progress.h"

namespace zof {

struct OptimalParams {
    int tree_depth;          // binary-tree nodes visited per position
    uint32_t nice;           // a match this long is taken without weighing the others
    int passes;              // shortest-path passes over a whole segment
    int block_passes;        // further passes per block with the block's own prices
    int code_passes;         // then passes priced by the block's actual codes, while they gain
    size_t segment;          // bytes parsed together (block ends never cross one)
    size_t block_grid;       // granularity of block ends, in symbols
    size_t refine_step;      // first step when the block ends are moved by exact cost (0: they are not)
};

// Writes the bytes from data + history to data + size; the history before
// them is the window their matches may reach into, written before by
// another. Reports progress at every segment's end.
void optimal_encode(const uint8_t* data, size_t history, size_t size, const OptimalParams& params,
                    BitWriter& out, ParseProgress& progress);

}  // namespace zof
