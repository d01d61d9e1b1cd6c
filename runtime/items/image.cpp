/*
 * Loads an item's picture, publishes its state to script and paints it, optionally cross-fading
 * from the previous one. The loading paths reset any fade, change the current texture and end in
 * textureChanged, which also receives the texture's own notifications and refreshes the implicit
 * size, the status cells and the event. A cross-fade moves the old texture into a side record
 * whose progress is advanced by the frame clock. Painting then reads that progress to show the old
 * picture, the new one or a weighted sum of both.
 */
#include "runtime/items/image.h"

#include "core/fs/drive.h"
#include "core/fs/path.h"
#include "core/log/kdebug.h"
#include "core/log/klog.h"
#include "runtime/items/image_draws.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/positioner.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_clock.h"
#include "runtime/paint/vector_texture.h"
#include "runtime/textures/texture_loader.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using Ruda::VM::JSContext;

Image* imageOf(Object* self)
{
    return static_cast<Image*>(Object::castTo(self, Image::staticMetaObject()));
}

void callWouldBeReady(Object* self, JSContext* call)
{
    // The argument slot holds the address of a KUrl. A missing call or argument leaves url null,
    // and the answer is then false.
    const KUrl* url = reinterpret_cast<const KUrl*>(uintptr_t(call && call->argumentCount ? call->arguments[0] : 0));
    Image* image = imageOf(self);
    const bool ready = image && url && image->wouldBeReady(url->text());
    if (call && call->result) {
        *call->result = 0;
        *reinterpret_cast<unsigned char*>(call->result) = ready ? 1 : 0;
    }
}

// The path a source names for an item: web URLs on the HTTP drive, ":/" on
// the built-in drive, others on the drive of the item's module.
FS::Path pathFor(Image* image, const KString& source)
{
    if (source.isEmpty())
        return FS::Path();
    // The URL is resolved against a call context, so one is set up here with the item as self and
    // the item's own context.
    JSContext call(Ruda::VM::Runtime::current());
    call.context = image->context();
    call.self = image;
    return FS::Path::fromUrl(source, &call);
}

bool isSymbolPath(const KString& source)
{
    for (const char* prefix : {":/Apple/Symbol/", ":/Material/Symbol/", ":/Material/Icon/"}) {
        if (source.startsWith(KString(prefix)))
            return true;
    }
    return false;
}

} // namespace

// The cross-fade record: lives with the item's context.
class Image::Fade : public Context::Cleanup {
public:
    // Registering with the item's context ties the record's lifetime to it; the item holds a plain
    // pointer that the destructor takes back.
    explicit Fade(Image* image) : Context::Cleanup(image->context()), item(image) { }
    ~Fade() override
    {
        // The clock holds this record's address, so the animation has to end before the record
        // goes away.
        stop();
        oldTexture.clear();
        // Unlinks the item only while it still points at this record.
        if (item && item->m_fade == this)
            item->m_fade = nullptr;
    }
    static Ruda::VM::FrameResult frame(Ruda::VM::FramePhase phase, double elapsed, double, bool*, void* data)
    {
        // The callback never ends the animation through its return value; stop() does that, called
        // from crossfadeFrame, resetFade or the destructor.
        if (phase == Ruda::VM::FramePhase::Tick)
            static_cast<Fade*>(data)->item->crossfadeFrame(elapsed);
        return Ruda::VM::FrameResult::KeepRunning;
    }
    void start()
    {
        if (animating)
            return;
        // Without a current frame clock the flag stays false, so a later start() tries again.
        if (FrameClock* frameClock = FrameClock::current()) {
            frameClock->startAnimation(&Fade::frame, this);
            animating = true;
        }
    }
    void stop()
    {
        if (!animating)
            return;
        if (FrameClock* frameClock = FrameClock::current())
            frameClock->stopAnimation(&Fade::frame, this);
        animating = false;
    }

