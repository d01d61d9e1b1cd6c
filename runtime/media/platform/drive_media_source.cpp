/*
 * Serves one drive file to GStreamer as a seekable byte source element. configureDriveMediaSource
 * gives the element its drive, path and size, and start refuses to run without them. The first
 * create call posts a request to the main loop and waits; the answer lands in Shared, and that
 * read and the later ones copy slices of the same bytes from memory. unlock and unlockStop raise
 * and lower the flag that ends such a wait. Shared is the meeting point of the threads, so its
 * fields are touched under its lock.
 */
#include "runtime/media/platform/drive_media_source.h"

#include "core/eventloop/event_loop.h"
#include "core/fs/drive.h"
#include "core/fs/pack_file.h"
#include "core/string/kstring.h"

#include <gst/base/gstbasesrc.h>

#include "runtime/media/platform/gstreamer_entries.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace Media {
namespace {

// What the reads share with the drive's answer on the main loop; held by
// both, so an answer arriving after the element is gone finds it still.
struct Shared {
    std::mutex lock;
    std::condition_variable arrived;
    // Set by the first read and not reset afterwards, so an element asks for its file once; reads
    // after a flush or a restart reuse the same answer, even a null one.
    bool requested = false;
    bool answered = false;
    bool flushing = false;
    std::shared_ptr<const std::string> bytes; // null when the file could not be read
};

void releaseDrive(FS::Drive* drive)
{
    // Drives belong to the main thread: the last reference goes there.
    if (!drive)
        return;
    // The last reference to an element can be dropped on a GStreamer thread, so finalize may
    // arrive here from one. Without a main loop there is nowhere to post, and the release happens
    // on the spot.
    if (EventLoop* loop = EventLoop::mainLoop(); loop && !EventLoop::isMainThread())
        loop->post([drive] { drive->release(); });
    else
        drive->release();
}

} // namespace
} // namespace Media

extern "C" {

typedef struct _KivoDataSrc {
    GstBaseSrc parent;
    gchar* uri;
    FS::Drive* drive;
    // GObject allocates the instance as raw zeroed memory and runs no C++ constructors or
    // destructors. The C++ objects are therefore held by pointer, made in kivo_data_src_init and
    // deleted in finalize.
    std::string* path;
    // The size announced by the configuring caller, which may differ from the number of bytes the
    // drive delivers; create takes the smaller of the two.
    guint64 size;
    bool configured;
    std::shared_ptr<Media::Shared>* shared;
} KivoDataSrc;

typedef struct _KivoDataSrcClass {
    GstBaseSrcClass parent_class;
} KivoDataSrcClass;

static void kivo_data_src_uri_handler_init(gpointer iface, gpointer data);

// The macro defines kivo_data_src_get_type and kivo_data_src_parent_class, and expects functions
// named kivo_data_src_init and kivo_data_src_class_init, so these names have to change together.
G_DEFINE_TYPE_WITH_CODE(KivoDataSrc, kivo_data_src, GST_TYPE_BASE_SRC,
    G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, kivo_data_src_uri_handler_init))

} // extern "C"

