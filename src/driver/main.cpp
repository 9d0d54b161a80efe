// The product entry: the module finds its own file.
#include "run/run_state.h"

int main(int argc, char** argv) { return module_main(argc, argv, nullptr); }
