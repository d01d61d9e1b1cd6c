/*
 * Serves this process's copies to other X11 programs and reads theirs, through the CLIPBOARD
 * selection and a hidden window. One thread, in run(), takes the events: it answers requests from
 * the held items, feeds INCR transfers, and records answers, property changes and lost ownership
 * under a mutex. Calling threads send their requests and wait on a condition variable for what it
 * records. While we own the selection, or once the connection has broken, reads come from the held
 * items; otherwise convert asks the owner. The thread starts after the set-up in create and is
 * joined before the window is destroyed.
 */
#include "core/clipboard/platform/x11_pasteboard.h"

#include "core/clipboard/platform/clipboard.h"
#include "core/display/platform/x11_connection.h"
#include "core/log/kdebug.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;

// A transfer another program has not moved on for this long is dropped.
constexpr auto abandonedTransfer = std::chrono::seconds(10);

// Server times wrap after 49 days: compare them by their difference.
bool timeBefore(uint32_t a, uint32_t b)
{
    // The unsigned subtraction wraps, so 0xFFFFFFF0 against 0x10 gives -32 and counts as before.
    // The order holds for times less than half the range apart.
    return int32_t(a - b) < 0;
}

// Within the process, text keeps a lone surrogate as the three bytes of its
// code point; other programs get well-formed UTF-8, with U+FFFD in its place.
std::string wellFormedUtf8(const std::string& bytes)
{
    std::string out;
    size_t copied = 0;
    for (size_t i = 0; i + 2 < bytes.size(); ++i) {
        // U+D800 to U+DFFF encode as ED followed by A0 to BF, so ED 9F (up to U+D7FF) passes. For
        // 'a', ED A0 80, 'b' the match at i = 1 copies 'a', adds U+FFFD and sets copied to 4; the
        // append after the loop adds 'b'.
        if (uint8_t(bytes[i]) == 0xED && (uint8_t(bytes[i + 1]) & 0xE0) == 0xA0) {
            out.append(bytes, copied, i - copied);
            out += "\xEF\xBF\xBD";
            i += 2;
            copied = i + 1;
        }
    }
    if (copied == 0)
        return bytes;
    out.append(bytes, copied, std::string::npos);
    return out;
}

// Targets that describe the selection rather than hold data.
bool isMetaTarget(const std::string& name)
{
    static const char* const names[] = {
        "TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY"};
    for (const char* meta : names) {
        if (name == meta)
            return true;
    }
    return name.empty();
}

} // namespace

// State and work shared by the event thread and the threads that call X11Pasteboard. Where both
// locks are needed, operation is taken before mutex. The mutex must be free while a caller waits,
// since the event thread needs it to deliver the answer.
class X11PasteboardPrivate {
public:
    // The data is immutable and shared, so serve can copy the items cheaply under the lock, and a
    // transfer keeps its bytes after held is cleared.
    struct Held {
        std::string type;
        std::shared_ptr<const std::string> data;
    };
    using HeldItem = std::vector<Held>;

