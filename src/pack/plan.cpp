/*
 * Turns walked inputs into planned entries and checks them against the format's limits.
 * plan_entries fills in each item's DOS time, type and attributes, attaches its comment, then
 * builds a trial header to measure it. Headers are not kept: planned_header makes one again from
 * the item whenever it is asked, so it must run after those fields are set. plan_setup works on a
 * finished plan, matching the program by its walked name. Refusals are reported through diag and
 * planning goes on, so one run can show several problems.
 */
#include "pack/plan.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>

#include "pack/file_time.h"

namespace zof {

namespace {

// Brings a name typed by the user to the form of walked names, so that "dir\file" and "dir/file"
// find the same entry. Both --run and the entry comments are looked up through this.
std::string key_of(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c == '\\') c = '/';
    return normalise_argument(out);
}

// A name the module would read differently from what was packed.
const char* name_problem(std::string_view name) {
    // Since stored_name turns slashes into backslashes, a file called "a\b" and a file b in
    // directory a would get the same stored name.
    if (name.find('\\') != std::string_view::npos)
        return "name holds a backslash, which the module reads as a directory separator";
    if (name.size() >= 2 && name[1] == ':') return "name would read as a drive letter and a path";
    return nullptr;
}

}  // namespace

std::string stored_name(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

// Works from the item and the comment map alone and changes neither, so repeated calls for an
// unchanged plan give the same header. The base name position is computed from the stored name, so
// that name has to be set first.
HeaderFields planned_header(const Plan& plan, size_t i) {
    const InputItem& item = plan[i];
    HeaderFields h;
    h.file_name = stored_name(plan.inputs.name(item));
    h.base_name_pos = base_name_position(h.file_name);
    h.modified_time = item.modified_time;
    h.entry_type = item.entry_type;
    h.file_attributes = item.file_attributes;
    auto comment = plan.comments.find(i);
    if (comment != plan.comments.end()) h.comment = comment->second;
    // The DOS time is clamped to its years; the extension keeps the exact
    // time, the permission bits and the link mark.
    EntryMetadata meta;
    // A link gets every permission bit in the mask, whatever its item's mode says.
    meta.mode = item.is_link ? kMetaModeMask : static_cast<uint16_t>(item.mode & kMetaModeMask);
    meta.symlink = item.is_link;
    meta.seconds = item.mtime;
    meta.nanoseconds = item.mtime_nanoseconds;
    h.extended.push_back(metadata_extension(meta));
    return h;
}

// The size is measured on the built header, so the name, comment and extension all count towards
// it. A header exactly at the limit passes, and the comment warning is given only when the size is
// accepted.
void check_header(const HeaderFields& h, const std::string& subject, Diagnostics& diag) {
    size_t size = basic_header(h).size();
    if (size > kMaxHeaderSize)
        diag.error(subject, "header of " + std::to_string(size) + " bytes is over the limit of " +
                                std::to_string(kMaxHeaderSize) + " (shorten its comment)");
    else if (h.comment.size() > kShownComment)
        diag.warning(subject, "comment of " + std::to_string(h.comment.size()) +
                                  " bytes: the module shows only the first " +
                                  std::to_string(kShownComment));
}

// An empty text stays empty, so an empty comment does not turn into a lone line feed.
std::string stored_comment(const std::string& text) {
    if (text.empty() || text.back() == '\n') return text;
    return text + "\n";
}

bool plan_setup(const Plan& plan, const PackOptions& options, SetupProgram& setup,
                Diagnostics& diag) {
    if (options.run.empty()) return false;
    const std::string& subject = options.run;
    std::string key = key_of(options.run);
    const InputItem* found = nullptr;
    for (const InputItem& item : plan.inputs.items)
        if (plan.inputs.name(item) == key) found = &item;
    // Diag may already hold errors from planning, so only an increase from here on counts as a
    // refusal of the setup program.
    int errors = diag.error_count();
    if (!found)
        diag.error(subject, "--run names no file that is packed");
    else if (found->is_directory)
        diag.error(subject, "--run names a directory, not a program");
    else if (!S_ISREG(found->mode))
        diag.error(subject, "--run names no regular file");
    else if (!(found->mode & S_IXUSR))
        diag.error(subject, "--run names a file without execute permission (chmod +x it)");
    // Stands outside the chain above, so a bad program and too many arguments are both reported in
    // one run.
    if (options.run_args.size() > kMaxSetupArguments)
        diag.error("--run-arg", "more than 255 arguments");
    // This return also guards the dereference below: a missing program has raised the count by
    // now.
    if (diag.error_count() != errors) return false;
    setup.program = stored_name(plan.inputs.name(*found));
    setup.arguments = options.run_args;
    setup.temporary = options.temporary;
    size_t size = setup_extension(setup).size();
    // The size is known only once the extension is built, so setup is already filled when this
    // refuses; callers must go by the return value, not by its contents.
    if (size > kSetupMaxSize) {
        diag.error(subject, "program name and arguments take " + std::to_string(size) +
                                " bytes, over the limit of " + std::to_string(kSetupMaxSize));
        return false;
    }
    return true;
}

Plan plan_entries(Inputs inputs, const PackOptions& options, Diagnostics& diag) {
    std::map<std::string, std::string> comments;
    for (const auto& c : options.entry_comments) {
        if (c.second.find('\0') != std::string::npos)
            diag.error(c.first, "entry comment holds a zero byte");
        // Two comments whose names normalise to the same key share one slot, and the later one
        // wins.
        comments[key_of(c.first)] = stored_comment(c.second);
    }
    Plan plan;
    plan.inputs = std::move(inputs);
    for (size_t i = 0; i < plan.size(); i++) {
        InputItem& item = plan.inputs.items[i];
        const std::string name(plan.inputs.name(item));
        const char* problem = name_problem(name);
        if (problem) diag.error(plan.inputs.source(item), problem);
        // Stored names differ from walked names in their separators only.
        if (name.size() > kMaxStoredName)
            diag.error(plan.inputs.source(item), "stored name of " + std::to_string(name.size()) +
                                                     " bytes is over the limit of " +
                                                     std::to_string(kMaxStoredName));
        if (item.size > kMaxFileSize)
            diag.error(plan.inputs.source(item), "file of 2 GiB or more: too large");
        // The module reads a link's target into a path of 511 characters.
        if (item.is_link && item.target_size > kMaxStoredName)
            diag.error(plan.inputs.source(item), "link target of " +
                                                     std::to_string(item.target_size) +
                                                     " bytes is over the limit of " +
                                                     std::to_string(kMaxStoredName));
        // These fields are written into the plan's own item, through the reference, because
        // planned_header reads them from there, both below and in later calls.
        item.modified_time = dos_time_from_system(item.mtime);
        if (item.is_directory) {
            item.entry_type = kTypeDirectory;
            item.file_attributes = kAttrDirectory;
        } else {
            // Text patterns are matched against the walked name, with forward slashes. A link is
            // binary even when its name matches.
            item.entry_type = !item.is_link && matches_any(options.text_patterns, name)
                                  ? kTypeText
                                  : kTypeBinary;
            item.file_attributes = kAttrArchive;
            // Only the owner's write bit counts: mode 0444 gives archive plus read-only, mode 0644
            // archive alone.
            if (!item.is_link && !(item.mode & S_IWUSR)) item.file_attributes |= kAttrReadOnly;
        }
        auto c = comments.find(name);
        if (c != comments.end()) {
            // The comment moves into the plan before the header is checked, so that its length is
            // part of the measured size. Erasing it here leaves in the map only those that matched
            // no entry, which the loop at the end refuses.
            plan.comments.emplace(i, std::move(c->second));
            comments.erase(c);
        }
        check_header(planned_header(plan, i), plan.inputs.source(item), diag);
    }
    for (const auto& c : comments)
        diag.error(c.first, "entry comment for a name that is not packed");
    return plan;
}

}  // namespace zof
