// Drops from other programs into a window: the target side of XDND
// version 5. The data is asked for at the enter; positions are answered
// "not yet" until it came, then the canvas hears the enter and each move,
// and the drop is reported finished only when a target took it.
#include "ide/toolkit/vaz_window_private.h"

#include "core/clipboard/platform/clipboard.h"
#include "core/image/platform/image_codec.h"
#include "core/image/platform/tiff_codec.h"
#include "core/log/kdebug.h"
#include "ide/toolkit/platform/x11_display.h"
#include "ide/toolkit/vaz_application.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/input/drag_and_drop.h"
#include "runtime/items/component_type_factory.h"
#include "vm/object/gc.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

// The type list is read with room for one entry more than this, so a list of 1,001 shows up as too
// long instead of being cut to 1,000 unnoticed.
constexpr uint32_t maxTypes = 1000;
constexpr size_t maxFileListBytes = size_t(1) << 20;
constexpr size_t maxPrivateBytes = size_t(64) << 10;
// Counted in milliseconds from the enter, when the data is asked for, and not from the drop.
constexpr unsigned sourceTimeoutMs = 2000;

Platform::X11Display* display()
{
    return VazWindowCoordinator::instance()->display();
}

// Each reason is logged once per process: a misbehaving source may repeat it
// at every drag.
void logOnce(const char* why)
{
    // Keyed by the text of the reason, so two different reasons are both told, while the same one
    // at the next drag stays silent. The set lives as long as the process and is shared by its
    // windows.
    static std::set<std::string> told;
    if (told.insert(why).second)
        KDebug::error((std::string("VazWindow: a drop from another program was refused: ") + why).c_str());
}

// The type under which a drag of this application's own payload is offered. It is the application
// id with a suffix: an id of "a.b" gives "a.b.drag", so a source has to use the same id to match.
std::string privateTypeName()
{
    return VazApplication::applicationId().toUtf8().toStdString() + ".drag";
}

