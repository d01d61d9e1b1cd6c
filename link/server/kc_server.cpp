/*
 * Serves the device side of a link to a development environment and keeps one user program on the
 * canvas's main root, with a startup program standing in when there is none. Packets pass a
 * greeting (version, then pairing code) before handle acts on them. Images from a bundle, the link
 * drive or a downloaded share meet in runProgram, which builds them as loading; reveal moves them
 * to running once their root is complete. The server and its private half share the startup
 * properties, the saved image for restarts and the tracked contexts. Posted work checks the server
 * instance before touching it.
 */
#include "link/server/kc_server.h"

#include "compiler/cache/compiler_cache.h"
#include "compiler/components/compiler.h"
#include "compiler/components/project_record.h"
#include "core/color/color.h"
#include "core/device/device_info.h"
#include "core/eventloop/event_loop.h"
#include "core/file/kfile.h"
#include "core/file/platform/standard_paths.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "core/image/kimage.h"
#include "core/json/json_value.h"
#include "core/log/kc_packet_stream.h"
#include "core/log/kdebug.h"
#include "core/log/klog.h"
#include "core/settings/ksettings.h"
#include "core/share/share_downloader.h"
#include "core/share/share_id.h"
#include "core/text/platform/text_glyph_cache.h"
#include "core/time/kdatetime.h"
#include "link/drive/kivo_link_drive.h"
#include "link/inspector/microscope.h"
#include "runtime/graph/canvas_graph.h"
#include "runtime/items/item.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/textures/texture_loader.h"
#include "vm/debug/debug_data.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/kivo_module.h"
#include "vm/object/module_fonts.h"
#include "vm/object/vm_log.h"
#include "vm/stdlib/project_settings_store.h"

#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

// Set by the constructor and cleared by the destructor before the private half is deleted. Posted
// callbacks compare it with the server they captured, so one that runs after the server has gone
// does nothing.
KCServer* sInstance = nullptr;

// Equal texts, in a time that does not depend on where they differ.
bool sameInConstantTime(const KString& a, const KString& b)
{
    const std::string x = a.toStdString();
    const std::string y = b.toStdString();
    // A length difference already decides the result, yet the loop still runs over the longer
    // text, taking 0 for missing bytes. Bits are only ever OR-ed in: for "12" against "123" the
    // value starts at 1 and cannot return to 0. The time still grows with the longer length.
    unsigned char difference = x.size() == y.size() ? 0 : 1;
    const size_t n = std::max(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char cx = i < x.size() ? static_cast<unsigned char>(x[i]) : 0;
        const unsigned char cy = i < y.size() ? static_cast<unsigned char>(y[i]) : 0;
        difference |= cx ^ cy;
    }
    return difference == 0;
}

// The code is text, and its leading zeros count: a draw of 42 gives "000042". The largest draw,
// 999999, fills six characters, which with the terminator fit the eight-byte buffer.
KString newPairingCode()
{
    std::random_device device;
    std::uniform_int_distribution<int> digits(0, 999999);
    char text[8];
    std::snprintf(text, sizeof text, "%06d", digits(device));
    return KString(text);
}

// Converts nanoseconds to units of 0.1 ms, cut rather than rounded: 16670000 ns gives 166. Zero
// and negative times give 0. The upper bound is 65535 units exactly, so longer times stay at 65535
// instead of wrapping in 16 bits.
uint16_t tenthsOfMs(int64_t ns)
{
    if (ns <= 0)
        return 0;
    if (ns > 6553500000LL)
        return 65535;
    return uint16_t(ns / 100000);
}

// A plain function, because it is installed as a function pointer and can carry no server with it;
// it looks the server up on each call. Before the hello has matched, send drops what arrives here
// unless its type belongs to the greeting.
void sendFromCanvas(int32_t type, const uint8_t* bytes, size_t size)
{
    if (KCServer* server = KCServer::instance())
        server->send(KCPacket(type, KString(reinterpret_cast<const char*>(bytes), int(size))));
}

} // namespace

// The state and working half of KCServer. It stays registered as a notifier of the main root for
// its whole life, so a canvas that was given must outlive it. The canvas may also be null, and
// methods that draw test for that. Program and startup pointers are released by hand, in destroy
// and in the server's destructor, not by this class's destructor.
class KCServerPrivate : public RootChangeNotifier {
public:
    // connected moves None to Waiting, hello moves Waiting to Refused or Greeted, and disconnected
    // returns to None. Refused has no way back within the same link: a new hello needs a new link.
    enum class Greeting {
        None, // no link
        Waiting, // link up, no hello yet
        Refused, // the versions differ: nothing more is honoured
        Greeted,
    };

    // The inspector sends and looks at contexts through these two callbacks. They must not be
    // called during construction: the server's pointer to this object is not set yet, and
    // trackedContexts is declared later than microscope, so it is not constructed yet.
    KCServerPrivate(KCServer* server, Canvas* c)
        : q(server), canvas(c), microscope(c,
                                    {[server](const KCPacket& packet) { server->send(packet); },
                                        [this]() -> const std::vector<Context*>& { return trackedContexts; }})
    {
        if (canvas)
            canvas->mainRoot()->addNotifier(this);
    }
    ~KCServerPrivate() override
    {
        if (canvas)
            canvas->mainRoot()->removeNotifier(this);
    }

    // The main root's changes: the startup program's own root, where its
    // item waits while a user program is shown, keeps the main root's size.
    int contentChanged(Canvas::Root*) override { return 0; }
    void contentSizeChanged(Canvas::Root*) override { }
    void sizeChanged(Canvas::Root*, _Vector2<float> size) override
    {
        if (startupRoot)
            startupRoot->setSize(size.x, size.y);
    }
    void focusChanged(Canvas::Root*, int) override { }

    KCServer* q;
    Canvas* canvas;
    // The inspector's run-time half.
    Microscope microscope;
    // What the host asked for, kept apart from whether connections are being accepted. During the
    // pause after wrong pairing codes accepting is off while this stays true, which is how the
    // delayed resume tells a pause from a real disable.
    bool enabled = false;
    // Sent in the first packet of a link and compared with the version in the hello. A viewer pack
    // that holds a file "linkVersion" replaces this default when the startup program is loaded.
    KString linkVersion = KString::fromLiteral("internal");
    bool liveTracking = true;
    // Empty means that modules keep their own choice. Otherwise it is given to the modules alive
    // when packet 65 arrives and, by runProgram, to the ones made later.
    KString language;
    int32_t displayFlags = 0;
    // The last reference time and period reported, in nanoseconds. They are kept without a link
    // too, so connected can send them with the greeting; two zeros mean that none has been
    // reported.
    uint64_t displayTiming[2] = {0, 0};
    bool skipSample = true;
    // Counts values, not frames: a frame adds eight.
    uint32_t sampleCount = 0;
    // The draw times gathered since the last flush, in units of 0.1 ms.
    int32_t drawTotal = 0;
    // Room for 120 frames of eight values. The size must stay a multiple of eight, because the
    // limit is tested only after a whole frame has been stored.
    uint16_t samples[960] = {};

    Greeting greeting = Greeting::None;
    // True exactly while the link is past its hello. It is atomic and separate from greeting, so
    // isGreeted, isConnected and the normal path of send need only this one load.
    std::atomic<bool> greeted{false};
    // Raised by one for each link. The hello timer remembers the number it was started for and so
    // leaves a later link alone.
    std::atomic<uint64_t> connection{0};
    // Set by attach for a link whose descriptor was handed to the process. Such a link needs no
    // pairing code, though its version is still compared, and connected_ip is left empty for it.
    bool inherited = false;
    // enable chose the any-address because the setting allowed it.
    bool networkChosen = false;
    KString pairingCode;
    // Counts over several links, since each wrong code closes its link. A right code, the pause
    // and a new enable set it back to 0; a disconnection does not.
    int wrongCodes = 0;
    uint64_t helloTimer = 0;
    // Types already logged as not handled. It is cleared on connecting, so each link logs them
    // afresh.
    std::set<int> refusedTypes;
    // The last value of each startup property, also of those set before the startup program exists
    // or that it does not declare. loadSimulatorAgent writes them into the new root object.
    std::map<KString, DebuggerVariant> startup;
    // The startup program: its module and root context.
    KivoModule* startupModule = nullptr;
    // Non-null once the startup program has been built, which makes a second loadSimulatorAgent
    // return at once. It must be destroyed before its module is released.
    Context* startupContext = nullptr;
    // The startup program's own root: its item stays there while a user
    // program is on the main root (a root keeps what it shows alive).
    std::unique_ptr<Canvas::Root> startupRoot;

    // A user program: its compiled image, the drive it reads, and, while it
    // runs, its module and root context.
    struct Program {
        KString image;
        // Null, or one reference owned by this program and given back by destroy.
        FS::Drive* drive = nullptr;
        KivoModule* module = nullptr;
        Context* context = nullptr;
        std::shared_ptr<Helium::Debug::Data> debugData;
    };
    // The program being built (its root still completing) and the one on
    // the main root. A program is revealed, moving from loading to running,
    // once its root object is complete.
    Program loading;
    // The pointers in a Program own references, but copying the struct does not add any. Moving a
    // program therefore means copying it and resetting the source without releasing, as reveal
    // does.
    Program running;
    // The loading program comes first, so live values and debug data belong to the newest program
    // even while an older one is still on the screen.
    Program& shown() { return loading.context ? loading : running; }
    const Program& shown() const { return loading.context ? loading : running; }
    // While a program is loading: when it is not revealed within
    // RevealWaitMs, the startup program takes the main root until it is.
    static constexpr unsigned RevealWaitMs = 200;
    uint64_t revealTimer = 0;
    // Setting the id to 0 makes repeated calls harmless and lets the timer's own callback use this
    // as well.
    void stopRevealTimer()
    {
        if (revealTimer)
            EventLoop::mainLoop()->stopTimer(revealTimer);
        revealTimer = 0;
    }
    void reveal();
    // What a restart runs again: the last user program shown.
    KString savedImage;
    // Holds its own reference, apart from the ones in loading and running, so the files are still
    // there for a restart after the programs were destroyed.
    FS::Drive* savedDrive = nullptr;
    std::shared_ptr<Helium::Debug::Data> savedDebugData;
    // The project the environment serves over this link (packets 30, 23,
    // 27, 31): its files come through the link drive, made when first needed.
    KivoLinkDrive* linkDrive = nullptr;
    KString projectRoot;
    KString fontsPath;
    KString linkProjectRecord;
    KString programRecord;
    // Shared projects: the remembered share and the download in flight.
    KString shareId;
    KString shareName;
    // Kept after the download has finished, so restartShare can compile from its files again
    // without another download. Replacing or resetting it makes the callbacks already posted for
    // the old one do nothing.
    std::unique_ptr<KShareDownloader> shareDownloader;
    static KString shareStatePath() { return StandardPaths::cachePath() + KString("/share-state.json"); }
    void rememberShare(const KString& id, const KString& name);
    void loadRememberedShare();
    void openDownloadedShare();
    // Parsed sources kept from one load to the next (a reload after an edit
    // parses only the files that changed).
    Helium::CompilerCache compilerCache;
    KivoLinkDrive* drive();
    void resetLink();
    void storeFiles(const KString& image);
    void loadFromLink(const KString& buildId, const KString& mainPath);

