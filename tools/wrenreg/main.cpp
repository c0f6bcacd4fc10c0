// wrenreg: the registry editor.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/system.h"
#include "tools/wrenreg/wrenreg.h"

// Passes on whether stdin is a terminal beside the stream itself, since a std::istream cannot tell
// that.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return wren::regtool::Run(args, std::cin, wren::IsTerminal(stdin), std::cout, std::cerr);
}
