// wrenscan: the scanning application.
#include <iostream>
#include <string>
#include <vector>

#include "tools/wrenscan/wrenscan.h"

// Passes the arguments after the program name to Run and returns its exit status.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return wren::scantool::Run(args, std::cout, std::cerr);
}