    // Live values. The contexts made while they are active, in creation
    // order, and the writes made to the running program, replayed on its
    // contexts made later (their compiled images are encoded, so the write
    // cannot go into them).
    std::vector<Context*> trackedContexts;
    // Set while the creation observer is installed. Only contexts of this module are tracked,
    // which keeps the startup program's contexts out.
    KivoModule* trackingModule = nullptr;
    struct LiveWrite {
        // A position in the shown program's debug records, so it means nothing for another
        // program's debug data.
        int32_t index = 0;
        // The raw bits as they are written to the cell. Four-byte kinds fill the first four bytes
        // and leave the rest zero.
        std::array<uint8_t, 8> value{};
    };
    // Kept in order of arrival, so on replay the last write to a cell wins. It is emptied when
    // another program is loaded, since the indices refer to one program's records.
    std::vector<LiveWrite> liveWrites;
    bool liveValuesFor(const Helium::Debug::Data* data) const;
    void forget(Context* context);
    void startTracking(KivoModule* module, const Helium::Debug::Data* data);
    void stopTracking();
    void setLiveValue(KCPacketStream& in);
    void writeLive(const Helium::Debug::ValueRecord& record, const uint8_t* value, const std::vector<Context*>& into);
    // An instance of a record's compound: its context and its offset there.
    struct LiveInstance {
        Context* context;
        // A byte offset from the start of the context: 0 for the context's own compound, the sum
        // of the slot starts for a nested one.
        uint64_t base;
    };
    std::vector<LiveInstance> liveInstances(
        const Helium::Debug::ValueRecord& record, const std::vector<Context*>& contexts) const;
    std::vector<Object*> liveObjects(
        const Helium::Debug::ValueRecord& record, const std::vector<Context*>& contexts) const;
    void rerunLive(const Helium::Debug::ValueRecord& record, const LiveInstance& instance) const;
    // The compiled bundle being received (packets 18 and 19).
    int bundleFd = -1;
    // The bytes accepted since the bundle file was made, compared with the limit before each chunk
    // is written.
    int64_t bundleBytes = 0;

    static KString bundlePath() { return StandardPaths::cachePath() + KString("/.kivo.fs"); }
    void destroy(Program& program);
    KString runProgram(const KString& image, FS::Drive* drive,
        const std::shared_ptr<Helium::Debug::Data>& debugData = {}, const KString& fonts = KString());
    void stopPrograms(bool keepNothing);
    void showStartup();
    void restartProgram();
    void appendBundle(const KString& bytes);
    void closeBundle();
    void runBundle();
    DelegateReceiver::Handle longRun;
    DelegateReceiver::Handle deepCall;

    // The watchdog: a program that has not given control back for 2500 ms,
    // or whose calls nest 512 deep, is halted. The chain is given up inside
    // the notification; the frames' own contexts stay until it has unwound.
    void halt(const char* message)
    {
        // The listeners can fire again while the given-up chain is unwinding. The first halt has
        // already logged the reason and posted the stop.
        if (Ruda::VM::VME::isAbandoning())
            return;
        // Logged before abandon, while the chain it describes is still whole.
        Ruda::VM::VME::logBacktrace(30);
        KLog() << message;
        Ruda::VM::VME::abandon(nullptr);
        // The contexts stop once the outermost invocation has returned: the
        // code of the one being destroyed may be running now.
        EventLoop::mainLoop()->post([server = q] {
            // Passing false keeps the saved image, drive and debug data, so packet 28 can run the
            // halted program again.
            if (KCServer::instance() == server)
                server->d->stopPrograms(false);
        });
    }

    // The map is updated first, then the startup program's object, and the listeners are told
    // last, so a listener that reads startupProperty already finds the new value. Before the
    // startup program exists only the write into the object is skipped.
    void setStartup(const char* name, const DebuggerVariant& value)
    {
        const KString key = KString::fromLiteral(name);
        startup[key] = value;
        writeStartup(key, value);
        q->startupPropertyChanged(key, value);
    }
    void writeStartup(const KString& name, const DebuggerVariant& value);
    // A path, read once by loadSimulatorAgent; it has to be set before that call to have any
    // effect.
    KString viewerPack;
    // One call-site cache per property written (the bridge keeps the name).
    std::map<std::string, std::pair<std::unique_ptr<std::string>, Kivo::I::CallSiteCache>> startupWrites;

    void stopHelloTimer()
    {
        if (helloTimer)
            EventLoop::mainLoop()->stopTimer(helloTimer);
        helloTimer = 0;
    }

    void hello(const KCPacket& packet);
    void handle(const KCPacket& packet);
    void screenshot();
    void flushSamples();
    void applyDisplayFlags();
};

// Registers the server in several process-wide places: the instance pointer, the log's link, the
// canvas's packet sink and the runtime's two watchdog listeners. The destructor undoes these, so a
// new registration here needs its counterpart there.
KCServer::KCServer(Canvas* canvas) : d(new KCServerPrivate(this, canvas))
{
    sInstance = this;
    // Frames are held to this small bound until the hello has matched; endGreeting then puts the
    // configured limit in its place.
    setGreetingFrameLimit(GreetingFrameBytes);
    KLog::setLink(this);
    Canvas::setPreviewPacketSink(&sendFromCanvas);
    d->applyDisplayFlags();
    // The share service shares are downloaded from, and how much one may take.
    KSettings settings;
    const KString shareBase = settings.stringValue(KString("share/baseUrl"), ShareService::baseUrl());
    const KString shareHost = settings.stringValue(KString("share/host"), ShareService::host());
    if (!ShareService::set(shareBase, shareHost))
        KLog() << "The share service " << shareBase.toUtf8().toStdString() << " is refused: it must be https";
    KShareDownloader::setMaxBytes(
        int64_t(settings.doubleValue(KString("share/maxBytes"), double(KShareDownloader::DefaultMaxBytes))));
    // A share decodes within the budget of one pack of the link.
    KShareDownloader::setMaxDecodedBytes(
        int64_t(settings.doubleValue(KString("link/maxPackBytes"), double(KivoLinkDrive::DefaultPackBudget))));
    Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::instance();
    // Connected once for the server's life, not once per program. The lambda captures the server,
    // so the destructor has to disconnect it before deleting the private half.
    d->longRun = runtime->longRunListeners.connect([this](Context*, unsigned long long ms) {
        // The message names the limit, whatever the time was.
        if (ms >= HaltAfterMs)
            d->halt("The preview was halted as it had not responded for 2500ms");
    });
    d->deepCall = runtime->deepCallListeners.connect([this](Context*, int depth) {
        if (depth >= HaltAtDepth)
            d->halt("The preview was halted due to a stack overflow");
    });
}

KCServer::~KCServer()
{
    // Comes first because stopping the programs puts the startup item back on the main root, which
    // needs the startup context and its root alive. It also makes the steps below see one known
    // state: no user program left.
    d->resetLink();
    d->closeBundle();
    // Item and context are taken off the main root before the context is destroyed; otherwise the
    // root would go on pointing at freed objects. The comparison leaves the root alone when it
    // shows something else.
    if (d->canvas && d->startupContext && d->canvas->mainRoot()->context() == d->startupContext) {
        d->canvas->mainRoot()->setItem(nullptr);
        d->canvas->mainRoot()->setContext(nullptr);
    }
    // This root refers to the startup item and context too, so it goes before them, and the
    // context goes before the module it was made from.
    d->startupRoot.reset();
    if (d->startupContext)
        Context::destroyExplicitly(d->startupContext);
    if (d->startupModule)
        d->startupModule->release();
    d->longRun.disconnect();
    d->deepCall.disconnect();
    d->stopHelloTimer();
    Canvas::setPreviewPacketSink(nullptr);
    if (KLog::link() == this)
        KLog::setLink(nullptr);
    if (sInstance == this)
        sInstance = nullptr;
    // The instance pointer is already cleared here, so posted callbacks and context cleanups no
    // longer reach for the private half. The null afterwards is what isConnected and connectionId
    // test; most other methods need a live private half.
    delete d;
    d = nullptr;
    startupPropertyChanged.clear();
    programChanged.clear();
    linkClosed.clear();
    otherPacket.clear();
}

KCServer* KCServer::instance()
{
    return sInstance;
}

// Each call draws a new pairing code, so a code shown earlier stops working. The pause in hello
// resumes through the base class instead, which keeps the code.
bool KCServer::enable()
{
    d->enabled = true;
    d->pairingCode = newPairingCode();
    d->wrongCodes = 0;
    d->setStartup("pairingCode", DebuggerVariant(d->pairingCode));
    // The network only when the setting allows it, and only in place of the
    // default loopback address (a host that chose an address keeps it).
    KSettings settings;
    const LinkAddress loopback = LinkAddress::ipv4(0x7F000001u);
    const LinkAddress any = LinkAddress::ipv6(std::array<uint8_t, 16>{}.data());
    // networkChosen counts as default as well: after an earlier call took the any-address, the
    // address is no longer loopback, and without this test turning the setting off would not bring
    // loopback back.
    const bool isDefault = listenPort() == LinkPort && (listenAddress() == loopback || d->networkChosen);
    if (isDefault) {
        d->networkChosen = settings.boolValue(KString("link/allowNetwork"));
        setListenAddress(d->networkChosen ? any : loopback, LinkPort);
    }
    return KCServerComms::enable();
}

