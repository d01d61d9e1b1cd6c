#include "app/cmdline_pack.h"

#include "app/tools.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/file/kfile.h"
#include "core/fs/pack_file.h"
#include "ide/project/drives/ide_drive.h"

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

CmdlinePack::CmdlinePack(const KString& projectFolder, const KString& outputPath, int packageChoice, bool web,
    const KString& prefix, std::FILE* out, std::FILE* err)
    : KivoPackager(nullptr), m_outputPath(outputPath), m_prefix(prefix), m_web(web), m_out(out), m_err(err)
{
    if (!m_prefix.isEmpty() && !m_prefix.endsWith(KChar('/')))
        m_prefix = m_prefix + KString::fromLiteral("/");
    std::fprintf(m_out, "Packaging \"%s\"...\n", shown(projectFolder).c_str());
    std::fflush(m_out);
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
        PackFile prefixed;
        for (const KString& name : source.files())
            prefixed.append(m_prefix + name, source.content(name), source.storageMode(name));
        bytes = prefixed.image();
    }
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
    if (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const KString prefix = call.words.size() > 3 ? call.words[3] : KString();
    EventLoop::initMainLoop();
    CmdlinePack* job = new CmdlinePack(KString::fromUtf8(text), output, packageChoice, web, prefix, call.out, call.err);
    // The packager works on its own thread and delivers on the main loop.
    const std::shared_ptr<Platform::RunLoop> runLoop = Platform::RunLoop::current();
    while (!job->done())
        runLoop->runFor(50'000'000);
    const int status = job->status();
    delete job;
    return status;
}

} // namespace

int toolPack(const ToolCall& call)
{
    return packTool(call, 0, false);
}

int toolWebPack(const ToolCall& call)
{
    return packTool(call, 0, true);
}

int toolFullPack(const ToolCall& call)
{
    return packTool(call, 1, false);
}

} // namespace Kivo