    // An INCR transfer we serve: the next chunk goes when the requestor
    // deletes the property.
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        std::shared_ptr<const std::string> data;
        size_t offset;
        Clock::time_point last;
    };

    std::unique_ptr<X11Connection> x;
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    // The atoms are set in create before the thread starts and not changed later, so both sides
    // read them without the lock.
    xcb_atom_t clipboard = 0, targets = 0, timestamp = 0, multiple = 0, incr = 0, timeProbe = 0, wake = 0, utf8 = 0;
    // The property answers arrive in. An INCR transfer we gave up on may still
    // send chunks into its property when it is deleted, so the next reads use
    // the next of these.
    xcb_atom_t properties[4] = {};
    size_t propertyIndex = 0;
    // Atomic because convert moves it on without holding the mutex, while the event thread
    // compares incoming changes with it.
    std::atomic<xcb_atom_t> property{0};
    size_t chunk = X11Pasteboard::chunkBytes;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<int> timeoutMs{X11Pasteboard::defaultTimeoutMs};

    // One public operation at a time; the event thread never takes it.
    std::mutex operation;

    // Shared with the event thread.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<HeldItem> held;
    bool owner = false;
    // The server time of the latest take. Requests from before it are refused, clears from before
    // it are ignored, and TIMESTAMP is answered with it.
    xcb_timestamp_t ownedSince = 0;
    bool broken = false;
    std::deque<xcb_selection_notify_event_t> notifies;
    size_t newValues = 0; // NewValue changes of our property not yet read
    std::optional<xcb_timestamp_t> probedTime;

    // The event thread's own.
    std::vector<Transfer> transfers;

    void run();
    void serve(const xcb_selection_request_event_t& request);
    void continueTransfer(xcb_window_t requestor, xcb_atom_t atom);
    void dropAbandonedTransfers();

    Clock::time_point deadline() const { return Clock::now() + std::chrono::milliseconds(timeoutMs.load()); }
    bool serverTime(xcb_timestamp_t& time);
    void takeSelection();
    Pasteboard::ReadResult readHeld(const std::string& type, size_t maxBytes, std::string& data);
    Pasteboard::ReadResult convert(xcb_atom_t target, const std::string& name, size_t maxBytes, std::string& data);
    bool foreignTypes(std::vector<std::string>& names);
};

// The event thread.

