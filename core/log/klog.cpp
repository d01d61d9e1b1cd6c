/*
 * Gathers text and typed values into a record shared by counted handles, and emits it when the
 * last handle goes. Text is buffered until a value is appended or the record ends, then becomes a
 * value itself, which keeps both in logging order. With a connected link and a background loop the
 * record is packed there and sent from the main loop; otherwise it is printed through KDebug on
 * the releasing thread. Link and host are process-wide pointers not owned here, so they must stay
 * alive while a thread may still use them.
 */
#include "core/log/klog.h"

#include "core/eventloop/elapsed_timer.h"
#include "core/eventloop/event_loop.h"
#include "core/log/debugger_variant.h"
#include "core/log/kc_packet.h"
#include "core/log/kdebug.h"
#include "core/log/log_host.h"
#include "core/log/log_link.h"

#include <atomic>
#include <sstream>
#include <vector>

struct KLog::Private {
    int32_t refCount = 1; // one thread at a time, so not atomic
    int32_t level = 0;
    const void* source = nullptr;
    std::ostringstream text;
    // Set by stream() and cleared by flushText(), so a flush without new text need not copy the
    // buffer.
    bool hasText = false;
    std::vector<DebuggerVariant> values;
};

namespace {

std::atomic<bool> sConsoleOutput{true};
std::atomic<LogLink*> sLink{nullptr};
std::atomic<LogHost*> sHost{nullptr};
LogHost sDefaultHost;

// Reads the monotonic clock once at start, as the clock's time base is
// fetched on first use.
[[maybe_unused]] const uint64_t sClockPrimed = ElapsedTimer::now();

LogHost& activeHost()
{
    // KLog::host() may answer null; code that asks here gets the default host instead and needs no
    // check.
    LogHost* h = sHost.load(std::memory_order_acquire);
    return h ? *h : sDefaultHost;
}

KCPacket buildPacket(const KLog::Private& record)
{
    KCPacket packet(7);
    packet << int32_t(record.level) << int32_t(record.values.size());
    for (const DebuggerVariant& value : record.values)
        value.write(packet);
    return packet;
}

void printRecord(const KLog::Private& record)
{
    KDebug out;
    const bool locations = activeHost().showsLocations();
    bool printedBefore = false;
    for (const DebuggerVariant& value : record.values) {
        const KString text = value.toString();
        const bool withLocation = locations && value.hasLocation();
        // The space goes before a value that prints something, never after one: without locations,
        // "a", "" and "b" come out as "a b".
        if (printedBefore && (!text.isEmpty() || withLocation))
            out << " ";
        // KString's stream form writes its units as bytes: log lines leave
        // the process as UTF-8.
        out << text.toUtf8();
        if (withLocation) {
            if (!text.isEmpty())
                out << " ";
            const KString where = activeHost().locationText(value, record.source);
            if (where.isEmpty())
                out << "(<missing location>)";
            else
                out << "(" << where.toUtf8() << ")";
        }
        printedBefore = printedBefore || !text.isEmpty() || withLocation;
    }
    // This adds the line end; the collected line is written when out is destroyed.
    out << std::endl;
}

// Takes ownership of a record that has no handles left, which is why other threads may read it
// without a lock. Every path has to delete it exactly once.
void emitRecord(KLog::Private* record)
{
    LogLink* link = sLink.load(std::memory_order_acquire);
    EventLoop* background = link && link->isConnected() ? EventLoop::backgroundLoop() : nullptr;
    if (background) {
        // Noted before posting, as the link may drop or reconnect while the work is queued. A
        // record whose connection has gone by then is deleted, neither sent nor printed.
        const uint64_t connection = link->connectionId();
        // The packet is built off the main thread; the send happens on the
        // main loop, only while the same connection is still up.
        background->post([record, connection]() {
            auto packet = std::make_shared<KCPacket>(buildPacket(*record));
            EventLoop* main = EventLoop::mainLoop();
            if (!main) {
                delete record;
                return;
            }
            main->post([record, connection, packet]() {
                LogLink* now = sLink.load(std::memory_order_acquire);
                if (now && now->isConnected() && now->connectionId() == connection)
                    now->send(*packet);
                delete record;
            });
        });
        return;
    }
    if (sConsoleOutput.load(std::memory_order_relaxed))
        printRecord(*record);
    delete record;
}

} // namespace

