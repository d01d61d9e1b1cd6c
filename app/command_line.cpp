#include "app/command_line.h"

#include "app/option_table.h"
#include "app/tools.h"
#include "compiler/cache/compile_inputs.h"
#include "compiler/components/compiler.h"
#include "compiler/driver/warm_compile.h"
#include "core/color/color.h"
#include "core/file/kfile.h"
#include "core/fs/path.h"
#include "core/log/klog.h"
#include "ide/preview/kivo_desktop_preview.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/shell/main_bundle.h"
#include "ide/shell/process_environment.h"
#include "ide/shell/resources.h"
#include "ide/shell/ui_modules.h"
#include "ide/toolkit/kivo_theme.h"
#include "ide/toolkit/vaz_application.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/link_record.h"

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace Kivo {

void toolError(const ToolCall& call, const char* format, ...)
{
    std::fprintf(call.err, "kivo: %s: ", call.words.front().toStdString().c_str());
    va_list args;
    va_start(args, format);
    std::vfprintf(call.err, format, args);
    va_end(args);
    std::fputc('\n', call.err);
    std::fflush(call.err);
}

namespace {

void printUsageLines(const KString& programName, bool full, std::FILE* to)
{
    const std::string name = programName.toStdString();
    const char* p = name.c_str();
    std::fprintf(to, "Usage: %s\n", p);
    // The short text's lines first, then (full) every other working row.
    for (int pass = 0; pass < (full ? 2 : 1); ++pass) {
        for (const OptionRow& row : optionTable()) {
            if (isBuilt(row) && row.shortUsage == (pass == 0))
                std::fprintf(to, "       %s %s\n", p, row.usage);
        }
    }
    std::fflush(to);
}

// The line of a row that waits for a missing piece.
int notBuilt(const OptionRow& row, std::FILE* err)
{
    std::fprintf(err, "kivo: %s: not built in this executable (it needs %s)\n", row.text, row.missing);
    std::fflush(err);
    return 1;
}

} // namespace

int printUsage(const KString& programName, bool full, std::FILE* err)
{
    printUsageLines(programName, full, err);
    return -1;
}

int toolHelp(const ToolCall& call)
{
    // Help that was asked for is a success: the full list on standard output.
    printUsageLines(call.programName, true, call.out);
    return 0;
}

int toolVersion(const ToolCall& call)
{
    std::fprintf(call.out, "%s\n", ideVersion().toUtf8().toStdString().c_str());
    std::fflush(call.out);
    return 0;
}

int toolFormatNumber(const ToolCall& call)
{
    bool ok = false;
    const double value = call.words[1].trimmed().toDouble(&ok);
    if (!ok) {
        toolError(call, "not a number: '%s'", call.words[1].toUtf8().toStdString().c_str());
        return 1;
    }
    std::fprintf(call.out, "%s\n", KString::formatNumber(value, call.words[2]).toUtf8().toStdString().c_str());
    std::fflush(call.out);
    return 0;
}

int toolSolveColor(const ToolCall& call)
{
    std::vector<Color::Observation> pairs;
    for (size_t i = 1; i + 1 < call.words.size(); i += 2) {
        Color colours[2];
        for (int k = 0; k < 2; ++k) {
            bool ok = false;
            colours[k] = Color::parse(call.words[i + size_t(k)], nullptr, &ok);
            if (!ok) {
                toolError(call, "not a colour: '%s'", call.words[i + size_t(k)].toUtf8().toStdString().c_str());
                return 1;
            }
        }
        pairs.push_back({colours[0], colours[1]});
    }
    const Color source = Color::solveSource(pairs);
    const std::string sourceText = source.name().toStdString();
    for (const Color::Observation& pair : pairs) {
        std::fprintf(call.out, "%s + %s -> %s (%s)\n", sourceText.c_str(), pair.background.name().toStdString().c_str(),
            source.combine(pair.background).name().toStdString().c_str(), pair.observed.name().toStdString().c_str());
    }
    std::fprintf(call.out, "\nComputed source: %s\n", sourceText.c_str());
    std::fflush(call.out);
    return 0;
}

int toolCompile(const ToolCall& call)
{
    return compileCheck(call.words[1], call.out, call.state.endsWithTool);
}

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif
#else
constexpr bool SanitizedBuild = false;
#endif

// What a compile of mainPath needs, made on a thread of its own from
// construction until wait(), which every path out waits for: the built-in
// component types, as a run has them (no canvas here), with the link
// digest over them, and the project's last build record read from its file. When no thread can be made, wait()
// registers the types on the caller's thread and the compile reads the
// record itself.
class CompileAhead {
public:
    explicit CompileAhead(const KString& mainPath)
    {
        try {
            m_thread = std::thread([this, mainPath] {
                registerBuiltins();
                // The link digest over the types just registered, which the
                // compile asks first: made once a process.
                static_cast<void>(LinkRecord::digest());
                m_read = Helium::WarmCompile::readRecord(mainPath);
            });
        } catch (const std::system_error&) {
        }
    }
    ~CompileAhead() { wait(); }
    CompileAhead(const CompileAhead&) = delete;
    CompileAhead& operator=(const CompileAhead&) = delete;

    // The types are registered when this returns.
    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
        else if (!m_waited)
            registerBuiltins();
        m_waited = true;
    }
    // The record as read, once; none when no thread read it.
    std::optional<Helium::WarmCompile::RecordRead> takeRecordRead()
    {
        wait();
        std::optional<Helium::WarmCompile::RecordRead> read = std::move(m_read);
        m_read.reset();
        return read;
    }

private:
    static void registerBuiltins()
    {
        BuiltinComponentTypes::install();
        ComponentTypeRegistry::registerBuiltins();
    }

    std::thread m_thread;
    bool m_waited = false;
    std::optional<Helium::WarmCompile::RecordRead> m_read;
};