void KCServer::disable()
{
    // Cleared so that a resume still pending from the wrong-code pause finds the server disabled
    // and does not start accepting again.
    d->enabled = false;
    KCServerComms::disable();
    d->setStartup("share", DebuggerVariant(false));
    d->setStartup("hasError", DebuggerVariant(false));
    d->setStartup("connectionError", DebuggerVariant(false));
}

bool KCServer::isEnabled() const
{
    return d->enabled;
}

KString KCServer::pairingCode() const
{
    return d->pairingCode;
}

// Adopts a link that is already open. A descriptor that cannot be attached changes nothing here.
// inherited has to be set before the peer's hello is handled, since hello consults it to skip the
// pairing code, and disconnected clears it again.
bool KCServer::attach(int descriptor, bool closeWhenDone)
{
    if (!attachDescriptor(descriptor, closeWhenDone))
        return false;
    d->inherited = true;
    connected();
    return true;
}

// Builds the startup program once: compile, make the module, make the context, connect its share
// events, then hand its item to a root of its own. Failure at the compile, module or context step
// returns false with startupContext still null, so the caller may try again.
bool KCServer::loadSimulatorAgent(bool simulator)
{
    if (d->startupContext)
        return true;
    // The viewer pack's "main.kivo"; without one, a white rectangle from a
    // pack in memory.
    KString viewer;
    if (!d->viewerPack.isEmpty())
        viewer = KFile::readFile(d->viewerPack);
    MemoryDrive* drive = nullptr;
    KString mainName;
    // A pack that is absent, empty or does not open leaves drive null, and the built-in program
    // below is used instead.
    if (!viewer.isEmpty()) {
        KResult<PackFile> opened = PackFile::tryOpen(viewer);
        if (opened.ok()) {
            drive = new MemoryDrive(viewer);
            mainName = KString("main.kivo");
            // Replaces the version that the greeting sends and compares, so the startup program
            // should be loaded before a link is made.
            const KString version = opened.value().file(KString("linkVersion"));
            if (!version.isEmpty())
                d->linkVersion = version;
        } else {
            KLog() << "The viewer pack " << d->viewerPack.toUtf8().toStdString()
                   << " does not open: " << opened.error().message().toUtf8().toStdString();
        }
    }
    if (!drive) {
        // The three events declared here are the ones connected further down. The root stays free
        // of the other startup properties; writeStartup passes over names it does not find.
        PackFile pack;
        pack.appendData(KString("startup.kivo"),
            KString("\nRectangle {\n    color: #white\n    event restartShare()\n    event refreshShare()\n"
                    "    event deleteShare()\n}\n"),
            PackFile::Plain);
        drive = new MemoryDrive(pack.image());
        mainName = KString("startup.kivo");
    }
    const FS::Path mainFile(drive, mainName);
    Helium::Compiler compiler;
    compiler.setOption(Helium::Compiler::EnumFromInteger, true);
    const KString image = compiler.compile(mainFile);
    if (image.isEmpty() || !compiler.errors().empty()) {
        for (const Helium::Error& error : compiler.errors()) {
            if (error.severity() != 3)
                KLog() << "Startup program: " << error.toString().toUtf8().toStdString();
        }
        drive->release();
        return false;
    }
    KResult<KivoModule*> module = KivoModule::tryCreate(image, drive);
    // The local reference is dropped here on success and failure alike, before the result is
    // looked at, so neither path below has to do it.
    drive->release();
    if (!module.ok()) {
        KLog() << "Startup program: " << module.error().message().toUtf8().toStdString();
        return false;
    }
    d->startupModule = module.value();
    const CompiledContextRecord record = d->startupModule->rootRecord();
    KResult<Context*> context = Context::tryCreate(d->startupModule, &record);
    if (!context.ok()) {
        Ruda::VM::logRefusal(context.error());
        return false;
    }
    d->startupContext = context.value();
    // The startup program's share commands, and the control through which
    // the inspector shows itself.
    Object* startupObject = d->startupContext->rootObject();
    static Kivo::I::CallSiteCache restartSite, refreshSite, deleteSite;
    Kivo::I::kivoConnect(restartSite, startupObject, "restartShare", this, &KCServer::restartShare);
    Kivo::I::kivoConnect(refreshSite, startupObject, "refreshShare", this, &KCServer::refreshShare);
    Kivo::I::kivoConnect(deleteSite, startupObject, "deleteShare", this, &KCServer::deleteShare);
    d->microscope.attachControl(startupObject);
    if (d->canvas) {
        Canvas::Root* main = d->canvas->mainRoot();
        // The item starts on this private root, sized like the main one, and showStartup then
        // moves it across. showStartup does nothing without an item here, so it has to come after
        // setItem.
        d->startupRoot = std::make_unique<Canvas::Root>();
        d->startupRoot->setSize(main->size().x, main->size().y);
        d->startupRoot->setContext(d->startupContext);
        if (Item* item = static_cast<Item*>(Object::castTo(d->startupContext->rootObject(), Item::staticMetaObject())))
            d->startupRoot->setItem(item);
        d->showStartup();
    }
    // What was set before the program existed.
    for (const auto& [name, value] : d->startup)
        d->writeStartup(name, value);
    addressChanged();
    nameChanged();
    d->setStartup("simulator", DebuggerVariant(!simulator));
    d->setStartup("active", DebuggerVariant(true));
    d->loadRememberedShare();
    return true;
}

// Starts downloading a share and returns true once the download is set up, not when it has
// finished. The outcome arrives later through the hasError property. An invalid id or an active
// link returns false and leaves the current program alone.
bool KCServer::showShare(const KString& id)
{
    if (id.isEmpty())
        return false;
    // Only ASCII letters and digits pass, so "a1B2" is accepted and "a-1" is not. This runs before
    // any state changes.
    for (int i = 0; i < id.length(); ++i) {
        const uint16_t c = id.at(i).ucs;
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    if (isConnected()) {
        // Shown by the inspector's control on the device and logged to the
        // environment that holds the link.
        const KString message("To view a shared project, disconnect from Kivo Darove.");
        d->microscope.showMessage(message);
        KLog() << message.toUtf8().toStdString();
        return false;
    }
    d->shareDownloader = std::make_unique<KShareDownloader>(id, KShareDownloader::WholeBlob);
    // Passing true also forgets the saved image, so a restart cannot bring back the program that
    // ran before the share.
    d->stopPrograms(true);
    d->setStartup("share", DebuggerVariant(true));
    d->setStartup("hasError", DebuggerVariant(false));
    d->setStartup("downloadProgress", DebuggerVariant(0.0));
    // A different share clears the remembered one until its own name is known. Showing the same
    // share again, as a refresh does, keeps the name and the state file.
    if (id != d->shareId)
        d->rememberShare(KString(), KString());
    // Captured below only to be compared with the current downloader. The posted callback uses the
    // download only when both are still the same object.
    KShareDownloader* downloader = d->shareDownloader.get();
    downloader->infoCallback = [this](KShareDownloader* from) {
        d->rememberShare(from->id(), from->name());
        return true;
    };
    downloader->progressCallback = [this](KShareDownloader* from) {
        d->setStartup("downloadProgress", DebuggerVariant(double(from->progress())));
    };
    // Posted: the downloader may finish inside its own constructor's call.
    downloader->finishedCallback = [this, downloader](KShareDownloader*) {
        EventLoop::mainLoop()->post([server = this, downloader] {
            if (KCServer::instance() == server && server->d->shareDownloader.get() == downloader)
                server->d->openDownloadedShare();
        });
    };
    return true;
}

// A download that has finished is compiled again from the files already here. While it is still
// under way openDownloadedShare returns at once, so the call has no effect then. With no
// downloader, the remembered share is downloaded anew.
void KCServer::restartShare()
{
    if (d->shareDownloader)
        d->openDownloadedShare();
    else if (!d->shareId.isEmpty())
        showShare(d->shareId);
}

// Drops the downloaded files and the remembered id. A program already running from the share goes
// on, since it holds its own reference to the drive.
void KCServer::deleteShare()
{
    d->shareDownloader.reset();
    d->rememberShare(KString(), KString());
}

void KCServer::refreshShare()
{
    if (!d->shareId.isEmpty())
        showShare(KString(d->shareId));
}

// The remembered share, written whole: a temporary file, synced, renamed over
// the old one, so a crash leaves the old or the new state.
void KCServerPrivate::rememberShare(const KString& id, const KString& name)
{
    // An unchanged share is not written again. An empty id is stored like any other value, and
    // loadRememberedShare reads it back as no share. If the file cannot be written, the new values
    // still hold for this process.
    if (id != shareId || name != shareName) {
        shareId = id;
        shareName = name;
        JsonValue state(JsonValue::Dictionary);
        state.insert(KString("downloadShareId"), id);
        state.insert(KString("downloadShareName"), name);
        const std::string text = state.toJson(0).toUtf8().toStdString();
        const std::string path = shareStatePath().toUtf8().toStdString();
        const std::string temporary = path + ".tmp";
        ::unlink(temporary.c_str());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A short write counts as a failure too. The file is synced before it is renamed, so the
        // new name does not come to stand for contents not yet on the disk.
        bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        written = written && ::rename(temporary.c_str(), path.c_str()) == 0;
        if (!written) {
            ::unlink(temporary.c_str());
            KLog() << "The shared project is not remembered: " << path << " cannot be written";
        }
    }
    setStartup("availableShareName", DebuggerVariant(name));
}

// A missing or broken state file reads as no share.
void KCServerPrivate::loadRememberedShare()
{
    KString text;
    const std::string path = shareStatePath().toUtf8().toStdString();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        char chunk[4096];
        std::string bytes;
        ssize_t n;
        // Bounds what is read from the file. After sixteen full chunks of 4096 bytes the text
        // holds 65536; a seventeenth chunk may be read, but it is dropped and the loop ends.
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0 && bytes.size() < 65536)
            bytes.append(chunk, size_t(n));
        ::close(fd);
        text = KString::fromUtf8(bytes);
    }
    const JsonValue state = JsonValue::parse(text);
    const JsonValue id = state.isObject() ? state["downloadShareId"] : JsonValue();
    const JsonValue name = state.isObject() ? state["downloadShareName"] : JsonValue();
    // The stored id is checked again, as the file may have been changed since it was written.
    // Without a valid id the name is dropped too, so no share is offered that could not be
    // downloaded.
    shareId = id.isString() && isShareId(id.toString()) ? id.toString() : KString();
    shareName = !shareId.isEmpty() && name.isString() ? name.toString() : KString();
    setStartup("availableShareName", DebuggerVariant(shareName));
}