void X11PasteboardPrivate::run()
{
    // A null event means the connection has failed and leads to the code after the loop. A normal
    // stop returns from inside the loop, so broken stays false.
    while (xcb_generic_event_t* event = x->waitForEvent()) {
        // The top bit marks events sent by another client, as selection answers are; without the
        // mask they would match no case.
        const uint8_t type = event->response_type & 0x7F;
        switch (type) {
        case XCB_CLIENT_MESSAGE:
            if (reinterpret_cast<xcb_client_message_event_t*>(event)->type == wake && stopping) {
                std::free(event);
                return;
            }
            break;
        case XCB_SELECTION_REQUEST:
            serve(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            break;
        case XCB_SELECTION_CLEAR: {
            const auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(event);
            std::lock_guard<std::mutex> lock(mutex);
            // A clear older than our latest take belongs to an earlier ownership.
            if (clear->selection == clipboard && owner && !timeBefore(clear->time, ownedSince)) {
                owner = false;
                held.clear();
            }
            break;
        }
        case XCB_SELECTION_NOTIFY: {
            const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
            if (notify->requestor == window && notify->selection == clipboard) {
                std::lock_guard<std::mutex> lock(mutex);
                notifies.push_back(*notify);
                changed.notify_all();
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (change->window != window) {
                if (change->state == XCB_PROPERTY_DELETE)
                    continueTransfer(change->window, change->atom);
                break;
            }
            if (change->state != XCB_PROPERTY_NEW_VALUE)
                break;
            std::lock_guard<std::mutex> lock(mutex);
            if (change->atom == timeProbe)
                probedTime = change->time;
            else if (change->atom == property.load())
                ++newValues;
            changed.notify_all();
            break;
        }
        default:
            // Errors (a requestor's window gone mid-transfer) need nothing.
            break;
        }
        std::free(event);
        // Runs after the event is handled, so a late delete that is the next event still moves its
        // transfer on. While no events come, nothing is dropped.
        dropAbandonedTransfers();
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (!stopping)
        KDebug::error("X11 clipboard: the display connection broke; copies stay within this process from now on");
    // held is kept: with broken set, items and read go on serving it within the process.
    broken = true;
    owner = false;
    changed.notify_all();
}

// Answers one conversion request: writes the data into the requestor's property, then sends the
// SelectionNotify that names it, or names no property for a refusal. The notify must come last, as
// the requestor reads the property on receiving it.
void X11PasteboardPrivate::serve(const xcb_selection_request_event_t& request)
{
    // Obsolete requestors name no property: the target serves as one.
    const xcb_atom_t into = request.property != XCB_ATOM_NONE ? request.property : request.target;
    std::vector<HeldItem> items;
    bool owned = false;
    xcb_timestamp_t since = 0;
    {
        // Only type names and shared pointers are copied here, so the calls to the server below
        // run without the lock.
        std::lock_guard<std::mutex> lock(mutex);
        owned = owner;
        since = ownedSince;
        if (owned)
            items = held;
    }
    // A new request into the same property ends the transfer it held.
    transfers.erase(std::remove_if(transfers.begin(), transfers.end(),
                        [&](const Transfer& t) { return t.requestor == request.requestor && t.property == into; }),
        transfers.end());
    bool answered = false;
    // A request from before our take was meant for the previous owner and is refused.
    // XCB_CURRENT_TIME is 0, not a time that can be compared, so it is accepted.
    if (owned && request.selection == clipboard && request.owner == window &&
        (request.time == XCB_CURRENT_TIME || !timeBefore(request.time, since))) {
        if (request.target == targets) {
            std::vector<std::string> names;
            for (const HeldItem& item : items) {
                for (const Held& entry : item) {
                    if (std::find(names.begin(), names.end(), entry.type) == names.end())
                        names.push_back(entry.type);
                }
            }
            std::vector<xcb_atom_t> list = {targets, timestamp};
            for (xcb_atom_t atom : x->atoms(names)) {
                if (atom != XCB_ATOM_NONE)
                    list.push_back(atom);
            }
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, into, XCB_ATOM_ATOM, 32,
                uint32_t(list.size()), list.data());
            answered = true;
        } else if (request.target == timestamp) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, into, XCB_ATOM_INTEGER, 32, 1, &since);
            answered = true;
        } else if (request.target != multiple) {
            const std::string name = x->atomName(request.target);
            std::shared_ptr<const std::string> data;
            for (const HeldItem& item : items) {
                for (const Held& entry : item) {
                    if (!data && entry.type == name)
                        data = entry.data;
                }
            }
            // Only the UTF8_STRING target is rewritten; other types go out byte for byte. The held
            // string itself is not touched: a changed text gets a new one.
            if (data && request.target == utf8) {
                std::string text = wellFormedUtf8(*data);
                if (text != *data)
                    data = std::make_shared<const std::string>(std::move(text));
            }
            if (data && data->size() > chunk) {
                // Watch the requestor's properties (our own event mask on its
                // window) before it can see the INCR and delete it.
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &mask);
                const uint32_t lowerBound = uint32_t(std::min<size_t>(data->size(), UINT32_MAX));
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, into, incr, 32, 1, &lowerBound);
                transfers.push_back({request.requestor, into, request.target, data, 0, Clock::now()});
                answered = true;
            } else if (data) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, into, request.target, 8,
                    uint32_t(data->size()), data->data());
                answered = true;
            }
        }
    }
    xcb_selection_notify_event_t notify;
    std::memset(&notify, 0, sizeof notify);
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = answered ? into : xcb_atom_t(XCB_ATOM_NONE);
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
}

// Sends the next chunk of the transfer this deletion belongs to. With a chunk of 1000, 2500 bytes
// go out as 1000, 1000, 500 and 0; the transfer is erased with the empty one, not when offset
// reaches the end.
void X11PasteboardPrivate::continueTransfer(xcb_window_t requestor, xcb_atom_t atom)
{
    auto found = std::find_if(transfers.begin(), transfers.end(),
        [&](const Transfer& t) { return t.requestor == requestor && t.property == atom; });
    if (found == transfers.end())
        return;
    const size_t n = std::min(chunk, found->data->size() - found->offset);
    // The last chunk is empty: it tells the requestor the data is complete.
    xcb_change_property(
        c, XCB_PROP_MODE_REPLACE, requestor, atom, found->type, 8, uint32_t(n), found->data->data() + found->offset);
    found->offset += n;
    found->last = Clock::now();
    if (n == 0) {
        transfers.erase(found);
        // The event mask covers the whole window, so it is kept while another property of the same
        // requestor still has a transfer.
        const bool more = std::any_of(
            transfers.begin(), transfers.end(), [&](const Transfer& t) { return t.requestor == requestor; });
        if (!more) {
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &none);
        }
    }
    xcb_flush(c);
}

