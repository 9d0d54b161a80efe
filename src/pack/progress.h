// The progress bar on standard error, for runs over large inputs that a
// person watches on a terminal.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace zof {

// Inputs smaller than this pack in moments: no bar for them.
constexpr uint64_t kProgressThreshold = 16u << 20;

// One state of the bar, fitted into `columns` characters less one (a line that
// fills the last column wraps on some terminals), e.g.
// "[#########           ]  45%  12/27 MiB". The bar is at most 30 wide; in
// a terminal too narrow for a bar of 4, only the figures are shown.
std::string progress_line(uint64_t done, uint64_t total, int columns);

class Progress {
public:
    // Shown only when `enabled` (a terminal, not quiet) and total is large.
    Progress(std::FILE* stream, uint64_t total, bool enabled);
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Bytes of input finished, added to by every thread that packs, inside
    // one file as well (the compressor adds as it goes).
    std::atomic<uint64_t>& done() { return done_; }
    // Stops the redrawing and clears the bar's line.
    void finish();

private:
    void redraw_until_finished();
    void draw();

    std::FILE* stream_;
    uint64_t total_;
    std::atomic<uint64_t> done_{0};
    bool active_;
    std::string shown_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finishing_ = false;
    std::thread drawer_;
};

}  // namespace zof
