/*
 * Plays both sides of an X11 clipboard exchange over one XCB connection and one unmapped window,
 * and reads window contents as pixels. Pasting asks the owner to write into a property on that
 * window, then follows the events until the data is complete. Offering hands the connection's
 * events to a background thread, which answers requests from the stored offer. Both sides take
 * events from the same queue, so pasting and offering anew first join that thread, and the offer
 * is replaced only while it is stopped.
 */
#include "support/x11_test_client.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace KivoTest {

namespace {

using Clock = std::chrono::steady_clock;

// XCB allocates replies and events with malloc, so they must go back through free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// The next event before the deadline; this client uses its connection from one
// thread at a time, so polling the descriptor misses nothing.
Owned<xcb_generic_event_t> nextEvent(xcb_connection_t* c, Clock::time_point until)
{
    // XCB's own queue is looked at first: waiting for a reply may already have read events off the
    // socket, and poll would not report those. An event already queued is therefore returned even
    // when the deadline has passed.
    while (true) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(c))
            return Owned<xcb_generic_event_t>(event);
        if (xcb_connection_has_error(c))
            return nullptr;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return nullptr;
        pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, int(std::min<long long>(left, 20)));
    }
}

} // namespace

X11TestClient::X11TestClient(const std::string& display)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns an object even on failure, and that object still has to be disconnected.
    // m_connection stays null, which is what connected() reports.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    m_connection = c;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    m_window = xcb_generate_id(c);
    // paste learns of new INCR chunks through property events on this window; without the mask a
    // chunked transfer would run into its deadline.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    m_clipboard = atom("CLIPBOARD");
    xcb_flush(c);
}

X11TestClient::~X11TestClient()
{
    // The serving thread uses the connection, so it has to be joined before the disconnect.
    stopOffering();
    if (m_connection)
        xcb_disconnect(m_connection);
}

uint32_t X11TestClient::atom(const std::string& name)
{
    Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.data()), nullptr));
    return reply ? reply->atom : 0;
}

std::string X11TestClient::atomName(uint32_t value)
{
    Owned<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, value), nullptr));
    if (!reply)
        return std::string();
    // The name in the reply has no terminating null, hence the explicit length.
    return std::string(xcb_get_atom_name_name(reply.get()), size_t(xcb_get_atom_name_name_length(reply.get())));
}

X11TestClient::Pasted X11TestClient::paste(const std::string& target, int timeoutMs)
{
    // The serving thread would take the answer's events.
    stopOffering();
    xcb_connection_t* c = m_connection;
    const uint32_t targetAtom = atom(target);
    const uint32_t property = atom("KIVO_TEST_PASTE");
    const uint32_t incr = atom("INCR");
    xcb_convert_selection(c, m_window, m_clipboard, targetAtom, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Pasted pasted;
    // The whole property, deleted as it is read; false when it does not exist.
    auto take = [&](std::string& out, bool& isIncr) {
        // The 1 asks the server to delete the property after the read. The length counts 4-byte
        // units, so 1u << 28 allows 1 GiB and one request takes the whole value.
        Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 1, m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 28), nullptr));
        if (!reply || reply->type == XCB_ATOM_NONE)
            return false;
        isIncr = reply->type == incr;
        out.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
            size_t(xcb_get_property_value_length(reply.get())));
        return true;
    };
    while (Owned<xcb_generic_event_t> event = nextEvent(c, until)) {
        // The top bit marks events sent by another client, as a selection owner's answer is; the
        // mask removes it before comparing.
        if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY)
            continue;
        const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
        // An answer for another target can be left over from an earlier paste that timed out.
        if (notify->target != targetAtom)
            continue;
        // The owner refused the conversion; answered stays false, as it does on a timeout.
        if (notify->property == XCB_ATOM_NONE)
            return pasted;
        std::string first;
        bool isIncr = false;
        if (!take(first, isIncr))
            return pasted;
        if (!isIncr) {
            pasted.answered = true;
            pasted.data = std::move(first);
            return pasted;
        }
        // Deleting the marker (done by take) asks for the first chunk.
        xcb_flush(c);
        pasted.incr = true;
        // The deadline set at the request covers the whole transfer, not each chunk. When it
        // passes, the chunks so far are returned with incr true and answered false.
        while (Owned<xcb_generic_event_t> change = nextEvent(c, until)) {
            if ((change->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(change.get());
            // Our own deletions raise events for the same property too; only a new value means
            // there is a chunk to read.
            if (p->window != m_window || p->atom != property || p->state != XCB_PROPERTY_NEW_VALUE)
                continue;
            std::string chunk;
            bool chunkIncr = false;
            if (!take(chunk, chunkIncr))
                continue;
            xcb_flush(c);
            // A property of zero length is the owner's end mark, so only here does a chunked paste
            // count as answered.
            if (chunk.empty()) {
                pasted.answered = true;
                return pasted;
            }
            pasted.data += chunk;
        }
        return pasted;
    }
    return pasted;
}

std::vector<std::string> X11TestClient::targets()
{
    std::vector<std::string> names;
    const Pasted pasted = paste("TARGETS");
    // The answer is an array of 32-bit atoms held as bytes: 12 bytes give three names. A failed
    // paste leaves no data and so an empty list.
    for (size_t at = 0; at + 4 <= pasted.data.size(); at += 4) {
        uint32_t value = 0;
        std::memcpy(&value, pasted.data.data() + at, 4);
        names.push_back(atomName(value));
    }
    return names;
}