void X11PasteboardPrivate::dropAbandonedTransfers()
{
    const Clock::time_point now = Clock::now();
    const auto gone = std::remove_if(
        transfers.begin(), transfers.end(), [&](const Transfer& t) { return now - t.last > abandonedTransfer; });
    if (gone != transfers.end()) {
        KDebug::errorFormat("X11 clipboard: %zu INCR transfer(s) to other programs stopped moving; dropped",
            size_t(transfers.end() - gone));
        transfers.erase(gone, transfers.end());
    }
}

// The calling thread's side.

// The server's time now: the time of a zero-length change to our own window.
bool X11PasteboardPrivate::serverTime(xcb_timestamp_t& time)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Cleared before the change goes out, so the wait cannot end on a time recorded earlier.
    probedTime.reset();
    lock.unlock();
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, timeProbe, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(c);
    lock.lock();
    if (!changed.wait_until(lock, deadline(), [&] { return broken || probedTime.has_value(); }) || broken)
        return false;
    time = *probedTime;
    return true;
}

// Claims the selection with a real server time, which later decides which requests and clears
// belong to this ownership. Callers must release the mutex first, since it is locked here and in
// serverTime and is not recursive; they still hold operation.
void X11PasteboardPrivate::takeSelection()
{
    xcb_timestamp_t time = 0;
    if (!serverTime(time)) {
        KDebug::error("X11 clipboard: no server time to take the selection with; other programs do not see the copy");
        return;
    }
    {
        // Owner before the request goes out: the event thread may be asked
        // for the data before the reply below arrives.
        std::lock_guard<std::mutex> lock(mutex);
        owner = true;
        ownedSince = time;
    }
    xcb_set_selection_owner(c, window, clipboard, time);
    // Setting the owner has no reply of its own, and the server ignores a time older than the last
    // change, so the owner is asked for afterwards.
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool taken = reply && reply->owner == window;
    std::free(reply);
    if (!taken) {
        std::lock_guard<std::mutex> lock(mutex);
        owner = false;
        KDebug::error(
            "X11 clipboard: the server did not give us the CLIPBOARD selection; other programs do not see the copy");
    }
}

Pasteboard::ReadResult X11PasteboardPrivate::readHeld(const std::string& type, size_t maxBytes, std::string& data)
{
    // The matching entries go through the base class's read, so size limit, order and logging are
    // the same as for a pasteboard in memory. Other types' data is not copied.
    MemoryPasteboard copy;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const HeldItem& item : held) {
            Pasteboard::Item entries;
            for (const Held& entry : item) {
                if (entry.type == type)
                    entries.push_back({entry.type, *entry.data});
            }
            copy.addItem(std::move(entries));
        }
    }
    return copy.read(type, maxBytes, data);
}