// Compiles the downloaded share's main file (named by its project record,
// which must keep it on the share's drive) and shows it.
void KCServerPrivate::openDownloadedShare()
{
    if (!shareDownloader || !shareDownloader->isFinished())
        return;
    // Assumed until runProgram accepts the image. A missing drive, a missing main file, compile
    // errors and a refused module thus all end in hasError being true.
    bool failed = true;
    FS::Drive* files = shareDownloader->drive();
    if (files) {
        const FS::Path main = Helium::mainFileForProject(FS::Path(files, KString("project.kivometa")));
        if (main.drive() && !main.path().isEmpty()) {
            auto debugData = std::make_shared<Helium::Debug::Data>(KString());
            Helium::Compiler compiler;
            compiler.setOption(Helium::Compiler::UserProgram | Helium::Compiler::EnumFromInteger, true);
            compiler.setCompilerCache(&compilerCache);
            const KString image = compiler.compile(main, debugData.get());
            compilerCache.sweep();
            bool errors = false;
            // Entries of severity 3 are neither logged nor counted as errors, so a program that
            // has only those still runs.
            for (const Helium::Error& error : compiler.errors()) {
                if (error.severity() == 3)
                    continue;
                if (!errors)
                    KLog() << "Errors:";
                errors = true;
                KLog() << "    " << error.toString().toUtf8().toStdString();
            }
            if (!errors && !image.isEmpty()) {
                // The share's fonts folder lies beside its project record.
                const KString why = runProgram(image, files, debugData, FS::cleanPath(KString("./fonts")));
                if (!why.isEmpty())
                    KLog() << "The shared project does not run: " << why.toUtf8().toStdString();
                failed = !why.isEmpty();
            }
        } else {
            KLog() << "The shared project has no main file";
        }
    }
    setStartup("hasError", DebuggerVariant(failed));
}

bool KCServer::isGreeted() const
{
    return d->greeted.load();
}

DebuggerVariant KCServer::startupProperty(const KString& name) const
{
    const auto found = d->startup.find(name);
    return found == d->startup.end() ? DebuggerVariant() : found->second;
}

bool KCServer::isConnected() const
{
    return d && d->greeted.load();
}

uint64_t KCServer::connectionId() const
{
    return d ? d->connection.load() : 0;
}

void KCServer::send(const KCPacket& packet)
{
    // Until the hello matched only the greeting goes out.
    if (!d->greeted.load()) {
        // These are the types that connected sends itself. Other packets sent before the hello has
        // matched are dropped, not queued, so what the peer needs later must be sent after the
        // greeting.
        const int type = packet.type();
        if (d->greeting == KCServerPrivate::Greeting::None || (type != 1 && type != 3 && type != 67))
            return;
    }
    KCServerComms::send(packet);
}

void KCServer::connected()
{
    d->connection.fetch_add(1);
    // Has to come before the sends below: in the state None, send drops even the greeting packets.
    d->greeting = KCServerPrivate::Greeting::Waiting;
    d->refusedTypes.clear();
    send(KCPacket(1, d->linkVersion));
    KCPacket device(3);
    KString platform = DeviceInfo::platformName();
    if (platform.isEmpty())
        platform = KString::fromLiteral("mac");
    device << int32_t(0) << platform << KString("generic") << KString("1.0");
    send(device);
    if (d->displayTiming[0] || d->displayTiming[1]) {
        KCPacket timing(67);
        timing << d->displayTiming[0] << d->displayTiming[1];
        send(timing);
    }
    d->setStartup("hasError", DebuggerVariant(false));
    d->setStartup("connectionError", DebuggerVariant(false));
    // A share still downloading gives way to the link.
    if (d->shareDownloader && !d->shareDownloader->isFinished())
        d->shareDownloader.reset();
    d->setStartup("share", DebuggerVariant(false));
    // No idle peer holds the one slot: the hello comes soon or the link goes.
    const uint64_t connection = d->connection.load();
    // A timer left from an earlier link is stopped first, as only one id is kept.
    d->stopHelloTimer();
    d->helloTimer = EventLoop::mainLoop()->startTimer(HelloTimeoutMs, [this, connection] {
        d->stopHelloTimer();
        // Both tests matter: another number means that this link is gone and a later one holds the
        // place, and another state means that the hello has been dealt with, whether it was
        // accepted or refused.
        if (d->connection.load() == connection && d->greeting == KCServerPrivate::Greeting::Waiting) {
            KDebug() << "KCServer: no hello within " << HelloTimeoutMs << " ms; closing the link\n";
            disconnect();
        }
    });
}

// Undoes what the peer set up: the greeting, the half-received bundle, the project and its
// programs, and the display and timing settings reset below. The next link therefore does not
// start with this one's language, flags, time scale or pause.
void KCServer::disconnected()
{
    d->stopHelloTimer();
    d->greeting = KCServerPrivate::Greeting::None;
    // Cleared before the teardown below, so packets that stopping the inspector or the programs
    // might produce are dropped rather than sent to a link that has closed.
    d->greeted.store(false);
    d->inherited = false;
    d->setStartup("connected_ip", DebuggerVariant(KString()));
    d->setStartup("connectionError", DebuggerVariant(false));
    d->microscope.stop();
    d->closeBundle();
    d->resetLink();
    d->liveTracking = true;
    d->language = KString();
    d->displayFlags = 0;
    Canvas::setFrameTimingEnabled(false);
    // displayFlags is only a stored number; this call is what carries the reset value to the
    // canvas roots.
    d->applyDisplayFlags();
    if (d->canvas) {
        d->canvas->frameLoop().setTimeScale(1.0);
        d->canvas->setPauseMode(0);
        d->canvas->requestPaint();
    }
    // Comes last, so listeners find the programs stopped and the settings reset.
    linkClosed();
}

void KCServer::addressChanged()
{
    const LinkAddress address = localAddress();
    d->setStartup("ip", DebuggerVariant(address.isAllZero() ? KString() : address.toString()));
    d->setStartup("isIPv6", DebuggerVariant(address.family == 1));
}

void KCServer::nameChanged()
{
    d->setStartup("name", DebuggerVariant(name()));
}

// Routes by the greeting's state. Until the link is greeted, the next packet has to be asked for
// each time, including after a packet that was dropped; once greeted, packets go to handle without
// that request.
void KCServer::packet(const KCPacket& packet)
{
    switch (d->greeting) {
    case KCServerPrivate::Greeting::None:
        return;
    case KCServerPrivate::Greeting::Waiting:
        if (packet.type() == 1) {
            d->hello(packet);
        } else {
            KDebug() << "KCServer: packet " << packet.type() << " before the hello; dropped\n";
        }
        if (d->greeting != KCServerPrivate::Greeting::Greeted)
            readNextGreetingPacket();
        return;
    case KCServerPrivate::Greeting::Refused:
        // A refused link is not closed from here: its packets are read and dropped until the link
        // ends.
        readNextGreetingPacket();
        return;
    case KCServerPrivate::Greeting::Greeted:
        d->handle(packet);
        return;
    }
}

void KCServerPrivate::hello(const KCPacket& packet)
{
    KCPacketStream in(packet);
    KString version, name, code;
    in >> version;
    // The peer's "internal" matches whatever version this side has, but the reverse does not hold:
    // a device at "internal" refuses a peer that names another version. The name and code are not
    // read until this test has passed.
    if (version != linkVersion && version != KString("internal")) {
        stopHelloTimer();
        greeting = Greeting::Refused;
        KDebug() << "KCServer: the environment's link version \"" << version.toStdString() << "\" is not \""
                 << linkVersion.toStdString() << "\"\n";
        setStartup("connectionError", DebuggerVariant(true));
        return;
    }
    in >> name >> code;
    if (!inherited && !sameInConstantTime(code, pairingCode)) {
        stopHelloTimer();
        KDebug() << "KCServer: wrong pairing code; closing the link\n";
        // The link is closed before the attempt is counted, so a peer gets one try per link and
        // has to connect again for the next.
        q->disconnect();
        if (++wrongCodes >= KCServer::PairingAttempts) {
            KDebug() << "KCServer: " << wrongCodes << " wrong pairing codes; not accepting for "
                     << KCServer::PairingPauseMs / 1000 << " s\n";
            wrongCodes = 0;
            // Qualified on purpose: only the accepting stops. KCServer::disable would also clear
            // enabled, and the callback below could then not tell that it should resume.
            q->KCServerComms::disable();
            EventLoop::mainLoop()->postDelayed(KCServer::PairingPauseMs, [server = q] {
                // Resumes only if the host has not disabled the server meanwhile. The base enable
                // is used again, so the pairing code on display stays valid after the pause.
                if (KCServer::instance() == server && server->isEnabled())
                    server->KCServerComms::enable();
            });
        }
        return;
    }
    stopHelloTimer();
    wrongCodes = 0;
    greeting = Greeting::Greeted;
    greeted.store(true);
    KSettings settings;
    const unsigned limit =
        settings.intValue(KString("link/maxFrameBytes"), unsigned(KCServerComms::DefaultMaxFrameBytes));
    // A configured limit below the greeting's own is raised to it, so frames of a size allowed
    // before the hello are not refused after it.
    q->endGreeting(limit < KCServer::GreetingFrameBytes ? KCServer::GreetingFrameBytes : limit);
    const LinkAddress peer = q->peerAddress();
    setStartup("connected_ip", DebuggerVariant(inherited ? KString() : peer.toString()));
    setStartup("connected_name", DebuggerVariant(name));
    // Started after greeted is set; packets the inspector sends would otherwise be dropped by
    // send.
    microscope.start();
}

// Reaches only the roots that exist at the time of the call, which is why it is repeated after a
// program is revealed or stopped. The flags from packet 33 are added to DeviceDisplay and cannot
// take it away.
void KCServerPrivate::applyDisplayFlags()
{
    // DeviceDisplay is given unless a user program runs on a device whose
    // model asks otherwise; no model here does.
    const int32_t flags = displayFlags | Canvas::Root::DeviceDisplay;
    Canvas::forEachRoot([flags](Canvas::Root* root) { root->setFlags(flags); });
}

