/*
 * Packs a trace event on the calling thread and posts it to the main loop, where it is sent if the
 * link is connected by then. The enabled flag is not tested on this path, so callers must do that
 * themselves.
 */
#include "core/log/ktrace.h"

#include "core/eventloop/elapsed_timer.h"
#include "core/eventloop/event_loop.h"
#include "core/json/json_value.h"
#include "core/log/kc_packet.h"
#include "core/log/klog.h"
#include "core/log/log_link.h"

#include <atomic>
#include <memory>

namespace {

std::atomic<bool> sTraceEventsEnabled{false};

void sendTrace(uint64_t eventId, const KString& name, const KString& argumentsJson)
{
    // The time stamp is taken here, before posting, so a busy main loop delays the packet but not
    // the recorded time.
    auto packet = std::make_shared<KCPacket>(68);
    *packet << eventId << ElapsedTimer::now() << name << argumentsJson;
    EventLoop* main = EventLoop::mainLoop();
    if (!main)
        return;
    main->post([packet] {
        LogLink* link = KLog::link();
        if (link && link->isConnected())
            link->send(*packet);
    });
}

} // namespace

OpaqueId KTrace::newTraceEventImpl(OpaqueId, const KString& name, const JsonValue& arguments)
{
    const OpaqueId eventId = OpaqueId::generate();
    sendTrace(eventId.value(), name, arguments.toJson(0));
    return eventId;
}

void KTrace::addToTraceEventImpl(OpaqueId eventId, const KString& name, const JsonValue& arguments)
{
    // Needs the id that newTraceEventImpl() answered, since that is the one the event was sent
    // under.
    sendTrace(eventId.value(), name, arguments.isUndefined() ? KString() : arguments.toJson(0));
}

bool KTrace::traceEventsEnabled()
{
    return sTraceEventsEnabled.load(std::memory_order_relaxed);
}
void KTrace::setTraceEventsEnabled(bool on)
{
    sTraceEventsEnabled.store(on);
}