void sendTo(uint32_t window, const xcb_client_message_event_t& message)
{
    Platform::X11Display* x = display();
    if (!x)
        return;
    // With an empty event mask the X server hands the message to the client that created the
    // window, which is the drag source. The flush matters because the source waits for the answer
    // before it goes on.
    xcb_send_event(x->connection(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    x->flush();
}

} // namespace

// Steps one drag through its messages, with word 0 of each naming the source window. The enter
// creates the xdnd state and asks for the data, positions and xdndDataArrived fill it in, and a
// leave or a drop ends it. A message from a source other than the current one never changes that
// state, except an enter, which starts over.
void VazWindowPrivate::handleXdnd(xcb_client_message_event_t* message)
{
    Platform::X11Display* x = display();
    if (!x)
        return;
    xcb_connection_t* c = x->connection();
    const uint32_t* data = message->data.data32;
    const uint32_t type = message->type;
    if (type == x->atom("XdndEnter")) {
        // An enter while another drag is still open replaces it; the canvas hears a cancel if it
        // had been entered.
        xdndEnd();
        // The version sits in the top byte of word 1 and a flag in its lowest bit. 0x05000001
        // means version 5 with more than three types, so the list must be read from the source's
        // property.
        const uint32_t version = data[1] >> 24;
        if (version < 3) {
            logOnce("the source speaks an XDND version below 3");
            return;
        }
        xdnd = std::make_unique<XdndDrop>();
        xdnd->source = data[0];
        // The types: up to three in the message, else the source's list.
        std::vector<uint32_t> types;
        if (data[1] & 1) {
            // This waits for the server's answer. A source window that is already gone gives a
            // null reply, which leaves the list empty and ends in a refusal below.
            xcb_get_property_reply_t* reply = xcb_get_property_reply(c,
                xcb_get_property(c, 0, xdnd->source, x->atom("XdndTypeList"), XCB_ATOM_ATOM, 0, maxTypes + 1), nullptr);
            if (reply && reply->format == 32) {
                const uint32_t* atoms = static_cast<const uint32_t*>(xcb_get_property_value(reply));
                const int count = xcb_get_property_value_length(reply) / 4;
                // The contents no longer matter once the list is too long: the filler gives the
                // vector a size of 1,001, which the check after this branch refuses.
                if (uint32_t(count) > maxTypes || reply->bytes_after > 0)
                    types.assign(maxTypes + 1, 0);
                else
                    types.assign(atoms, atoms + count);
            }
            std::free(reply);
        } else {
            for (int i = 2; i < 5; ++i) {
                if (data[i])
                    types.push_back(data[i]);
            }
        }
        if (types.size() > maxTypes) {
            // The state was created before this refusal on purpose. It stays behind marked as
            // refused, so the positions that follow are answered as not accepted instead of being
            // logged as coming without an enter.
            xdndRefuse("the source offers more than 1,000 types");
            return;
        }
        auto offers = [&](uint32_t atom) {
            for (uint32_t t : types) {
                if (t == atom)
                    return true;
            }
            return false;
        };
        const uint32_t uriList = x->atom("text/uri-list"), png = x->atom("image/png"), tiff = x->atom("image/tiff"),
                       own = x->atom(privateTypeName().c_str());
        // The order is the preference: files, then the application's own type, then a picture. Bit
        // 1 of acceptedDropTypes admits files and bit 2 pictures, while the own type needs no bit.
        // A source offering a file list and a PNG gives files to a window with the value 3, but
        // the picture to one with the value 2.
        if ((acceptedDropTypes & 1) && offers(uriList)) {
            xdnd->type = uriList;
            xdnd->kind = 1;
        } else if (offers(own)) {
            xdnd->type = own;
            xdnd->kind = 3;
        } else if ((acceptedDropTypes & 2) && (offers(png) || offers(tiff))) {
            xdnd->type = offers(png) ? png : tiff;
            xdnd->kind = 2;
        } else {
            xdndRefuse("no type this window takes");
            return;
        }
        // The source writes its data into the named property of this window and a SelectionNotify
        // tells of it, which handleEvent passes to xdndDataArrived.
        xcb_convert_selection(
            c, xWindow, x->atom("XdndSelection"), xdnd->type, x->atom("KIVO_XDND_DATA"), XCB_CURRENT_TIME);
        x->flush();
        // A source that never answers does not hold the drag for ever.
        VazWindowPrivate::WeakHandle handle = weakHandle;
        // The timer remembers which source it was started for, so that it does not refuse a drag
        // that has since come from another window.
        const uint32_t source = xdnd->source;
        xdnd->timer = ownLoop->startTimer(sourceTimeoutMs, [handle, source] {
            if (!*handle)
                return;
            VazWindowPrivate* d = (*handle)->privatePart();
            if (d->xdnd && d->xdnd->source == source) {
                // Cleared before the refusal, because xdndRefuse stops any timer whose id is still
                // set and this one is running its own callback.
                d->xdnd->timer = 0;
                if (!d->xdnd->dataArrived)
                    d->xdndRefuse("the source sent no data within 2 s");
            }
        });
        return;
    }
    if (type == x->atom("XdndPosition")) {
        if (!xdnd || xdnd->source != data[0]) {
            logOnce("a position came without an enter");
            // Still answered, so that the source does not wait: not taken.
            xcb_client_message_event_t status = {};
            status.response_type = XCB_CLIENT_MESSAGE;
            status.format = 32;
            status.window = data[0];
            status.type = x->atom("XdndStatus");
            status.data.data32[0] = xWindow;
            sendTo(data[0], status);
            return;
        }
        // The root position comes packed, x in the upper and y in the lower 16 bits, both signed.
        // 0x012C00C8 is (300, 200); with the window at pixel (100, 50) and a scale of 2 the canvas
        // gets (100, 75).
        const int rootX = int16_t(data[2] >> 16), rootY = int16_t(data[2] & 0xFFFF);
        xdnd->position = {float(rootX - pixelX) / scale, float(rootY - pixelY) / scale};
        xdnd->havePosition = true;
        // Until the data is there the position is only remembered, and xdndDataArrived makes the
        // enter with the latest one.
        if (xdnd->dataArrived && !xdnd->refused) {
            VazWindowPrivate::WeakHandle handle = weakHandle;
            if (!xdnd->entered)
                xdndEnterCanvas();
            else
                xdnd->operation = VazWindowCoordinator::instance()->input().dragMove(&root, xdnd->position);
            // Handlers run by the canvas may have destroyed the window or ended this drag, so both
            // are looked at before the state is used again.
            if (!*handle || !xdnd)
                return;
        }
        xdndSendStatus();
        return;
    }
    if (type == x->atom("XdndLeave")) {
        if (xdnd && xdnd->source == data[0])
            xdndEnd();
        return;
    }
    if (type == x->atom("XdndDrop")) {
        if (!xdnd || xdnd->source != data[0]) {
            logOnce("a drop came without an enter");
            return;
        }
        bool taken = false;
        if (xdnd->entered && !xdnd->refused) {
            VazWindowPrivate::WeakHandle handle = weakHandle;
            // Cleared before the drop is delivered: the canvas finishes the drag itself, and
            // xdndEnd below would otherwise cancel it a second time.
            xdnd->entered = false;
            taken = VazWindowCoordinator::instance()->input().drop(&root);
            if (!*handle)
                return;
        }
        // The source is told even when nothing was taken, for instance when the drop came before
        // the data, since it waits for this message to end its side.
        if (xdnd)
            xdndSendFinished(taken);
        xdndEnd();
    }
}

// Checks the data the source delivered, keeps it and, if a position is already known, enters the
// canvas. An answer that comes after a refusal, or a second one for the same drag, is ignored.
void VazWindowPrivate::xdndDataArrived(xcb_selection_notify_event_t* event)
{
    Platform::X11Display* x = display();
    if (!x || !xdnd || xdnd->dataArrived || xdnd->refused || event->selection != x->atom("XdndSelection"))
        return;
    xcb_connection_t* c = x->connection();
    if (event->property == XCB_NONE) {
        xdndRefuse("the source refused to give its data");
        return;
    }
    const size_t limit = xdnd->kind == 1 ? maxFileListBytes
        : xdnd->kind == 3                ? maxPrivateBytes
                                         : Clipboard::maxDataBytes;
    // Lengths are in 4-byte units, with one unit more than the limit. For 64 KiB that is 16,385
    // units or 65,540 bytes, enough to tell a property at the limit from one above it.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c,
        xcb_get_property(c, 1, xWindow, event->property, XCB_GET_PROPERTY_TYPE_ANY, 0, uint32_t(limit / 4 + 1)),
        nullptr);
    if (!reply) {
        xdndRefuse("its data could not be read");
        return;
    }
    // This type announces a transfer in pieces. It is not followed here but handled like data
    // above the limit.
    const bool incremental = reply->type == x->atom("INCR");
    const size_t length = size_t(xcb_get_property_value_length(reply));
    const bool tooLarge = reply->bytes_after > 0 || length > limit;
    std::string bytes;
    // Copied before the reply is freed, because the value lies inside the reply's memory.
    if (!incremental && !tooLarge)
        bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)), length);
    std::free(reply);
    if (incremental || tooLarge) {
        // The read above deletes the property only when it got all of it, so one that was cut off
        // has to be removed here.
        xcb_delete_property(c, xWindow, event->property);
        x->flush();
        xdndRefuse(xdnd->kind == 1 ? "the file list is above 1 MiB"
                : xdnd->kind == 2  ? "the image is above the clipboard's image budget"
                                   : "the private data is above 64 KiB");
        return;
    }
    if (xdnd->kind == 1) {
        xdnd->files = Clipboard::pathsOfUriList(bytes);
        if (xdnd->files.empty()) {
            xdndRefuse("the list holds no local file");
            return;
        }
    } else if (xdnd->kind == 2) {
        uint32_t width = 0, height = 0;
        const bool png = xdnd->type == x->atom("image/png");
        // Only the dimensions are read at this point, so a picture above the allowed size is
        // refused before the canvas gets its bytes.
        const bool sized = png ? ImageCodec::readSize(bytes.data(), bytes.size(), width, height)
                               : TiffCodec::readSize(bytes.data(), bytes.size(), width, height);
        if (!sized || !ImageCodec::sizeAllowed(width, height)) {
            xdndRefuse("the image has no readable header or is above the allowed size");
            return;
        }
    }
    xdnd->bytes = std::move(bytes);
    // Set before the canvas is entered and the status sent, because xdndSendStatus accepts nothing
    // while it is false.
    xdnd->dataArrived = true;
    if (xdnd->timer) {
        ownLoop->stopTimer(xdnd->timer);
        xdnd->timer = 0;
    }
    // Without a position there is nowhere to enter yet; the first XdndPosition does it then.
    if (xdnd->havePosition) {
        VazWindowPrivate::WeakHandle handle = weakHandle;
        xdndEnterCanvas();
        if (*handle && xdnd)
            xdndSendStatus();
    }
}

