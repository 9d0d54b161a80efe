// The product entry: the module finds its own file. The start code hands
// over the environment, where the local-time rules find TZ.
#include "driver/main_flow.h"

extern "C" char** environ;

int main(int argc, char** argv, char** envp) {
    environ = envp;
    return module_main(argc, argv, nullptr);
}
