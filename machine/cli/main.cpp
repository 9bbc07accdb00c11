// kestrel-machine: boots a simulated PC with the driver package (see machine/cli.h).
#include <iostream>
#include <string>
#include <vector>

#include "machine/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return machine::runCli(args, std::cout, std::cerr);
}