// Hands the payload to the canvas in the form its kind needs. It expects the data to have arrived
// and a position to be known, and keeps the canvas's answer as the operation, where 0 means that
// nothing under the pointer takes it.
void VazWindowPrivate::xdndEnterCanvas()
{
    VazWindowCoordinator* canvas = VazWindowCoordinator::instance();
    // Set ahead of the canvas calls, so that a refusal or an end of the drag from here on sends
    // the matching cancel.
    xdnd->entered = true;
    const _Vector2<float> p = xdnd->position;
    int result = 0;
    if (xdnd->kind == 1) {
        result = canvas->input().dragEnterFiles(&root, p, xdnd->files);
    } else if (xdnd->kind == 3) {
        result = canvas->input().dragEnterNative(&root, p, KString::fromUtf8(xdnd->bytes));
    } else {
        Object* made = createComponentInstance<DragAndDrop::Image>(nullptr, 0, 0);
        if (!made) {
            xdndRefuse("no image payload could be made");
            return;
        }
        // Rooted so that a garbage collection during the following calls cannot free the image.
        GC::Root<DragAndDrop::Image> image(static_cast<DragAndDrop::Image*>(made));
        Platform::X11Display* x = display();
        const bool png = x && xdnd->type == x->atom("image/png");
        image->setImageData(
            std::make_shared<Clipboard::ImageData>(KString::fromLiteral(png ? "public.png" : "public.tiff"),
                KString(xdnd->bytes.data(), int(xdnd->bytes.size())), KString()));
        result = canvas->input().dragEnter(&root, p, image.get());
    }
    if (xdnd)
        xdnd->operation = result;
}

