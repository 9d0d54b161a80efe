// Messages of the packer: errors and warnings on standard error, each naming
// the file it is about, counted so that a run can refuse to write anything
// once a single input was refused.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zof {

// A name as zof prints it: control bytes (below 0x20, 0x7F, the C1 controls
// 0x80 to 0x9F and their UTF-8 form C2 80 to C2 9F) show as '?', a byte
// each, as the module shows them, so that a name cannot drive the terminal.
// Other UTF-8 sequences are kept whole.
std::string shown(std::string_view name);

class Diagnostics {
public:
    // Messages go to `stream` as they come (none when it is null); warnings
    // are dropped when `quiet` is set. All of them are also kept.
    explicit Diagnostics(std::FILE* stream = nullptr, bool quiet = false)
        : stream_(stream), quiet_(quiet) {}

    // "zof: SUBJECT: MESSAGE", or "zof: MESSAGE" when there is no subject;
    // both shown as names are.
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
