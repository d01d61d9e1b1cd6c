/*
 * Owns one connection to an X server, feeds its events to a handler on the main loop and answers
 * questions about the screen. Events are read when the socket turns readable and again before the
 * loop sleeps, go into a queue and are handed on in batches from a posted task; the loss of the
 * connection is told once, after the queue has run dry. A shared flag tells callbacks that are
 * still pending that the object is gone, and the monitor list is cached until a RandR event voids
 * it.
 */
#include "ide/toolkit/platform/x11_display.h"

#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/log/kdebug.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Platform {

// The flag falls first, so a dispatch task still posted returns without touching the object. The
// watches go before xcb_disconnect, which closes the descriptor they use. RunLoop::current() has
// to be the loop startWatching ran on.
X11Display::~X11Display()
{
    *m_alive = false;
    if (m_watch)
        RunLoop::current()->removeFdWatch(m_watch);
    if (m_observer)
        RunLoop::current()->removeObserver(m_observer);
    for (xcb_generic_event_t* event : m_queue)
        std::free(event);
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::unique_ptr<X11Display> X11Display::open(const char* name, std::string* error)
{
    const char* display = name && *name ? name : std::getenv("DISPLAY");
    auto fail = [&](const std::string& reason) {
        if (error)
            *error = reason;
        return nullptr;
    };
    if (!display || !*display)
        return fail("DISPLAY is not set");
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    // xcb_connect returns an object even when it fails, and that object must still be given to
    // xcb_disconnect.
    if (const int code = xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        switch (code) {
        case XCB_CONN_CLOSED_PARSE_ERR:
            return fail("the display name cannot be read");
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return fail("the server has no such screen");
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
            return fail("an extension is missing");
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            return fail("out of memory");
        default:
            return fail("the server refused the connection or is not running");
        }
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return fail("the server has no such screen");
    }
    std::unique_ptr<X11Display> result(new X11Display);
    result->m_connection = connection;
    result->m_screen = it.data;
    result->m_screenNumber = screenNumber;
    result->m_name = display;
    result->m_width = it.data->width_in_pixels;
    result->m_height = it.data->height_in_pixels;
    // Monitors come and go, and the screen changes its size: RandR says so.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (randr && randr->present) {
        xcb_randr_query_version_reply_t* version =
            xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 2), nullptr);
        // CRTC and output events need RandR 1.2. The event base is stored just for such a server;
        // monitors and handleRandrEvent take 0 to mean there is none.
        if (version && (version->major_version > 1 || version->minor_version >= 2)) {
            result->m_randrEventBase = randr->first_event;
            xcb_randr_select_input(connection, it.data->root,
                XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                    XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
        std::free(version);
    }
    return result;
}

uint32_t X11Display::rootWindow() const
{
    return m_screen ? m_screen->root : 0;
}

bool X11Display::hasError() const
{
    return !m_connection || xcb_connection_has_error(m_connection) != 0;
}

void X11Display::flush()
{
    if (m_connection)
        xcb_flush(m_connection);
}

uint32_t X11Display::atom(const char* name)
{
    auto found = m_atoms.find(name);
    if (found != m_atoms.end())
        return found->second;
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const uint32_t value = reply ? reply->atom : 0;
    std::free(reply);
    // The request creates a missing atom, so 0 means that the request failed; it is not stored,
    // and the next call asks again.
    if (value)
        m_atoms.emplace(name, value);
    return value;
}

void X11Display::startWatching()
{
    if (m_watch || !m_connection)
        return;
    std::shared_ptr<bool> alive = m_alive;
    // The watch only reads and posts: handlers never run inside it.
    m_watch = std::make_shared<RunLoopFdWatch>(
        xcb_get_file_descriptor(m_connection), RunLoopFdWatch::Readable, [this, alive](int, unsigned) {
            if (*alive)
                readEvents();
        });
    RunLoop::current()->addFdWatch(m_watch);
    // Replies read events into XCB's queue without the socket staying
    // readable: those are picked up before the loop sleeps.
    m_observer = std::make_shared<RunLoopObserver>(
        RunLoopObserver::BeforeWaiting, true, [this, alive](RunLoopObserver::Activity) {
            if (*alive)
                readEvents();
        });
    RunLoop::current()->addObserver(m_observer);
}

