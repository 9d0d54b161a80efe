// The brief and verbose listings. The listing folder (listings, time stamps,
// comments) includes archive/ and run/ beneath it, never driver/.
#pragma once
#include <stdint.h>

void print_list_header();
void list_entry();
void format_attributes(char* buffer, uint16_t attributes);
