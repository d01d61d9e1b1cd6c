#include "app/command_line.h"

namespace Kivo {

std::string ideVersion()
{
    // Release builds read a "version" resource from their bundle; without one
    // the build is an internal one.
    return "internal";
}

int printUsage(const std::string& programName, bool full, std::FILE* err)
{
    const char* p = programName.c_str();
    std::fprintf(err, "Usage: %s\n", p);
    std::fprintf(err, "       %s -version\n", p);
    std::fprintf(err, "       %s -openglversion\n", p);
    std::fprintf(err, "       %s -exportpack <kivo.fs file> [-exclude <regex>] <directory/main file>\n", p);
    if (full) {
        static const char* const lines[] = {
            "-help                      short usage text",
            "-version                   print the version",
        };
        for (const char* line : lines)
            std::fprintf(err, "       %s %s\n", p, line);
    }
    std::fflush(err);
    return -1;
}

int runCommandLine(const std::string& programName, std::vector<std::string> args,
                   std::FILE* out, std::FILE* err)
{
    while (!args.empty()) {
        const std::string& word = args.front();
        if (word == "-help")
            return printUsage(programName, false, err);
        if (word == "-version") {
            std::fprintf(out, "%s\n", ideVersion().c_str());
            std::fflush(out);
            return 0;
        }
        if (word.rfind("-psn", 0) == 0) {
            // Added by the desktop when it launches an application; ignored.
            args.erase(args.begin());
            continue;
        }
        return printUsage(programName, false, err);
    }
    // Without a tool the environment would start; it is not part of this build.
    return printUsage(programName, false, err);
}

} // namespace Kivo
