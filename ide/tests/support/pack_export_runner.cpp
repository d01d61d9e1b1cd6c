// Exports a project folder as a pack through KivoPackExport, the way the
// command line's pack export will: pack_export_runner PROJECT OUT. Writes
// the pack to OUT and exits 0, or writes the failure text to standard error
// and exits 1.

#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/export/pack_export.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

class FileExport : public KivoPackExport {
public:
    bool done = false;
    std::string image;
    std::string failure;

protected:
    void packageReady(const KString& pack) override
    {
        image.assign(pack.constData(), size_t(pack.length()));
        done = true;
    }
    void packageFailed(const KString& text) override
    {
        failure = text.toUtf8().toStdString();
        done = true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: pack_export_runner PROJECT OUT\n");
        return 2;
    }
    EventLoop::initMainLoop();
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    const FS::Path project = KivoProjectDrive::forLocalPath(KString::fromUtf8(std::string(argv[1])));
    FileExport exporter;
    exporter.exportProject(project);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    auto runLoop = Platform::RunLoop::current();
    while (!exporter.done && std::chrono::steady_clock::now() < end)
        runLoop->runFor(5'000'000);
    if (!exporter.done) {
        std::fprintf(stderr, "pack_export_runner: no result\n");
        return 1;
    }
    if (!exporter.failure.empty()) {
        std::fprintf(stderr, "%s\n", exporter.failure.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(exporter.image.data(), std::streamsize(exporter.image.size()));
    return out ? 0 : 1;
}