    // 0 shows the old picture alone, 1 the current one alone, which is also the resting state;
    // values in between show both.
    float progress = 1;
    Texture oldTexture;
    int32_t delay = 0;
    int32_t duration = 0;
    // The elapsed time at which the new picture was last seen loading, in the same unit as delay
    // and duration.
    int32_t start_ = 0;
    bool animating = false;
    Image* item;
};

namespace {

// The named options of "crossfade", by id.
struct CrossfadeOptionList {
    uint32_t count = 3;
    uint32_t reserved = 0;
    MetaObject::MethodData::NamedOption options[3];
};
// The options have to follow directly after the two 32-bit words; a change of the fields above
// that moves them stops the build.
static_assert(offsetof(CrossfadeOptionList, options) == 8);

const CrossfadeOptionList* crossfadeOptions()
{
    // Built once and never freed, since the method signature made from it refers to it.
    static const CrossfadeOptionList* list = [] {
        auto* record = new CrossfadeOptionList;
        const char* names[3] = {"duration", "delay", "skipIfReady"};
        for (uint32_t i = 0; i < 3; ++i) {
            // These ids are the numbers callCrossfade asks for: 0 for duration, 1 for delay, 2 for
            // skipIfReady.
            record->options[i].id = i;
            record->options[i].name = TypeRegistry::encodeNativeType(names[i]);
            record->options[i].typeWord = i == 2 ? ItemLanguage::BoolType : ItemLanguage::IntType;
        }
        return record;
    }();
    return list;
}

void callCrossfade(Object* self, JSContext* call)
{
    const KUrl* url = reinterpret_cast<const KUrl*>(uintptr_t(call && call->argumentCount ? call->arguments[0] : 0));
    Image* image = imageOf(self);
    if (!image || !url)
        return;
    Image::CrossfadeOptions options;
    auto option = [call](uint32_t id, int32_t fallback) {
        // call is not null here, as url was read from its arguments. An option left out takes the
        // fallback: 250 for the duration, 0 for the delay, false for skipIfReady.
        const uint64_t* slot = call->namedArgument(id);
        if (!slot)
            return fallback;
        int32_t value;
        std::memcpy(&value, slot, sizeof value);
        return value;
    };
    options.duration = option(0, 250);
    options.delay = option(1, 0);
    options.skipIfReady = option(2, 0) != 0;
    image->crossfade(*url, options);
}

} // namespace

// The meta-object builder (friend, for the cells' offsets).
struct ImageMembers {
    static void build(MetaObject* m)
    {
        using namespace ItemLanguage;
        m->addEnum(Image::fillModeEnum());
        m->addEnum(Image::statusEnum());
        NativeMembers::Members<Image> members(m);
        auto add = [&members](const char* name, const MetaObject::PropertyData& data) { members.add(name, data); };
        members.cell("status", &Image::m_status, NativeMembers::enumType(Image::statusEnum()));
        members.cell("downloadProgress", &Image::m_downloadProgress);
        members.cell("fillMode", &Image::m_fillMode, NativeMembers::enumType(Image::fillModeEnum()));
        members.cell("source", &Image::m_source);
        members.cell("sourceHints", &Image::m_sourceHints);
        PositionerSupport::addEvent(m, "updated", NativeMembers::offsetIn(&Image::m_updated));
        members.cell("imageWidth", &Image::m_imageWidth);
        members.cell("imageHeight", &Image::m_imageHeight);
        members.cell("$symbolSizeHint", &Image::m_symbolSizeHint);
        members.cell("$tintColor", &Image::m_tintColor);
        std::vector<MetaObject::MethodData::Parameter> parameters = {
            {TypeRegistry::encodeNativeType("source"), NativeMembers::typeWordOf(Ruda::ValueType::Url)}};
        MetaObject::PropertyData method;
        // A method has no cell inside the object, so the offset is all ones instead of a real
        // position.
        method.offset = ~uint64_t(0);
        method.handleOps = NativeMethod<&callWouldBeReady>::dispatcherId();
        method.typeWord = reinterpret_cast<uint64_t>(MetaObject::MethodData::createSignature(BoolType, 1, parameters));
        method.flags = MetaObject::PropertyData::Method;
        add("wouldBeReady", method);
        parameters = {{TypeRegistry::encodeNativeType("target"), NativeMembers::typeWordOf(Ruda::ValueType::Url)}};
        // The same record is reused for the second method: offset and flags carry over, and the
        // dispatcher and signature are replaced.
        method.handleOps = NativeMethod<&callCrossfade>::dispatcherId();
        method.typeWord =
            reinterpret_cast<uint64_t>(MetaObject::MethodData::createSignature(0, 1, parameters, crossfadeOptions()));
        add("crossfade", method);
    }
};

