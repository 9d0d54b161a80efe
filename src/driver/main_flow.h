// The whole run, from the command line to the exit status.
#pragma once

// program_file is the file that carries the archive, or null for the
// product, which finds its own file.
int module_main(int argc, char** argv, const char* program_file);
