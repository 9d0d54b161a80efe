// One run of the packer: inputs walked, checked against what the format can
// hold, compressed, garbled and sealed as asked, and written as one
// self-extracting file.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/diagnostics.h"
#include "pack/tree.h"

namespace zof {

// What the format can hold.
constexpr uint64_t kMaxFileSize = (uint64_t{1} << 31) - 1;  // sizes are signed 32-bit
constexpr size_t kMaxStoredName = 511;                      // the module's 512-byte path buffer
constexpr size_t kShownComment = 2047;                      // longer comments are cut when shown

struct PackOptions {
    std::string output;
    std::string module;                      // empty: the vododo beside this program
    bool force = false;                      // replace an existing output
    int method = 1;                          // 0 stored, 1 best to 3 fastest
    std::vector<std::string> text_patterns;  // names stored as text entries
    std::string comment;                     // archive comment
    std::vector<std::pair<std::string, std::string>> entry_comments;  // name, comment
    std::string password;  // garbles every entry when not empty
    bool seeded = false;   // garble modifiers from `seed`, not at random
    uint64_t seed = 0;
    bool seal = false;
    std::string seal_text;
    int jobs = 0;          // threads compressing; 0: one per processor
    bool verbose = false;  // one line per entry on standard output
    bool quiet = false;    // no warnings, no progress bar
};

// An entry's header as planned from its input, before the data is read:
// everything but sizes, CRC, method and garble modifier.
struct PlannedEntry {
    InputItem item;
    HeaderFields header;
};

// Turns the walked inputs into headers and refuses, through diag, what the
// format cannot hold: files of 2 GiB or more, stored names over 511 bytes,
// headers over 2600 bytes, names the module would read as something else,
// entry comments naming no entry.
std::vector<PlannedEntry> plan_entries(const std::vector<InputItem>& items,
                                       const PackOptions& options, Diagnostics& diag);

// A comment as stored: with a closing line feed, since the module prints
// comments as they are and the next line would run on behind one without it.
std::string stored_comment(const std::string& text);

// The module used when none is named: `vododo` in the directory of the
// running program.
std::string default_module_path();

// The garble modifiers: one byte after the other from a seed.
class ModifierSource {
public:
    explicit ModifierSource(uint64_t seed) : state_(seed) {}
    uint8_t next();

private:
    uint64_t state_;
};

// The whole run; 0 on success, 1 when anything was refused or failed (and
// then no output file exists).
int pack(const std::vector<std::string>& inputs, const WalkOptions& walk,
         const PackOptions& options, Diagnostics& diag);

}  // namespace zof