Image::Image()
{
    flags |= PaintsOwnContent;
}

MetaObject* Image::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Image::staticMetaObject()
{
    return rowMetaObject<Image>(&ImageMembers::build);
}

EnumType* Image::statusEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        // The order has to match the Status values, because textureChanged writes those numbers
        // into the cell.
        return PositionerSupport::makeEnum(&key, "Image.Status", {"Idle", "Loading", "Ready", "Failed"});
    }();
    return type;
}

EnumType* Image::fillModeEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        // The order has to match the fill mode values that placement() and vectorPlacement()
        // compare against.
        return PositionerSupport::makeEnum(&key, "Image.FillMode", {"Stretch", "Fit", "Cover", "Tile", "$FitOrCenter"});
    }();
    return type;
}

// --- loading ---

KString Image::symbolSourceWithSize(const KString& source, float hint, float maxSize)
{
    // Only finite hints up to the largest texture are asked for.
    if (!(hint > 0) || !std::isfinite(hint) || hint > maxSize || !isSymbolPath(source))
        return source;
    // A size already in the query wins. It is looked for right after the "?" or after a "&", so
    // "?resize=3" does not count as one.
    const int query = source.indexOf(KString::fromLiteral("?"));
    if (query >= 0) {
        const KString rest = source.mid(query + 1);
        if (rest.startsWith(KString::fromLiteral("size=")) || rest.indexOf(KString::fromLiteral("&size=")) >= 0)
            return source;
    }
    char number[32];
    // Six significant digits without trailing zeros: 24 gives "24" and 24.5 gives "24.5".
    std::snprintf(number, sizeof number, "%.6g", double(hint));
    KString out = source;
    // With a hint of 24, a symbol source without a query gains "?size=24"; one ending in "?a=1"
    // becomes "?a=1&size=24".
    out.append(KString(query >= 0 ? "&size=" : "?size="));
    out.append(KString(number));
    return out;
}

void Image::sourceCellChanged(void*, uint32_t)
{
    load();
}

void Image::initialize()
{
    AspectRatioItem::initialize();
    // A texture that is already there is kept, so a picture set before initialization is not
    // replaced by a second load.
    if (m_texture.isEmpty() && !source().text().isEmpty())
        load();
}

void Image::completeInitialize()
{
    AspectRatioItem::completeInitialize();
    // The same test again, for a source that still has no texture after the base class has
    // completed.
    if (m_texture.isEmpty() && !source().text().isEmpty())
        load();
}

// Loads whatever the source cell holds now. The fade is reset and quiet mode switched off first,
// so a failure of this load is logged.
void Image::load()
{
    resetFade();
    setQuiet(false);
    // The largest texture is known once the loader has GL; a common limit
    // until then.
    const int largest = TextureLoader::global().maxTextureSize();
    const KString text = symbolSourceWithSize(source().text(), symbolSizeHint(), float(largest > 0 ? largest : 16384));
    const FS::Path path = pathFor(this, text);
    // A load that cannot start clears the handle, so the previous picture does not stay under the
    // new source.
    if (!m_texture.load(path.drive(), path.path(), this, &Image::onTexture, sourceHints()))
        m_texture.clear();
    // Called directly as well as from the texture's callback, so status and size are up to date
    // when this returns, even if no notification follows.
    textureChanged(&m_texture);
}

