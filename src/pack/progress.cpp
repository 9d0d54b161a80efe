#include "pack/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace zof {

namespace {

constexpr int kMaxBarWidth = 30;
constexpr int kMinBarWidth = 4;
constexpr int kDefaultColumns = 80;  // when the terminal does not tell its width
// Redrawn at most ten times a second: often enough to look live, rarely
// enough that a slow terminal or a remote session is not flooded.
constexpr std::chrono::milliseconds kRedrawInterval{100};

int percent_of(uint64_t done, uint64_t total) {
    if (total == 0 || done >= total) return 100;
    return static_cast<int>(done * 100 / total);
}

int columns_of(std::FILE* stream) {
    struct winsize ws {};
    if (ioctl(fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return kDefaultColumns;
}

std::string figures(uint64_t done, uint64_t total) {
    char text[64];
    std::snprintf(text, sizeof text, "%3u%%  %llu/%llu MiB", static_cast<unsigned>(percent_of(done, total)),
                  static_cast<unsigned long long>(done >> 20), static_cast<unsigned long long>(total >> 20));
    return text;
}

}  // namespace

std::string progress_line(uint64_t done, uint64_t total, int columns) {
    if (done > total) done = total;
    std::string tail = figures(done, total);
    size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
    // "[" bar "] " and the figures, the bar sized for the widest figures
    // (those at the end) so that it keeps its width as they grow.
    int widest = static_cast<int>(figures(total, total).size());
    int width = std::min<int>(kMaxBarWidth, static_cast<int>(room) - 3 - widest);
    if (width < kMinBarWidth) return tail.substr(0, room);
    uint64_t filled = total ? done * static_cast<uint64_t>(width) / total : static_cast<uint64_t>(width);
    return "[" + std::string(filled, '#') + std::string(static_cast<size_t>(width) - filled, ' ') + "] " +
           tail;
}

Progress::Progress(std::FILE* stream, uint64_t total, bool enabled)
    : stream_(stream), total_(total), active_(enabled && total >= kProgressThreshold) {
    if (active_) drawer_ = std::thread([this] { redraw_until_finished(); });
}

void Progress::redraw_until_finished() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!finishing_) {
        draw();
        wake_.wait_for(lock, kRedrawInterval, [this] { return finishing_; });
    }
}

void Progress::draw() {
    std::string line = progress_line(done_.load(), total_, columns_of(stream_));
    if (line == shown_) return;
    // Blanks over what is left of a longer line (after the terminal narrowed).
    std::string blank = shown_.size() > line.size() ? std::string(shown_.size() - line.size(), ' ') : "";
    std::fprintf(stream_, "\r%s%s", line.c_str(), blank.c_str());
    if (!blank.empty()) std::fprintf(stream_, "\r%s", line.c_str());
    std::fflush(stream_);
    shown_ = line;
}

void Progress::finish() {
    if (!active_) return;
    active_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_all();
    drawer_.join();
    std::fprintf(stream_, "\r%s\r", std::string(shown_.size(), ' ').c_str());
    std::fflush(stream_);
}

}  // namespace zof