void X11Display::readEvents()
{
    if (m_lostReported)
        return;
    bool any = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        m_queue.push_back(event);
        any = true;
    }
    // A null from xcb_poll_for_event means either no event or a broken connection, hence the
    // separate test. any is set even when nothing was read, so that dispatchPending runs and comes
    // to connectionLost.
    if (xcb_connection_has_error(m_connection)) {
        // A hung-up descriptor stays readable: stop watching it at once.
        if (m_watch) {
            RunLoop::current()->removeFdWatch(m_watch);
            m_watch.reset();
        }
        any = true;
    }
    if (any)
        postDispatch();
}

void X11Display::postDispatch()
{
    if (m_posted)
        return;
    m_posted = true;
    std::shared_ptr<bool> alive = m_alive;
    EventLoop::mainLoop()->post([this, alive] {
        if (!*alive)
            return;
        // Cleared before the dispatch: dispatchPending posts again when events are left over, and
        // with the flag still set that call would return and leave them lying.
        m_posted = false;
        dispatchPending();
    });
}

// Hands over at most maxBatch events, then posts itself again so that other work on the loop gets
// its turn. An event leaves the queue before its handler runs, so a handler that deletes this
// object does not have it freed twice; the local copy of the flag then ends the loop before a
// member is touched. A handler must copy what it wants to keep, as the event is freed after the
// call.
void X11Display::dispatchPending()
{
    int handled = 0;
    while (!m_queue.empty() && handled < maxBatch) {
        xcb_generic_event_t* event = m_queue.front();
        m_queue.pop_front();
        ++handled;
        std::shared_ptr<bool> alive = m_alive;
        if (m_handler)
            m_handler(event);
        std::free(event);
        if (!*alive)
            return;
    }
    if (!m_queue.empty()) {
        postDispatch();
        return;
    }
    if (xcb_connection_has_error(m_connection))
        connectionLost();
}

void X11Display::connectionLost()
{
    if (m_lostReported)
        return;
    m_lostReported = true;
    if (m_watch) {
        RunLoop::current()->removeFdWatch(m_watch);
        m_watch.reset();
    }
    if (m_lost)
        m_lost();
}

int X11Display::screenWidth() const
{
    return m_width;
}

int X11Display::screenHeight() const
{
    return m_height;
}

// Asks the server once, then answers from the cache until handleRandrEvent clears m_monitorsKnown;
// a later refill changes the list behind a reference still held. A CRTC without a mode is switched
// off and left out. Right and bottom edges lie one past the last pixel: 2560 wide at x 1920 gives
// x1 4480.
const std::vector<KRecti>& X11Display::monitors()
{
    if (m_monitorsKnown)
        return m_monitors;
    m_monitorsKnown = true;
    m_monitors.clear();
    xcb_randr_get_screen_resources_current_reply_t* resources = m_randrEventBase
        ? xcb_randr_get_screen_resources_current_reply(
              m_connection, xcb_randr_get_screen_resources_current(m_connection, rootWindow()), nullptr)
        : nullptr;
    if (resources) {
        const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources);
        for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(resources); ++i) {
            xcb_randr_get_crtc_info_reply_t* crtc = xcb_randr_get_crtc_info_reply(
                m_connection, xcb_randr_get_crtc_info(m_connection, crtcs[i], resources->config_timestamp), nullptr);
            if (crtc && crtc->mode && crtc->width && crtc->height)
                m_monitors.push_back(KRecti{crtc->x, crtc->y, crtc->x + crtc->width, crtc->y + crtc->height});
            std::free(crtc);
        }
        std::free(resources);
    }
    if (m_monitors.empty())
        m_monitors.push_back(KRecti{0, 0, m_width, m_height});
    return m_monitors;
}

// Picks the monitor with the largest overlap, the earlier one on a tie, and -1 when none is
// touched. With two 1920-wide monitors side by side, a 100-high window from x 1800 to 2200 covers
// 120 * 100 = 12000 and 280 * 100 = 28000, so the answer is 1.
int X11Display::monitorIndexFor(const std::vector<KRecti>& monitors, const KRecti& rect)
{
    int best = -1;
    int64_t bestArea = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const KRecti& m = monitors[i];
        const int64_t w = int64_t(std::min(m.x1, rect.x1)) - std::max(m.x0, rect.x0);
        const int64_t h = int64_t(std::min(m.y1, rect.y1)) - std::max(m.y0, rect.y0);
        if (w <= 0 || h <= 0 || w * h <= bestArea)
            continue;
        bestArea = w * h;
        best = int(i);
    }
    return best;
}

