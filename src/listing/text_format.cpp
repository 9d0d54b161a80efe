#include "listing/text_format.h"

#include "platform/text_output.h"

// No field is range-checked: a month of 0 prints as "00".
void format_timestamp(char* buffer, uint32_t t) {
    format_text(buffer, 20, "%04u-%02u-%02u %02u:%02u:%02u", (unsigned)((t >> 25) + 1980),
             (unsigned)((t >> 21) & 0x0F), (unsigned)((t >> 16) & 0x1F), (unsigned)((t >> 11) & 0x1F),
             (unsigned)((t >> 5) & 0x3F), (unsigned)((t & 0x1F) * 2));
}

// The escape byte that opens a terminal control sequence shows as "?".
void print_comment(const char* text) {
    for (const unsigned char* c = (const unsigned char*)text; *c; c++) {
        int b = *c;
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') b = '?';
        out_char(b);
    }
}
