#include "pack/progress.h"

namespace zof {

namespace {

constexpr int kBarWidth = 30;

int percent_of(uint64_t done, uint64_t total) {
    if (total == 0 || done >= total) return 100;
    return static_cast<int>(done * 100 / total);
}

}  // namespace

std::string progress_line(uint64_t done, uint64_t total, int width) {
    if (done > total) done = total;
    uint64_t filled = total ? done * static_cast<uint64_t>(width) / total : width;
    unsigned percent = static_cast<unsigned>(percent_of(done, total));
    std::string line = "[" + std::string(filled, '#') +
                       std::string(static_cast<size_t>(width) - filled, ' ') + "]";
    char tail[64];
    std::snprintf(tail, sizeof tail, " %3u%%  %llu/%llu MiB", percent,
                  static_cast<unsigned long long>(done >> 20),
                  static_cast<unsigned long long>(total >> 20));
    return line + tail;
}

Progress::Progress(std::FILE* stream, uint64_t total, bool enabled)
    : stream_(stream), total_(total), active_(enabled && total >= kProgressThreshold) {
    if (active_) draw();
}

void Progress::advance(uint64_t bytes) {
    if (!active_) return;
    done_ += bytes;
    if (percent_of(done_, total_) != shown_percent_) draw();
}

void Progress::draw() {
    shown_percent_ = percent_of(done_, total_);
    std::fprintf(stream_, "\r%s", progress_line(done_, total_, kBarWidth).c_str());
    std::fflush(stream_);
}

void Progress::finish() {
    if (!active_) return;
    active_ = false;
    std::string blank(kBarWidth + 24, ' ');
    std::fprintf(stream_, "\r%s\r", blank.c_str());
    std::fflush(stream_);
}

}  // namespace zof