// Acts on one packet of a greeted link. Types without a case go to the inspector, and what that
// does not take is handed to otherPacket. Where a program is restarted or loaded, packet 4 is sent
// first, so the peer receives it ahead of anything the new program sends.
void KCServerPrivate::handle(const KCPacket& packet)
{
    KCPacketStream in(packet);
    switch (packet.type()) {
    case 1:
        // A second hello changes nothing.
        return;
    case 18:
        appendBundle(packet.payload());
        return;
    case 19:
        closeBundle();
        return;
    case 20:
    case 21:
        runBundle();
        return;
    case 22:
        // The running program's compiled image; empty when none runs.
        q->send(KCPacket(6, running.image));
        return;
    case 28:
        q->send(KCPacket(4));
        restartProgram();
        return;
    case 29:
        stopPrograms(true);
        return;
    case 45:
        // The programs' stored settings go; the program starts afresh.
        Ruda::VM::ProjectSettingsStore::clearAll();
        Ruda::VM::ProjectSettingsStore::commit();
        q->send(KCPacket(4));
        restartProgram();
        return;
    case 33:
        in >> displayFlags;
        applyDisplayFlags();
        return;
    case 34: {
        float scale = 1.0f;
        in >> scale;
        if (canvas)
            canvas->frameLoop().setTimeScale(double(scale));
        return;
    }
    case 35: {
        bool paused = false;
        in >> paused;
        if (canvas)
            canvas->setPauseMode(paused ? 1 : 0);
        return;
    }
    case 37:
        // Ends the process at once, with no exit handlers and no destructors run.
        std::abort();
    case 38:
        // Unreferenced textures go.
        TextureLoader::global().purge(1);
        return;
    case 39:
        std::fflush(nullptr);
        // Unlike packet 37, this runs the exit handlers and the destructors of static objects.
        std::exit(0);
    case 40:
        screenshot();
        return;
    case 42: {
        bool pinned = false;
        in >> pinned;
        KDateTime::setNowOverride(pinned ? KDateTime::demoDateTime() : KDateTime());
        return;
    }
    case 63: {
        bool dark = false;
        in >> dark;
        Color::setDarkAppearance(dark);
        if (canvas)
            canvas->requestPaint();
        return;
    }
    case 64: {
        bool tracking = true;
        in >> tracking;
        // Whether contexts are tracked is decided when a program is loaded, so a change takes
        // effect only through a restart. An unchanged value does not restart anything.
        if (tracking != liveTracking) {
            liveTracking = tracking;
            q->send(KCPacket(4));
            restartProgram();
        }
        return;
    }
    case 24:
        setLiveValue(in);
        return;
    case 43:
    case 44: {
        // The main root's render graph, optimised for 44, on the debug
        // stream.
        if (!canvas)
            return;
        std::unique_ptr<CanvasGraph> graph(CanvasGraph::buildForRoot(canvas->mainRoot(), packet.type() == 44));
        graph->dump();
        return;
    }
    case 65: {
        KString code;
        in >> code;
        // Stored for modules made later; the loop below covers the two that may exist now.
        language = code;
        for (Program* program : {&loading, &running}) {
            if (program->module)
                program->module->setLanguage(code);
        }
        return;
    }
    case 30: {
        KString root;
        in >> root;
        // The reset must come before the new root is stored, because it clears projectRoot and
        // fontsPath. It also drops the old drive, so the next use makes one for the new root.
        resetLink();
        setStartup("hasError", DebuggerVariant(false));
        projectRoot = FS::cleanPath(root);
        fontsPath = FS::cleanPath(projectRoot + KString("/fonts"));
        return;
    }
    case 23:
    case 27:
        storeFiles(packet.payload());
        return;
    case 31:
        linkProjectRecord = packet.payload();
        return;
    case 17: {
        KString buildId, mainPath;
        in >> buildId >> mainPath;
        q->send(KCPacket(4));
        loadFromLink(buildId, mainPath);
        return;
    }
    case 41:
        q->send(KCPacket(11, KCServer::applicationBundle(StandardPaths::kivoFolderPath())));
        return;
    case 66: {
        bool on = false;
        in >> on;
        Canvas::setFrameTimingEnabled(on);
        if (canvas)
            canvas->requestPaint();
        return;
    }
    default:
        if (microscope.handlePacket(packet))
            return;
        break;
    }
    // Types this device does not serve: said once per type, and handed on.
    if (refusedTypes.insert(packet.type()).second)
        KDebug() << "KCServer: packet " << packet.type() << " is not handled by this device\n";
    // Called for each such packet; only the log line above is limited to the first of its type.
    q->otherPacket(packet);
}

// Sends the main root as packet 8: width, height, the length of the raw pixels, then the pixels
// compressed by zlib. A null grab is sent as an image of 0 by 0.
void KCServerPrivate::screenshot()
{
    if (!canvas)
        return;
    Canvas::Root* root = canvas->mainRoot();
    // The root is scaled to the device's own scale for the grab alone and put back straight after
    // it, before anything can return early.
    const float oldScale = root->scale();
    root->setScale(DeviceInfo::scale());
    const KImage image = canvas->gl().grabRoot(root);
    root->setScale(oldScale);
    const int width = image.isNull() ? 0 : image.width();
    const int height = image.isNull() ? 0 : image.height();
    // The grab's pixels are RGBA bytes already, rows from the top.
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4);
    if (!image.isNull())
        std::memcpy(pixels.data(), image.constBits(), pixels.size());
    // Holds the buffer's capacity going into compress2 and the length really used coming out, so
    // only that many bytes are appended below.
    uLongf compressedSize = compressBound(uLong(pixels.size()));
    std::vector<unsigned char> compressed(compressedSize);
    if (compress2(compressed.data(), &compressedSize, pixels.data(), uLong(pixels.size()), Z_DEFAULT_COMPRESSION) !=
        Z_OK) {
        KDebug() << "KCServer: the screenshot of " << width << " x " << height << " does not compress\n";
        return;
    }
    KCPacket shot(8);
    shot << int32_t(width) << int32_t(height);
    const uint32_t count = uint32_t(pixels.size());
    // The raw length, highest byte first. An image of 2 by 2 has 16 bytes and gives 0, 0, 0, 16.
    const char head[4] = {char(count >> 24), char(count >> 16), char(count >> 8), char(count)};
    // The first packet serves to encode the two numbers. The raw bytes are joined to its payload
    // directly, and the packet sent is a new one made from the result.
    KString payload = shot.payload();
    payload.append(head, 4);
    payload.append(reinterpret_cast<const char*>(compressed.data()), int(compressedSize));
    q->send(KCPacket(8, payload));
}

void KCServer::reportFrame(const CanvasFrameLoop::FrameStatistics& statistics)
{
    // Only the fields set below are filled from the loop's statistics; the scan, draw and script
    // times keep the defaults of the struct. Key handling is counted with touch, and the interval
    // turns from nanoseconds into seconds.
    FrameSample sample;
    sample.animationNs = statistics.animationNs;
    sample.paintNs = statistics.paintNs;
    sample.presentationSeconds = double(statistics.intervalNs) / 1e9;
    sample.touchNs = statistics.touchNs + statistics.keyNs;
    sample.collectionNs = statistics.tailNs;
    reportFrameSample(sample);
}

void KCServer::reportFrameSample(const FrameSample& sample)
{
    if (d->skipSample) {
        // The first frame of the process is not reported.
        d->skipSample = false;
        return;
    }
    // In seconds, and sent in units of 0.1 ms like the other values: 0.016667 gives 166. Above
    // 6.5535 s it stays at 65535. Zero, negative and not-a-number intervals give 0, as they fail
    // both comparisons.
    const double interval = sample.presentationSeconds;
    const uint16_t values[8] = {
        tenthsOfMs(sample.animationNs),
        tenthsOfMs(sample.scanNs),
        tenthsOfMs(sample.paintNs),
        tenthsOfMs(sample.drawNs),
        interval > 6.5535  ? uint16_t(65535)
            : interval > 0 ? uint16_t(interval * 10000)
                           : uint16_t(0),
        tenthsOfMs(sample.touchNs),
        tenthsOfMs(sample.scriptNs),
        tenthsOfMs(sample.collectionNs),
    };
    // Cannot run past the buffer: frames add eight values, 960 is a multiple of eight, and a full
    // buffer is flushed before the next frame.
    for (uint16_t v : values)
        d->samples[d->sampleCount++] = v;
    d->drawTotal += values[3];
    // Flushes at 500 ms of summed draw time or at 120 frames, whichever comes first. With 10 ms of
    // drawing a frame adds 100, so the fiftieth frame reaches 5000 and sends.
    if (d->drawTotal > 4999 || d->sampleCount >= 960)
        d->flushSamples();
}

// Writes each value low byte first, whatever the machine's own order: 300 becomes 44, 1. The
// counters are reset even when send drops the packet for want of a link, so samples do not pile
// up.
void KCServerPrivate::flushSamples()
{
    std::string bytes(size_t(sampleCount) * 2, '\0');
    for (uint32_t i = 0; i < sampleCount; ++i) {
        bytes[2 * i] = char(samples[i] & 0xFF);
        bytes[2 * i + 1] = char(samples[i] >> 8);
    }
    q->send(KCPacket(5, KString(bytes.data(), int(bytes.size()))));
    sampleCount = 0;
    drawTotal = 0;
}

void KCServer::reportDisplayTiming(uint64_t referenceNs, uint64_t periodNs)
{
    // Called with unchanged values this sends nothing. New values are stored before sending, so
    // they are not lost without a link: connected sends them with its greeting.
    if (referenceNs == d->displayTiming[0] && periodNs == d->displayTiming[1])
        return;
    d->displayTiming[0] = referenceNs;
    d->displayTiming[1] = periodNs;
    KCPacket timing(67);
    timing << referenceNs << periodNs;
    send(timing);
}

void KCServer::reportTyping()
{
    send(KCPacket(14));
}

// Takes a program apart in the reverse order of its making: off the main root, then the context,
// the module and the drive. Clearing the struct at the end makes a second call do nothing. The
// root is touched only when it shows this very context.
void KCServerPrivate::destroy(Program& program)
{
    if (program.context) {
        if (canvas && canvas->mainRoot()->context() == program.context) {
            canvas->mainRoot()->setItem(nullptr);
            canvas->mainRoot()->setContext(nullptr);
        }
        Context::destroyExplicitly(program.context);
    }
    if (program.module)
        program.module->release();
    if (program.drive)
        program.drive->release();
    program = Program();
}

