/*
 * Splits a large input into fixed-size pieces and compresses one piece per call, so calls for
 * different pieces can run at the same time. They share one LargeFile, whose probe the first
 * caller runs while the others wait for its answer. Each call opens the file for itself and reads
 * at explicit offsets. Failures come back as text in the result, and a non-empty error means its
 * other fields are not to be used.
 */
#include "pack/pieces.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "format/format.h"
#include "pack/archive_writer.h"
#include "pack/file_read.h"

namespace zof {

namespace {

// The sample of a large file: this many slices of this size, spread over it.
constexpr size_t kProbeSlices = 8;
constexpr size_t kProbeSlice = 16u << 10;

// Closes the descriptor on every way out of a scope, and skips a negative one. Not copyable, since
// two owners would close the same descriptor twice.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() {
        if (fd_ >= 0) close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Reads size bytes at offset; false with a message when the file is shorter
// now or cannot be read.
bool read_exactly(int fd, uint64_t offset, uint8_t* data, size_t size, std::string& error) {
    ssize_t got = read_full_at(fd, data, size, offset);
    if (got < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (static_cast<size_t>(got) != size) {
        error = kChangedMessage;
        return false;
    }
    return true;
}

}  // namespace

uint32_t piece_count(uint64_t size, int method) {
    // Methods 1 to 3 alone: the solid stream runs across the entries.
    if (method == kMethodStored || method >= kMethodSolid || size <= kPieceSize) return 1;
    // Rounds up: 524289 bytes give 2 pieces, the second of a single byte.
    return static_cast<uint32_t>((size + kPieceSize - 1) / kPieceSize);
}

bool LargeFile::stored(const Inputs& inputs, const InputItem& item, std::string& error) {
    std::call_once(once_, [&] {
        const uint64_t size = item.size;
        OpenFile file(open_input(inputs, item, error_));
        if (file.fd() < 0) return;
        Bytes slice(kProbeSlice);
        // For 1048576 bytes the stride is (1048576 - 16384) / 7 = 147456, so the eighth slice
        // starts at 1032192 and ends exactly at the end of the file. A size below one slice would
        // wrap the unsigned subtraction.
        const uint64_t stride = (size - kProbeSlice) / (kProbeSlices - 1);
        // One slice that shrinks ends the loop with false. A failed read returns with this still
        // true, so callers must check the error first.
        stored_ = true;
        for (size_t k = 0; k < kProbeSlices && stored_; k++) {
            if (!read_exactly(file.fd(), k * stride, slice.data(), slice.size(), error_)) return;
            stored_ = looks_incompressible(slice.data(), slice.size());
        }
    });
    error = error_;
    return stored_;
}

MadePiece make_piece(const Inputs& inputs, const InputItem& item, uint64_t file_size, uint32_t piece,
                     int method, LargeFile& file, std::atomic<uint64_t>& done) {
    MadePiece made;
    if (file.stored(inputs, item, made.error) || !made.error.empty()) {
        made.whole_stored = made.error.empty();
        return made;
    }
    OpenFile input(open_input(inputs, item, made.error));
    if (input.fd() < 0) return made;
    const uint64_t begin = piece * kPieceSize;
    const uint64_t end = std::min(file_size, begin + kPieceSize);
    const uint64_t history = std::min<uint64_t>(begin, kWindowSize);
    Bytes data(static_cast<size_t>(end - begin + history));
    if (!read_exactly(input.fd(), begin - history, data.data(), data.size(), made.error))
        return made;
    uint8_t more;
    // Only the last piece ends where the file should, so only it can probe one byte further; 0
    // there means end of file.
    if (end == file_size && read_full_at(input.fd(), &more, 1, end) != 0) {
        made.error = kChangedMessage;
        return made;
    }
    made.size = end - begin;
    // The CRC skips the history, whose bytes are already counted in earlier pieces.
    made.crc = crc32_of(data.data() + history, static_cast<size_t>(made.size));
    made.stream = encode_piece(data.data(), static_cast<size_t>(history), data.size(), method, &done);
    made.stream.bytes.shrink_to_fit();
    return made;
}

}  // namespace zof