namespace Media {
namespace {

KivoDataSrc* asSource(gpointer object)
{
    // An unchecked cast, valid because parent is the first member of KivoDataSrc. Outside the
    // class's own callbacks, test with isDriveMediaSource first.
    return reinterpret_cast<KivoDataSrc*>(object);
}

GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

void finalize(GObject* object)
{
    KivoDataSrc* self = asSource(object);
    g_free(self->uri);
    releaseDrive(self->drive);
    delete self->path;
    // Drops the element's share alone. An answer still pending holds its own share and writes into
    // that without touching the element.
    delete self->shared;
    G_OBJECT_CLASS(kivo_data_src_parent_class)->finalize(object);
}

gboolean start(GstBaseSrc* base)
{
    KivoDataSrc* self = asSource(base);
    if (!self->configured || !self->drive) {
        GST_ELEMENT_ERROR(base, RESOURCE, NOT_FOUND, ("no drive file for %s", self->uri ? self->uri : "?"), (nullptr));
        return FALSE;
    }
    if (self->size >= MaxDriveFileSize || self->size == 0) {
        GST_ELEMENT_ERROR(base, RESOURCE, READ,
            ("the file is empty or too large (%" G_GUINT64_FORMAT " bytes)", self->size), (nullptr));
        return FALSE;
    }
    return TRUE;
}

gboolean stop(GstBaseSrc*)
{
    return TRUE;
}

gboolean getSize(GstBaseSrc* base, guint64* size)
{
    KivoDataSrc* self = asSource(base);
    if (!self->configured)
        return FALSE;
    *size = self->size;
    return TRUE;
}

gboolean isSeekable(GstBaseSrc*)
{
    // Any offset can be served at any time, because create takes the position from its argument
    // and keeps no read cursor.
    return TRUE;
}

gboolean unlock(GstBaseSrc* base)
{
    auto& shared = *asSource(base)->shared;
    std::lock_guard<std::mutex> hold(shared->lock);
    // The flag is set under the lock so that a read between testing its condition and going to
    // sleep cannot miss the wake-up.
    shared->flushing = true;
    shared->arrived.notify_all();
    return TRUE;
}

gboolean unlockStop(GstBaseSrc* base)
{
    auto& shared = *asSource(base)->shared;
    std::lock_guard<std::mutex> hold(shared->lock);
    // Left set, the flag would make each read that comes before the drive's answer return as
    // flushing at once.
    shared->flushing = false;
    return TRUE;
}

// The drive's bytes: entry 0, else the plain bytes; null when they are not
// 8-bit data.
std::shared_ptr<const std::string> bytesOf(const PackFile::Content& content)
{
    KStringRef bytes = content.entry(0);
    if (bytes.isEmpty())
        bytes = content.bytes();
    if (bytes.isEmpty() || bytes.isUtf16())
        return nullptr;
    return std::make_shared<const std::string>(bytes.latin1Data(), size_t(bytes.length()));
}

// Asks the drive for the file on the main loop; the answer wakes the reads.
void request(KivoDataSrc* self)
{
    // The lambdas capture this copy, the drive and the path, but not self, since the element may
    // be gone when the main loop runs them.
    std::shared_ptr<Shared> shared = *self->shared;
    FS::Drive* drive = self->drive;
    // Keeps the drive alive until the posted call has run; the matching release is at the end of
    // ask.
    drive->retain();
    const KString path = KString::fromUtf8(self->path->data(), int(self->path->size()));
    auto ask = [shared, drive, path] {
        drive->remoteFile(path, EventLoop::mainLoop(),
            [shared](const PackFile::Content& content) {
                std::shared_ptr<const std::string> bytes = bytesOf(content);
                std::lock_guard<std::mutex> hold(shared->lock);
                shared->bytes = std::move(bytes);
                shared->answered = true;
                shared->arrived.notify_all();
            },
            {});
        drive->release();
    };
    if (EventLoop* loop = EventLoop::mainLoop())
        loop->post(ask);
    else
        ask();
}

GstFlowReturn create(GstBaseSrc* base, guint64 offset, guint length, GstBuffer** out)
{
    KivoDataSrc* self = asSource(base);
    std::shared_ptr<Shared> shared = *self->shared;
    std::shared_ptr<const std::string> bytes;
    {
        std::unique_lock<std::mutex> hold(shared->lock);
        if (!shared->requested) {
            shared->requested = true;
            // The lock is dropped because, without a main loop, request runs ask on this thread,
            // and an answer given during that call takes the same mutex. The flag is already set,
            // so no second request can slip in.
            hold.unlock();
            request(self);
            hold.lock();
        }
        // An answer outranks a flush: when both flags are set the read goes on, and it returns as
        // flushing only while there is no answer.
        shared->arrived.wait(hold, [&] { return shared->answered || shared->flushing; });
        if (!shared->answered)
            return GST_FLOW_FLUSHING;
        // The string is const and shared, so once the pointer is copied the bytes can be read
        // without the lock.
        bytes = shared->bytes;
    }
    if (!bytes) {
        GST_ELEMENT_ERROR(base, RESOURCE, READ, ("cannot read %s", self->uri ? self->uri : "?"), (nullptr));
        return GST_FLOW_ERROR;
    }
    // The file as it was announced: never read past its announced size or
    // past the bytes the drive gave.
    const uint64_t end = std::min<uint64_t>(self->size, bytes->size());
    // Also keeps end - offset below from wrapping around, as both are unsigned.
    if (offset >= end)
        return GST_FLOW_EOS;
    // For a file of 100000 bytes, a read of 65536 at offset 65536 leaves min(65536, MaxRead,
    // 34464), so at most 34464 bytes; a read at offset 100000 has already ended as EOS.
    const uint64_t count = std::min<uint64_t>({uint64_t(length), uint64_t(MaxRead), end - offset});
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, count, nullptr);
    if (!buffer)
        return GST_FLOW_ERROR;
    gst_buffer_fill(buffer, 0, bytes->data() + offset, count);
    GST_BUFFER_OFFSET(buffer) = offset;
    GST_BUFFER_OFFSET_END(buffer) = offset + count;
    *out = buffer;
    return GST_FLOW_OK;
}

} // namespace
} // namespace Media

