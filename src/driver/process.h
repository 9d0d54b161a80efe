// The one pass over the archive. The driver folder is the top of the module
// (main flow, command line, help, the pass): it may include every other folder
// of the module, and nothing includes it.
#pragma once

void process_archive(char command);
