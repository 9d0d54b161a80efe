// The progress bar on standard error, for runs over large inputs that a
// person watches on a terminal.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace zof {

// Inputs smaller than this pack in moments: no bar for them.
constexpr uint64_t kProgressThreshold = 16u << 20;

// One state of the bar, `width` characters between the brackets, e.g.
// "[#########           ]  45%  12/27 MiB".
std::string progress_line(uint64_t done, uint64_t total, int width);

class Progress {
public:
    // Shown only when `enabled` (a terminal, not quiet) and total is large.
    Progress(std::FILE* stream, uint64_t total, bool enabled);
    ~Progress() { finish(); }
    void advance(uint64_t bytes);
    // Clears the bar's line.
    void finish();

private:
    void draw();

    std::FILE* stream_;
    uint64_t total_;
    uint64_t done_ = 0;
    int shown_percent_ = -1;
    bool active_;
};

}  // namespace zof
