// A compressed entry's bytes in a file, with the bit reader started on them.
#pragma once
#include <cstdint>
#include <vector>

#include "decode/bit_input.h"
#include "decode/output.h"
#include "support/module_file.h"

namespace decode_test {

// Puts bytes behind a 3-byte prefix in a file and starts the reader on
// them with the given compressed size (garbled with run().options.password when
// a modifier is given).
class Feed {
public:
    explicit Feed(const std::vector<uint8_t>& bytes) : Feed(bytes, (uint32_t)bytes.size()) {}
    Feed(const std::vector<uint8_t>& bytes, uint32_t compressed_size, int garble_modifier = -1) {
        std::vector<uint8_t> file = {'H', 'D', 'R'};
        file.insert(file.end(), bytes.begin(), bytes.end());
        file_ = vtest::module_file_reading(file.data(), file.size(), buffer_, sizeof buffer_);
        file_seek(file_, 3, kFromStart);
        reset_reader();
        open_archive(file_);
        reader.entry.compressed_size = (int32_t)compressed_size;
        reader.entry.garbled = garble_modifier >= 0;
        reader.entry.garble_modifier = (uint8_t)garble_modifier;
        reset_decoder();
        begin_entry_data(Sink{});
        init_bit_input();
    }
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;
    ~Feed() {
        close_archive();
    }
    // The data offset where the archive stands once the entry is done.
    long end_position() {
        end_bit_input();
        return (long)file_tell(file_) - 3;
    }

private:
    File* file_;
    uint8_t buffer_[8192];
};

}  // namespace decode_test
