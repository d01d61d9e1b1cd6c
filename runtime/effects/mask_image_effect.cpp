/*
 * Masks an item's layer with an image, optionally stretched as a nine-grid. A source change or one
 * of the two initialize steps calls load, which starts the texture; textureChanged then copies its
 * state into the status and size cells and asks for a repaint. Once the texture is ready,
 * layerKind requests a layer, and paintLayer2 builds a vertex grid with gridVertices and records
 * the mask draw. The texture handle is the state these steps share, and destroyCallback clears it.
 */
#include "runtime/effects/mask_image_effect.h"

#include "core/fs/drive.h"
#include "core/fs/path.h"
#include "core/gl/platform/gl_context.h"
#include "core/log/kdebug.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/positioner.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/mask.h"
#include "runtime/paint/frame_recorder.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>

namespace {

using Ruda::VM::JSContext;

// Scales of the fixed and the stretchable segments of one axis: fixed parts
// keep their pixel size while they fit, stretchable ones take the rest. When
// the fixed parts fill the whole mask there is nothing to stretch (scale 0,
// not a division by 0).
void axisScales(float fixed, float maskLength, float length, float& fixedScale, float& stretchScale)
{
    // Fixed parts of 40 in a length of 20 are shrunk by 0.5, and the stretchable parts vanish.
    if (fixed >= length) {
        fixedScale = fixed > 0 ? length / fixed : 0;
        stretchScale = 0;
        return;
    }
    fixedScale = 1;
    const float stretchable = maskLength - fixed;
    // With 20 fixed of a mask of 50, drawn 110 long, the remaining 30 stretch by (110 - 20) / 30 =
    // 3.
    stretchScale = stretchable > 0 ? (length - fixed) / stretchable : 0;
}

// Positions and mask lengths at the grid lines of one axis; false when the
// lengths run past the mask.
bool axisLines(const std::vector<uint32_t>& segments, float fixed, float maskLength, float length,
    std::vector<float>& positions, std::vector<float>& lengths)
{
    float fixedScale = 0, stretchScale = 0;
    axisScales(fixed, maskLength, length, fixedScale, stretchScale);
    // Both lists start with the line at 0, so n segments give n + 1 grid lines.
    positions.assign(1, 0.0f);
    lengths.assign(1, 0.0f);
    // Summed in double and narrowed only when stored, so rounding does not build up over many
    // segments.
    double position = 0, sum = 0;
    for (uint32_t entry : segments) {
        // The lowest bit marks a fixed segment, the rest is its length in 1/32 pixel. 1281 is 640
        // / 32 = 20 fixed, 1920 is 960 / 32 = 30 stretchable; at scales 1 and 3 the positions are
        // 0, 20, 110 and the mask lengths 0, 20, 50.
        const double segment = double(entry >> 1) / 32.0;
        sum += segment;
        position += segment * ((entry & 1) ? fixedScale : stretchScale);
        positions.push_back(float(position));
        lengths.push_back(float(sum));
    }
    // Allows half of a 1/32 step over the mask's length. Segments that end short of it are
    // accepted.
    return sum <= double(maskLength) + 1.0 / 64;
}

} // namespace

struct MaskImageEffectMembers {
    static void build(MetaObject* m)
    {
        m->addEnum(MaskImageEffect::statusEnum());
        NativeMembers::Members<MaskImageEffect> members(m);
        // Each record is its cell's flags and DesignerSimple.
        constexpr uint32_t designer = NativeMembers::DefaultCellFlags;
        constexpr uint32_t readOnly = designer | MemberFlag::ReadOnly;
        members.cell("enabled", &MaskImageEffect::m_enabled, designer);
        members.cell(
            "status", &MaskImageEffect::m_status, NativeMembers::enumType(MaskImageEffect::statusEnum()), readOnly);
        members.cell("amount", &MaskImageEffect::m_amount, designer);
        members.cell("source", &MaskImageEffect::m_source, designer);
        members.cell("imageWidth", &MaskImageEffect::m_imageWidth, readOnly);
        members.cell("imageHeight", &MaskImageEffect::m_imageHeight, readOnly);
    }
};
;

MetaObject* MaskImageEffect::classMetaObject() const
{
    return staticMetaObject();
}

EnumType* MaskImageEffect::statusEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(&key, "Effect.MaskImage.Status", {"Idle", "Loading", "Ready", "Failed"});
    }();
    return type;
}

MetaObject* MaskImageEffect::staticMetaObject()
{
    return rowMetaObject<MaskImageEffect>(&MaskImageEffectMembers::build);
}