// Runs a compiled image as the user program on the main root, in place of
// the one running. The module verifier sees the image first: a refused one
// answers why and changes nothing.
KString KCServerPrivate::runProgram(
    const KString& image, FS::Drive* drive, const std::shared_ptr<Helium::Debug::Data>& debugData, const KString& fonts)
{
    KResult<KivoModule*> module = KivoModule::tryCreate(image, drive, {}, debugData);
    if (!module.ok())
        return module.error().message();
    // Given before the root context is made, so code that runs while it is built already sees the
    // chosen language.
    if (!language.isEmpty())
        module.value()->setLanguage(language);
    // Contexts made while the root is built are tracked too.
    startTracking(module.value(), debugData.get());
    // The project's fonts folder, searched before the shared fonts: the
    // link project's, or the one given (a share's).
    const KString folder = !fonts.isEmpty() ? fonts : drive == linkDrive ? fontsPath : KString();
    if (drive && !folder.isEmpty() && drive->isDir(folder))
        module.value()->fonts()->addFolder(TextGlyphCache::global().makeFontPath(FS::Path(drive, folder)));
    const CompiledContextRecord record = module.value()->rootRecord();
    KResult<Context*> context = Context::tryCreate(module.value(), &record);
    // Tracking was already turned to the new module, so it is turned back to the program still
    // shown; with none shown, the null module ends it. Nothing else has been changed up to here,
    // which keeps the promise that a failed load leaves things as they were.
    if (!context.ok()) {
        startTracking(shown().module, shown().debugData.get());
        module.value()->release();
        return context.error().message();
    }
    // Only a program that was still loading is replaced here. The running one stays until reveal,
    // so the screen does not go blank while the new root completes.
    destroy(loading);
    liveWrites.clear();
    loading.image = image;
    loading.drive = drive;
    if (drive)
        drive->retain();
    loading.module = module.value();
    loading.context = context.value();
    loading.debugData = debugData;
    savedDebugData = debugData;
    // The saved reference is separate from the one loading just took. The new drive is retained
    // before the old one is released, and on a restart, where both are the same drive, the
    // reference already held is simply kept.
    if (savedDrive != drive) {
        if (drive)
            drive->retain();
        if (savedDrive)
            savedDrive->release();
        savedDrive = drive;
    }
    savedImage = image;
    // The objects its polish makes (a for each's rows) belong to the root's
    // construction too: what they start may hold it.
    Object::flushPolish();
    Context* made = loading.context;
    // The polish can run the program's code, which may leave the context dying. It is then not
    // revealed, but the answer is still empty, because an empty text means only that the image was
    // not refused.
    if (made->isDying())
        return KString();
    if (made->pendingCount() == 0) {
        reveal();
        return KString();
    }
    // The root completes later (something it started holds it): revealed
    // then; meanwhile the running program stays, and after a while the
    // startup program shows.
    if (!revealTimer) {
        // A timer already running for an earlier program is kept, so a series of quick loads does
        // not keep putting off the startup program.
        revealTimer = EventLoop::mainLoop()->startTimer(RevealWaitMs, [this] {
            stopRevealTimer();
            // An item in startupRoot means that the startup program is off the main root. The
            // program in running stays alive behind it; reveal destroys that one later and finds
            // that the main root no longer shows its context.
            if (startupRoot && startupRoot->item())
                showStartup();
            setStartup("active", DebuggerVariant(true));
        });
    }
    // The reveal is posted, so it does not run inside the notification. The context is compared
    // twice, now and in the posted call, because another program may have taken its place in
    // between.
    Context::whenReleased(made, [this](Context* instance) {
        if (loading.context == instance)
            EventLoop::mainLoop()->post([server = q, instance] {
                if (KCServer::instance() == server && server->d->loading.context == instance)
                    server->d->reveal();
            });
    });
    return KString();
}

// The loading program takes the main root, in place of the running program
// or the startup program.
void KCServerPrivate::reveal()
{
    stopRevealTimer();
    if (!loading.context)
        return;
    // Must come before the copy, which would overwrite the only pointers to the old program's
    // context, module and drive.
    destroy(running);
    running = loading;
    // Resets without releasing: the references now belong to running.
    loading = Program();
    if (canvas) {
        Canvas::Root* root = canvas->mainRoot();
        // The startup item goes back to its own root before the user item is set, so the root that
        // keeps it alive changes hands without a gap.
        if (startupRoot && root->context() == startupContext) {
            startupRoot->takeContentFrom(root);
            root->setContext(nullptr);
        }
        root->setContext(running.context);
        Item* item = static_cast<Item*>(Object::castTo(running.context->rootObject(), Item::staticMetaObject()));
        root->setItem(item);
        if (!item)
            KLog() << "Root of element is not an Item";
        Object::flushPolish();
        canvas->requestPaint();
    }
    applyDisplayFlags();
    setStartup("active", DebuggerVariant(false));
    // The inspector and then the listeners are told last, when the main root already shows the new
    // program.
    microscope.programChanged(running.context, running.debugData);
    q->programChanged();
}

// Ends both programs and brings the startup program back. With keepNothing the image, drive and
// debug data for a restart are forgotten as well; without it, restartProgram can still run them.
// The forgetting happens even when no program was there.
void KCServerPrivate::stopPrograms(bool keepNothing)
{
    const bool hadProgram = running.context != nullptr || loading.context != nullptr;
    stopRevealTimer();
    destroy(loading);
    destroy(running);
    stopTracking();
    liveWrites.clear();
    if (keepNothing) {
        savedImage = KString();
        savedDebugData.reset();
        if (savedDrive)
            savedDrive->release();
        savedDrive = nullptr;
    }
    // With no program nothing on the screen changes, so the inspector and the listeners are not
    // told either.
    if (!hadProgram)
        return;
    showStartup();
    applyDisplayFlags();
    TextureLoader::global().purge(1);
    setStartup("active", DebuggerVariant(true));
    microscope.programChanged(nullptr, nullptr);
    q->programChanged();
}

void KCServerPrivate::restartProgram()
{
    if (savedImage.isEmpty())
        return;
    // Copies and a reference of its own, because runProgram takes these by reference and replaces
    // the saved members while it works. Reading the members directly would tie its inputs to what
    // it overwrites.
    const KString image = savedImage;
    FS::Drive* drive = savedDrive;
    if (drive)
        drive->retain();
    const std::shared_ptr<Helium::Debug::Data> debugData = savedDebugData;
    const KString why = runProgram(image, drive, debugData);
    if (drive)
        drive->release();
    if (!why.isEmpty())
        KLog() << "The program does not restart: " << why.toUtf8().toStdString();
}

// Bundle chunks go into a file of the cache folder made afresh for each
// bundle: created exclusively, never through a symbolic link, readable by
// this user only, and no larger than a frame may be.
void KCServerPrivate::appendBundle(const KString& bytes)
{
    const KString path = bundlePath();
    const std::string file = path.toUtf8().toStdString();
    // No open file means that this is the first chunk of a bundle: the folder is made if needed
    // and the previous bundle's file is removed.
    if (bundleFd < 0) {
        ::mkdir(StandardPaths::cachePath().toUtf8().toStdString().c_str(), 0700);
        ::unlink(file.c_str());
        bundleFd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        bundleBytes = 0;
        if (bundleFd < 0) {
            KDebug() << "KCServer: cannot create the bundle file " << file << "\n";
            return;
        }
    }
    KSettings settings;
    const int64_t cap = settings.intValue(KString("link/maxFrameBytes"), unsigned(KCServerComms::DefaultMaxFrameBytes));
    // Tested before writing, so the file does not grow beyond the limit even by part of a chunk.
    // The limit applies to the sum of all chunks: with 900 bytes stored and a limit of 1000, a
    // chunk of 100 passes and one of 101 drops the bundle.
    if (bundleBytes + bytes.length() > cap) {
        KDebug() << "KCServer: the bundle is larger than " << cap << " bytes; dropped\n";
        closeBundle();
        ::unlink(file.c_str());
        return;
    }
    const char* data = bytes.constData();
    int64_t left = bytes.length();
    while (left > 0) {
        // A write may take fewer bytes than asked for, so the rest is tried again from where it
        // stopped. An interrupted call is repeated; other errors, and a write of nothing, drop the
        // bundle.
        const ssize_t n = ::write(bundleFd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            KDebug() << "KCServer: the bundle file cannot be written; dropped\n";
            closeBundle();
            ::unlink(file.c_str());
            return;
        }
        data += n;
        left -= n;
    }
    bundleBytes += bytes.length();
}

// May be called with no bundle open. It leaves the file in place; the -1 makes the next chunk
// start a new one.
void KCServerPrivate::closeBundle()
{
    if (bundleFd >= 0)
        ::close(bundleFd);
    bundleFd = -1;
}

