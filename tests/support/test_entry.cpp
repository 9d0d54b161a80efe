// The module's library with a main that is handed the program file, for
// builds (sanitizers, coverage) too large for the offset window:
//   vododo_entry PROGRAM_FILE [module arguments...]
#include <stdio.h>

#include "driver/main_flow.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        printf("usage: vododo_entry PROGRAM_FILE [arguments]\n");
        return 2;
    }
    const char* program_file = argv[1];
    argv[1] = argv[0];
    return module_main(argc - 1, argv + 1, program_file);
}
