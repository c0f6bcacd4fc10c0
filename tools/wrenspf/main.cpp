/*
 * Passes the arguments after the program name to RunWrenspf and returns its exit code.
 */
#include <iostream>

#include "tools/wrenspf/wrenspf.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return wren::tools::RunWrenspf(args, std::cout, std::cerr);
}
