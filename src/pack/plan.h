// Planning the entries of one run: each walked input becomes a header, and
// everything the format or the module cannot take is refused before any
// byte is written.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/diagnostics.h"
#include "pack/pack_options.h"
#include "pack/tree.h"

namespace zof {

// The entries of a run as planned from its inputs, before any data is read.
// Kept to the end of the run, so only what the inputs do not give: the
// stored name and the metadata extension are made from the item when its
// header is (planned_header).
struct Plan {
    Inputs inputs;
    std::map<size_t, std::string> comments;  // entry comments as stored, by item; most have none

    size_t size() const { return inputs.items.size(); }
    bool empty() const { return inputs.items.empty(); }
    const InputItem& operator[](size_t i) const { return inputs.items[i]; }
};

// The stored name of an input name: backslashes between directories.
std::string stored_name(std::string_view name);

// Entry i's header as planned: everything but sizes, CRC, method and
// garble modifier.
HeaderFields planned_header(const Plan& plan, size_t i);

// Plans the walked inputs' headers and refuses, through diag, what the
// format cannot hold: files of 2 GiB or more, stored names over 511 bytes,
// headers over 2600 bytes, names the module would read as something else,
// entry comments naming no entry.
Plan plan_entries(Inputs inputs, const PackOptions& options, Diagnostics& diag);

// The installer's setup program of options.run: the packed file it names
// must be a regular file with execute permission, and the extension must fit
// what the module holds. Refusals go to diag; false when there is none to
// store (no --run, or refused).
bool plan_setup(const Plan& plan, const PackOptions& options,
                SetupProgram& setup, Diagnostics& diag);

// A comment as stored: with a closing line feed, since the module prints
// comments as they are and the next line would run on behind one without it.
std::string stored_comment(const std::string& text);

// Refuses, through diag, a header over the format's size limit; warns of a
// comment longer than the module shows.
void check_header(const HeaderFields& h, const std::string& subject, Diagnostics& diag);

}  // namespace zof