void KCServerPrivate::runBundle()
{
    // The file stays on the disk afterwards, so the same bundle can be run again until a new one
    // begins.
    closeBundle();
    const KString path = bundlePath();
    struct stat info;
    // lstat looks at the name itself, so a symbolic link counts as no regular file and is not
    // followed.
    if (::lstat(path.toUtf8().toStdString().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        KDebug() << "KCServer: no compiled bundle to run\n";
        return;
    }
    const KString image = KFile::readFile(path);
    const PackFile pack(image);
    const KString module = pack.file(KString("kivo.kobj"));
    KString why = module.isEmpty() ? KString("the bundle holds no \"kivo.kobj\"") : KString();
    if (why.isEmpty()) {
        // The whole bundle becomes the program's drive, so files packed beside the module can be
        // read at run time. runProgram takes the references it needs, and this one is dropped
        // whether it succeeds or not.
        auto* drive = new MemoryDrive(image);
        why = runProgram(module, drive);
        drive->release();
    }
    if (!why.isEmpty()) {
        KLog() << "The bundle does not run: " << why.toUtf8().toStdString();
        setStartup("hasError", DebuggerVariant(true));
        return;
    }
    setStartup("hasError", DebuggerVariant(false));
}

// Moves the startup program's item from its own root to the main root.
void KCServerPrivate::showStartup()
{
    // An empty startupRoot means that the item is already on the main root, so calling this again
    // changes nothing.
    if (!canvas || !startupRoot || !startupRoot->item())
        return;
    Canvas::Root* main = canvas->mainRoot();
    main->takeContentFrom(startupRoot.get());
    main->setContext(startupContext);
    Object::flushPolish();
    canvas->requestPaint();
}

// The project root and the budgets are taken when the drive is first needed. Later changes to them
// do not reach it; resetLink drops it so that the next call makes a new one.
KivoLinkDrive* KCServerPrivate::drive()
{
    if (!linkDrive) {
        linkDrive = new KivoLinkDrive(q, 0, projectRoot);
        KSettings settings;
        const double pack =
            settings.doubleValue(KString("link/maxPackBytes"), double(KivoLinkDrive::DefaultPackBudget));
        const double all =
            settings.doubleValue(KString("link/maxDriveBytes"), double(KivoLinkDrive::DefaultDriveBudget));
        linkDrive->setBudgets(int64_t(pack), int64_t(all));
    }
    return linkDrive;
}

// The project goes: its drive stops asking the link (its waiting readers
// are answered empty) and the programs stop.
void KCServerPrivate::resetLink()
{
    if (linkDrive) {
        // Disconnected explicitly, because release need not end the drive: a program or the saved
        // state may still hold a reference to it.
        linkDrive->disconnect();
        linkDrive->release();
        linkDrive = nullptr;
    }
    fontsPath = KString();
    projectRoot = KString();
    linkProjectRecord = KString();
    // Comes after the drive has been disconnected, so programs being destroyed no longer wait on
    // the link for files.
    stopPrograms(true);
}

void KCServerPrivate::storeFiles(const KString& image)
{
    KString why;
    if (!drive()->appendPack(image, &why))
        KLog() << "The files from the environment were refused: " << why.toUtf8().toStdString();
}

// Compiles the program from the link drive with debug data of its own and
// shows it; a failed compilation logs its errors and leaves the running
// program as it was.
void KCServerPrivate::loadFromLink(const KString& buildId, const KString& mainPath)
{
    KivoLinkDrive* files = drive();
    // A main file outside the project is refused before anything is compiled, and the program on
    // show goes on.
    if (!files->acceptsName(mainPath)) {
        KLog() << "The program \"" << mainPath.toUtf8().toStdString() << "\" is not below the project";
        setStartup("hasError", DebuggerVariant(true));
        return;
    }
    auto debugData = std::make_shared<Helium::Debug::Data>(buildId);
    Helium::Compiler compiler;
    compiler.setOption(Helium::Compiler::UserProgram | Helium::Compiler::EnumFromInteger, true);
    compiler.setCompilerCache(&compilerCache);
    const KString image = compiler.compile(FS::Path(files, mainPath), debugData.get());
    compilerCache.sweep();
    std::vector<Helium::Error> errors;
    for (const Helium::Error& error : compiler.errors()) {
        if (error.severity() != 3)
            errors.push_back(error);
    }
    KString why;
    // Covers a compilation that gave no image and no error worth showing, so that the failure
    // still has a reason to log.
    if (image.isEmpty() && errors.empty())
        why = KString("the program did not compile");
    if (!errors.empty()) {
        // Paths are named from the project's folder, as the environment
        // shows them.
        const KString folder = projectRoot + KString("/");
        KLog() << "Errors:";
        for (const Helium::Error& error : errors) {
            KString text = error.toString();
            // The folder ends in a slash, so with a root of "/work/app" the text
            // "/work/app/main.kivo" becomes "main.kivo" while "/work/app2/main.kivo" is left as it
            // is. With an empty root the folder would be a bare slash, hence the first test.
            if (!projectRoot.isEmpty() && text.startsWith(folder))
                text = text.mid(folder.length());
            KLog() << "    " << text.toUtf8().toStdString();
        }
    } else if (why.isEmpty()) {
        // A reference for the length of the call, so the drive lasts until runProgram returns even
        // if linkDrive is dropped meanwhile.
        files->retain();
        why = runProgram(image, files, debugData);
        files->release();
        if (why.isEmpty())
            programRecord = linkProjectRecord;
    }
    if (!why.isEmpty())
        KLog() << "The program does not run: " << why.toUtf8().toStdString();
    setStartup("hasError", DebuggerVariant(!errors.empty() || !why.isEmpty()));
}

namespace {

// Adds a folder's regular files to the pack, going into its subfolders. Called with the prefix
// "/", it names a file "b.txt" in "sub" as "/sub/b.txt". Levels below 64 and folders that cannot
// be opened are passed over without a word.
void addFolder(PackFile& pack, const std::string& folder, const KString& prefix, int depth)
{
    if (depth > 64)
        return;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // Once this succeeds, the directory stream owns the descriptor and closedir closes it; only
    // the failure path has to close it by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // The order in which a directory is read is not defined, so sorting by bytes gives the same
    // files the same order in the pack.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat info;
        // Symbolic links are reported as themselves, and since they are neither folders nor
        // regular files they are left out.
        if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const KString named = prefix + KString::fromUtf8(name);
        if (S_ISDIR(info.st_mode)) {
            addFolder(pack, folder + "/" + name, named + KString("/"), depth + 1);
        } else if (S_ISREG(info.st_mode)) {
            // Opened without following a link, and checked again once open.
            const int file = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (file < 0)
                continue;
            struct stat opened;
            std::string bytes;
            // The name may have come to mean something else between the look above and the open,
            // so the type is asked again of the open file itself. O_NONBLOCK keeps the open from
            // waiting should the name now be a pipe.
            if (::fstat(file, &opened) == 0 && S_ISREG(opened.st_mode)) {
                char chunk[65536];
                ssize_t n;
                while ((n = ::read(file, chunk, sizeof chunk)) > 0)
                    bytes.append(chunk, size_t(n));
            } else {
                ::close(file);
                continue;
            }
            ::close(file);
            pack.appendData(named, KString(bytes.data(), int(bytes.size())), PackFile::Plain);
        }
    }
    ::closedir(dir);
}

} // namespace

// A folder that cannot be opened gives the image of an empty pack rather than an error.
KString KCServer::applicationBundle(const KString& folder)
{
    PackFile pack;
    addFolder(pack, folder.toUtf8().toStdString(), KString("/"), 0);
    return pack.image();
}

// --- live values ----------------------------------------------------------

// Removes its context from the tracked ones when the context goes.
class ComponentCleanup : public Context::Cleanup {
public:
    ComponentCleanup(Context* context, KCServer* server) : Context::Cleanup(context), m_server(server) { }
    ~ComponentCleanup() override
    {
        // A context can outlive the server. The instance is cleared before the private half is
        // deleted, so this test also protects the use of it below.
        if (KCServer::instance() == m_server) {
            m_server->d->forget(context());
            m_server->d->microscope.instanceDestroyed(context());
        }
    }

private:
    KCServer* m_server;
};

namespace {

void observeCreation(Context* context)
{
    if (KCServer* server = KCServer::instance())
        server->trackContext(context);
}

// The bytes of a live value in the cell's own type, by its type code.
struct LiveCell {
    // The members share one address, so filling the 64 bits once makes the value readable in each
    // of the smaller types.
    union {
        int32_t i32;
        bool b;
        float f;
        double d;
        uint64_t u64;
    };
    // Kept outside the union and built from the 64 bits by its constructor, as a colour is an
    // object of its own and not a plain number.
    Color color;
};

// A location of 12 gives 12, while 70000, which needs more than 16 bits, gives 0, as do zero and
// negative ones.
uint32_t liveGeneration(const Helium::Debug::ValueRecord& record)
{
    // The compiler gives the cell the value's location when it fits 16 bits.
    return record.locationIndex > 0 && record.locationIndex <= 0xFFFF ? uint32_t(record.locationIndex) : 0;
}

} // namespace

void KCServerPrivate::forget(Context* context)
{
    const auto found = std::find(trackedContexts.begin(), trackedContexts.end(), context);
    if (found != trackedContexts.end())
        trackedContexts.erase(found);
}

// One record in use is enough. Without debug data, or with tracking switched off by packet 64, the
// program runs untracked.
bool KCServerPrivate::liveValuesFor(const Helium::Debug::Data* data) const
{
    if (!liveTracking || !data)
        return false;
    for (const Helium::Debug::ValueRecord* record : data->records()) {
        if (record->flags & Helium::Debug::ValueRecord::InUse)
            return true;
    }
    return false;
}

// Accepts a null module or null data and then ends tracking, which is what runProgram relies on
// when a load fails and no earlier program exists.
void KCServerPrivate::startTracking(KivoModule* module, const Helium::Debug::Data* data)
{
    if (module && liveValuesFor(data)) {
        trackingModule = module;
        Context::setCreationObserver(&observeCreation);
    } else {
        stopTracking();
    }
}

void KCServerPrivate::stopTracking()
{
    // The observer is removed only if startTracking installed it.
    if (trackingModule)
        Context::setCreationObserver(nullptr);
    trackingModule = nullptr;
}

bool KCServer::liveValuesActive() const
{
    return d->liveValuesFor(shownDebugData().get());
}

Microscope::HighlightPaintVisitor* KCServer::highlightVisitor()
{
    return d->microscope.highlightVisitor();
}

Microscope& KCServer::microscope()
{
    return d->microscope;
}

std::shared_ptr<Helium::Debug::Data> KCServer::shownDebugData() const
{
    return d->shown().debugData;
}

const std::vector<Context*>& KCServer::trackedContexts() const
{
    return d->trackedContexts;
}

void KCServer::trackContext(Context* context)
{
    // The observer sees contexts of other modules too, such as the startup program's; those are
    // ignored here.
    if (!context || !d->trackingModule || context->module != d->trackingModule)
        return;
    // Not deleted here: the cleanup is tied to the context through its base class and goes with
    // it, taking the context off the list.
    new ComponentCleanup(context, this);
    d->trackedContexts.push_back(context);
    d->microscope.instanceCreated(context);
    if (d->liveWrites.empty())
        return;
    // A context made after live writes takes them once it is built: its
    // objects are not constructed yet.
    EventLoop::mainLoop()->post([server = this, context] {
        if (KCServer::instance() != server)
            return;
        KCServerPrivate* p = server->d;
        // The context may be gone by the time this runs, so the pointer is looked up in the list
        // before it is used. Its cleanup removes it from there when it is destroyed.
        if (std::find(p->trackedContexts.begin(), p->trackedContexts.end(), context) == p->trackedContexts.end() ||
            !p->shown().debugData)
            return;
        const auto& records = p->shown().debugData->records();
        for (const KCServerPrivate::LiveWrite& write : p->liveWrites) {
            const Helium::Debug::ValueRecord& record = *records[size_t(write.index)];
            // Values frozen into the image need no replay: setLiveValue changed the image itself,
            // and a context made later reads the new value from there.
            if (!(record.flags & Helium::Debug::ValueRecord::HasValueReference))
                p->writeLive(record, write.value.data(), {context});
        }
    });
}

