// A test-only program: runs a project without a screen (see project_runner.h).
//   kivo_test_runner [-module-out <file>] [-module-in <file>] [-time-limit <ms>] [<main file>]
#include "app/tests/support/project_runner.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    KivoTest::RunOptions options;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-module-out") && i + 1 < argc) {
            options.moduleOut = KString::fromCString(argv[++i]);
        } else if (!std::strcmp(argv[i], "-module-in") && i + 1 < argc) {
            options.moduleIn = KString::fromCString(argv[++i]);
        } else if (!std::strcmp(argv[i], "-time-limit") && i + 1 < argc) {
            options.timeLimitMs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (argv[i][0] != '-' && options.mainFile.isEmpty()) {
            options.mainFile = KString::fromCString(argv[i]);
        } else {
            std::fprintf(stderr,
                "usage: %s [-module-out <file>] [-module-in <file>] [-time-limit <ms>] [<main file>]\n", argv[0]);
            return 2;
        }
    }
    if (options.mainFile.isEmpty() == options.moduleIn.isEmpty()) {
        std::fprintf(
            stderr, "usage: %s [-module-out <file>] [-module-in <file>] [-time-limit <ms>] [<main file>]\n", argv[0]);
        return 2;
    }
    return KivoTest::runProject(options, stderr);
}
