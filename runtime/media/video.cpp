/*
 * Binds the Video and Audio items to the script's type system and ties each to a playback engine
 * held in m_engine. completeInitialize hands that pointer to primeSource, reloadChanged primes
 * again on a change, and destroyCallback tears the engine down. In between, play, pause, stop,
 * seekTo and volume changes are passed on to the engine, or dropped while there is none. For
 * Video, paint asks the engine for frames of the painted size, takes the current frame, maps it
 * onto the item and draws it. Audio follows the same course without the painting.
 */
#include "runtime/media/video.h"

#include "runtime/items/design_placeholder.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/positioner.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/media/video_private.h"
#include "runtime/paint/canvas_painter.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/stdlib_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Ruda::VM::JSContext;

// The address of key identifies the enum, not its content, so a type already registered under it
// is returned as it is and the values are not added twice. Each value carries its own number,
// because flags are combined as bits.
EnumType* flagEnum(const void* key, const char* name, std::initializer_list<std::pair<const char*, int32_t>> values)
{
    EnumType* type = TypeRegistry::findEnum(key);
    if (!type) {
        type = TypeRegistry::createFlagEnum(key, KString(name));
        for (const auto& [value, number] : values)
            type->addValue(KString(value), number);
    }
    return type;
}

// "seekTo"'s argument as a float; 0 when absent.
float secondsArgument(JSContext* call)
{
    // A null call, an empty argument list and a null argument array are ruled out before floatAt
    // reads argument 0.
    if (!call || call->argumentCount < 1 || !call->arguments)
        return 0;
    return float(Ruda::VM::Stdlib::floatAt(call, 0));
}

// A null result makes the call functions below do nothing, so a receiver that does not cast to T
// is ignored.
template <class T>
T* itemOf(Object* self)
{
    return static_cast<T*>(Object::castTo(self, T::staticMetaObject()));
}

// T selects Video::play or Audio::play, so one set of bindings serves both types. The context goes
// unused because play takes no argument; only callSeekTo reads it.
template <class T>
void callPlay(Object* self, JSContext*)
{
    if (T* item = itemOf<T>(self))
        item->play();
}
template <class T>
void callPause(Object* self, JSContext*)
{
    if (T* item = itemOf<T>(self))
        item->pause();
}
template <class T>
void callStop(Object* self, JSContext*)
{
    if (T* item = itemOf<T>(self))
        item->stop();
}
template <class T>
void callSeekTo(Object* self, JSContext* call)
{
    if (T* item = itemOf<T>(self))
        item->seekTo(secondsArgument(call));
}

// The dispatcher is registered on the first call and its id kept, so the list members of Video and
// Audio share one registration.
uint64_t listOps()
{
    // A list of time ranges reads as an array.
    static const uint32_t ops = HandleOps::registerDispatcher(
        &declaredMemberDispatch<&Ruda::VM::listDispatch<MediaTimeRange, 0>>, Ruda::idOf(Ruda::ValueType::Array));
    return ops;
}

constexpr uint64_t TimeRangeType = NativeMembers::typeWordOf(Ruda::ValueType::TimeRange);

template <class P>
struct Builder {
    MetaObject* m;

    // C is deduced apart from P because a pointer to an inherited member has the type of the base
    // that declares it; the offset is still taken on P.
    template <class C>
    void list(const char* name, MediaTimeRangeList C::*member)
    {
        m->addProperty(KString(name),
            NativeMembers::cell(
                NativeMembers::offsetOnProbe<P>(member), uint32_t(listOps()), TimeRangeType, MediaFlags::ReadOnlyList));
    }
    // The defaults, no required argument and no parameters, fit play, pause and stop; seekTo names
    // its parameter but still requires none.
    void method(const char* name, uint32_t dispatcher, uint32_t required = 0, NativeMembers::Parameters parameters = {})
    {
        m->addProperty(KString(name), NativeMembers::methodRecord(dispatcher, 0, required, parameters));
    }
    void methods()
    {
        method("play", NativeMethod<&callPlay<P>>::dispatcherId());
        method("pause", NativeMethod<&callPause<P>>::dispatcherId());
        method("stop", NativeMethod<&callStop<P>>::dispatcherId());
        // The argument is optional: an absent one seeks to 0.
        method("seekTo", NativeMethod<&callSeekTo<P>>::dispatcherId(), 0, {{"seconds", ItemLanguage::FloatType}});
    }
};

} // namespace