ItemExtension::LayerKind MaskImageEffect::layerKind() const
{
    // Reading a cell is not a const operation, hence the cast.
    auto* self = const_cast<MaskImageEffect*>(this);
    // Until the image is ready no layer is requested, so the item paints unmasked while it loads.
    // An amount of 0, below or NaN has the same result.
    return m_texture.isReady() && self->enabled() && self->amount() > 0 ? ClippedLayer : NoLayer;
}

// --- loading ---

void MaskImageEffect::initialize()
{
    ItemExtension::initialize();
    // The texture may already be set if a source change came first; loading again would be wasted
    // work.
    if (m_texture.isEmpty() && !source().text().isEmpty())
        load();
}

void MaskImageEffect::completeInitialize()
{
    ItemExtension::completeInitialize();
    // Repeats the test for a source that was still empty during initialize.
    if (m_texture.isEmpty() && !source().text().isEmpty())
        load();
}

void MaskImageEffect::destroyCallback()
{
    // The texture was given this object as its callback owner, so it is cleared before the base
    // class finishes the teardown.
    m_texture.clear();
    ItemExtension::destroyCallback();
}

void MaskImageEffect::sourceChanged(void*, uint32_t)
{
    load();
}

void MaskImageEffect::load()
{
    // Registered on each load, since from here on there is a texture for destroyCallback to clear.
    registerDestroyCallback();
    // Forgets that a bad stretch patch was reported, so that a new image can be reported in its
    // turn.
    m_texture.setOwnerBits(0);
    const KString text = source().text();
    FS::Path path;
    if (!text.isEmpty()) {
        // Resolved against the component that declares the effect.
        JSContext call(Ruda::VM::Runtime::current());
        call.context = context();
        call.self = this;
        path = FS::Path::fromUrl(text, &call);
    }
    // An empty source arrives here with an empty path. When the load is refused, the handle is
    // cleared rather than left with an earlier image.
    if (!m_texture.load(path.drive(), path.path(), this, &MaskImageEffect::onTexture))
        m_texture.clear();
    // Called directly so that status and sizes are right at once, without waiting for the
    // texture's callback.
    textureChanged(&m_texture);
}

void MaskImageEffect::onTexture(Object* owner, Texture* handle)
{
    if (auto* effect = static_cast<MaskImageEffect*>(Object::castTo(owner, staticMetaObject())))
        effect->textureChanged(handle);
}

void MaskImageEffect::textureChanged(Texture* handle)
{
    if (handle != &m_texture)
        return;
    const bool ready = m_texture.isReady();
    // The sizes are written before the status, so code that reacts to Ready already finds them.
    // They fall back to 0 whenever the texture is not ready.
    m_imageWidth.write(this, ready ? m_texture.width() : 0);
    m_imageHeight.write(this, ready ? m_texture.height() : 0);
    int32_t state = Idle;
    if (!m_texture.isEmpty())
        state = ready ? Ready : m_texture.isFailed() ? Failed : Loading;
    m_status.write(this, state);
    // Loading alone requests no repaint; the callback that ends it comes through here again.
    if (state != Loading) {
        if (Item* target = item())
            target->update(1);
    }
}

// --- painting ---

