// The inspector's requests on a running program, as an environment may send
// them: the input is a sequence of packets, each a type byte (49 + its value
// modulo 11, so 49 to 59), a length byte and that many payload bytes, handed
// to the Microscope of a program with rows, declared and static values and
// a state machine. Every
// request ends with the program's watches still consistent: the program is
// destroyed and made again every 256 inputs, which ends every watch through
// its context.
// Seeds: fuzz/corpus/inspector/.

#include "compiler/components/compiler.h"
#include "core/eventloop/event_loop.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/log/kc_packet.h"
#include "link/inspector/microscope.h"
#include "runtime/canvas/canvas.h"
#include "support/fuzz_support.h"
#include "vm/debug/debug_data.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/kivo_module.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const char* const Program = "Rectangle as root {\n"
                            "    enum Mode { case Off; case On }\n"
                            "    property Mode mode: .On\n"
                            "    static property Int total: 5\n"
                            "    property Int count: 3\n"
                            "    property Int twice: count * 2\n"
                            "    Item {\n"
                            "        for (var r in 0..<root.count) {\n"
                            "            Rectangle { width: 10 }\n"
                            "        }\n"
                            "    }\n"
                            "}\n";

// A machine whose state follows the count, so watched states change.
const char* const States = "System.Vador.Machine {\n"
                           "    elementName: \"App\"\n"
                           "    State { id: 1; transitions: [ System.Vador.Transition { to: 2; condition: "
                           "\"root.count > 3\" } ] }\n"
                           "    State { id: 2 }\n"
                           "}\n";

Canvas* g_canvas = nullptr;
std::vector<Context*> g_tracked;
Microscope* g_microscope = nullptr;
std::shared_ptr<Helium::Debug::Data> g_data;
KivoModule* g_module = nullptr;
Context* g_root = nullptr;
int g_runs = 0;

void track(Context* context)
{
    g_tracked.push_back(context);
    if (g_microscope)
        g_microscope->instanceCreated(context);
}

void start()
{
    PackFile pack;
    pack.appendData(KString("App.kivo"), KString(Program), PackFile::Plain);
    pack.appendData(KString("App.states.kivo"), KString(States), PackFile::Plain);
    auto* drive = new MemoryDrive(pack.image());
    g_data = std::make_shared<Helium::Debug::Data>(KString("fuzzid1"));
    Helium::Compiler compiler;
    const KString image = compiler.compile(FS::Path(drive, KString("App.kivo")), g_data.get());
    KResult<KivoModule*> made = KivoModule::tryCreate(image, drive, {}, g_data);
    drive->release();
    if (!made.ok())
        std::abort();
    g_module = made.value();
    g_tracked.clear();
    Context::setCreationObserver(&track);
    const CompiledContextRecord record = g_module->rootRecord();
    KResult<Context*> context = Context::tryCreate(g_module, &record);
    if (!context.ok())
        std::abort();
    g_root = context.value();
    Object::flushPolish();
    g_microscope->programChanged(g_root, g_data);
}

void stop()
{
    g_microscope->programChanged(nullptr, nullptr);
    Context::setCreationObserver(nullptr);
    Context::destroyExplicitly(g_root);
    g_module->release();
    g_root = nullptr;
    g_module = nullptr;
    g_tracked.clear();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    EventLoop::initMainLoop();
    g_canvas = new Canvas;
    g_microscope =
        new Microscope(g_canvas, {[](const KCPacket&) {}, []() -> const std::vector<Context*>& { return g_tracked; }});
    g_microscope->start();
    start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (at + 2 <= size) {
        const int type = 49 + data[at] % 11;
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        KCPacket packet(type, KivoFuzz::bytes(data + at + 2, length));
        g_microscope->handlePacket(packet);
        at += 2 + length;
    }
    g_microscope->flushWatchedWrites();
    if (++g_runs % 256 == 0) {
        stop();
        start();
    }
    return 0;
}
