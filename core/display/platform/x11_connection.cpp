/*
 * Opens a connection to an X server and wraps the XCB calls made on it. open is the only way to
 * get an object, and it fills in both the connection and the screen before handing the object out,
 * so the other methods use them without a check. Atom lookups go through two maps, one for each
 * direction, that every lookup fills together under one mutex. Requests without a reply are
 * flushed at once, because XCB otherwise keeps them in its output buffer.
 */
#include "core/display/platform/x11_connection.h"

#include "core/log/kdebug.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace Platform {

class X11ConnectionPrivate {
public:
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    // Guards the two atom maps only; it is never held while a reply is awaited, so a slow server
    // does not stop other threads from reading cached atoms.
    std::mutex mutex;
    std::unordered_map<std::string, uint32_t> atomsByName;
    std::unordered_map<uint32_t, std::string> namesByAtom;
};

X11Connection::X11Connection() : d(std::make_unique<X11ConnectionPrivate>())
{
}

// The check covers an object whose connection was never set; disconnecting also closes the socket
// and frees the XCB state.
X11Connection::~X11Connection()
{
    if (d->connection)
        xcb_disconnect(d->connection);
}

std::unique_ptr<X11Connection> X11Connection::open(const char* display)
{
    if (!display)
        display = std::getenv("DISPLAY");
    if (!display || !*display) {
        KDebug::error("X11: no display is named (DISPLAY is not set)");
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    if (const int error = xcb_connection_has_error(connection)) {
        KDebug::errorFormat("X11: cannot connect to the display %s (XCB error %d)", display, error);
        // xcb_connect returns an object even when it fails, and that object has to be released
        // with xcb_disconnect too.
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Screens can only be reached by stepping through the list. For display ":0.1" screenNumber is
    // 1, so one step is taken; rem counts the screens left and reaches 0 when the number lies past
    // the end.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        KDebug::errorFormat("X11: the display %s has no screen %d", display, screenNumber);
        xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<X11Connection> result(new X11Connection);
    result->d->connection = connection;
    result->d->screen = it.data;
    return result;
}

xcb_connection_t* X11Connection::connection() const
{
    return d->connection;
}

uint32_t X11Connection::rootWindow() const
{
    return d->screen->root;
}

bool X11Connection::hasError() const
{
    return xcb_connection_has_error(d->connection) != 0;
}

size_t X11Connection::maximumRequestBytes() const
{
    // XCB reports the limit in units of four bytes, so 65535 units give 262140 bytes. The first
    // call may wait for the server, as the limit depends on the BIG-REQUESTS extension.
    return size_t(xcb_get_maximum_request_length(d->connection)) * 4;
}

uint32_t X11Connection::atom(const std::string& name)
{
    return atoms({name}).front();
}

// Works in two passes: the first sends a request for each name that is not cached, the second
// collects the replies, so ten unknown names cost one wait instead of ten. The result keeps the
// order of the names. A name given twice is asked twice if it is not cached, which does no harm,
// as both replies carry the same atom.
std::vector<uint32_t> X11Connection::atoms(const std::vector<std::string>& names)
{
    std::vector<uint32_t> result(names.size(), 0);
    std::vector<xcb_intern_atom_cookie_t> cookies(names.size());
    std::vector<bool> asked(names.size(), false);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        for (size_t i = 0; i < names.size(); ++i) {
            const auto found = d->atomsByName.find(names[i]);
            if (found != d->atomsByName.end()) {
                result[i] = found->second;
                continue;
            }
            // The 0 for only_if_exists makes the server create an atom that does not exist yet.
            cookies[i] = xcb_intern_atom(d->connection, 0, uint16_t(names[i].size()), names[i].data());
            asked[i] = true;
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (!asked[i])
            continue;
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(d->connection, cookies[i], nullptr);
        // A refused request leaves its 0 in the result and nothing in the cache, so the next call
        // asks again.
        if (!reply)
            continue;
        result[i] = reply->atom;
        std::free(reply);
        // Another thread may have cached the same name since the first pass; emplace then keeps
        // the existing entry, which is equal.
        std::lock_guard<std::mutex> lock(d->mutex);
        d->atomsByName.emplace(names[i], result[i]);
        d->namesByAtom.emplace(result[i], names[i]);
    }
    return result;
}

std::string X11Connection::atomName(uint32_t atom)
{
    return atomNames({atom}).front();
}

// The mirror of atoms, with the same two passes and the same maps: a name learned here also spares
// a later atom call its round trip.
std::vector<std::string> X11Connection::atomNames(const std::vector<uint32_t>& atoms)
{
    std::vector<std::string> result(atoms.size());
    std::vector<xcb_get_atom_name_cookie_t> cookies(atoms.size());
    std::vector<bool> asked(atoms.size(), false);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        for (size_t i = 0; i < atoms.size(); ++i) {
            // XCB_ATOM_NONE names no atom, so its entry stays empty without a request that the
            // server would answer with an error.
            if (atoms[i] == XCB_ATOM_NONE)
                continue;
            const auto found = d->namesByAtom.find(atoms[i]);
            if (found != d->namesByAtom.end()) {
                result[i] = found->second;
                continue;
            }
            cookies[i] = xcb_get_atom_name(d->connection, atoms[i]);
            asked[i] = true;
        }
    }
    for (size_t i = 0; i < atoms.size(); ++i) {
        if (!asked[i])
            continue;
        xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(d->connection, cookies[i], nullptr);
        if (!reply)
            continue;
        // The name in the reply is not null-terminated, so its length has to be passed; the copy
        // must be made before the reply is freed.
        result[i].assign(xcb_get_atom_name_name(reply), size_t(xcb_get_atom_name_name_length(reply)));
        std::free(reply);
        std::lock_guard<std::mutex> lock(d->mutex);
        d->namesByAtom.emplace(atoms[i], result[i]);
        d->atomsByName.emplace(result[i], atoms[i]);
    }
    return result;
}

uint32_t X11Connection::createHiddenWindow(uint32_t eventMask)
{
    const xcb_window_t window = xcb_generate_id(d->connection);
    const uint32_t values[] = {eventMask};
    // An input-only window has no pixels, so its depth and border width must be 0;
    // XCB_COPY_FROM_PARENT as the depth is that 0. The values array holds one entry for each bit
    // set in the value mask, here the event mask alone.
    xcb_create_window(d->connection, XCB_COPY_FROM_PARENT, window, d->screen->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    xcb_flush(d->connection);
    return window;
}

void X11Connection::destroyWindow(uint32_t window)
{
    xcb_destroy_window(d->connection, window);
    xcb_flush(d->connection);
}

xcb_generic_event_t* X11Connection::waitForEvent()
{
    return xcb_wait_for_event(d->connection);
}

void X11Connection::sendWakeUp(uint32_t window, uint32_t type)
{
    xcb_client_message_event_t message;
    // Clears the fields that are not set below, so that no stray stack bytes go to the server in
    // the 32-byte event.
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    // With an empty event mask the server delivers the event to the client that created the
    // window. The window must therefore come from this same connection, for example from
    // createHiddenWindow, or waitForEvent here does not see the message.
    xcb_send_event(d->connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // Without the flush the message could stay in the output buffer while the other thread goes on
    // waiting for it.
    xcb_flush(d->connection);
}

void X11Connection::flush()
{
    xcb_flush(d->connection);
}

} // namespace Platform
