/*
 * Runs the packing and exporting commands to their end inside one call. Each tool checks its
 * words, sets up the main loop, makes a job object and turns the loop until the job says it is
 * done, then takes the job's status as its own and deletes it. The work comes back through the
 * main loop as a callback that writes the output file or reports the failure. The tools wait
 * without a time limit, so each way through a callback has to end by setting the done flag.
 */
#include "app/cmdline_pack.h"

#include "app/tools.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/file/kfile.h"
#include "core/fs/pack_file.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace Kivo {

namespace {

std::string shown(const KString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace

// Making the object already starts the packaging, so the main loop must be set up first. The
// prefix "web" becomes "web/"; an empty one stays empty and means that no record is renamed.
CmdlinePack::CmdlinePack(const KString& projectFolder, const KString& outputPath, int packageChoice, bool web,
    const KString& prefix, std::FILE* out, std::FILE* err)
    : KivoPackager(nullptr), m_outputPath(outputPath), m_prefix(prefix), m_web(web), m_out(out), m_err(err)
{
    if (!m_prefix.isEmpty() && !m_prefix.endsWith(KChar('/')))
        m_prefix = m_prefix + KString::fromLiteral("/");
    std::fprintf(m_out, "Packaging \"%s\"...\n", shown(projectFolder).c_str());
    std::fflush(m_out);
    // Connected before package() starts the work, so that the result cannot come before there is a
    // receiver.
    finished.connect(this, &CmdlinePack::writePackage);
    package(packageChoice == 1 ? KivoPackager::Full : KivoPackager::Basic, 0,
        FS::Path(KivoIDEDrive::shared(), projectFolder), {}, {});
}

void CmdlinePack::writePackage(KString pack, KString, std::vector<KString> problems)
{
    // Files that could not be packed as asked were said on standard error by
    // the packaging; the pack holds what could be packed.
    (void)problems;
    KString bytes = pack;
    if (!m_prefix.isEmpty()) {
        // Every record again under the prefix, in order, with its storage.
        const PackFile source(pack);
        // With the prefix "web/" the record "a.png" becomes "web/a.png". Content and storage mode
        // are copied as a pair, since the mode says how the content is stored.
        PackFile prefixed;
        for (const KString& name : source.files())
            prefixed.append(m_prefix + name, source.content(name), source.storageMode(name));
        bytes = prefixed.image();
    }
    // The wrapping comes after the renaming because its result is text, no longer a pack. Base64
    // has no quotes or backslashes, so nothing needs escaping inside the call.
    if (m_web)
        bytes = KString::fromLiteral("kivo_wasm_pack(\"") + bytes.toBase64() + KString::fromLiteral("\")");
    std::fprintf(m_out, "Saving \"%s\"\n", shown(m_outputPath).c_str());
    std::fflush(m_out);
    if (KFile::writeFile(m_outputPath, bytes)) {
        m_status = 0;
    } else {
        std::fprintf(m_err, "%s: cannot write: %s\n", shown(m_outputPath).c_str(), std::strerror(errno));
        m_status = 1;
    }
    std::fflush(m_err);
    // Set last: once the waiting tool sees it, it reads the status and deletes the job.
    m_done = true;
}

namespace {

int packTool(const ToolCall& call, int packageChoice, bool web)
{
    const KString& output = call.words[1];
    std::error_code failure;
    const std::filesystem::path folder =
        std::filesystem::absolute(call.words[2].toUtf8().toStdString(), failure).lexically_normal();
    if (failure || !std::filesystem::is_directory(folder, failure)) {
        std::fprintf(call.err, "%s: not a folder\n", shown(call.words[2]).c_str());
        return 1;
    }
    std::string text = folder.string();
    // "/a/b/." is normalized to "/a/b/" and loses its slash here; the size test keeps "/" whole.
    if (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const KString prefix = call.words.size() > 3 ? call.words[3] : KString();
    EventLoop::initMainLoop();
    CmdlinePack* job = new CmdlinePack(KString::fromUtf8(text), output, packageChoice, web, prefix, call.out, call.err);
    // The packager works on its own thread and delivers on the main loop.
    const std::shared_ptr<Platform::RunLoop> runLoop = Platform::RunLoop::current();
    // Each turn is bounded, so that done() is asked again. The callback runs within runFor on this
    // thread, so the flag needs no lock.
    while (!job->done())
        runLoop->runFor(50'000'000);
    const int status = job->status();
    delete job;
    return status;
}

} // namespace

// Unlike CmdlinePack, this only stores its arguments; the work starts with exportProject.
CmdlinePackExport::CmdlinePackExport(const KString& outputPath, std::vector<Rule> rules, std::FILE* out, std::FILE* err)
    : m_outputPath(outputPath), m_rules(std::move(rules)), m_out(out), m_err(err)
{
}

bool CmdlinePackExport::keeps(const KString& name, const std::vector<Rule>& rules)
{
    if (name.endsWith(KString::fromLiteral(".kivo")) || name.endsWith(KString::fromLiteral(".kivometa")))
        return true;
    // A new hash is appended over the records that stay.
    if (name == "__kivo_exportHash")
        return false;
    // A record starts as kept and the last rule that changes its state wins. With -exclude "png"
    // and then -include "logo", "a.png" is dropped, while "logo.png" is dropped and taken back. An
    // -include before the first -exclude has no effect, since the state is already true.
    bool in = true;
    for (const Rule& rule : rules) {
        // Only a rule that could change the state is tried.
        if (rule.include != in && rule.expression.test(name))
            in = rule.include;
    }
    return in;
}

void CmdlinePackExport::packageReady(const KString& image)
{
    KString bytes = image;
    // Without rules the image is written as it came, with the export hash it has.
    if (!m_rules.empty()) {
        PackFile filtered = PackFile(image).filtered([this](const KString& name) { return keeps(name, m_rules); });
        filtered.appendExportHash();
        bytes = filtered.image();
    }
    std::fprintf(m_out, "Saving \"%s\"\n", shown(m_outputPath).c_str());
    std::fflush(m_out);
    if (KFile::writeFile(m_outputPath, bytes)) {
        m_status = 0;
    } else {
        std::fprintf(m_err, "%s: cannot write: %s\n", shown(m_outputPath).c_str(), std::strerror(errno));
        std::fflush(m_err);
        m_status = 1;
    }
    m_done = true;
}

// Nothing is written to the output path here, so a file from an earlier export stays as it was.
void CmdlinePackExport::packageFailed(const KString& text)
{
    // Compile errors come as a heading and one "file:line:column: message"
    // line each; the lines are the failure.
    KString lines = text;
    const KString heading = KString::fromLiteral("Compile error:\n");
    if (lines.startsWith(heading))
        lines = lines.mid(heading.length());
    std::fprintf(m_err, "%s\n", shown(lines).c_str());
    std::fflush(m_err);
    m_status = 1;
    m_done = true;
}

namespace {

// Returning -1 makes runCommandLine print the full usage; 1 means that the failure has its own
// line already.
int exportTool(const ToolCall& call)
{
    const std::vector<KString>& words = call.words;
    const KString& output = words[1];
    std::vector<CmdlinePackExport::Rule> rules;
    size_t at = 2;
    // Pairs are taken while more than one word is left; the last word is the project. With five
    // words, a pair at 2 and 3 moves the index to 4, one word is left and the loop ends.
    while (words.size() - at > 1) {
        const KString& kind = words[at];
        const bool include = kind == "-include";
        if (!include && kind != "-exclude")
            return -1;
        Regex expression(words[at + 1]);
        if (expression.hasError()) {
            toolError(call, "%s: %s", shown(words[at + 1]).c_str(), shown(expression.errorDescription()).c_str());
            return 1;
        }
        rules.push_back({expression, include});
        at += 2;
    }
    const KString& project = words[at];
    std::fprintf(call.out, "Packaging \"%s\"...\n", shown(project).c_str());
    std::fflush(call.out);
    std::error_code failure;
    const std::filesystem::path absolute =
        std::filesystem::absolute(project.toUtf8().toStdString(), failure).lexically_normal();
    std::string text = failure ? project.toUtf8().toStdString() : absolute.string();
    if (text.size() > 1 && text.back() == '/')
        text.pop_back();
    // The ending alone decides whether the word names a main file or a project folder; the
    // matching test on the disk follows.
    const bool mainFileGiven = project.endsWith(KString::fromLiteral(".kivo"));
    if (mainFileGiven ? !std::filesystem::is_regular_file(text, failure)
                      : !std::filesystem::is_directory(text, failure)) {
        std::fprintf(call.err, "%s: %s\n", shown(project).c_str(),
            mainFileGiven ? "File does not exist" : "Path does not exist");
        return 1;
    }
    EventLoop::initMainLoop();
    // The built-in component types, as a run has them (no canvas here).
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    CmdlinePackExport* job = new CmdlinePackExport(output, std::move(rules), call.out, call.err);
    const KString path = KString::fromUtf8(text);
    if (mainFileGiven) {
        // "/a/app/main.kivo" has its last slash at 6, giving the folder "/a/app" and the child
        // "main.kivo". For "/main.kivo" the slash is at 0 and the folder is "/".
        const int slash = path.lastIndexOf(KChar('/'));
        const FS::Path folder =
            KivoProjectDrive::forLocalPath(slash > 0 ? path.left(slash) : KString::fromLiteral("/"));
        job->exportProject(folder, folder.child(path.mid(slash + 1)));
    } else {
        job->exportProject(KivoProjectDrive::forLocalPath(path));
    }
    // The export compiles and packs on its own workers and delivers on the
    // main loop.
    const std::shared_ptr<Platform::RunLoop> runLoop = Platform::RunLoop::current();
    while (!job->done())
        runLoop->runFor(50'000'000);
    const int status = job->status();
    delete job;
    return status;
}

} // namespace

int toolExportPack(const ToolCall& call)
{
    return exportTool(call);
}

int toolPack(const ToolCall& call)
{
    return packTool(call, 0, false);
}

int toolWebPack(const ToolCall& call)
{
    return packTool(call, 0, true);
}

// Choice 1 selects the packager's Full package; the two tools above pass 0 and get Basic.
int toolFullPack(const ToolCall& call)
{
    return packTool(call, 1, false);
}

} // namespace Kivo
