// The brief and verbose listings.
#pragma once
#include <stdint.h>

void print_list_header();
void list_entry();
void format_attributes(char* buffer, uint16_t attributes);
