// What the compressor tells the packer of its progress: the input bytes it
// has finished, added to a counter that another thread may read meanwhile.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zof {

// The parsers report at least this often, at their own segment or stretch ends.
constexpr size_t kProgressStep = size_t{1} << 20;

class ParseProgress {
public:
    // Positions from `origin` on are the ones being compressed: the bytes
    // before it are a piece's history, parsed by another.
    explicit ParseProgress(std::atomic<uint64_t>* done, uint64_t origin = 0)
        : done_(done), reported_(origin) {}

    // The bytes before pos are finished.
    void reached(uint64_t pos) {
        if (done_ && pos > reported_) done_->fetch_add(pos - reported_, std::memory_order_relaxed);
        if (pos > reported_) reported_ = pos;
    }

private:
    std::atomic<uint64_t>* done_;  // none: nobody is watching
    uint64_t reported_;
};

}  // namespace zof
