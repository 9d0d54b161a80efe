// What one run of the packer is asked to do, and what the format can hold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zof {

// What the format can hold.
constexpr uint64_t kMaxFileSize = (uint64_t{1} << 31) - 1;  // sizes are signed 32-bit
constexpr size_t kMaxStoredName = 511;                      // the module's 512-byte path buffer
constexpr size_t kShownComment = 2047;                      // longer comments are cut when shown

struct PackOptions {
    std::string output;
    std::string module;                      // empty: the one installed or built for `arch`
    std::string arch;                        // module's processor; empty: zof's own
    bool force = false;                      // replace an existing output
    int method = 1;                          // 0 stored, 1 best to 3 fastest
    int solid_level = -1;                    // solid mode: liblzma's preset 0..9; -1: off
    bool solid_extreme = false;              // the preset's extreme variant
    std::vector<std::string> text_patterns;  // names stored as text entries
    std::string comment;                     // archive comment
    std::vector<std::pair<std::string, std::string>> entry_comments;  // name, comment
    std::string password;  // garbles every entry when not empty
    bool seeded = false;   // garble modifiers from `seed`, not at random
    uint64_t seed = 0;
    bool seal = false;
    std::string seal_text;
    std::string run;                    // setup program: a stored name; empty: none
    std::vector<std::string> run_args;  // its arguments, in order
    bool temporary = false;             // it runs in a fresh temporary directory
    int jobs = 0;          // threads compressing; 0: one per processor
    bool verbose = false;  // one line per entry on standard output
    bool quiet = false;    // no warnings, no progress bar
};

}  // namespace zof
