/*
 * Builds the installed bundle from a source tree and turns a "-next" bundle into a release one.
 * The build gathers folders into one in-memory pack, compiles the UI modules out of that pack,
 * then writes the bundle, a trimmed viewer pack and the desktop files, in that order. The release
 * step rewrites the pack's version record and then the same text in the desktop files. Both depend
 * on one version text: what the build stamps into a desktop file is what the release step later
 * searches for there, letter for letter.
 */
#include "app/bundle_tools.h"

#include "app/pack_tools.h"
#include "app/tools.h"
#include "compiler/components/compiler.h"
#include "core/file/kdir.h"
#include "core/file/kfile.h"
#include "core/file/platform/standard_paths.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "ide/items/ide_item_module.h"
#include "ide/shell/resources.h"
#include "ide/shell/shell_item_module.h"
#include "ide/shell/ui_modules.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#ifndef KIVO_RELEASE
// The release and the revision must be string literals, since bundleVersionText joins them to
// neighbouring literals at compile time; the build number goes through KString::number. With these
// fallbacks the text is "0.0-0-g000000000".
#define KIVO_RELEASE "0.0"
#endif
#ifndef KIVO_BUILD_NUMBER
#define KIVO_BUILD_NUMBER 0
#endif
#ifndef KIVO_REVISION
#define KIVO_REVISION "000000000"
#endif

namespace Kivo {

namespace {

// Returned by value, so a c_str() taken from the result lasts only to the end of the full
// expression; use it inside the call that prints it.
std::string shown(const KString& text)
{
    return text.toUtf8().toStdString();
}

// Every file below a folder as a record prefix + "/" + its relative path, in
// path order. Files are stored plainly, their bytes as stream 0.
bool collectFolder(std::string folder, const KString& prefix, PackFile& pack, std::FILE* err)
{
    // "/a/b//" becomes "/a/b"; the size test keeps "/" itself from becoming empty.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::error_code failure;
    // A folder that is not there adds no records and is no failure.
    if (!std::filesystem::is_directory(folder, failure))
        return true;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, failure);
         !failure && it != std::filesystem::recursive_directory_iterator(); it.increment(failure)) {
        if (it->is_regular_file(failure))
            files.push_back(it->path());
    }
    // A listing error ends the loop just as the end of the folder does, so it is told apart here,
    // before a partial list could be packed.
    if (failure) {
        std::fprintf(err, "%s: cannot list: %s\n", folder.c_str(), failure.message().c_str());
        return false;
    }
    // The iterator gives entries in an unspecified order; sorting gives the same files the same
    // record order on each build.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        // With the folder "/src/modules" and the prefix "/modules", the file
        // "/src/modules/a/b.kivo" becomes the record "/modules/a/b.kivo".
        const std::string relative = file.lexically_relative(folder).generic_string();
        KString bytes;
        if (!readToolInput(KString::fromUtf8(file.string()), bytes, err))
            return false;
        pack.appendData(prefix + KString::fromLiteral("/") + KString::fromUtf8(relative), bytes, PackFile::Plain);
    }
    return true;
}

// The base name of an entry (after the last "/", up to the last "." after
// it), less a trailing "@2x".
KString baseName(const KString& name)
{
    KString base = name.mid(name.lastIndexOf(KChar('/')) + 1);
    const int dot = base.lastIndexOf(KChar('.'));
    if (dot >= 0)
        base = base.left(dot);
    if (base.endsWith(KString::fromLiteral("@2x")))
        base = base.left(base.length() - 3);
    return base;
}

// A development entry of the viewer: its name less its last extension ends
// with "_dev"; a name without an extension is never one.
bool isDevelopmentEntry(const KString& name)
{
    const int dot = name.lastIndexOf(KChar('.'));
    // In "/a_dev.x/b" the last dot stands at 6 and the last slash at 8, so the folder's dot does
    // not count. In "/a/b_dev.kivo" the dot comes after the slash and the part before it ends with
    // "_dev".
    return dot > name.lastIndexOf(KChar('/')) && name.left(dot).endsWith(KString::fromLiteral("_dev"));
}

bool writePack(const KString& path, const PackFile& pack, std::FILE* err)
{
    KDir::makePath(path.left(path.lastIndexOf(KChar('/'))));
    if (KFile::writeFile(path, pack.image()))
        return true;
    std::fprintf(err, "Failed to open %s for writing: %s\n", shown(path).c_str(), std::strerror(errno));
    return false;
}

} // namespace

