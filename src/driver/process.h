// The one pass over the archive.
#pragma once

void process_archive(char command);