void VazWindowPrivate::xdndSendStatus()
{
    Platform::X11Display* x = display();
    if (!x || !xdnd)
        return;
    // The three conditions make a position answered too early a plain "not accepted"; a later
    // status can still accept the same drag.
    const bool accept = xdnd->dataArrived && !xdnd->refused && xdnd->operation != 0;
    xcb_client_message_event_t status = {};
    status.response_type = XCB_CLIENT_MESSAGE;
    status.format = 32;
    status.window = xdnd->source;
    status.type = x->atom("XdndStatus");
    status.data.data32[0] = xWindow;
    // Accepted or not; positions wanted (no rectangle to skip).
    status.data.data32[1] = (accept ? 1u : 0u) | 2u;
    // Copy is the one action ever named to the source, whichever operation the canvas chose.
    status.data.data32[4] = accept ? x->atom("XdndActionCopy") : 0;
    sendTo(xdnd->source, status);
}

void VazWindowPrivate::xdndSendFinished(bool taken)
{
    Platform::X11Display* x = display();
    if (!x || !xdnd)
        return;
    xcb_client_message_event_t finished = {};
    finished.response_type = XCB_CLIENT_MESSAGE;
    finished.format = 32;
    finished.window = xdnd->source;
    finished.type = x->atom("XdndFinished");
    finished.data.data32[0] = xWindow;
    finished.data.data32[1] = taken ? 1 : 0;
    finished.data.data32[2] = taken ? x->atom("XdndActionCopy") : 0;
    sendTo(xdnd->source, finished);
}

// Ends the canvas's part in the drag but keeps the xdnd state, so that later positions still get
// their negative answer. The refusal lasts until a leave, a drop or a new enter removes the state.
void VazWindowPrivate::xdndRefuse(const char* why)
{
    logOnce(why);
    if (!xdnd)
        return;
    VazWindowPrivate::WeakHandle handle = weakHandle;
    if (xdnd->entered) {
        // Cleared before the cancel, so that a handler which ends the drag does not cause a second
        // one.
        xdnd->entered = false;
        VazWindowCoordinator::instance()->input().cancelDrag(&root);
        if (!*handle || !xdnd)
            return;
    }
    xdnd->refused = true;
    xdnd->operation = 0;
    if (xdnd->timer) {
        ownLoop->stopTimer(xdnd->timer);
        xdnd->timer = 0;
    }
    // A source that has sent no position yet is waiting for no answer; its first position will get
    // one.
    if (xdnd->havePosition)
        xdndSendStatus();
}

void VazWindowPrivate::xdndEnd()
{
    if (!xdnd)
        return;
    // The state is moved out first. Handlers run by the cancel then find no drag and cannot end it
    // twice, while the object itself lives until this function returns.
    std::unique_ptr<XdndDrop> drop = std::move(xdnd);
    if (drop->timer)
        ownLoop->stopTimer(drop->timer);
    if (drop->entered)
        VazWindowCoordinator::instance()->input().cancelDrag(&root);
}