// Prints the check's result; its status.
int reportCompile(bool compiled, const Helium::ErrorList& errors, std::FILE* out)
{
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

} // namespace

int compileCheck(const KString& mainFile, std::FILE* out, bool endsProcess)
{
    std::error_code failure;
    const std::filesystem::path absolute = std::filesystem::absolute(mainFile.toStdString(), failure);
    const KString path = failure ? mainFile : KString::fromUtf8(absolute.lexically_normal().string());
    // The project's drive: the folder that holds the main file on the shared
    // IDE drive, with the built-in modules "$Core", "Apple" and "Material".
    const int slash = path.lastIndexOf(KChar('/'));
    const FS::Path mainPath = KivoProjectDrive::forLocalPath(slash > 0 ? path.left(slash) : KString::fromLiteral("/"))
                                  .child(path.mid(slash + 1));
    // The built-in component types are registered and the last build record
    // read beside the manifest's replay, which spends most of its time in
    // the drive's stamps: a compile needs both (and waits for them), a
    // stored module answers without.
    CompileAhead ahead(mainPath.path());
    Helium::ErrorList errors;
    bool compiled = false;
    {
        // One load: each folder's letter case is resolved once, not per file.
        const KivoIDEDrive::LoadScope load(KivoIDEDrive::shared());
        // The whole pipeline runs: a module coming back means a main component.
        // The last successful compile of the project is kept in the user's
        // cache folder: when nothing it read has changed, its module is the
        // answer (only a compile without errors gives one). Otherwise the
        // warm compile links the compounds' segments stored beside it by the
        // last good compile, where nothing they were made from changed, and
        // stores the new ones.
        const KString module = Helium::compileThroughModuleCache(
            mainPath, "kivo -compile", [&errors, &ahead, endsProcess](const FS::Path& recorded) {
                std::optional<Helium::WarmCompile::RecordRead> read = ahead.takeRecordRead();
                auto owned = std::make_unique<Helium::WarmCompile>();
                Helium::WarmCompile& warm = *owned;
                if (read)
                    warm.takeRecordRead(std::move(*read));
                // Only the module and the errors are read: the trees and IR
                // go before the link.
                warm.setReleasesUnits(true);
                // One compile: nothing asks the drive's notices after it.
                warm.setFollowsChanges(false);
                // A process that ends after the compile leaves the object
                // (the record, the sub-compile's compiler, the kept link's
                // layouts) to its end, as this scope's memory below.
                const bool leaves = endsProcess && !SanitizedBuild;
                warm.setLeavesMemoryToExit(leaves);
                Helium::WarmResult result = warm.compile(recorded);
                errors = std::move(result.errors);
                if (leaves)
                    static_cast<void>(owned.release());
                return result.module;
            });
        compiled = !module.isEmpty();
        ahead.wait();
        // What this scope holds is memory (the module's megabytes, the
        // drives' state), which the system takes back faster than freeing
        // it would: the process ends here, through exit, so the handlers
        // and static objects that write or remove files still run.
        if (endsProcess && !SanitizedBuild)
            std::exit(reportCompile(compiled, errors, out));
    }
    return reportCompile(compiled, errors, out);
}