bool MaskImageEffect::gridVertices(const Texture::NineGrid* patch, const MaskRect& mask, float w, float h,
    const _Vector2<float> layer[4], std::vector<Vertex>& vertices, std::vector<uint16_t>& indices)
{
    // Cleared first, and filled only after the last check, so a false result leaves both lists
    // empty.
    vertices.clear();
    indices.clear();
    // Interpolates linearly from corner 0 towards corner 1 in x and corner 2 in y. Corner 3 is not
    // needed, which presumes an upright rectangle in the layer.
    auto layerAt = [&](float x, float y) {
        return _Vector2<float>{layer[0].x + (w > 0 ? x / w : 0) * (layer[1].x - layer[0].x),
            layer[0].y + (h > 0 ? y / h : 0) * (layer[2].y - layer[0].y)};
    };
    std::vector<float> xs, ys, us, vs;
    // A patch needs segments on both axes; otherwise the mask is stretched whole over a single
    // quad.
    if (!patch || patch->horizontal.empty() || patch->vertical.empty()) {
        xs = {0, w};
        ys = {0, h};
        us = {0, mask.width};
        vs = {0, mask.height};
    } else {
        const size_t columns = patch->horizontal.size() + 1, rows = patch->vertical.size() + 1;
        // Indices have 16 bits, so 65536 vertices (0 to 65535) are the limit: 255 segments on each
        // axis give 256 * 256 and just fit.
        if (columns * rows > 65536 || !(mask.width > 0) || !(mask.height > 0))
            return false;
        if (!axisLines(patch->horizontal, patch->fixedWidth, mask.width, w, xs, us) ||
            !axisLines(patch->vertical, patch->fixedHeight, mask.height, h, ys, vs))
            return false;
    }
    const size_t columns = xs.size(), rows = ys.size();
    // Texture coordinates per mask pixel: a range of 0.5 over 100 pixels gives 0.005. Adding x0
    // keeps the result inside the image's own part of the texture.
    const float du = mask.width > 0 ? (mask.x1 - mask.x0) / mask.width : 0;
    const float dv = mask.height > 0 ? (mask.y1 - mask.y0) / mask.height : 0;
    vertices.reserve(columns * rows);
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns; ++c) {
            const _Vector2<float> l = layerAt(xs[c], ys[r]);
            const bool plain = !patch || patch->horizontal.empty() || patch->vertical.empty();
            // The plain quad maps the mask's corners exactly.
            const float ms = plain ? (c ? mask.x1 : mask.x0) : mask.x0 + us[c] * du;
            const float mt = plain ? (r ? mask.y1 : mask.y0) : mask.y0 + vs[r] * dv;
            vertices.push_back({xs[c], ys[r], l.x, l.y, ms, mt});
        }
    }
    indices.reserve((columns - 1) * (rows - 1) * 6);
    for (size_t r = 0; r + 1 < rows; ++r) {
        for (size_t c = 0; c + 1 < columns; ++c) {
            // Vertices lie row by row. With 3 columns the first cell has v = 0 and below = 3,
            // giving the triangles 0, 1, 3 and 1, 3, 4.
            const auto v = uint16_t(r * columns + c);
            const auto below = uint16_t(v + columns);
            indices.insert(indices.end(), {v, uint16_t(v + 1), below, uint16_t(v + 1), below, uint16_t(below + 1)});
        }
    }
    return true;
}

void MaskImageEffect::paintLayer2(
    const CanvasPainter& painter, const ItemPaintData&, const _Vector2<float>& size, const LayerTexture& texture)
{
    Item* target = item();
    if (!texture.layer || !painter.canvas || !painter.state || !target)
        return;
    Texture::SharedData* shared = m_texture.shared();
    // Stands before the readiness test, so the painter also hears of a texture that has no GL name
    // yet.
    painter.useTexture(shared);
    const uint32_t name = m_texture.isReady() ? m_texture.glTexture(painter.state->pixelScale()) : 0;
    if (!name)
        return; // no mask this frame: the item is left out of it
    // The wait is made only when a GL context is current on this thread.
    if (shared->uploadFence && GLContext::current())
        shared->waitForUpload();
    const Texture::Range range = m_texture.textureRange();
    // Width and height are the image's pixel size, the unit the patch segments are measured in;
    // the first four values are its range in the texture.
    MaskRect mask{range.uMin, range.vMin, range.uMax, range.vMax, float(shared->width), float(shared->height)};
    const _Vector2<float> layer[4] = {texture.corner(0), texture.corner(1), texture.corner(2), texture.corner(3)};
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    const Texture::NineGrid* patch = m_texture.nineGrid();
    if (!gridVertices(patch, mask, size.x, size.y, layer, vertices, indices)) {
        // The first owner bit remembers that the message was logged, which keeps it to once per
        // load instead of once per frame.
        if (!(m_texture.ownerBits() & 1)) {
            m_texture.setOwnerBits(1);
            KDebug() << "Effect.MaskImage: the stretch patch of '" << source().text().toStdString()
                     << "' does not fit its image (more than 65536 grid vertices or lengths past it); drawn without\n";
        }
        // Without a patch gridVertices takes the single-quad path, which has no failing exit, so
        // the result needs no test.
        gridVertices(nullptr, mask, size.x, size.y, layer, vertices, indices);
    }
    auto* draw = painter.frameAllocator()->make<MaskDraw>();
    // layerKind already keeps out amounts of 0 and below; the clamp matters for values above 1.
    draw->amount = std::clamp(amount(), 0.0f, 1.0f);
    draw->layer = texture.layer;
    draw->mask = name;
    draw->vertices = painter.canvas->appendVertices(vertices.data(), int32_t(vertices.size()));
    // The byte size and the index count are passed separately: one quad has 6 indices in 12 bytes.
    draw->indices = painter.canvas->appendIndices(
        indices.data(), int32_t(indices.size() * sizeof(uint16_t)), int32_t(indices.size()));
    DrawOps::mask(painter, draw);
}

void MaskImageEffect::repaintItem(void*, uint32_t writeFlags)
{
    // Initial writes are skipped; load and textureChanged bring the first masked picture.
    if (writeFlags & HandleState::Initial)
        return;
    if (Item* target = item())
        target->update();
}