struct VideoMembers {
    static void build(MetaObject* m)
    {
        using namespace ItemLanguage;
        m->addEnum(Video::fillModeEnum());
        m->addEnum(Video::statusEnum());
        m->addEnum(Video::audioCategoryEnum());
        m->addEnum(Video::configurationHintEnum());
        // Gives the TimeRange value type a name nested in Video. AudioMembers adds no such name,
        // though its members use the same type.
        m->addNestedName({KString::fromLiteral("TimeRange"), Ruda::idOf(Ruda::ValueType::TimeRange), nullptr});
        Builder<Video> b{m};
        NativeMembers::Members<Video> members(m);
        members.cell("enabled", &Video::m_enabled);
        members.cell("source", &Video::m_source);
        // statusEnum() returns the same cached pointer here as in addEnum above, so the member's
        // type and the enum reached through Video are one type. The other enum members rely on
        // this too.
        members.cell("status", &Video::m_status, NativeMembers::enumType(Video::statusEnum()));
        members.cell("playing", &Video::m_playing);
        members.cell("paused", &Video::m_paused);
        members.cell("fillMode", &Video::m_fillMode, NativeMembers::enumType(Video::fillModeEnum()));
        members.cell("volume", &Video::m_volume);
        members.cell("category", &Video::m_category, NativeMembers::enumType(Video::audioCategoryEnum()));
        members.cell("configurationHints", &Video::m_configurationHints,
            NativeMembers::enumType(Video::configurationHintEnum()));
        members.cell("time", &Video::m_time);
        members.cell("duration", &Video::m_duration);
        members.cell("videoWidth", &Video::m_videoWidth);
        members.cell("videoHeight", &Video::m_videoHeight);
        // Lists go through the builder since their cells need the list dispatcher and the element
        // type, which the plain member cells do without.
        b.list("bufferedTimeRanges", &Video::m_bufferedTimeRanges);
        members.cell(
            "seekableTimeRange", &Video::m_seekableTimeRange, NativeMembers::valueType(Ruda::ValueType::TimeRange));
        b.list("seekableTimeRanges", &Video::m_seekableTimeRanges);
        b.methods();
    }
};

struct AudioMembers {
    static void build(MetaObject* m)
    {
        using namespace ItemLanguage;
        m->addEnum(Audio::statusEnum());
        m->addEnum(Audio::audioCategoryEnum());
        Builder<Audio> b{m};
        NativeMembers::Members<Audio> members(m);
        members.cell("enabled", &Audio::m_enabled);
        members.cell("source", &Audio::m_source);
        members.cell("status", &Audio::m_status, NativeMembers::enumType(Audio::statusEnum()));
        members.cell("playing", &Audio::m_playing);
        members.cell("paused", &Audio::m_paused);
        members.cell("volume", &Audio::m_volume);
        members.cell("category", &Audio::m_category, NativeMembers::enumType(Audio::audioCategoryEnum()));
        members.cell("time", &Audio::m_time);
        members.cell("duration", &Audio::m_duration);
        b.list("bufferedTimeRanges", &Audio::m_bufferedTimeRanges);
        members.cell(
            "seekableTimeRange", &Audio::m_seekableTimeRange, NativeMembers::valueType(Ruda::ValueType::TimeRange));
        b.list("seekableTimeRanges", &Audio::m_seekableTimeRanges);
        b.methods();
    }
};

// --- Video ---

Video::Video()
{
    flags |= PaintsOwnContent;
}

MetaObject* Video::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Video::staticMetaObject()
{
    return rowMetaObject<Video>(&VideoMembers::build);
}

EnumType* Video::fillModeEnum()
{
    // The static local runs the lambda once, and later calls return the same pointer. Each enum
    // function has a key of its own inside its lambda, which keeps the addresses, and so the
    // identities, distinct.
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(&key, "Video.FillMode", {"Stretch", "Fit", "Cover"});
    }();
    return type;
}

EnumType* Video::statusEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(&key, "Video.Status", {"Idle", "Loading", "Ready", "Failed"});
    }();
    return type;
}

EnumType* Video::audioCategoryEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(&key, "Video.AudioCategory", {"Ambient", "AppMusic"});
    }();
    return type;
}