// Asks the owner to convert the selection to the target into our property and
// reads it, following INCR. A size above maxBytes is refused when it is known:
// the INCR lower bound, each chunk's size, or a plain property's size.
Pasteboard::ReadResult X11PasteboardPrivate::convert(
    xcb_atom_t target, const std::string& name, size_t maxBytes, std::string& data)
{
    using Result = Pasteboard::ReadResult;
    const xcb_atom_t property = this->property;
    auto abandon = [&] {
        // Wraps from the last property to the first, so one that was given up on comes round again
        // only after the other three have been given up on too.
        propertyIndex = (propertyIndex + 1) % std::size(properties);
        this->property = properties[propertyIndex];
    };
    {
        std::lock_guard<std::mutex> lock(mutex);
        // An answer that came after an earlier call timed out must not be taken for this one.
        notifies.clear();
    }
    xcb_convert_selection(c, window, clipboard, target, property, XCB_CURRENT_TIME);
    xcb_flush(c);

    std::unique_lock<std::mutex> lock(mutex);
    std::optional<xcb_selection_notify_event_t> notify;
    const Clock::time_point until = deadline();
    bool gone = false;
    while (!notify) {
        if (!changed.wait_until(lock, until, [&] { return broken || !notifies.empty(); }) || broken) {
            gone = broken;
            break;
        }
        // An answer for another target is dropped and the wait goes on, still against the same
        // deadline.
        if (notifies.front().target == target)
            notify = notifies.front();
        notifies.pop_front();
    }
    // Changes of the property before the answer (the INCR marker) are not chunks.
    newValues = 0;
    lock.unlock();
    if (!notify) {
        if (!gone)
            KDebug::errorFormat("X11 clipboard: the selection's owner did not answer for %s within %d ms", name.c_str(),
                timeoutMs.load());
        return Result::Missing;
    }
    // A refusal names no property, and an answer naming another one is not for this read; both
    // give Missing without a log line.
    if (notify->property != property)
        return Result::Missing;

    // Looks at the property without deleting it: four bytes are read and bytes_after gives the
    // rest, so 10 bytes count as 4 + 6. The first word is taken only from 32-bit data, the form of
    // the INCR marker. For a property that does not exist the type is XCB_ATOM_NONE.
    auto propertyHead = [&](xcb_atom_t& type, size_t& bytes, uint32_t& firstWord) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
        if (!reply)
            return false;
        type = reply->type;
        bytes = size_t(xcb_get_property_value_length(reply)) + reply->bytes_after;
        firstWord = 0;
        if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            std::memcpy(&firstWord, xcb_get_property_value(reply), 4);
        std::free(reply);
        return true;
    };
    // Reads the whole property and deletes it.
    auto readProperty = [&](size_t bytes, std::string& out) {
        // The length is asked for in 4-byte units, so 10 bytes need 3. The server deletes the
        // property only when nothing is left unread, which is why the full size is passed.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c,
            xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, uint32_t((bytes + 3) / 4)), nullptr);
        if (!reply)
            return false;
        out.append(
            static_cast<const char*>(xcb_get_property_value(reply)), size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        return true;
    };
    auto tooLarge = [&](size_t bytes) {
        KDebug::errorFormat("X11 clipboard: the selection's data of type %s is at least %zu bytes, above the %zu "
                            "allowed; refused",
            name.c_str(), bytes, maxBytes);
        return Result::TooLarge;
    };

    xcb_atom_t type = XCB_ATOM_NONE;
    size_t bytes = 0;
    uint32_t firstWord = 0;
    if (!propertyHead(type, bytes, firstWord))
        return Result::Missing;
    if (type != incr) {
        if (bytes > maxBytes) {
            xcb_delete_property(c, window, property);
            xcb_flush(c);
            return tooLarge(bytes);
        }
        data.clear();
        return readProperty(bytes, data) ? Result::Found : Result::Missing;
    }

    // INCR: the marker holds a lower bound of the size; deleting it asks for
    // the first chunk, deleting each chunk for the next, an empty one ends.
    if (firstWord > maxBytes) {
        // The marker is left in place, since deleting it would ask for the first chunk; the next
        // read uses another property.
        abandon();
        return tooLarge(firstWord);
    }
    // Collected apart from data, so a transfer that fails midway leaves the caller's string
    // unchanged.
    std::string out;
    xcb_delete_property(c, window, property);
    xcb_flush(c);
    while (true) {
        lock.lock();
        // The deadline starts anew for each chunk: a long transfer may take longer than the
        // timeout as a whole, while a stall ends it.
        const bool moved = changed.wait_until(lock, deadline(), [&] { return broken || newValues > 0; }) && !broken;
        if (moved)
            --newValues;
        gone = broken;
        lock.unlock();
        if (!moved) {
            abandon();
            if (!gone)
                KDebug::errorFormat("X11 clipboard: the selection's owner stopped sending %s after %zu bytes",
                    name.c_str(), out.size());
            return Result::Missing;
        }
        if (!propertyHead(type, bytes, firstWord))
            return Result::Missing;
        // A change already read with an earlier chunk.
        if (type == XCB_ATOM_NONE)
            continue;
        // Checked before the chunk is read: with 900 bytes collected and a limit of 1000, a chunk
        // of 200 is refused as 1100.
        if (out.size() + bytes > maxBytes) {
            abandon();
            return tooLarge(out.size() + bytes);
        }
        if (!readProperty(bytes, out))
            return Result::Missing;
        if (bytes == 0)
            break;
    }
    data = std::move(out);
    return Result::Found;
}

