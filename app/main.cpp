#include "app/command_line.h"
#include "compiler/parser/strings_tokenizer.h"

#include <cstdio>

int main(int argc, char** argv)
{
    Silver::registerStringsTokenizer();
    std::vector<KString> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(KString::fromCString(argv[i]));
    const KString program = KString::fromCString(argc > 0 ? argv[0] : "kivo");
    return Kivo::runCommandLine(program, std::move(args), stdout, stderr);
}