EnumType* Video::configurationHintEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return flagEnum(&key, "Video.ConfigurationHint",
            {{"PreferSoftwareCodec", PreferSoftwareCodec}, {"PreferSDResolutions", PreferSDResolutions}});
    }();
    return type;
}

void Video::reloadChanged(void*, uint32_t)
{
    // A change that arrives while m_priming is set is passed over, so it cannot enter primeSource
    // a second time.
    if (!m_priming)
        VideoPrivate<Video>::primeSource(this, m_engine);
}

void Video::fillModeChanged(void*, uint32_t)
{
    // A repaint is enough: paint reads the fill mode afresh and derives both the quad and the
    // requested frame size from it.
    update();
}

void Video::volumeChanged(void*, uint32_t)
{
    if (m_engine)
        m_engine->applyVolume();
}

void Video::play()
{
    if (m_engine)
        m_engine->play();
}

void Video::pause()
{
    if (m_engine)
        m_engine->pause();
}

void Video::stop()
{
    if (m_engine)
        m_engine->stop();
}

void Video::seekTo(float seconds)
{
    if (m_engine)
        m_engine->seekTo(seconds);
}

void Video::completeInitialize()
{
    AspectRatioItem::completeInitialize();
    // The engine and its pipeline go with the item: its context must tell it.
    if (contextOffset != 0)
        registerDestroyCallback();
    // Primed last, after the base class is initialized and the destroy callback is registered, so
    // an engine made here already has its teardown arranged.
    VideoPrivate<Video>::primeSource(this, m_engine);
}

void Video::destroyCallback()
{
    // The engine goes first, while the item's base part has not yet run its own destroy step.
    VideoPrivate<Video>::teardown(m_engine);
    AspectRatioItem::destroyCallback();
}

// Fills out in the order top left, top right, bottom left, bottom right, with x and y in item
// units and u and v in buffer pixels, not fractions. vw and vh are the size as shown, fw and fh
// that of the buffer. A mode other than Fit or Cover stretches the picture over the whole item. On
// false, out is left untouched.
bool Video::frameQuad(
    int32_t mode, int rotation, float w, float h, float vw, float vh, float fw, float fh, Corner out[4])
{
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes;
    // the divisions below need this.
    if (!(w > 0) || !(h > 0) || !(vw > 0) || !(vh > 0) || !(fw > 0) || !(fh > 0))
        return false;
    // r: the item's aspect over the video's.
    const double r = (double(w) / double(h)) / (double(vw) / double(vh));
    double x0 = 0, y0 = 0, x1 = w, y1 = h; // the quad in the item
    double sx0 = 0, sx1 = 1, sy0 = 0, sy1 = 1; // the visible fractions of the picture as shown
    if (mode == Fit) {
        // The item is narrower in shape than the video, so bars go above and below. A 200 x 100
        // video in a 100 x 100 item gives r = 0.5 and d = 25: the quad runs from y 25 to 75.
        if (r < 1) {
            const double d = (1 - r) / 2 * h;
            y0 = d, y1 = h - d;
        } else if (r > 1) {
            const double d = (1 - 1 / r) / 2 * w;
            x0 = d, x1 = w - d;
        }
    } else if (mode == Cover) {
        // Here the quad keeps the full item and the picture loses its sides. The same 200 x 100
        // video in a 100 x 100 item gives c = 0.25, so the middle half of its width is shown.
        if (r < 1) {
            const double c = (1 - r) / 2;
            sx0 = c, sx1 = 1 - c;
        } else if (r > 1) {
            const double c = (1 - 1 / r) / 2;
            sy0 = c, sy1 = 1 - c;
        }
    }
    // The picture's axes as shown are the buffer's y and x axes when turned
    // by a quarter.
    const bool quarter = rotation == 90 || rotation == 270;
    // With a quarter turn, the fractions cut from the shown height apply to the buffer's width,
    // and those cut from the shown width to its height.
    const float bx0 = float((quarter ? sy0 : sx0) * fw), bx1 = float((quarter ? sy1 : sx1) * fw);
    const float by0 = float((quarter ? sx0 : sy0) * fh), by1 = float((quarter ? sx1 : sy1) * fh);
    struct UV {
        float u, v;
    };
    UV tl{bx0, by0}, tr{bx1, by0}, bl{bx0, by1}, br{bx1, by1};
    // At 90 the buffer's bottom left corner is shown at the top left and its top left at the top
    // right, a clockwise turn. 270 is the opposite turn.
    if (rotation == 90) {
        tl = {bx0, by1}, tr = {bx0, by0}, bl = {bx1, by1}, br = {bx1, by0};
    } else if (rotation == 180) {
        tl = {bx1, by1}, tr = {bx0, by1}, bl = {bx1, by0}, br = {bx0, by0};
    } else if (rotation == 270) {
        tl = {bx1, by0}, tr = {bx1, by1}, bl = {bx0, by0}, br = {bx0, by1};
    }
    out[0] = {float(x0), float(y0), tl.u, tl.v};
    out[1] = {float(x1), float(y0), tr.u, tr.v};
    out[2] = {float(x0), float(y1), bl.u, bl.v};
    out[3] = {float(x1), float(y1), br.u, br.v};
    return true;
}

