// One run of the packer: inputs walked, checked against what the format can
// hold, compressed, garbled and sealed as asked, and written as one
// self-extracting file. The pack folder is the packer around the compressor:
// it includes encode/, archive/ and envelope/, never the module's other
// folders.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/diagnostics.h"
#include "pack/pack_options.h"
#include "pack/plan.h"
#include "pack/tree.h"

namespace zof {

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
