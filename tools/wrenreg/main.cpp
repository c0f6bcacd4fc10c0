// wrenreg: the registry editor.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/wrenreg/wrenreg.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return wren::regtool::Run(args, std::cin, isatty(STDIN_FILENO) != 0, std::cout, std::cerr);
}