// Gives the buffer size that covers the painted picture without exceeding the video's own size. A
// 1920 x 1080 video in 960 x 960 pixels gives 960 x 540 for Fit and 1707 x 960 for Cover, which
// includes the part cropped away. On false, bw and bh are not written.
bool Video::frameTargetSize(
    int32_t mode, int rotation, float w, float h, float vw, float vh, float pixelScale, int* bw, int* bh)
{
    const double pw = double(w) * double(pixelScale), ph = double(h) * double(pixelScale);
    if (!(pw > 0) || !(ph > 0) || !(vw > 0) || !(vh > 0) || std::isinf(pw) || std::isinf(ph))
        return false;
    // Stretch limits each axis separately, since it need not keep the shape.
    double sw = std::min(pw, double(vw)), sh = std::min(ph, double(vh));
    if (mode == Fit || mode == Cover) {
        const double kx = pw / double(vw), ky = ph / double(vh);
        // The cap at 1 stops the pipeline from enlarging frames; the draw does any enlarging.
        const double k = std::min(mode == Fit ? std::min(kx, ky) : std::max(kx, ky), 1.0);
        sw = double(vw) * k;
        sh = double(vh) * k;
    }
    // Whole pixels, a rounding error short of the next one counting as it.
    int x = std::max(1, int(std::ceil(sw - 1e-3))), y = std::max(1, int(std::ceil(sh - 1e-3)));
    // The size so far is that of the picture as shown; the buffer is still unturned, so a quarter
    // turn swaps its sides.
    if (rotation == 90 || rotation == 270)
        std::swap(x, y);
    *bw = x;
    *bh = y;
    return true;
}

void Video::paint(const CanvasPainter& painter)
{
    // The designer's placeholder is drawn in place of any frame.
    if (DesignPlaceholder::paint(this, painter, KRect(0, 0, width(), height()), "Video", DesignPlaceholder::All))
        return;
    if (!m_engine)
        return;
    // The pipeline scales frames to the size they are painted at: the upload
    // and the draw then move no more pixels than the picture shows.
    int targetWidth = 0, targetHeight = 0;
    if (frameTargetSize(fillMode(), m_engine->rotation(), width(), height(), float(videoWidth()), float(videoHeight()),
            painter.state ? painter.state->pixelScale() : 1.0f, &targetWidth, &targetHeight))
        m_engine->requestFrameSize(targetWidth, targetHeight);
    // The frame may still have an earlier size, since a request takes effect later. frameQuad is
    // therefore given the frame's own width and height, not the target size.
    const Media::VideoFrame& frame = m_engine->frame();
    if (!frame.pixels)
        return;
    Corner corners[4];
    if (!frameQuad(fillMode(), m_engine->rotation(), width(), height(), float(videoWidth()), float(videoHeight()),
            float(frame.width), float(frame.height), corners))
        return;
    paintFrame(painter, frame, corners);
}