extern "C" {

static void kivo_data_src_class_init(KivoDataSrcClass* klass)
{
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    object->finalize = &Media::finalize;
    gst_element_class_add_static_pad_template(element, &Media::srcTemplate);
    gst_element_class_set_static_metadata(
        element, "Kivo drive source", "Source/File", "Reads a file of a Kivo drive", "Kivo");
    base->start = &Media::start;
    base->stop = &Media::stop;
    base->get_size = &Media::getSize;
    base->is_seekable = &Media::isSeekable;
    base->unlock = &Media::unlock;
    base->unlock_stop = &Media::unlockStop;
    base->create = &Media::create;
}

static void kivo_data_src_init(KivoDataSrc* self)
{
    self->uri = nullptr;
    self->drive = nullptr;
    self->path = new std::string;
    self->size = 0;
    self->configured = false;
    self->shared = new std::shared_ptr<Media::Shared>(std::make_shared<Media::Shared>());
    // Makes the offsets and lengths passed to create count bytes. The block size is the default
    // read length, and downstream elements that pull may ask for other lengths.
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES);
    gst_base_src_set_blocksize(GST_BASE_SRC(self), 64 * 1024);
}

static GstURIType kivo_data_src_uri_type(GType)
{
    return GST_URI_SRC;
}

static const gchar* const* kivo_data_src_protocols(GType)
{
    static const gchar* protocols[] = {"kivodata", nullptr};
    return protocols;
}

static gchar* kivo_data_src_get_uri(GstURIHandler* handler)
{
    // Returns a copy the caller frees, or null when no URI has been set, since g_strdup passes
    // null through.
    return g_strdup(Media::asSource(handler)->uri);
}

static gboolean kivo_data_src_set_uri(GstURIHandler* handler, const gchar* uri, GError** error)
{
    if (!uri || std::strncmp(uri, "kivodata://", 11) != 0) {
        g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "not a kivodata URL");
        return FALSE;
    }
    KivoDataSrc* self = Media::asSource(handler);
    g_free(self->uri);
    // The URI does not select the file; it is kept for get_uri and the error texts, while the file
    // comes from configureDriveMediaSource.
    self->uri = g_strdup(uri);
    return TRUE;
}

static void kivo_data_src_uri_handler_init(gpointer iface, gpointer)
{
    auto* handler = static_cast<GstURIHandlerInterface*>(iface);
    handler->get_type = &kivo_data_src_uri_type;
    handler->get_protocols = &kivo_data_src_protocols;
    handler->get_uri = &kivo_data_src_get_uri;
    handler->set_uri = &kivo_data_src_set_uri;
}

} // extern "C"

namespace Media {

bool registerDriveMediaSource()
{
    // The static runs the registration once, even with several threads calling, and a failure is
    // remembered as well.
    static const bool registered =
        gst_element_register(nullptr, "kivodatasrc", GST_RANK_PRIMARY, kivo_data_src_get_type());
    return registered;
}

bool isDriveMediaSource(GstElement* element)
{
    return element && G_TYPE_CHECK_INSTANCE_TYPE(element, kivo_data_src_get_type());
}

void configureDriveMediaSource(GstElement* element, const MediaPlayer::DriveSource& source)
{
    if (!isDriveMediaSource(element) || !source.drive)
        return;
    KivoDataSrc* self = asSource(element);
    // The new drive is retained before the old one is released, so configuring the same drive
    // again cannot drop its last reference in between.
    source.drive->retain();
    releaseDrive(self->drive);
    self->drive = source.drive;
    *self->path = source.path;
    self->size = source.size;
    self->configured = true;
}

} // namespace Media
