// Planning the entries of one run: each walked input becomes a header, and
// everything the format or the module cannot take is refused before any
// byte is written.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/diagnostics.h"
#include "pack/pack_options.h"
#include "pack/tree.h"

namespace zof {

// An entry as planned from its input, before the data is read. Kept for
// every file of the run until it is written, so only what the input does
// not give: the stored name and the metadata extension are made from the
// item when the header is (planned_header).
struct PlannedEntry {
    InputItem item;
    std::unique_ptr<const std::string> comment;  // as stored; none for most
    uint32_t modified_time = 0;
    uint16_t file_attributes = 0;
    uint8_t entry_type = 0;
};

// The stored name of an input name: backslashes between directories.
std::string stored_name(const std::string& name);

// The entry's header as planned: everything but sizes, CRC, method and
// garble modifier.
HeaderFields planned_header(const PlannedEntry& p);

// Turns the walked inputs into headers and refuses, through diag, what the
// format cannot hold: files of 2 GiB or more, stored names over 511 bytes,
// headers over 2600 bytes, names the module would read as something else,
// entry comments naming no entry.
std::vector<PlannedEntry> plan_entries(std::vector<InputItem> items, const PackOptions& options,
                                       Diagnostics& diag);

// The installer's setup program of options.run: the packed file it names
// must be a regular file with execute permission, and the extension must fit
// what the module holds. Refusals go to diag; false when there is none to
// store (no --run, or refused).
bool plan_setup(const std::vector<PlannedEntry>& planned, const PackOptions& options,
                SetupProgram& setup, Diagnostics& diag);

// A comment as stored: with a closing line feed, since the module prints
// comments as they are and the next line would run on behind one without it.
std::string stored_comment(const std::string& text);

// Refuses, through diag, a header over the format's size limit; warns of a
// comment longer than the module shows.
void check_header(const HeaderFields& h, const std::string& subject, Diagnostics& diag);

}  // namespace zof