// Asks the owner for TARGETS and adds each name once, in the order received, without the meta
// targets. The list is limited to 1 MiB, or 262144 atoms; 14 bytes would give 3 atoms, the odd
// bytes being dropped. False means there was no usable answer; true can come with no names, which
// the callers check.
bool X11PasteboardPrivate::foreignTypes(std::vector<std::string>& names)
{
    std::string list;
    if (convert(targets, "TARGETS", size_t(1) << 20, list) != Pasteboard::ReadResult::Found)
        return false;
    std::vector<uint32_t> atoms(list.size() / 4);
    if (!atoms.empty())
        std::memcpy(atoms.data(), list.data(), atoms.size() * 4);
    for (const std::string& name : x->atomNames(atoms)) {
        if (!isMetaTarget(name) && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return true;
}

// The pasteboard.

X11Pasteboard::X11Pasteboard(std::unique_ptr<X11PasteboardPrivate> p) : d(std::move(p))
{
}

std::unique_ptr<X11Pasteboard> X11Pasteboard::create(std::unique_ptr<X11Connection> connection)
{
    if (!connection)
        return nullptr;
    auto p = std::make_unique<X11PasteboardPrivate>();
    p->x = std::move(connection);
    p->c = p->x->connection();
    const std::vector<uint32_t> atoms = p->x->atoms(
        {"CLIPBOARD", "TARGETS", "TIMESTAMP", "MULTIPLE", "INCR", "KIVO_CLIPBOARD_TIME", "KIVO_CLIPBOARD_WAKE",
            Pasteboard::textType, "KIVO_CLIPBOARD", "KIVO_CLIPBOARD_1", "KIVO_CLIPBOARD_2", "KIVO_CLIPBOARD_3"});
    // A zero atom equals XCB_ATOM_NONE, which elsewhere means no property or no type, so one
    // missing atom is enough to give up.
    if (std::find(atoms.begin(), atoms.end(), 0u) != atoms.end() || p->x->hasError()) {
        KDebug::error("X11 clipboard: the display refused the selection's atoms");
        return nullptr;
    }
    p->clipboard = atoms[0];
    p->targets = atoms[1];
    p->timestamp = atoms[2];
    p->multiple = atoms[3];
    p->incr = atoms[4];
    p->timeProbe = atoms[5];
    p->wake = atoms[6];
    p->utf8 = atoms[7];
    for (size_t i = 0; i < std::size(p->properties); ++i)
        p->properties[i] = atoms[8 + i];
    p->property = p->properties[0];
    // A chunk and its request header fit in one request.
    const size_t largest = p->x->maximumRequestBytes();
    // With a largest request of 2000 bytes the limit is 976. At 1024 or less half is used, since
    // the subtraction would reach zero or wrap.
    p->chunk = std::min(chunkBytes, largest > 1024 ? largest - 1024 : largest / 2);
    p->window = p->x->createHiddenWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
    // The thread keeps the raw pointer: moving the unique_ptr into the pasteboard does not move
    // the object. It starts last, when the fields it reads are set.
    X11PasteboardPrivate* raw = p.get();
    p->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<X11Pasteboard>(new X11Pasteboard(std::move(p)));
}

X11Pasteboard::~X11Pasteboard()
{
    // Set before the wake-up, because run() returns on that message only if it sees stopping.
    // After a break the thread's loop has already ended, so join does not depend on the message.
    d->stopping = true;
    d->x->sendWakeUp(d->window, d->wake);
    d->thread.join();
    d->x->destroyWindow(d->window);
}

void X11Pasteboard::clear()
{
    std::lock_guard<std::mutex> operation(d->operation);
    bool local = false;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->held.clear();
        local = d->owner || d->broken;
    }
    // The selection is taken even with nothing to offer; otherwise a read would still return the
    // other program's data.
    if (!local)
        d->takeSelection();
}

void X11Pasteboard::addItem(Item item)
{
    std::lock_guard<std::mutex> operation(d->operation);
    X11PasteboardPrivate::HeldItem held;
    for (Entry& entry : item)
        held.push_back({std::move(entry.type), std::make_shared<const std::string>(std::move(entry.data))});
    bool local = false;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        local = d->owner || d->broken;
        // The new item starts a fresh list, so nothing left from a take that failed is offered
        // along with it.
        if (!local)
            d->held.clear();
        // Stored before the selection is taken, so a request that follows the take at once finds
        // it.
        d->held.push_back(std::move(held));
    }
    if (!local)
        d->takeSelection();
}