void Image::setTexture(Texture::SharedData* shared)
{
    resetFade();
    setQuiet(false);
    // The source is emptied without its change callback; otherwise load() would run for the empty
    // source in the middle of this call.
    m_source.write(this, KUrl(), HandleState::NoChangedCallback);
    if (shared)
        m_texture.bind(shared, this, &Image::onTexture);
    else
        m_texture.clear();
    textureChanged(&m_texture);
}

void Image::setSource(const FS::Path& path, bool quiet)
{
    resetFade();
    setQuiet(quiet);
    // The callback is suppressed here too: load() would start a second load and switch quiet mode
    // off again.
    m_source.write(this, KUrl(path.path()), HandleState::NoChangedCallback);
    if (!m_texture.load(path.drive(), path.path(), this, &Image::onTexture))
        m_texture.clear();
    textureChanged(&m_texture);
}

bool Image::wouldBeReady(const KString& source)
{
    const FS::Path path = pathFor(this, source);
    if (!path.drive())
        return false;
    // This asks the loader what it holds under the path, the drive and this image's current source
    // hints. A picture that is unknown or not settled as ready gives false.
    const Texture::SharedData* found = TextureLoader::global().find(path.path(), path.drive()->id(), sourceHints());
    return found && found->settledState() == Texture::Ready;
}

void Image::onTexture(Object* owner, Texture* handle)
{
    if (Image* image = imageOf(owner))
        image->textureChanged(handle);
}

void Image::textureChanged(Texture* handle)
{
    // Notifications for another handle, such as a fade's old texture, must not change the status
    // of the current picture.
    if (handle != &m_texture)
        return;
    update(UpdateRepaint);
    updateImplicitSize();
    const bool ready = m_texture.isReady();
    // The size cells hold 0 until the picture is ready, so a failed or loading picture does not
    // keep the previous one's size.
    m_imageWidth.write(this, ready ? m_texture.width() : 0);
    m_imageHeight.write(this, ready ? m_texture.height() : 0);
    const bool failed = !m_texture.isEmpty() && m_texture.isFailed();
    if (failed && !isQuiet()) {
        KLog log(static_cast<const Object*>(this));
        log.appendObject(this);
        log << ": Failed to load ";
        log.flushText();
        log << "'" << source().text().toStdString() << "'";
    }
    int32_t state = Idle;
    // The order decides: ready is tested before failed and failed before loading, and an empty
    // handle is Idle.
    if (!m_texture.isEmpty())
        state = ready ? Ready : failed ? Failed : m_texture.isLoading() ? Loading : Idle;
    m_status.write(this, state);
    // Progress is below 1 only while loading; Idle and Failed also report 1.
    m_downloadProgress.write(this, state == Loading ? m_texture.progress() : 1.0f);
    // The event comes last, so its handlers see the new status and size and may set another source
    // without this method going on with old values.
    if (!m_texture.isEmpty() && (ready || failed))
        PositionerSupport::emit(this, m_updated);
}

AspectRatioItem::NaturalSize Image::naturalSize()
{
    // Returned as it is, without a size, until the texture is ready.
    NaturalSize size;
    if (!m_texture.isReady())
        return size;
    // Stretch insets keep the picture's own size.
    size.present = m_texture.nineGrid() == nullptr;
    size.width = float(m_texture.width());
    size.height = float(m_texture.height());
    return size;
}

bool Image::hasContent()
{
    // A cross-fade shows its old picture while the new one loads.
    return m_texture.isReady() || (m_fade && m_fade->progress != 1 && m_fade->oldTexture.isReady());
}

// --- cross-fades ---

void Image::resetFade()
{
    // The record itself is kept for the next fade. With progress back at 1, painting uses the
    // current texture alone.
    if (!m_fade)
        return;
    m_fade->stop();
    m_fade->progress = 1;
    m_fade->oldTexture.clear();
    m_fade->delay = m_fade->duration = m_fade->start_ = 0;
}

float Image::crossfadeProgress() const
{
    return m_fade ? m_fade->progress : 1;
}

const Texture* Image::crossfadeFrom() const
{
    return m_fade && !m_fade->oldTexture.isEmpty() ? &m_fade->oldTexture : nullptr;
}

