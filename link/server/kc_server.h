#pragma once

#include "core/eventloop/delegate.h"
#include "core/link/kc_server_comms.h"
#include "core/log/debugger_variant.h"
#include "core/log/log_link.h"
#include "link/inspector/microscope.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class Context;
namespace Helium::Debug {
class Data;
}

class KCServerPrivate;

// The device end of the preview link: answers the environment's greeting,
// obeys its settings and debug commands, and reports screenshots, frame
// timings, logs and trace events. One per process, over the process's
// canvas. Everything runs on the thread that made it (the main thread).
class KCServer : public KCServerComms, public LogLink {
public:
    // Frames before a matching hello, and the default frame limit after it
    // (the "link/maxFrameBytes" setting overrides it).
    static constexpr uint32_t GreetingFrameBytes = 4096;
    // The time a peer has to send its hello.
    static constexpr unsigned HelloTimeoutMs = 10000;
    // Wrong pairing codes in a row before accepting stops for a while.
    static constexpr int PairingAttempts = 5;
    static constexpr unsigned PairingPauseMs = 60000;
    // The watchdog's limits: a script that has run this long without
    // returning to the loop, or calls nested this deep, are halted.
    static constexpr unsigned long long HaltAfterMs = 2500;
    static constexpr int HaltAtDepth = 512;

    explicit KCServer(Canvas* canvas);
    ~KCServer() override;

    static KCServer* instance();

    // Listens: on the loopback, or on every interface when the
    // "link/allowNetwork" setting is on; an address given to
    // setListenAddress is kept either way. Each enable
    // makes a new pairing code, which a TCP peer's hello must carry.
    bool enable();
    void disable();
    bool isEnabled() const;
    // The current pairing code (6 digits), also the "pairingCode" startup
    // property.
    KString pairingCode() const;
    // Serves an inherited, connected stream socket (the simulator agent's):
    // no pairing code is asked for. False when it is refused.
    bool attach(int descriptor, bool closeWhenDone);

    // The viewer pack: a pack file whose "main.kivo" is the startup program
    // and whose "linkVersion" record, when not empty, is the link version.
    // Set before loadSimulatorAgent.
    void setViewerPack(const KString& path);

    // Shows the startup program on the canvas's main root: the viewer's own
    // interface from the viewer pack, else a plain white rectangle. Every
    // startup property is written into its root object when that has a
    // property of the name. simulator tells the program
    // (its "simulator" property, negated) whether it runs in the simulator
    // agent. False, with the compiler's errors logged, when it does not
    // compile or load; a second call does nothing.
    bool loadSimulatorAgent(bool simulator);

    // The application bundle of packet 11: a pack of the regular files below
    // folder, named from "/" down; symbolic links are not followed.
    static KString applicationBundle(const KString& folder);

    // Downloads a shared project by id and runs it in place of the user
    // program; the last share is remembered ("share-state.json" in the cache
    // folder) and offered again at start ("availableShareName"). False for
    // an id of other characters than ASCII letters and digits, and while a
    // link is connected (which logs "To view a shared project, disconnect
    // from Kivo Darove.").
    bool showShare(const KString& id);
    // The startup program's share commands: show the downloaded share again
    // (or download the remembered one), forget it, download it afresh.
    void restartShare();
    void deleteShare();
    void refreshShare();

    // The link has greeted: a matching hello arrived.
    bool isGreeted() const;

    // The link's state as the startup program sees it: every write lands
    // here and is announced through startupPropertyChanged.
    DebuggerVariant startupProperty(const KString& name) const;
    delegate<void(const KString& name, const DebuggerVariant& value)> startupPropertyChanged;

    // Frame timing. One sample of a frame, the times in nanoseconds (touch
    // and script time too: the host clock's ticks are nanoseconds here) and
    // the presentation interval in seconds.
    struct FrameSample {
        int64_t animationNs = 0;
        int64_t scanNs = 0;
        int64_t paintNs = 0;
        int64_t drawNs = 0;
        double presentationSeconds = 0;
        int64_t touchNs = 0;
        int64_t scriptNs = 0;
        int64_t collectionNs = 0;
    };
    // The canvas's statistics of the last tick, as a sample: animation,
    // paint (the recording), touch and key handling, the tail (collection)
    // and the tick interval; scan, draw and script time are not measured
    // and go as 0.
    void reportFrame(const CanvasFrameLoop::FrameStatistics& statistics);
    void reportFrameSample(const FrameSample& sample);
    void reportDisplayTiming(uint64_t referenceNs, uint64_t periodNs);
    void reportTyping();

    // Live values: tracking is on and the shown program has at least one.
    bool liveValuesActive() const;
    // Called for every component context made while a program runs: while
    // live values are active, the context is kept (until it goes) so that
    // live writes reach it.
    void trackContext(Context* context);
    const std::vector<Context*>& trackedContexts() const;
    // The debug data of the shown program; null for a compiled bundle or
    // when none runs.
    std::shared_ptr<Helium::Debug::Data> shownDebugData() const;
    // The painter of the inspector's picture (null until the startup
    // program's control item is attached): a frame painted through it shows
    // the highlights.
    Microscope::HighlightPaintVisitor* highlightVisitor();
    Microscope& microscope();

    // Raised when the shown program changes.
    delegate<void()> programChanged;
    // Raised at the end of the disconnect handling.
    delegate<void()> linkClosed;
    // Packets that nothing here handles.
    delegate<void(const KCPacket&)> otherPacket;

    // LogLink: any thread for the first two.
    bool isConnected() const override;
    uint64_t connectionId() const override;
    void send(const KCPacket& packet) override;

protected:
    void addressChanged() override;
    void nameChanged() override;
    void packet(const KCPacket& packet) override;
    void connected() override;
    void disconnected() override;

private:
    friend class KCServerPrivate;
    friend class ComponentCleanup;
    KCServerPrivate* d;
};
