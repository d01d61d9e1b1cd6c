#include "app/command_line.h"

#include <cstdio>

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return Kivo::runCommandLine(argc > 0 ? argv[0] : "kivo", std::move(args), stdout, stderr);
}
