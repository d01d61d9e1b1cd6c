/*
 * Compiles component sources carried in the program into a module and hands out that module's root
 * object. load() puts the sources into a pack in memory, compiles from there and creates a context
 * with the desktop flags. object() runs it on the first call and keeps the result, null included.
 */
#include "runtime/views/scroll_bar_library.h"

#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/log/kdebug.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/native_compile_services.h"

#include <string>

// The component sources, from the run time's read-only data.
extern "C" const char kivo_scroll_bars_kivo[], kivo_scroll_bars_kivo_end[];
extern "C" const char kivo_scroll_bar_kivo[], kivo_scroll_bar_kivo_end[];
extern "C" const char kivo_scroll_bar_win_kivo[], kivo_scroll_bar_win_kivo_end[];

namespace {

// The length is the distance between the two symbols, so the text needs no terminating zero.
KString bytes(const char* begin, const char* end)
{
    return KString(begin, static_cast<int>(end - begin));
}

void report(const std::string& what)
{
    KDebug::error("Internal error: the built-in scroll bars " + what);
}

Object* load()
{
    PackFile pack;
    pack.appendData(KString("bars/ScrollBars.kivo"), bytes(kivo_scroll_bars_kivo, kivo_scroll_bars_kivo_end), 0);
    pack.appendData(KString("bars/ScrollBar.kivo"), bytes(kivo_scroll_bar_kivo, kivo_scroll_bar_kivo_end), 0);
    pack.appendData(
        KString("bars/ScrollBarWin.kivo"), bytes(kivo_scroll_bar_win_kivo, kivo_scroll_bar_win_kivo_end), 0);
    // This function holds a reference on the drive and has to release it on each way out.
    MemoryDrive* drive = new MemoryDrive(pack.image());
    const NativeCompileServices* compile = NativeCompileServices::get("the built-in scroll bars");
    if (!compile) {
        drive->release();
        return nullptr;
    }
    std::string failure;
    const KString image = compile->compileModule(FS::Path(drive, KString("bars/ScrollBars.kivo")), &failure);
    // An error text counts as failure even if an image came back.
    if (image.isEmpty() || !failure.empty()) {
        drive->release();
        report("do not compile: " + (failure.empty() ? std::string("no module") : failure));
        return nullptr;
    }
    // The module keeps its own reference on the drive; it stays for the
    // process, as its objects do.
    KivoModule* module = KivoModule::create(image, drive);
    drive->release();
    if (!module) {
        report("were refused");
        return nullptr;
    }
    const CompiledContextRecord root = module->rootRecord();
    Context* context = Context::create(module, &root, nullptr, [](Context* made) {
        made->flags |= Context::DesktopInput | Context::DesktopLook | Context::DesktopTextEditing;
    });
    Object* library = context ? context->rootObject() : nullptr;
    if (!library) {
        report("made no library object");
        return nullptr;
    }
    return library;
}

} // namespace

Object* ScrollBarLibrary::object()
{
    // The static is initialized once, so a failed load stays null. The root is never deleted, so
    // no destructor touches the collector at exit.
    static GC::Root<Object>* const library = new GC::Root<Object>(load());
    return library->get();
}
