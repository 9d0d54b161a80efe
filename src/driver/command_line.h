// The command line: command letters, switches, password, target directory
// and file specs; the banner and the help text.
#pragma once

void parse_command_line(int count, char** arguments);
void parse_switch_argument(char* argument);
void build_file_specs();
void add_file_spec(const char* spec);
void print_banner();
void print_help();