std::vector<Pasteboard::Item> X11Pasteboard::items() const
{
    std::lock_guard<std::mutex> operation(d->operation);
    std::vector<Item> result;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->owner || d->broken) {
            for (const X11PasteboardPrivate::HeldItem& item : d->held) {
                Item entries;
                for (const X11PasteboardPrivate::Held& entry : item)
                    entries.push_back({entry.type, *entry.data});
                result.push_back(std::move(entries));
            }
            return result;
        }
    }
    std::vector<std::string> names;
    if (!d->foreignTypes(names) || names.empty())
        return result;
    // The owner's data becomes a single item with one entry per type. Each type is a request of
    // its own with its own timeout, and one that is refused, late or too large is left out.
    Item item;
    for (const std::string& name : names) {
        std::string data;
        if (d->convert(d->x->atom(name), name, Clipboard::maxDataBytes, data) == ReadResult::Found)
            item.push_back({name, std::move(data)});
    }
    if (!item.empty())
        result.push_back(std::move(item));
    return result;
}

Pasteboard::ReadResult X11Pasteboard::read(const std::string& type, size_t maxBytes, std::string& data) const
{
    std::lock_guard<std::mutex> operation(d->operation);
    bool local = false;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        local = d->owner || d->broken;
    }
    if (local)
        return d->readHeld(type, maxBytes, data);
    const uint32_t target = d->x->atom(type);
    if (target == XCB_ATOM_NONE)
        return ReadResult::Missing;
    return d->convert(target, type, maxBytes, data);
}

std::vector<std::vector<std::string>> X11Pasteboard::itemTypes() const
{
    std::lock_guard<std::mutex> operation(d->operation);
    std::vector<std::vector<std::string>> result;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->owner || d->broken) {
            for (const X11PasteboardPrivate::HeldItem& item : d->held) {
                result.emplace_back();
                for (const X11PasteboardPrivate::Held& entry : item)
                    result.back().push_back(entry.type);
            }
            return result;
        }
    }
    std::vector<std::string> names;
    if (d->foreignTypes(names) && !names.empty())
        result.push_back(std::move(names));
    return result;
}

bool X11Pasteboard::ownsSelection() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->owner;
}

// Values below 1 become 1. The value is read when a deadline is set, so a running INCR read uses
// it from its next chunk.
void X11Pasteboard::setTimeout(int milliseconds)
{
    d->timeoutMs = std::max(1, milliseconds);
}

int X11Pasteboard::timeout() const
{
    return d->timeoutMs;
}

} // namespace Platform
