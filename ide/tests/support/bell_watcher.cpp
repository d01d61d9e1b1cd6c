/*
 * Opens its own connection to the display, asks the XKB extension for bell events and counts them
 * on a thread. The constructor gives up quietly at the first step that fails, leaving watching()
 * false and no thread, so callers check that before they wait. The count and the stop flag are
 * atomic because the thread and its owner share them.
 */
#include "support/bell_watcher.h"

#include <xcb/xcb.h>
// xkb.h names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <chrono>
#include <cstdlib>
#include <poll.h>

namespace KivoTest {

BellWatcher::BellWatcher(const std::string& display)
{
    m_connection = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns a connection object even on failure, and the destructor still has to
    // release it.
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_xkb_use_extension_reply_t* use = xcb_xkb_use_extension_reply(
        m_connection, xcb_xkb_use_extension(m_connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    const bool supported = use && use->supported;
    std::free(use);
    if (!supported)
        return;
    xcb_void_cookie_t cookie = xcb_xkb_select_events_checked(m_connection, XCB_XKB_ID_USE_CORE_KBD,
        XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0, XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0, 0, nullptr);
    if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
        std::free(error);
        return;
    }
    m_watching = true;
    m_thread = std::thread([this] { run(); });
}

BellWatcher::~BellWatcher()
{
    // The thread sees the flag within about 50 ms, the poll timeout, and must have ended before
    // its connection is closed.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_connection)
        xcb_disconnect(m_connection);
}

void BellWatcher::run()
{
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(m_connection, &xcb_xkb_id);
    const uint8_t base = xkb ? xkb->first_event : 0;
    pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
    while (!m_stop) {
        // Queued events are drained before the poll: xcb may already have read them from the
        // socket, which would then not wake it. The mask 0x7f drops the bit that marks events sent
        // by another client.
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // Every XKB event carries its kind in the second byte.
            if ((event->response_type & 0x7f) == base && event->pad0 == XCB_XKB_BELL_NOTIFY)
                ++m_count;
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection))
            return;
        poll(&fd, 1, 50);
    }
}

bool BellWatcher::waitFor(int n, int timeoutMs) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_count < n) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace KivoTest
