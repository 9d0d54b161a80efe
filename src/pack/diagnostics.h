// Messages of the packer: errors and warnings on standard error, each naming
// the file it is about, counted so that a run can refuse to write anything
// once a single input was refused.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zof {

class Diagnostics {
public:
    // Messages go to `stream` as they come (none when it is null); warnings
    // are dropped when `quiet` is set. All of them are also kept.
    explicit Diagnostics(std::FILE* stream = nullptr, bool quiet = false)
        : stream_(stream), quiet_(quiet) {}

    // "zof: SUBJECT: MESSAGE", or "zof: MESSAGE" when there is no subject.
    void error(const std::string& subject, const std::string& message);
    void warning(const std::string& subject, const std::string& message);
    // A line as it is, counted as nothing (a hint after a usage error).
    void note(const std::string& line) { emit(line); }
    // Called before each message: a progress bar clears its line.
    void before_message(std::function<void()> hook) { before_ = std::move(hook); }

    int error_count() const { return errors_; }
    const std::vector<std::string>& messages() const { return messages_; }

private:
    void emit(const std::string& line);

    std::FILE* stream_;
    bool quiet_;
    std::function<void()> before_;
    int errors_ = 0;
    std::vector<std::string> messages_;
};

}  // namespace zof