int runPlayMode(const KString& path, std::FILE* out, std::FILE* err)
{
    // A pack played by the environment is named by the environment's bundle.
    MainBundle::setEnvironmentVersion(ideVersion());
    VazApplication application;
    // The program's log lines go to the console.
    KLog::setConsoleOutput(true);
    int status = 0;
    {
        std::unique_ptr<KivoDesktopPreview> preview =
            KivoDesktopPreview::create(path, KivoDesktopPreview::FromPath, out, err);
        status = preview ? preview->startStatus() : 1;
        if (status == 0)
            status = application.exec();
    }
    std::fflush(nullptr);
    return status;
}

int runCommandLine(const KString& programName, std::vector<KString> args, std::FILE* out, std::FILE* err)
{
    StartupState state;
    return runCommandLine(programName, std::move(args), out, err, state);
}

int runCommandLine(
    const KString& programName, std::vector<KString> args, std::FILE* out, std::FILE* err, StartupState& state)
{
    while (!args.empty()) {
        const OptionRow* row = findOption(args.front());
        if (!row)
            return printUsage(programName, false, err);
        if (row->kind == OptionKind::Tool) {
            if (!wordsFit(*row, int(args.size())))
                return printUsage(programName, row->wrongWords == UsageKind::Full, err);
            if (!row->tool)
                return notBuilt(*row, err);
            const int status = row->tool(ToolCall{programName, args, out, err, state});
            return status == -1 ? printUsage(programName, true, err) : status;
        }
        // A setting option takes its words from the front; too few is a usage error.
        if (int(args.size()) < row->minWords)
            return printUsage(programName, row->wrongWords == UsageKind::Full, err);
        if (!isBuilt(*row))
            return notBuilt(*row, err);
        const std::vector<KString> words(args.begin(), args.begin() + row->minWords);
        if (!row->setting(words, state))
            return printUsage(programName, true, err);
        args.erase(args.begin(), args.begin() + row->minWords);
    }
    // No tool ran: the process starts play mode or the environment (the
    // agent is not in this executable).
    // An exported application plays the pack in its resources, whatever the
    // options asked; without one it ends with -1 and no message, before
    // anything starts.
    if (!state.agent && !MainBundle::isEnvironment()) {
        const KString pack = resourcesFolder() + KString::fromCString(MainBundle::packFileName);
        if (!KFile::exists(pack))
            return -1;
        state.playPath = pack;
    }
    state.startupReached = true;
    if (!state.playPath.isEmpty())
        return runPlayMode(state.playPath, out, err);
    if (state.agent) {
        std::fprintf(err,
            "kivo: the simulator agent (-simulator_agent) is not built in this executable (it needs "
            "the preview link)\n");
        std::fflush(err);
        return 1;
    }
    if (!state.startsEnvironment) {
        std::fprintf(err, "kivo: the environment starts only from the kivo executable\n");
        std::fflush(err);
        return 1;
    }
    return runEnvironmentMode(state, out, err);
}

} // namespace Kivo