bool X11Display::handleRandrEvent(xcb_generic_event_t* event)
{
    const uint8_t type = event->response_type & 0x7f;
    if (!m_randrEventBase ||
        (type != m_randrEventBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY && type != m_randrEventBase + XCB_RANDR_NOTIFY))
        return false;
    if (type == m_randrEventBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
        auto* change = reinterpret_cast<xcb_randr_screen_change_notify_event_t*>(event);
        // For a quarter turn the event's sides are exchanged: 1920 by 1080 becomes a screen 1080
        // wide and 1920 high.
        const bool turned = change->rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270);
        m_width = turned ? change->height : change->width;
        m_height = turned ? change->width : change->height;
    }
    m_monitorsKnown = false;
    return true;
}

KRecti X11Display::workArea()
{
    KRecti whole{0, 0, screenWidth(), screenHeight()};
    const uint32_t property = atom("_NET_WORKAREA");
    if (!property)
        return whole;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, rootWindow(), property, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    KRecti area = whole;
    // Four 32-bit values, 16 bytes, are needed: x, y, width and height of the first desktop. 0,
    // 27, 1920, 1053 gives the rectangle from (0, 27) to (1920, 1080); a short or empty answer
    // leaves the whole screen.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 16) {
        const uint32_t* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        const KRecti found{
            int32_t(values[0]), int32_t(values[1]), int32_t(values[0] + values[2]), int32_t(values[1] + values[3])};
        if (found.width() > 0 && found.height() > 0)
            area = found;
    }
    std::free(reply);
    return area;
}

// Reads the Xft.dpi line of the resource string on the root window and turns it into 1 or 2, with
// the step at 144, one and a half times the default of 96. So 120 gives 1 and 192 gives 2; a value
// that is no number reads as 0, falls outside 24 to 960 and leaves 96.
double X11Display::scale()
{
    double dpi = 96;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, rootWindow(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16),
        nullptr);
    if (reply && reply->format == 8) {
        const std::string text(
            static_cast<const char*>(xcb_get_property_value(reply)), size_t(xcb_get_property_value_length(reply)));
        const size_t at = text.find("Xft.dpi:");
        if (at != std::string::npos && (at == 0 || text[at - 1] == '\n')) {
            const double value = std::strtod(text.c_str() + at + 8, nullptr);
            if (value >= 24 && value <= 960)
                dpi = value;
        }
    }
    std::free(reply);
    return dpi >= 144 ? 2 : 1;
}

double X11Display::refreshRateFor(uint32_t dotClock, uint32_t htotal, uint32_t vtotal)
{
    if (!dotClock || !htotal || !vtotal)
        return 0;
    // Pixels per second over pixels per frame, blanking included: 148500000 / (2200 * 1125) is 60
    // Hz. The product is taken in double, so it cannot overflow 32 bits.
    return double(dotClock) / (double(htotal) * double(vtotal));
}

double X11Display::refreshRate()
{
    xcb_randr_get_screen_resources_current_reply_t* resources = xcb_randr_get_screen_resources_current_reply(
        m_connection, xcb_randr_get_screen_resources_current(m_connection, rootWindow()), nullptr);
    if (!resources)
        return 0;
    double rate = 0;
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources);
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(resources);
    const int modeCount = xcb_randr_get_screen_resources_current_modes_length(resources);
    // Stops at the first CRTC that gives a rate; a mode with a zero field gives 0 and the search
    // goes on. crtcs and modes point into resources, which is therefore freed last.
    for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(resources) && rate == 0; ++i) {
        xcb_randr_get_crtc_info_reply_t* crtc = xcb_randr_get_crtc_info_reply(
            m_connection, xcb_randr_get_crtc_info(m_connection, crtcs[i], resources->config_timestamp), nullptr);
        if (crtc && crtc->mode) {
            for (int m = 0; m < modeCount; ++m) {
                if (modes[m].id == crtc->mode) {
                    rate = refreshRateFor(modes[m].dot_clock, modes[m].htotal, modes[m].vtotal);
                    break;
                }
            }
        }
        std::free(crtc);
    }
    std::free(resources);
    return rate;
}

} // namespace Platform