// The instances of a record's compound in each context, at the top of the
// context or nested in its compounds.
std::vector<KCServerPrivate::LiveInstance> KCServerPrivate::liveInstances(
    const Helium::Debug::ValueRecord& record, const std::vector<Context*>& contexts) const
{
    std::vector<LiveInstance> instances;
    const Program& program = shown();
    const Helium::Debug::Data* data = program.debugData.get();
    if (!data || record.compoundId == 0)
        return instances;
    for (Context* context : contexts) {
        if (!context || context->module != program.module || context->isDying())
            continue;
        struct Level {
            const Helium::Debug::Compound* compound;
            uint64_t base;
        };
        // A stack in place of recursion. Offsets add up on the way down: a compound that starts at
        // 200 in the context, with a nested one that starts at 64 in it, puts the inner one at
        // 264. The size test ends the walk if 4096 levels are waiting.
        std::vector<Level> levels{{data->compound(context->recordWord), 0}};
        while (!levels.empty() && levels.size() < 4096) {
            const Level level = levels.back();
            levels.pop_back();
            if (!level.compound)
                continue;
            // A match is not searched further, so a compound nested in another of the same id is
            // not reported.
            if (level.compound->id == record.compoundId) {
                instances.push_back({context, level.base});
                continue;
            }
            for (const Helium::Debug::Compound::Object* slot : level.compound->objects) {
                if (slot->nested)
                    levels.push_back({slot->nested, level.base + slot->start});
            }
        }
    }
    return instances;
}

// The objects that hold a record's cell, one in each instance of its compound.
std::vector<Object*> KCServerPrivate::liveObjects(
    const Helium::Debug::ValueRecord& record, const std::vector<Context*>& contexts) const
{
    std::vector<Object*> objects;
    // The two lowest bits are not part of the offset: 75 stands for offset 72. Offsets inside the
    // context's header cannot be objects, and such a record yields none.
    const uint64_t target = uint64_t(record.objectReference) & ~uint64_t(3);
    if (target < Context::HeaderSize)
        return objects;
    for (const LiveInstance& instance : liveInstances(record, contexts)) {
        const uint64_t at = instance.base + target;
        // The object lies inside the context's own memory block, so the whole of it has to fit
        // before the address is formed.
        if (at + sizeof(Object) <= instance.context->blockSize())
            objects.push_back(reinterpret_cast<Object*>(reinterpret_cast<char*>(instance.context) + at));
    }
    return objects;
}

// Evaluates again the binding that reads a frozen value in one instance: the
// record's binding holder when it binds the record's cell (a built-in
// item's compact cell has no binding word to find it by), else the cell's
// own binding.
void KCServerPrivate::rerunLive(const Helium::Debug::ValueRecord& record, const LiveInstance& instance) const
{
    const uint64_t target = uint64_t(record.objectReference) & ~uint64_t(3);
    const size_t blockSize = instance.context->blockSize();
    char* block = reinterpret_cast<char*>(instance.context);
    // The same limits as in liveObjects, tested again because this method forms the address
    // itself.
    if (target < Context::HeaderSize || instance.base + target + sizeof(Object) > blockSize)
        return;
    Object* object = reinterpret_cast<Object*>(block + instance.base + target);
    const uint64_t holder = instance.base + record.bindingHolder;
    if (record.bindingHolder >= Context::HeaderSize && holder + sizeof(BindingInstance) <= blockSize) {
        auto* binding = reinterpret_cast<BindingInstance*>(block + holder);
        const CompiledBindingRecord* compiled = BindingInstance::record(binding, instance.context);
        // The holder's offset alone does not prove that this is the right binding: its compiled
        // record must aim at the same cell of the same object. Otherwise the cell's own binding is
        // run below.
        if (compiled && compiled->target.offset == record.cellOffset &&
            reinterpret_cast<char*>(binding) + compiled->targetObject == reinterpret_cast<char*>(object)) {
            BindingInstance::rerun(binding, {instance.context, 0});
            return;
        }
    }
    const MemberReference member{record.cellOffset, uint32_t(record.dispatcher), 0};
    HandleOps::dispatch(HandleOps::RunBinding, object, &member, nullptr);
}

void KCServerPrivate::writeLive(
    const Helium::Debug::ValueRecord& record, const uint8_t* value, const std::vector<Context*>& into)
{
    LiveCell cell{};
    std::memcpy(&cell.u64, value, 8);
    // Holds for the other kinds too, since the union's members start at one address; only the
    // colour needs a pointer of its own.
    const void* typed = &cell.i32;
    // Turned into a proper bool, as any non-zero number stands for true.
    if (record.constantKind == 4)
        cell.b = cell.i32 != 0;
    if (record.constantKind == 7) {
        cell.color = Color(cell.u64);
        typed = &cell.color;
    }
    const MemberReference member{record.cellOffset, uint32_t(record.dispatcher), 0};
    HandleOps::WriteIfLocationArgs args{typed, liveGeneration(record)};
    for (Object* object : liveObjects(record, into))
        HandleOps::dispatch(HandleOps::WriteIfLocation, object, &member, &args);
}

// Changes one value of the shown program while it runs. The index comes from the peer and is
// checked against the debug records first. A value frozen into the image is changed there and its
// bindings run again; other values are written straight into the objects' cells.
void KCServerPrivate::setLiveValue(KCPacketStream& in)
{
    int32_t index = -1;
    in >> index;
    Program& program = shown();
    const Helium::Debug::Data* data = program.debugData.get();
    if (!data || !program.module || index < 0 || size_t(index) >= data->records().size())
        return;
    const Helium::Debug::ValueRecord& record = *data->records()[size_t(index)];
    if (!(record.flags & Helium::Debug::ValueRecord::InUse) || record.constantKind == 0 || record.constantKind > 7)
        return;
    // 1 byte for a bool, 8 for a double or a 64-bit value, 4 for the rest.
    const int itemBytes = record.constantKind == 6 || record.constantKind == 7 ? 8 : 4;
    // On the wire kinds 6 and 7 take eight bytes and the others four, the bool of kind 4 included.
    // A packet that is too short is ignored whole, before anything is written.
    if (in.remaining() < itemBytes)
        return;
    LiveWrite write;
    write.index = index;
    if (itemBytes == 8) {
        uint64_t bits = 0;
        in >> bits;
        std::memcpy(write.value.data(), &bits, 8);
    } else {
        uint32_t bits = 0;
        in >> bits;
        // Reduced to 0 or 1 because only the first byte of a bool goes into the image: 256 has a
        // first byte of 0 on a little-endian machine and would read as false.
        if (record.constantKind == 4)
            bits = bits != 0;
        std::memcpy(write.value.data(), &bits, 4);
    }
    std::vector<Context*> contexts{program.context};
    contexts.insert(contexts.end(), trackedContexts.begin(), trackedContexts.end());
    if (record.flags & Helium::Debug::ValueRecord::HasValueReference) {
        // A value frozen into the compiled image: written there, then the
        // bindings that read it run again.
        const int imageBytes = record.constantKind == 4 ? 1 : record.constantKind == 6 ? 8 : 4;
        const uint64_t at = record.valueReference & ~uint64_t(3);
        // The offset is compared with the size before it is subtracted from it, as the unsigned
        // difference would otherwise wrap to a huge number and pass.
        if (record.valueReference < 4 || at > program.module->imageSize() ||
            program.module->imageSize() - at < uint64_t(imageBytes))
            return;
        // The image is writable only for this one copy and is protected again before any binding
        // runs.
        program.module->unprotectImage();
        std::memcpy(program.module->imageBase() + at, write.value.data(), size_t(imageBytes));
        program.module->protectImage();
        if (record.programFlags & Helium::Debug::ValueRecord::WholeProgram) {
            // The program's root object holds the value: its binding alone
            // reads the image again.
            if (program.context && !program.context->isDying())
                rerunLive(record, {program.context, 0});
        } else {
            for (const LiveInstance& instance : liveInstances(record, contexts))
                rerunLive(record, instance);
        }
    } else {
        writeLive(record, write.value.data(), contexts);
    }
    // Remembered for contexts made later, and only when the write was not turned away by one of
    // the tests above.
    liveWrites.push_back(write);
    Object::flushPolish();
    if (canvas)
        canvas->requestPaint();
}

void KCServer::setViewerPack(const KString& path)
{
    d->viewerPack = path;
}

// A startup property goes into the startup program's root object when that
// has a property of exactly that name: bools, texts and numbers.
void KCServerPrivate::writeStartup(const KString& name, const DebuggerVariant& value)
{
    Object* root = startupContext ? startupContext->rootObject() : nullptr;
    if (!root || !root->metaObject() || !root->metaObject()->findProperty(name))
        return;
    const std::string key = name.toUtf8().toStdString();
    auto& slot = startupWrites[key];
    // The name is held in a string of its own on the heap, so the pointer kept by the call-site
    // cache stays good for as long as the entry does.
    if (!slot.first)
        slot.first = std::make_unique<std::string>(key);
    Kivo::I::CallSiteCache& cache = slot.second;
    const char* text = slot.first->c_str();
    switch (value.kind()) {
    case DebuggerVariant::Bool:
        Kivo::I::kivoWriteValue(cache, root, text, value.toBool());
        break;
    case DebuggerVariant::String:
    case DebuggerVariant::Url:
        Kivo::I::kivoWriteValue(cache, root, text, value.text());
        break;
    case DebuggerVariant::Float:
        Kivo::I::kivoWriteValue(cache, root, text, value.toFloat());
        break;
    case DebuggerVariant::Double:
        // A double is narrowed to a float for the property, so it loses precision there; the
        // startup map keeps the full value.
        Kivo::I::kivoWriteValue(cache, root, text, float(value.toDouble()));
        break;
    default:
        // Other kinds are not written into the object, but they remain in the startup map and
        // startupProperty still returns them.
        return;
    }
    Object::flushPolish();
    if (canvas)
        canvas->requestPaint();
}