void Image::crossfade(const KUrl& target, const CrossfadeOptions& options)
{
    // The same picture cannot fade into itself, so it is just set again, and any running fade is
    // dropped on the way.
    if (target.text() == source().text()) {
        setSource(target);
        return;
    }
    if (!m_fade)
        m_fade = new Fade(this);
    // A fade that has not started showing its new picture still fades from
    // its old one.
    Texture from;
    // At progress 0 the old picture is still the one on screen, so it stays the starting point.
    // Once the fade is under way, the current texture becomes the next old one.
    if (m_fade->oldTexture.isReady() && m_fade->progress == 0)
        from = std::move(m_fade->oldTexture);
    else if (m_texture.isReady())
        from = std::move(m_texture);
    // The old picture has to be in the local handle by now, because this clears the record's
    // texture and the load below refills m_texture.
    resetFade();
    setSource(target); // loads (and resets the fade again)
    if (options.skipIfReady && m_texture.isReady())
        return;
    // With no ready picture to fade from, the new one appears without a transition.
    if (from.isEmpty())
        return;
    // Negative times count as 0. A duration of 0 ends the fade on the first frame past the delay,
    // before crossfadeFrame would divide by it.
    m_fade->delay = std::max(0, options.delay);
    m_fade->duration = std::max(0, options.duration);
    m_fade->start_ = 0;
    m_fade->oldTexture = std::move(from);
    m_fade->progress = 0;
    m_fade->start();
    update(UpdateRepaint);
}

void Image::crossfadeFrame(double t)
{
    Fade* f = m_fade;
    if (!f)
        return;
    // The fade waits for the new picture.
    if (m_texture.isLoading()) {
        // The start moves along with the clock while the picture loads, so loading time is not
        // taken out of the fade.
        f->start_ = int32_t(t);
        return;
    }
    if (t <= f->delay)
        return;
    // The fade runs from the later of the two times: with a delay of 100 and loading until 300 it
    // begins at 300. Elapsed time cannot be negative here, as t has passed both.
    const double e = t - std::max(f->start_, f->delay);
    if (e >= f->duration) {
        f->stop();
        f->progress = 1;
        f->oldTexture.clear();
    } else {
        // A quadratic ease in and out over x from 0 to 2. With a duration of 250, 50 units in give
        // 0.08, 125 give 0.5 and 200 give 0.92.
        const double x = 2 * e / f->duration;
        f->progress = float(x < 1 ? 0.5 * x * x : -0.5 * ((x - 3) * (x - 1) - 1));
    }
    update(UpdateRepaint);
}

// --- painting ---

Image::Placement Image::placement(int32_t mode, float w, float h, float iw, float ih, const Texture::Range& range)
{
    // The starting placement is the whole item with the whole texture range. It is the final
    // answer for Stretch and for sizes that are zero, negative or NaN, which the negated
    // comparisons catch.
    Placement p;
    p.target = KRect(0, 0, w, h);
    p.s0 = range.uMin, p.t0 = range.vMin, p.s1 = range.uMax, p.t1 = range.vMax;
    if (!(iw > 0) || !(ih > 0) || !(w > 0) || !(h > 0))
        return p;
    // A picture that fits in both directions is centred at its own size; a larger one falls
    // through and is scaled down as with Fit.
    if (mode == FitOrCenter && w >= iw && h >= ih) {
        const float x0 = (w - iw) / 2, y0 = (h - ih) / 2;
        p.target = KRect(x0, y0, x0 + iw, y0 + ih);
        return p;
    }
    // The horizontal stretch over the vertical one; below 1 the item is narrower in shape than the
    // picture. A 200 by 100 picture in a 100 by 100 item gives 0.5.
    const double r = (double(w) / iw) / (double(h) / ih);
    if (mode == Fit || mode == FitOrCenter) {
        if (r < 1) {
            // In that example y0 is 25, so the picture covers 25 to 75 and keeps its 2:1 shape.
            const float y0 = float(h * (1 - r) / 2);
            p.target = KRect(0, y0, w, h - y0);
        } else {
            const float x0 = float(w * (1 - 1 / r) / 2);
            p.target = KRect(x0, 0, w - x0, h);
        }
    } else if (mode == Cover) {
        if (r < 1) {
            // Cover leaves the target alone and trims the texture range instead: the example cuts
            // a quarter from each side, leaving 0.25 to 0.75 of a full range.
            const float cut = float((p.s1 - p.s0) * (1 - r) / 2);
            p.s0 += cut, p.s1 -= cut;
        } else {
            const float cut = float((p.t1 - p.t0) * (1 - 1 / r) / 2);
            p.t0 += cut, p.t1 -= cut;
        }
    }
    return p;
}