// Callers append "/" and a file name, so a trailing slash is taken off here.
KString bundleFolder()
{
    // The installed resources: <prefix>/share/kivo.
    KString folder = resourcePath(6);
    return folder.endsWith(KChar('/')) ? folder.left(folder.length() - 1) : folder;
}

// The two parts are joined without a separator, so resourcePath(5) has to end in "/".
KString desktopFolder()
{
    return resourcePath(5) + KString::fromLiteral("share/applications");
}

KString bundleVersionText(const KString& suffix)
{
    KString version = KString::fromLiteral(KIVO_RELEASE "-") + KString::number(KIVO_BUILD_NUMBER) +
        KString::fromLiteral("-g" KIVO_REVISION);
    // The suffix "next" gives "0.0-0-g000000000-next", the ending that stampReleaseBundle asks
    // for.
    if (!suffix.isEmpty())
        version = version + KString::fromLiteral("-") + suffix;
    return KString::fromUtf8(version.toUtf8());
}

bool stampTemplate(const KString& version, const KString& templatePath, const KString& target, std::FILE* err)
{
    KResult<KString> read = KFile::tryReadFile(templatePath);
    if (!read) {
        std::fprintf(err, "Failed to open %s for reading\n", shown(templatePath).c_str());
        return false;
    }
    KString text = read.value();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Both words are replaced wherever they occur, even inside longer words, so a template may use
    // them only as placeholders. tm_year counts from 1900: 124 gives "2024".
    text = KString::fromUtf8(text)
               .replaced(KString::fromLiteral("internal"), version)
               .replaced(KString::fromLiteral("copyrightyear"), KString::number(local.tm_year + 1900));
    KDir::makePath(target.left(target.lastIndexOf(KChar('/'))));
    if (!KFile::writeFile(target, text.toUtf8())) {
        std::fprintf(err, "Failed to open %s for writing\n", shown(target).c_str());
        return false;
    }
    return true;
}

bool stampReleaseBundle(const KString& path, std::FILE* out, std::FILE* err)
{
    KString bytes;
    // A missing file is not read and leaves the bytes empty, so it ends with the same line as an
    // empty one.
    if (KFile::exists(path) && !readToolInput(path, bytes, err))
        return false;
    if (bytes.isEmpty()) {
        std::fprintf(err, "No content in '%s'\n", shown(path).c_str());
        return false;
    }
    KString outputPath = path;
    KResult<PackFile> opened = KResult<PackFile>(PackFile());
    // "/x/kivo.bfs" is unpacked and its result goes to "/x/kivo.fs"; a pack of another name is
    // overwritten in place.
    if (path.endsWith(KString::fromLiteral(".bfs"))) {
        opened = PackFile::tryFromBrotli(bytes, int(MaxToolInputBytes));
        outputPath = path.left(path.length() - 4) + KString::fromLiteral(".fs");
    } else {
        opened = PackFile::tryOpen(bytes);
    }
    if (!opened) {
        std::fprintf(err, "%s: not a pack file: %s\n", shown(path).c_str(), shown(opened.error().message()).c_str());
        return false;
    }
    const PackFile& pack = opened.value();
    KString version;
    bool found = false;
    for (const KString& name : pack.files()) {
        // The first record of the name counts. A flag is kept, not a test for empty text, so an
        // empty version record is found and then refused by the "-next" test.
        if (name == "version" && !found) {
            version = KString::fromUtf8(pack.file(name));
            found = true;
        }
    }
    if (!found) {
        std::fprintf(err, "Version not found in '%s'\n", shown(path).c_str());
        return false;
    }
    if (!version.endsWith(KString::fromLiteral("-next"))) {
        std::fprintf(err, "Not beta version '%s'\n", shown(version).c_str());
        return false;
    }
    // "-next" is five characters: "1.0-7-g0123abcd9-next" becomes "1.0-7-g0123abcd9".
    const KString release = version.left(version.length() - 5);
    // The old records go before the new one is appended, or a lookup by name would still find the
    // old version first.
    PackFile stamped = pack.filtered([](const KString& name) { return name != "version"; });
    stamped.appendData(KString::fromLiteral("version"), release.toUtf8(), PackFile::Plain);
    // The pack is written before the desktop files are looked at, so a false result from further
    // down can come with a pack that is already stamped.
    if (!KFile::writeFile(outputPath, stamped.image())) {
        std::fprintf(err, "Could not write to '%s'\n", shown(outputPath).c_str());
        return false;
    }
    // The desktop files stand where a bundle keeps its property list; the
    // environment's must carry the old version, the agent's follows when present.
    bool stampedAll = true;
    const KString files[] = {desktopFolder() + KString::fromLiteral("/kivo.desktop"),
        desktopFolder() + KString::fromLiteral("/kivo-simulator-agent.desktop")};
    for (const KString& desktop : files) {
        // This compares addresses, which works because the loop variable refers into the array; a
        // copy would not match the first element.
        const bool required = &desktop == &files[0];
        const KString text = KString::fromUtf8(KFile::readFile(desktop));
        if (text.isEmpty()) {
            if (required) {
                std::fprintf(out, "Could not read desktop file '%s'\n", shown(desktop).c_str());
                return false;
            }
            continue;
        }
        if (text.indexOf(version) < 0) {
            std::fprintf(out, "Desktop file '%s' does not contain version string\n", shown(desktop).c_str());
            // A mismatch spoils the result but not the loop: the next desktop file still gets its
            // turn.
            stampedAll = false;
            continue;
        }
        if (!KFile::writeFile(desktop, text.replaced(version, release).toUtf8())) {
            std::fprintf(out, "Could not write desktop file '%s'\n", shown(desktop).c_str());
            stampedAll = false;
        }
    }
    std::fflush(out);
    return stampedAll;
}

