// An output file that appears whole or not at all: it is written to a
// temporary file beside its final name and renamed into place at the end. A
// failure, a destructor run before commit, or SIGINT, SIGTERM, SIGHUP or
// SIGQUIT removes the temporary file, so no half-made output is ever left.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "pack/diagnostics.h"

namespace zof {

class StagedOutput {
public:
    StagedOutput() = default;
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // Creates the temporary file beside `path`.
    bool open(const std::string& path, Diagnostics& diag);
    bool write(const uint8_t* data, size_t size, Diagnostics& diag);
    // Rewrites bytes already written, and reads them back.
    bool write_at(uint64_t offset, const uint8_t* data, size_t size, Diagnostics& diag);
    bool read_at(uint64_t offset, uint8_t* data, size_t size, Diagnostics& diag);
    // Cuts the file to size; the next write goes there.
    bool truncate(uint64_t size, Diagnostics& diag);
    // Gives the file the mode of a new executable (0777 less the umask),
    // flushes it and moves it to its final name. An existing file there is
    // replaced only when `replace` is set.
    bool commit(bool replace, Diagnostics& diag);
    // Removes the temporary file (also done by the destructor).
    void discard();

    const std::string& temp_path() const { return temp_path_; }

private:
    // At the end of the file when offset is negative.
    bool put(const uint8_t* data, size_t size, int64_t offset, Diagnostics& diag);

    std::string path_;
    std::string temp_path_;
    int fd_ = -1;
};

}  // namespace zof