void Image::paint(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    // Both textures are passed to the painter before the size checks, so this happens even when
    // the item has no area to paint.
    painter.useTexture(m_texture.shared());
    const Texture* shown = &m_texture;
    if (m_fade) {
        painter.useTexture(m_fade->oldTexture.shared());
        if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
            return;
        const float p = m_fade->progress;
        if (p != 0 && p != 1) {
            // Both pictures summed in an additive layer, each by its weight.
            CanvasPaintLayer* layer = painter.newScreenSpaceLayer(
                KRect(0, 0, w, h), CanvasPaintLayer::Additive, [this, p](const CanvasPainter& lp, CanvasPaintLayer*) {
                    // The two weights add up to 1: at progress 0.25 the old picture counts 0.75
                    // and the new one 0.25.
                    drawTexture(lp, m_fade->oldTexture, 1 - p);
                    drawTexture(lp, m_texture, p);
                });
            if (layer)
                painter.drawLayer(KRect(0, 0, w, h), layer);
            return;
        }
        if (p == 0)
            shown = &m_fade->oldTexture;
    } else if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) {
        return;
    }
    if (shown->isReady())
        drawTexture(painter, *shown, 1);
}

void Image::drawTexture(const CanvasPainter& painter, const Texture& texture, float opacity)
{
    Texture::SharedData* shared = texture.shared();
    painter.useTexture(shared);
    if (!texture.isReady() || !shared || !painter.state)
        return;
    const float w = width(), h = height();
    const int32_t mode = fillMode();
    const Color tintCell = tintColor();
    // No tint is a value of its own, distinct from a transparent tint: the first paints the
    // picture as it is, the second paints nothing.
    const bool tinted = tintCell.value() != Color::none().value();
    Color tint;
    if (tinted) {
        tint = Color(painter.resolveColor(tintCell));
        if (tint.alpha() == 0)
            return; // a fully transparent tint shows nothing
    }
    if (const VectorTexture* picture = texture.vectorTexture()) {
        drawVector(painter, *picture, mode, tinted ? tint : Color(0), opacity);
        return;
    }
    const float iw = float(texture.width()), ih = float(texture.height());
    // True when there is no single GL texture at this pixel scale but the picture is held as
    // tiles.
    const bool multiPart = texture.glTexture(painter.state->pixelScale()) == 0 && shared->tiles;
    // The direct route for the plain case. A stretched picture that is tinted or in parts goes
    // through placement(), which gives it the whole item.
    if (mode == Stretch && !tinted && !multiPart) {
        painter.drawImage(texture, 0, 0, w, h, opacity);
        return;
    }
    if (mode == Tile) {
        if (!multiPart)
            painter.drawTiledImage(texture, 0, 0, w, h, opacity);
        else
            ImageDraws::drawTiledParts(painter, texture, w, h, opacity);
        return;
    }
    const Placement p = placement(mode, w, h, iw, ih, texture.textureRange());
    ImageDraws::drawPlaced(painter, texture, p.target, p.s0, p.t0, p.s1, p.t1, opacity, tinted, tint);
}