int toolStampBundle(const ToolCall& call)
{
    return stampReleaseBundle(call.words[1], call.out, call.err) ? 0 : 1;
}

int toolBuildBundle(const ToolCall& call)
{
    // The source tree: KIVO_SOURCE_ROOT, else the checkout the program was built from.
    const std::string source = resourcePath(0).toUtf8().toStdString();
    if (!std::filesystem::is_directory(source)) {
        toolError(call, "the source tree %s is no folder (KIVO_SOURCE_ROOT names it)", source.c_str());
        return 1;
    }
    // The one argument has two uses: "obj" swaps the module objects inside an existing bundle,
    // while other text, the empty one included, is the version suffix of a full build.
    const KString argument = call.words.size() > 1 ? call.words[1] : KString();

    // The UI module sources and the documentation's examples and images.
    PackFile collected;
    if (!collectFolder(resourcePath(1).toUtf8().toStdString(), KString::fromLiteral("/lab"), collected, call.err) ||
        !collectFolder(source + "kivoaux/doc/examples", KString::fromLiteral("/docexamples"), collected, call.err) ||
        !collectFolder(source + "kivoaux/doc/images", KString::fromLiteral("/docimages"), collected, call.err))
        return 1;

    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    // The environment's native types in the order its start registers them,
    // so that the modules load where they were compiled for.
    shellItemModule();
    registerIdeItemTypes();
    std::vector<std::pair<KString, KString>> modules;
    // The modules compile from the gathered pack, not from the disk. The drive is given up with
    // release() on the failing way out as well as after the loop.
    auto* drive = new MemoryDrive(collected.image());
    // The modules of the environment's own table, main files below "/lab/";
    // those the environment does not load (they need the help engine) are
    // not compiled either.
    uint32_t moduleCount = 0;
    const UIModuleRow* moduleRows = uiModuleTable(&moduleCount);
    for (const UIModuleRow& module : std::span(moduleRows, moduleCount)) {
        if (module.needsHelpEngine)
            continue;
        Helium::Compiler compiler;
        // The environment's item types and its shell items, as the
        // environment's own compiles see them.
        compiler.addNativeLibrary(registerIdeItemTypes());
        compiler.addNativeLibrary(shellItemModule());
        compiler.setOption(Helium::CompileOptionBits::EnumFromInteger, true);
        const KString data =
            compiler.compile(FS::Path(drive, KString::fromLiteral("/lab/") + KString(module.mainFile)));
        // Called before the result is tested, so messages also appear for a module that did
        // compile.
        compiler.printErrors();
        if (data.isEmpty()) {
            std::fprintf(call.err, "Unable to load %s Module\n", module.name);
            drive->release();
            return 1;
        }
        modules.emplace_back(
            KString::fromLiteral("/lab/") + KString(module.name) + KString::fromLiteral(".x86.obj"), data);
    }
    drive->release();

    const KString bundlePath = bundleFolder() + KString::fromLiteral("/kivo.fs");
    if (argument == "obj") {
        // Only the module objects change. Readers see the first record of a
        // name, so the old objects go before the new ones are added.
        KString existing;
        // This mode needs a bundle from an earlier full build: a missing, unreadable or empty one
        // ends here.
        if (!KFile::exists(bundlePath) || !readToolInput(bundlePath, existing, call.err) || existing.isEmpty()) {
            std::fprintf(call.err, "Failed to read existing %s\n", shown(bundlePath).c_str());
            return 1;
        }
        KResult<PackFile> opened = PackFile::tryOpen(existing);
        if (!opened) {
            std::fprintf(call.err, "%s: not a pack file: %s\n", shown(bundlePath).c_str(),
                shown(opened.error().message()).c_str());
            return 1;
        }
        PackFile bundle = opened.value().filtered([&modules](const KString& name) {
            // Names are compared whole, so an object in the old bundle that this run did not make
            // stays there.
            return std::none_of(modules.begin(), modules.end(), [&name](const auto& m) { return m.first == name; });
        });
        for (const auto& [name, data] : modules)
            bundle.appendData(name, data, PackFile::Plain);
        if (!KFile::writeFile(bundlePath, bundle.image())) {
            std::fprintf(call.err, "Failed to write %s\n", shown(bundlePath).c_str());
            return 1;
        }
        // The version record, the viewer pack and the desktop files stay as the last full build
        // left them.
        return 0;
    }

    const KString version = bundleVersionText(argument);
    // The old bundle goes first, so that a failure further down does not leave it there looking
    // like the new one.
    KFile::remove(bundlePath);
    // The module sources are not shipped: their compiled objects are.
    PackFile bundle = collected.filtered([](const KString& name) {
        // Failing one of the two tests is enough to stay: "/lab/main.kivo" goes, "/lab/icon.png"
        // and "/docexamples/main.kivo" stay.
        return !name.startsWith(KString::fromLiteral("/lab/")) || !name.endsWith(KString::fromLiteral(".kivo"));
    });
    for (const auto& [name, data] : modules)
        bundle.appendData(name, data, PackFile::Plain);
    // These folders join after the compile, which therefore did not see them.
    if (!collectFolder(source + "kivoaux/doc/projects", KString::fromLiteral("/docprojects"), bundle, call.err) ||
        !collectFolder(source + "modules", KString::fromLiteral("/modules"), bundle, call.err))
        return 1;
    bundle.appendData(KString::fromLiteral("version"), version.toUtf8(), PackFile::Plain);
    const KString linkVersion = KString::fromUtf8(KFile::readFile(KString::fromUtf8(source + "linkVersion"))).trimmed();
    if (!linkVersion.isEmpty())
        bundle.appendData(KString::fromLiteral("linkVersion"), linkVersion.toUtf8(), PackFile::Plain);
    bundle = bundle.filtered([&call](const KString& name) {
        // This runs after the folders, objects and version records are in, so it covers them too.
        // Just the last extension is cut: "open_win.tar.gz" has the base name "open_win.tar" and
        // stays.
        if (!baseName(name).endsWith(KString::fromLiteral("_win")))
            return true;
        std::fprintf(call.out, "Excluding: %s\n", shown(name).c_str());
        return false;
    });
    std::fflush(call.out);
    if (!writePack(bundlePath, bundle, call.err))
        return 1;

    // The viewer pack, less its development entries.
    const KString viewerPath = resourcePath(7, true);
    KString viewerBytes;
    if (KFile::exists(viewerPath) && !readToolInput(viewerPath, viewerBytes, call.err))
        return 1;
    KResult<PackFile> viewer = PackFile::tryOpen(viewerBytes);
    // A missing viewer file arrives here as empty bytes, which must fail whatever tryOpen makes of
    // them.
    if (viewerBytes.isEmpty() || !viewer) {
        std::fprintf(call.err, "Failed to open kivoviewer.kfs\n");
        return 1;
    }
    const PackFile trimmed = viewer.value().filtered([](const KString& name) { return !isDevelopmentEntry(name); });
    // kivo.fs is already written by now and stays when this step or a later one fails.
    if (!writePack(bundleFolder() + KString::fromLiteral("/kivoviewer.kfs"), trimmed, call.err))
        return 1;

    // The desktop files, stamped with the version (they stand where a bundle
    // keeps its property lists).
    if (!stampTemplate(version, KString::fromUtf8(source + "app/kivo.desktop.in"),
            desktopFolder() + KString::fromLiteral("/kivo.desktop"), call.err) ||
        !stampTemplate(version, KString::fromUtf8(source + "app/kivo-simulator-agent.desktop.in"),
            desktopFolder() + KString::fromLiteral("/kivo-simulator-agent.desktop"), call.err))
        return 1;
    return 0;
}

} // namespace Kivo