void Video::paintFrame(const CanvasPainter& painter, const Media::VideoFrame& frame, const Corner corners[4])
{
    CanvasPainter::TexturedVertex vertices[4];
    for (int i = 0; i < 4; ++i)
        vertices[i] = {corners[i].x, corners[i].y, corners[i].u, corners[i].v};
    // A frame decoded at its painted size spans a texel a pixel along both
    // edges of the quad (whichever texture axis each edge follows), in a
    // transform that keeps rectangles upright.
    const float s = painter.state ? painter.state->pixelScale() : 1.0f;
    // One of the two terms is zero for an edge along a texture axis, so the sum is the edge's
    // length in texels, turned or not.
    auto span = [](const Corner& a, const Corner& b) { return std::fabs(b.u - a.u) + std::fabs(b.v - a.v); };
    // The half pixel allows for target sizes rounded up. In the 1707 x 960 Cover case above, the
    // visible 0.5625 of the width is about 960.2 texels for 960 pixels, which still counts as a
    // match.
    const bool texelPerPixel = painter.state && painter.state->transform.type() <= 3 &&
        std::fabs(std::fabs(corners[1].x - corners[0].x) * s - span(corners[0], corners[1])) < 0.5f &&
        std::fabs(std::fabs(corners[2].y - corners[0].y) * s - span(corners[0], corners[2])) < 0.5f;
    const auto* pixels = reinterpret_cast<const uint32_t*>(frame.pixels.get());
    if (frame.stride == frame.width * 4) {
        painter.drawVideoFrame(pixels, frame.width, frame.height, vertices, 1, frame.serial, texelPerPixel);
        return;
    }
    // Rows with padding are packed first: the texture takes tight rows.
    std::vector<uint32_t> packed(size_t(frame.width) * size_t(frame.height));
    // The stride steps through the source and the width through the copy, so only the padding at
    // each row's end is dropped. The copy is local and is gone once this method returns.
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(&packed[size_t(y) * size_t(frame.width)], frame.pixels.get() + size_t(y) * size_t(frame.stride),
            size_t(frame.width) * 4);
    painter.drawVideoFrame(packed.data(), frame.width, frame.height, vertices, 1, frame.serial, texelPerPixel);
}

// Mirrors the first checks of paint: there is something to show with a placeholder or once the
// engine's frame has pixels.
bool Video::hasContent()
{
    return isDesignPlaceholder() || (m_engine && m_engine->frame().pixels);
}

AspectRatioItem::NaturalSize Video::naturalSize()
{
    NaturalSize size;
    size.width = float(videoWidth());
    size.height = float(videoHeight());
    // A size with either side at zero is reported as not present, as when no video size is known.
    size.present = size.width > 0 && size.height > 0;
    return size;
}

// --- Audio ---

MetaObject* Audio::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Audio::staticMetaObject()
{
    return rowMetaObject<Audio>(&AudioMembers::build);
}

EnumType* Audio::statusEnum()
{
    // Has the same value names as Video.Status but a key of its own, so the two stay separate
    // types.
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(&key, "Audio.Status", {"Idle", "Loading", "Ready", "Failed"});
    }();
    return type;
}

EnumType* Audio::audioCategoryEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(&key, "Audio.AudioCategory", {"Ambient", "AppMusic"});
    }();
    return type;
}

void Audio::reloadChanged(void*, uint32_t)
{
    // Audio uses the same VideoPrivate template as Video, with the same guard against priming
    // while m_priming is set.
    if (!m_priming)
        VideoPrivate<Audio>::primeSource(this, m_engine);
}

void Audio::volumeChanged(void*, uint32_t)
{
    // applyVolume takes no value, so the engine has to get the new volume by itself; without an
    // engine, the change stays in the member alone.
    if (m_engine)
        m_engine->applyVolume();
}

void Audio::play()
{
    if (m_engine)
        m_engine->play();
}

void Audio::pause()
{
    if (m_engine)
        m_engine->pause();
}

void Audio::stop()
{
    if (m_engine)
        m_engine->stop();
}

void Audio::seekTo(float seconds)
{
    if (m_engine)
        m_engine->seekTo(seconds);
}

void Audio::completeInitialize()
{
    Object::completeInitialize();
    // Nothing else asks the context to tell an Audio of its going (one
    // without handlers has no other tie to it): the engine needs it.
    if (contextOffset != 0)
        registerDestroyCallback();
    VideoPrivate<Audio>::primeSource(this, m_engine);
}

void Audio::destroyCallback()
{
    // As for Video, the engine is torn down before the base class runs its part.
    VideoPrivate<Audio>::teardown(m_engine);
    Object::destroyCallback();
}