void X11TestClient::offer(Offer offer)
{
    // The thread reads m_offer and keeps pointers into it, so it must have ended before the offer
    // is replaced.
    stopOffering();
    m_offer = std::move(offer);
    xcb_set_selection_owner(m_connection, m_window, m_clipboard, XCB_CURRENT_TIME);
    // Waiting for this reply ensures the server has processed the ownership request, so a client
    // started after offer returns already sees it.
    Owned<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr));
    // Still true from an earlier stopOffering, the flag would end the new thread at once.
    m_stop = false;
    m_server = std::thread([this] { serve(); });
}

void X11TestClient::stopOffering()
{
    // Covers a client that never offered as well as repeated calls. The window keeps owning the
    // selection afterwards; only the answering ends.
    if (!m_server.joinable())
        return;
    m_stop = true;
    m_server.join();
}

void X11TestClient::serve()
{
    xcb_connection_t* c = m_connection;
    const uint32_t targetsAtom = atom("TARGETS");
    const uint32_t incr = atom("INCR");
    // An INCR transfer in progress. data points into m_offer, and offset is how much of it has
    // been written.
    struct Transfer {
        uint32_t window, property, type;
        const std::string* data;
        size_t offset;
    };
    std::vector<Transfer> transfers;
    while (!m_stop) {
        Owned<xcb_generic_event_t> event = nextEvent(c, Clock::now() + std::chrono::milliseconds(20));
        if (!event)
            continue;
        const uint8_t type = event->response_type & 0x7F;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
            // The requestor deletes the property once it has read it, which is its signal for the
            // next chunk.
            if (p->state != XCB_PROPERTY_DELETE)
                continue;
            for (size_t i = 0; i < transfers.size(); ++i) {
                Transfer& t = transfers[i];
                if (t.window != p->window || t.property != p->atom)
                    continue;
                // With 150000 bytes the writes are 65536, 65536, 18928 and then 0. The empty write
                // ends the transfer, so the entry is erased only after it.
                const size_t n = std::min(chunkBytes, t.data->size() - t.offset);
                xcb_change_property(
                    c, XCB_PROP_MODE_REPLACE, t.window, t.property, t.type, 8, uint32_t(n), t.data->data() + t.offset);
                t.offset += n;
                if (n == 0)
                    transfers.erase(transfers.begin() + long(i));
                xcb_flush(c);
                break;
            }
            continue;
        }
        // A silent offer still owns the selection but drops requests here, leaving the requestor
        // to its own timeout.
        if (type != XCB_SELECTION_REQUEST || m_offer.silent)
            continue;
        const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event.get());
        bool answered = false;
        if (request->target == targetsAtom) {
            std::vector<uint32_t> list = {targetsAtom};
            for (const auto& [name, data] : m_offer.data)
                list.push_back(atom(name));
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32,
                uint32_t(list.size()), list.data());
            answered = true;
        } else {
            const auto found = m_offer.data.find(atomName(request->target));
            // Exactly chunkBytes still goes in one write; one byte more switches to INCR.
            if (found != m_offer.data.end() && found->second.size() > chunkBytes) {
                // Deletions on the requestor's window are reported only to clients that selected
                // them. This must precede the marker, or its deletion could be missed and the
                // transfer never start.
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &mask);
                const uint32_t claimed =
                    m_offer.incrLowerBound ? m_offer.incrLowerBound : uint32_t(found->second.size());
                xcb_change_property(
                    c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, incr, 32, 1, &claimed);
                transfers.push_back({request->requestor, request->property, request->target, &found->second, 0});
                answered = true;
            } else if (found != m_offer.data.end()) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, request->target, 8,
                    uint32_t(found->second.size()), found->second.data());
                answered = true;
            }
        }
        xcb_selection_notify_event_t notify;
        std::memset(&notify, 0, sizeof notify);
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        // A target the offer lacks is refused with no property, which paste reads as unanswered.
        notify.property = answered ? request->property : uint32_t(XCB_ATOM_NONE);
        xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(c);
    }
}

X11TestClient::Picture X11TestClient::grabWindow(uint32_t window)
{
    Picture picture;
    if (!m_connection)
        return picture;
    xcb_connection_t* c = m_connection;
    Owned<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry || !geometry->width || !geometry->height)
        return picture;
    // The server refuses this for a window that is not viewable or reaches off the screen; the
    // reply is then null and the picture stays empty.
    Owned<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u), nullptr));
    if (!image || (image->depth != 24 && image->depth != 32))
        return picture;
    const int w = geometry->width, h = geometry->height;
    const size_t bytes = size_t(xcb_get_image_data_length(image.get()));
    // Rejects images with fewer than 4 bytes per pixel, which the loop below would read past. A
    // 100 x 50 window needs 20000 bytes, giving a stride of 400.
    if (bytes < size_t(w) * size_t(h) * 4)
        return picture;
    const uint8_t* data = xcb_get_image_data(image.get());
    const size_t stride = bytes / size_t(h);
    picture.width = w;
    picture.height = h;
    picture.pixels.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // 32 bits per pixel, blue first (the little-endian TrueColor layout).
            const uint8_t* p = data + size_t(y) * stride + size_t(x) * 4;
            // Bytes 10 20 30 (hex) become 0xFF102030: red 30 lands lowest, and the fourth byte is
            // ignored in favour of full opacity.
            picture.pixels[size_t(y) * size_t(w) + size_t(x)] =
                uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | 0xFF000000u;
        }
    }
    return picture;
}

} // namespace KivoTest