Image::VectorPlacement Image::vectorPlacement(int32_t mode, float w, float h, float sw, float sh)
{
    // Unlike placement(), the source rectangle is in the picture's own units. The target may first
    // overhang the item and is then cut back together with the source.
    VectorPlacement p{KRect(0, 0, w, h), KRect(0, 0, sw, sh)};
    if (!(sw > 0) || !(sh > 0) || !(w > 0) || !(h > 0))
        return p;
    if (mode == FitOrCenter && w >= sw && h >= sh) {
        const float x = (w - sw) / 2, y = (h - sh) / 2;
        p.target = KRect(x, y, x + sw, y + sh);
        return p;
    }
    // The item's aspect ratio over the picture's: below 1 the width is the tighter side, so Fit
    // scales by width and Cover by height.
    const double r = (double(w) / h) / (double(sw) / sh);
    const bool fit = mode == Fit || mode == FitOrCenter;
    if (fit || mode == Cover) {
        // Fit keeps the whole picture, Cover fills the item and overhangs.
        if ((r < 1) == fit) {
            const float th = float(double(sh) * w / sw);
            const float y = (h - th) / 2;
            p.target = KRect(0, y, w, y + th);
        } else {
            // Cover of a 200 by 100 picture in a 100 by 100 item gives a width of 200 and x = -50,
            // so the target runs from -50 to 150.
            const float tw = float(double(sw) * h / sh);
            const float x = (w - tw) / 2;
            p.target = KRect(x, 0, x + tw, h);
        }
    }
    // Cut the overhang back to the item, the source in proportion.
    KRect& t = p.target;
    KRect& src = p.source;
    // Measured once before any edge moves, so all four cuts use the same scale. In the Cover
    // example fx is 1 and the source becomes 50 to 150.
    const float tw = t.width(), th = t.height();
    const float fx = src.width() / tw, fy = src.height() / th;
    if (t.x0 < 0) {
        src.x0 += -t.x0 * fx;
        t.x0 = 0;
    }
    if (t.x1 > w) {
        src.x1 -= (t.x1 - w) * fx;
        t.x1 = w;
    }
    if (t.y0 < 0) {
        src.y0 += -t.y0 * fy;
        t.y0 = 0;
    }
    if (t.y1 > h) {
        src.y1 -= (t.y1 - h) * fy;
        t.y1 = h;
    }
    return p;
}

void Image::drawVector(
    const CanvasPainter& painter, const VectorTexture& picture, int32_t mode, Color color, float opacity)
{
    if (!picture.isValid())
        return;
    const Color fill = color.withOpacity(opacity);
    const float w = width(), h = height();
    const auto [iw, ih] = picture.size();
    const float sw = float(iw), sh = float(ih);
    // A picture of no size shows nothing (and would tile for ever).
    if (!(sw > 0) || !(sh > 0))
        return;
    if (mode == Tile) {
        // Only the cells the clip may show, then the cap.
        const ImageDraws::CellRange cells = ImageDraws::visibleCells(painter, w, h, sw, sh);
        if (cells.count() > double(MaxVectorCells)) {
            // The message is logged once for the whole program, not for each image or paint.
            static bool logged = false;
            if (!std::exchange(logged, true))
                KDebug::error("Image: a tiled vector picture is cut to 16384 cells");
        }
        // Cells are drawn row by row from the first visible one, so when the cap is reached it is
        // the later rows that stay unpainted.
        int64_t drawn = 0;
        for (int64_t i = cells.row0; i < cells.row1; ++i) {
            for (int64_t j = cells.column0; j < cells.column1; ++j) {
                if (drawn++ >= MaxVectorCells)
                    return;
                const float x0 = float(j) * sw, y0 = float(i) * sh;
                // A cell at the far edge is cut, and its source by the same amount, so it is not
                // squeezed: with cells 40 wide in an item of 100, the third runs from 80 to 100
                // and shows 20 units of the picture.
                const float x1 = std::min(x0 + sw, w), y1 = std::min(y0 + sh, h);
                picture.draw(painter, KRect(x0, y0, x1, y1), KRect(0, 0, x1 - x0, y1 - y0), fill);
            }
        }
        return;
    }
    const VectorPlacement p = vectorPlacement(mode, w, h, sw, sh);
    picture.draw(painter, p.target, p.source, fill);
}