KLog::KLog(int level) : d(new Private)
{
    d->level = level;
}

KLog::KLog(const Object* source) : d(new Private)
{
    d->source = source;
}

KLog::KLog(const void* source) : d(new Private)
{
    d->source = source;
}

KLog KLog::fromScript(const Object* callObject)
{
    KLog log(callObject);
    DebuggerVariant position;
    if (activeHost().currentScriptLocation(position) && position.hasLocation())
        log.d->values.push_back(std::move(position));
    // If the return makes a copy, the count goes from 1 to 2 and back to 1 as the local handle
    // dies, so the record is not emitted early.
    return log;
}

KLog::KLog(const KLog& other) : d(other.d)
{
    ++d->refCount;
}

KLog& KLog::operator=(const KLog& other)
{
    // The copy takes the old record; its release emits it when it was the last.
    KLog copy(other);
    // Assigning a handle to itself is harmless: the copy raises the count, the swap exchanges
    // equal pointers, and the copy's end lowers it again.
    std::swap(d, copy.d);
    return *this;
}

KLog::~KLog()
{
    if (--d->refCount > 0)
        return;
    // Only values are packed or printed, so pending text must become one before the record is
    // emitted.
    flushText();
    emitRecord(d);
}

std::ostream& KLog::stream()
{
    // The flag is raised here, not by the writing itself. After a flush, fetch the stream again
    // instead of writing to a kept reference.
    d->hasText = true;
    return d->text;
}

KLog& KLog::operator<<(const char* text)
{
    // Streaming a null char pointer is undefined behaviour, so null adds nothing.
    if (text)
        stream() << text;
    return *this;
}

KLog& KLog::append(const DebuggerVariant& value)
{
    // Flushing first keeps the order: text "a", a value, then text "b" give three values in that
    // sequence.
    flushText();
    d->values.push_back(value);
    return *this;
}

KLog& KLog::appendObject(const Object* object)
{
    if (!object)
        return *this << "null";
    return append(activeHost().objectValue(object));
}

void KLog::flushText()
{
    if (d->hasText) {
        std::string text = d->text.str();
        // stream() may have been called with nothing written; that leaves no empty value behind.
        if (!text.empty()) {
            d->values.emplace_back(KString::fromUtf8(text));
            d->text.str(std::string());
        }
        d->hasText = false;
    }
}

bool KLog::isEnabled(int level)
{
    if (level == 0)
        return true;
    if (level == 1) {
        LogLink* link = sLink.load(std::memory_order_acquire);
        return link && link->isConnected();
    }
    return false;
}

void KLog::setConsoleOutput(bool on)
{
    sConsoleOutput.store(on);
}
bool KLog::consoleOutput()
{
    return sConsoleOutput.load();
}
void KLog::setLink(LogLink* link)
{
    // The release store pairs with the acquire loads, so a thread that sees the pointer also sees
    // the link set up before it was registered.
    sLink.store(link, std::memory_order_release);
}
LogLink* KLog::link()
{
    return sLink.load(std::memory_order_acquire);
}
void KLog::setHost(LogHost* host)
{
    sHost.store(host, std::memory_order_release);
}
LogHost* KLog::host()
{
    return sHost.load(std::memory_order_acquire);
}

DebuggerVariant LogHost::objectValue(const Object* object) const
{
    return DebuggerVariant::withText(
        DebuggerVariant::ObjectKind, object ? KString::fromLiteral("Object") : KString::fromLiteral("null"));
}
