#include "app/command_line.h"

#include "app/folder_drive.h"
#include "compiler/cache/compile_inputs.h"
#include "compiler/components/compiler.h"
#include "core/fs/path.h"
#include "runtime/items/builtin_component_types.h"
#include "vm/object/component_type_registry.h"

#include <filesystem>
#include <system_error>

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
            "-compile <main file>       compile check of a project",
        };
        for (const char* line : lines)
            std::fprintf(err, "       %s %s\n", p, line);
    }
    std::fflush(err);
    return -1;
}

int compileCheck(const KString& mainFile, std::FILE* out)
{
    std::error_code failure;
    const std::filesystem::path absolute = std::filesystem::absolute(mainFile.toStdString(), failure);
    const KString path = failure ? mainFile : KString::fromUtf8(absolute.lexically_normal().string());
    auto* drive = new FolderDrive;
    Helium::ErrorList errors;
    bool compiled = false;
    {
        // The built-in component types, as a run has them (no canvas here).
        BuiltinComponentTypes::install();
        ComponentTypeRegistry::registerBuiltins();
        // The whole pipeline runs: a module coming back means a main component.
        // The last successful compile of the project is kept in the user's
        // cache folder: when nothing it read has changed, its module is the
        // answer (only a compile without errors gives one).
        const KString module = Helium::compileThroughModuleCache(
            FS::Path(drive, path), "kivo -compile", [&errors](const FS::Path& recorded) {
                Helium::Compiler compiler;
                KString data = compiler.compile(recorded);
                errors = compiler.errors();
                return data;
            });
        compiled = !module.isEmpty();
    }
    drive->release();
    if (compiled && errors.empty()) {
        std::fprintf(out, "Compile OK\n");
    } else {
        std::fprintf(out, "Compile FAIL\n");
        for (const Helium::Error& error : errors) {
            if (error.severity() != 3)
                std::fprintf(out, "    %s\n", error.toString().toUtf8().toStdString().c_str());
        }
    }
    std::fflush(out);
    // Scripts and build tools read the status: a failed check is a failure.
    return compiled && errors.empty() ? 0 : 1;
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
        if (word == "-compile") {
            if (args.size() < 2)
                return printUsage(programName, true, err);
            return compileCheck(args[1], out);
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
