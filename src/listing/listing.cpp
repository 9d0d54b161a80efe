/*
 * Prints archive entries as rows of a fixed-width table. list_entry takes the entry from the
 * shared reader, puts the column header out first while the run's file count is zero, and adds
 * both sizes to the totals.
 */
#include "listing/listing.h"

#include <string.h>

#include "archive/reader.h"
#include "run/console.h"
#include "run/run_state.h"
#include "listing/text_format.h"
#include "platform/text_output.h"

static const char* const host_os_names[kHostNameCount] = {"MS-DOS", "PRIMOS", "UNIX", "AMIGA",
                                                          "MAC-OS"};

void print_list_header() {
    if (run().options.verbose) out_printf("Pathname/Comment\n");
    // Both first columns are 13 characters wide, as are "%-12s " and "%2d  %-8s " in the rows, so
    // the later columns line up in either mode.
    out_printf("%s  Original Compressed Ratio DateTime modified CRC-32   Attr TPMG\n"
           "------------ ---------- ---------- ----- ----------------- -------- ---- ----\n",
           run().options.verbose ? "Rev Host OS  " : "Filename     ");
}

void format_attributes(char* buffer, uint16_t attributes) {
    // Five bytes include the closing zero. Attributes 0x21 give "A--R": R takes the place of W.
    memcpy(buffer, "---W", 5);
    if (attributes & kAttrArchive) buffer[0] = 'A';
    if (attributes & kAttrSystem) buffer[1] = 'S';
    if (attributes & kAttrHidden) buffer[2] = 'H';
    if (attributes & kAttrReadOnly) buffer[3] = 'R';
}

void list_entry() {
    const EntryHeader& h = reader.entry;
    if (run().counters.file_count == 0) print_list_header();
    uint16_t r = ratio_permille(h.compressed_size, h.original_size);
    // The size fields are unsigned 32-bit numbers; their sums need 64 bits.
    add_total_original((uint32_t)h.original_size);
    add_total_compressed((uint32_t)h.compressed_size);
    char stamp[20];
    format_timestamp(stamp, h.modified_time);
    char attributes[5] = "";
    // A foreign host's attributes stay empty, and "%4s" pads them to four blanks.
    if (h.host_os == kHostMsDos) format_attributes(attributes, h.file_attributes);

    if (run().options.verbose) {
        out_printf("%-12s\n", shown_name(h.file_name));
        if (h.comment[0]) {
            if (run().options.show_ansi)
                out_printf("%s", h.comment);
            else
                print_comment(h.comment);
        }
        // Hosts without a name of their own show as "UNKNOWN".
        out_printf("%2d  %-8s ", h.maker_version,
               h.host_os < kHostNameCount ? host_os_names[h.host_os] : "UNKNOWN");
    } else if (strlen(h.base_name) > 12) {
        // A longer name gets its own line; 13 blanks then stand in for the column.
        out_printf("%-12s\n             ", shown_name(h.base_name));
    } else {
        out_printf("%-12s ", shown_name(h.base_name));
    }
    char type = h.entry_type == kTypeBinary ? 'B' : h.entry_type == kTypeText ? 'T' : 'D';
    // The ratio is in thousandths, so 333 prints as 0.333; stamp + 2 drops the century to fit 17
    // columns.
    out_printf("%10ld %10ld %u.%03u %s %08lX %4s %c%c%u%c\n", (long)h.original_size,
           (long)h.compressed_size, r / 1000u, r % 1000u, stamp + 2, (unsigned long)h.original_crc,
           attributes, type, (int16_t)h.base_name_pos > 0 ? '+' : ' ', h.method,
           h.garbled ? 'G' : ' ');
}
