#include "app/command_line.h"

namespace Kivo {

KString ideVersion()
{
    // Release builds read a "version" resource from their bundle; without one
    // the build is an internal one.
    return KString::fromLiteral("internal");
}

int printUsage(const KString& programName, bool full, std::FILE* err)
{
    const std::string name = programName.toStdString();
    const char* p = name.c_str();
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

int runCommandLine(const KString& programName, std::vector<KString> args, std::FILE* out, std::FILE* err)
{
    while (!args.empty()) {
        const KString& word = args.front();
        if (word == "-help")
            return printUsage(programName, false, err);
        if (word == "-version") {
            std::fprintf(out, "%s\n", ideVersion().toStdString().c_str());
            std::fflush(out);
            return 0;
        }
        if (word.startsWith(KString::fromLiteral("-psn"))) {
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
