#include "encode/encoder.h"

#include <algorithm>
#include <stdexcept>

#include "encode/bit_writer.h"
#include "encode/block_code.h"
#include "encode/optimal_parse.h"
#include "encode/quick_parse.h"
#include "encode/stream_format.h"

namespace zof {

namespace {

constexpr size_t kMaxStreamData = 0x7FFFFFFF;

// Method 1: every match weighed by price, blocks reparsed with their own
// codes and their ends moved by exact cost; about 4 MB/s a thread. The
// segment's own pass and a third pass per block took a fifth more time for
// 0.1 % of the size on text.
constexpr OptimalParams kBest = {
    /*tree_depth=*/48, /*nice=*/192, /*passes=*/0, /*block_passes=*/2, /*code_passes=*/1,
    /*segment=*/size_t{512} << 10, /*block_grid=*/128, /*refine_step=*/256};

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

// The sample: this many slices of this size, spread evenly (data shorter
// than the slices together is taken whole). Smaller slices find fewer
// repeats in data that has them; more of them cost more time than they tell.
constexpr size_t kSampleSlice = 16u << 10;
constexpr size_t kSampleSlices = 4;

void check_arguments(size_t size, int method) {
    // The decoder counts the bytes it produces in a signed 32-bit number.
    if (size > kMaxStreamData) throw std::length_error("data of 2 GiB or more cannot be compressed");
    if (method < 1 || method > 3) throw std::invalid_argument("compression method must be 1, 2 or 3");
}

void write_parsed(const uint8_t* data, size_t history, size_t size, int method, BitWriter& bits,
                  ParseProgress& progress) {
    switch (method) {
    case 1: optimal_encode(data, history, size, kBest, bits, progress); break;
    case 2: quick_encode(data, history, size, kLazy, bits, progress); break;
    default: quick_encode(data, history, size, kFast, bits, progress); break;
    }
}

// The bytes as literals alone: one block per 65536 of them, each with its own code.
void write_literals(const uint8_t* data, size_t size, BitWriter& bits) {
    std::vector<LzSymbol> symbols(std::min<size_t>(size, kMaxBlockSymbols));
    for (size_t at = 0; at < size; at += symbols.size()) {
        size_t n = std::min(symbols.size(), size - at);
        for (size_t i = 0; i < n; i++) symbols[i] = literal_symbol(data[at + i]);
        write_blocks(bits, symbols.data(), n, CodeSearch::kQuick);
    }
}

}  // namespace

Bytes encode_stream(const uint8_t* data, size_t size, int method, std::atomic<uint64_t>* done) {
    check_arguments(size, method);
    Bytes out;
    BitWriter bits(out);
    ParseProgress progress(done);
    write_parsed(data, 0, size, method, bits, progress);
    bits.finish();
    progress.reached(size);
    return out;
}

StreamPiece encode_piece(const uint8_t* data, size_t history, size_t size, int method,
                         std::atomic<uint64_t>* done) {
    check_arguments(size, method);
    StreamPiece piece;
    BitWriter bits(piece.bytes);
    ParseProgress progress(done, history);
    if (looks_incompressible(data + history, size - history))
        write_literals(data + history, size - history, bits);
    else
        write_parsed(data, history, size, method, bits, progress);
    piece.bits = bits.bit_count();
    bits.finish();
    progress.reached(size);
    return piece;
}

bool looks_incompressible(const uint8_t* data, size_t size) {
    if (size == 0) return false;
    const size_t slice = std::min(kSampleSlice, size);
    const size_t slices = size >= kSampleSlice * kSampleSlices ? kSampleSlices : 1;
    const size_t stride = slices > 1 ? (size - slice) / (slices - 1) : 0;
    for (size_t k = 0; k < slices; k++) {
        Bytes out;
        BitWriter bits(out);
        ParseProgress unwatched(nullptr);
        quick_encode(data + k * stride, 0, slice, kFast, bits, unwatched);
        if (bits.bit_count() < 8 * uint64_t{slice}) return false;
    }
    return true;
}

void StreamJoin::append(const StreamPiece& piece, Bytes& out) {
    const size_t whole = static_cast<size_t>(piece.bits / 8);
    const int rest = static_cast<int>(piece.bits % 8);
    if (pending_bits_ == 0) {
        out.insert(out.end(), piece.bytes.begin(), piece.bytes.begin() + static_cast<long>(whole));
    } else {
        for (size_t i = 0; i < whole; i++) {
            pending_ = pending_ << 8 | piece.bytes[i];
            out.push_back(static_cast<uint8_t>(pending_ >> pending_bits_));
            pending_ &= (1u << pending_bits_) - 1;
        }
    }
    if (rest > 0) {
        pending_ = pending_ << rest | static_cast<uint32_t>(piece.bytes[whole] >> (8 - rest));
        pending_bits_ += rest;
        if (pending_bits_ >= 8) {
            pending_bits_ -= 8;
            out.push_back(static_cast<uint8_t>(pending_ >> pending_bits_));
            pending_ &= (1u << pending_bits_) - 1;
        }
    }
}

void StreamJoin::finish(Bytes& out) {
    if (pending_bits_ > 0) out.push_back(static_cast<uint8_t>(pending_ << (8 - pending_bits_)));
    pending_ = 0;
    pending_bits_ = 0;
}

}  // namespace zof
