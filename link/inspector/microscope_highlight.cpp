/*
 * Turns highlight requests into boxes, previews and a label painted over the running program.
 * Objects named by a packet end up in two maps, one for items and one for shader sources, whose
 * values are helper items obtained by calling methods on the control item. At paint time beginRoot
 * consults those maps through isShowing and paints the program itself, while visitItem records the
 * transform each visited item was painted with. endRoot then uses the recorded transforms to place
 * the boxes and the label, and empties the record for the next frame. Context cleanups drop item
 * entries when their context goes.
 */
#include "core/log/kc_packet.h"
#include "core/log/kc_packet_stream.h"
#include "link/inspector/highlight_paint_visitor.h"
#include "link/inspector/microscope.h"
#include "runtime/items/item.h"
#include "runtime/items/shader_source.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/context.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <algorithm>
#include <cmath>

using Kivo::I::CallSiteCache;

namespace {

// The cast through the meta object is what makes the static_cast valid. Callers take a null result
// to mean that the object is not an item.
Item* asItem(Object* object)
{
    return static_cast<Item*>(Object::castTo(object, Item::staticMetaObject()));
}

// Bytes an item of request 58 takes: one reference.
constexpr int HighlightItemBytes = 12;

} // namespace

// Ends the highlights of a context's items when it goes.
class Microscope::HighlightCleanup : public Context::Cleanup {
public:
    HighlightCleanup(Context* context, Microscope* microscope)
        : Context::Cleanup(context), m_microscope(microscope), m_watched(context)
    {
    }
    // Runs when the context goes, and also when forgetHighlightContexts deletes the cleanup. In
    // the second case forget has cleared the back pointer, so the microscope is not called.
    ~HighlightCleanup() override
    {
        if (m_microscope)
            m_microscope->highlightContextGone(m_watched);
    }
    void forget() { m_microscope = nullptr; }

private:
    Microscope* m_microscope;
    Context* m_watched;
};

void Microscope::watchHighlightContext(Context* context)
{
    // One cleanup per context is enough for any number of highlights in it. A second one would not
    // get into the map, so forgetHighlightContexts could not reach it.
    if (!context || m_highlightContexts.count(context))
        return;
    m_highlightContexts.emplace(context, new HighlightCleanup(context, this));
}

// The map keys are dereferenced to find their context, so the items must still be alive when this
// runs. The cleanup is being destroyed by now, which is why its map entry is erased and not
// deleted.
void Microscope::highlightContextGone(Context* context)
{
    m_highlightContexts.erase(context);
    for (auto it = m_itemHighlights.begin(); it != m_itemHighlights.end();) {
        if (it->first->context() == context)
            it = m_itemHighlights.erase(it);
        else
            ++it;
    }
}

void Microscope::forgetHighlightContexts()
{
    for (auto& [context, cleanup] : m_highlightContexts) {
        // Without this the destructor would call highlightContextGone, which erases from the map
        // this loop is walking.
        cleanup->forget();
        delete cleanup;
    }
    m_highlightContexts.clear();
}

void Microscope::clearItemHighlights()
{
    // The items carry their own highlighted flag, so it has to be reset before the map that knows
    // them is emptied.
    for (auto& [item, box] : m_itemHighlights)
        item->setHighlighted(false);
    m_itemHighlights.clear();
}

void Microscope::highlightObjects(const KCPacket& request)
{
    KCPacketStream in(request);
    int32_t count = 0;
    in >> count;
    // No more references than the request holds (the flag after them
    // included), whatever its count says.
    count = std::max(0, std::min(count, (in.remaining() - 4) / HighlightItemBytes));
    // The flag follows the references in the packet, so they are gathered first and applied once
    // it is known. With 28 bytes left after the count, at most (28 - 4) / 12 = 2 are read; a
    // negative count gives none.
    std::vector<ObjectReference> references(static_cast<size_t>(count));
    for (ObjectReference& reference : references)
        in >> reference;
    bool on = false;
    in >> on;
    for (const ObjectReference& reference : references) {
        // A reference that resolves to no object is skipped and the rest still apply.
        if (Object* object = findObject(reference))
            setHighlighted(object, on);
    }
}

void Microscope::setHighlighted(Object* object, bool on)
{
    // The item test comes first and returns, so an object that passes it is never treated as a
    // shader source.
    if (Item* item = asItem(object)) {
        highlightItem(item, on);
        return;
    }
    const MetaObject* meta = object ? object->metaObject() : nullptr;
    if (meta && meta->inherits(ShaderEffectSource::staticMetaObject()))
        highlightShaderSource(object, on);
}

void Microscope::highlightItem(Item* item, bool on)
{
    item->setHighlighted(on);
    if (on) {
        watchHighlightContext(item->context());
        // Without a control the entry is still made, with a null box. The item then counts as
        // highlighted for isShowing, but endRoot draws nothing for it.
        Item* box = nullptr;
        if (m_control) {
            static CallSiteCache site;
            box = asItem(Kivo::I::kivoCallRVItem(site, m_control.get(), "boundingBox"));
        }
        // A second highlight keeps the first box; the new one goes.
        m_itemHighlights.try_emplace(item, box);
    } else {
        // The context's cleanup stays registered. If the context goes later, it finds no entry for
        // this item and does no harm.
        m_itemHighlights.erase(item);
    }
    updateControl();
}

void Microscope::highlightShaderSource(Object* object, bool on)
{
    if (on) {
        watchHighlightContext(object->context());
        Item* preview = nullptr;
        if (m_control) {
            static CallSiteCache site, sourceSite;
            preview = asItem(Kivo::I::kivoCallRVItem(site, m_control.get(), "shaderSource"));
            if (preview)
                Kivo::I::kivoWrite(sourceSite, preview, "source", object);
        }
        // As with items, the first preview is kept when the object is highlighted twice.
        m_shaderHighlights.try_emplace(object, preview);
    } else {
        m_shaderHighlights.erase(object);
    }
    updateControl();
    if (m_canvas)
        m_canvas->requestPaint();
}

// Null covers both an item that is not highlighted and one highlighted without a box.
Item* Microscope::boundingBoxOf(Item* item) const
{
    const auto found = m_itemHighlights.find(item);
    return found == m_itemHighlights.end() ? nullptr : found->second.get();
}

bool Microscope::isShowing()
{
    // Any highlight decides the answer before the control's property is read, so this holds even
    // without a control.
    if (!m_itemHighlights.empty() || !m_shaderHighlights.empty())
        return true;
    static CallSiteCache site;
    return m_control && Kivo::I::kivoRead<bool>(site, m_control.get(), "active");
}

Microscope::HighlightPaintVisitor* Microscope::highlightVisitor()
{
    // While there is no control nothing is made and a later call tries again. Once made, the same
    // visitor is returned from then on.
    if (!m_highlightVisitor && m_control)
        m_highlightVisitor = std::make_unique<HighlightPaintVisitor>(this);
    return m_highlightVisitor.get();
}

Matrix4 Microscope::contentTransform(_Vector2<float> root, _Vector2<float> content)
{
    const float rw = root.x, rh = root.y, cw = content.x, ch = content.y;
    // The negated comparisons also reject NaN sizes, and they keep the divisions below away from
    // zero.
    if ((cw == rw && ch == rh) || !(cw > 0) || !(ch > 0) || !(rw > 0) || !(rh > 0))
        return Matrix4();
    // The tighter side sets the scale. Content of 2000 x 500 in a root of 1000 x 500 has ratio 4
    // against 2, so the scale is 1000 / 2000 = 0.5 and the offset is (0, 125). Content of 400 x
    // 400 would give 1.25, is held at 1 and is offset by (300, 50).
    float scale = cw / ch > rw / rh ? rw / cw : rh / ch;
    scale = std::min(scale, 1.0f);
    Matrix4 transform;
    transform.translate((rw - cw * scale) / 2, (rh - ch * scale) / 2);
    transform.scale(scale, scale);
    return transform;
}

Matrix4 Microscope::contentTransform() const
{
    Canvas::Root* root = m_canvas ? m_canvas->mainRoot() : nullptr;
    Item* content = root ? root->contentItem() : nullptr;
    if (!content)
        return Matrix4();
    return contentTransform(root->size(), {content->width(), content->height()});
}

void Microscope::controlActiveChanged()
{
    if (m_canvas)
        m_canvas->requestPaint();
}

void Microscope::attachControl(Object* startupRoot)
{
    if (!startupRoot)
        return;
    static CallSiteCache site, activeSite, pickSite;
    m_control = asItem(Kivo::I::kivoCallRVItem(site, startupRoot, "microscopeControl"));
    if (!m_control)
        return;
    Kivo::I::kivoConnect(activeSite, m_control.get(), "active", this, &Microscope::controlActiveChanged);
    Kivo::I::kivoConnect(pickSite, m_control.get(), "pick", this, &Microscope::pick);
    // Settings may have arrived before the control did, so their current state is written to it
    // now.
    updateControl();
}

void Microscope::updateControl()
{
    if (!m_control)
        return;
    // Bit 0 of the settings is find mode. The inset is written only while it is set, so the
    // control keeps its last inset after find mode ends.
    const bool findMode = m_settings & 1;
    if (findMode) {
        Canvas::Root* root = m_canvas ? m_canvas->mainRoot() : nullptr;
        float inset = 0;
        if (root && root->orientation() == 1 && root->cornerKind() == 1)
            inset = 33;
        else if (root && root->orientation() == 1 && root->cornerKind() == 2)
            inset = 35;
        static CallSiteCache insetSite;
        Kivo::I::kivoWrite(insetSite, m_control.get(), "topNotchInset", inset);
    }
    static CallSiteCache findSite;
    Kivo::I::kivoWrite(findSite, m_control.get(), "findMode", findMode);
}

void Microscope::showMessage(const KString& text)
{
    if (!m_control)
        return;
    static CallSiteCache site;
    Kivo::I::kivoCallString(site, m_control.get(), "showMessage", text);
}

// --- the paint visitor ---

Microscope::HighlightPaintVisitor::HighlightPaintVisitor(Microscope* microscope) : m_microscope(microscope)
{
    m_painted.max_load_factor(1.0f);
}

Microscope::HighlightPaintVisitor::~HighlightPaintVisitor() = default;

// Cuts towards zero instead of rounding: 12.39 becomes 12.3 and -0.19 becomes -0.1.
KString Microscope::HighlightPaintVisitor::tenths(float value)
{
    return KString::number(std::trunc(value * 10.0f) / 10.0f);
}

// Maps three corners of the item and measures the two edges that meet at its origin, which yields
// position, size and rotation without taking the matrix apart. Shear is not kept, since the box
// has one angle.
Microscope::HighlightPaintVisitor::Box Microscope::HighlightPaintVisitor::boxOf(
    const Matrix4& painted, float width, float height)
{
    const _Vector2<float> p0 = painted.map(_Vector2<float>{0, 0});
    const _Vector2<float> px = painted.map(_Vector2<float>{width, 0});
    const _Vector2<float> py = painted.map(_Vector2<float>{0, height});
    Box box;
    box.origin = p0;
    box.width = std::hypot(px.x - p0.x, px.y - p0.y);
    box.height = std::hypot(py.x - p0.x, py.y - p0.y);
    constexpr float Degrees = 180.0f / float(M_PI);
    // The top edge gives the angle. An item of zero width has no such edge, so the left edge is
    // used less a quarter turn: an upright one points at 90 degrees and yields 0.
    if (box.width != 0)
        box.angle = std::atan2(px.y - p0.y, px.x - p0.x) * Degrees;
    else if (box.height != 0)
        box.angle = (std::atan2(py.y - p0.y, py.x - p0.x) - float(M_PI) / 2) * Degrees;
    return box;
}

// The count takes in the item described by the first text. Two recorded items add ", and 1 other",
// three add ", and 2 others".
KString Microscope::HighlightPaintVisitor::labelFor(const KString& first, size_t recorded)
{
    if (recorded <= 1)
        return first;
    return first + KString(", and ") + KString::number((unsigned long)(recorded - 1)) +
        KString(recorded < 3 ? " other" : " others");
}

void Microscope::HighlightPaintVisitor::visitItem(const CanvasPaintController& context, Item* item)
{
    // An item visited again in the same frame overwrites its earlier transform.
    m_painted[item] = context.transform();
}

// Returns true only when there is no root. With a root it does whatever painting is wanted itself
// and returns false.
bool Microscope::HighlightPaintVisitor::beginRoot(const CanvasPaintController& context)
{
    Canvas::Root* root = context.root;
    if (!root)
        return true;
    Item* content = root->contentItem();
    const _Vector2<float> contentSize =
        content ? _Vector2<float>{content->width(), content->height()} : _Vector2<float>{0, 0};
    const _Vector2<float> rootSize = root->size();
    if (!m_microscope->isShowing()) {
        if (!content)
            return false;
        // The fit and clip go on a copy, so the overlay below is still painted with the root's own
        // transform. No visitor is passed, so nothing is recorded for endRoot.
        CanvasPaintController fitted = context;
        fitted.data.transform *= contentTransform(rootSize, contentSize);
        fitted.pushClip(contentSize.x, contentSize.y);
        fitted.paintItem(content, nullptr);
        fitted.popClip(contentSize.x, contentSize.y);
        if (Item* overlay = root->overlayItem())
            context.paintItem(overlay, nullptr);
        return false;
    }
    // A shader highlight takes the place of the program's picture. One preview is painted,
    // whichever entry the map yields first.
    if (!m_microscope->m_shaderHighlights.empty()) {
        context.paintItem(m_microscope->m_shaderHighlights.begin()->second.get(), this);
        root->markDirty(1);
        return false;
    }
    Item* control = m_microscope->m_control.get();
    if (!content || !control)
        return false;
    static Kivo::I::CallSiteCache screenSite, overlaySite;
    Item* screen = Kivo::I::kivoRead<Item*>(screenSite, control, "screen");
    Item* controlOverlay = Kivo::I::kivoRead<Item*>(overlaySite, control, "overlay");
    context.paintItem(control, nullptr);
    CanvasPaintController program = context;
    // Maps the root's area onto the control's screen item. With a root of 1000 x 500 and a screen
    // of 500 x 250 at (100, 50), the scale is 0.5 and the root's far corner lands at (600, 300).
    // The size test prevents a division by zero.
    if (screen && rootSize.x > 0 && rootSize.y > 0) {
        program.data.transform.translate(screen->x(), screen->y());
        program.data.transform.scale(screen->width() / rootSize.x, screen->height() / rootSize.y);
    }
    program.data.transform *= contentTransform(rootSize, contentSize);
    program.pushClip(contentSize.x, contentSize.y);
    // Passing this visitor is what records the program's items. The control was painted without
    // it, so its own items get no boxes.
    program.paintItem(content, this);
    if (Item* overlay = root->overlayItem())
        context.paintItem(overlay, nullptr);
    program.popClip(contentSize.x, contentSize.y);
    context.paintItem(controlOverlay, nullptr);
    root->markDirty(1);
    return false;
}

void Microscope::HighlightPaintVisitor::endRoot(const CanvasPaintController& context)
{
    // Counts recorded items whether or not they have a box, and the label's "others" come from
    // this number.
    const size_t recorded = m_painted.size();
    KString label;
    for (const auto& [item, painted] : m_painted) {
        Item* box = m_microscope->boundingBoxOf(item);
        if (!box)
            continue;
        const float w = item->width(), h = item->height();
        // The texts use the item's global transform while the box uses the recorded one. The
        // numbers shown therefore stay in the program's coordinates even when its picture is
        // scaled into the control's screen.
        const Matrix4 global = item->globalTransform();
        const _Vector2<float> g0 = global.map(_Vector2<float>{0, 0});
        const _Vector2<float> gx = global.map(_Vector2<float>{w, 0});
        const _Vector2<float> gy = global.map(_Vector2<float>{0, h});
        const KString position = tenths(g0.x) + KString(",") + tenths(g0.y);
        const KString size =
            tenths(std::hypot(gx.x - g0.x, gx.y - g0.y)) + KString("x") + tenths(std::hypot(gy.x - g0.x, gy.y - g0.y));
        static Kivo::I::CallSiteCache positionSite, sizeSite;
        Kivo::I::kivoWrite(positionSite, box, "positionText", position);
        Kivo::I::kivoWrite(sizeSite, box, "sizeText", size);
        // The first item with a box supplies the label's text; later ones change only their own
        // box.
        if (label.isEmpty())
            label = labelFor(position + KString(",") + size, recorded);
        const Box geometry = boxOf(painted, w, h);
        box->setSize(0, geometry.width, geometry.height);
        context.translated(geometry.origin).rotated(geometry.angle).paintItem(box, this);
    }
    m_labelText = label;
    Canvas::Root* root = context.root;
    if (!label.isEmpty() && root) {
        // The label item is made once, on first need, and reused in later frames.
        if (!m_label && m_microscope->m_control) {
            static Kivo::I::CallSiteCache textSite, sizeSite;
            m_label = asItem(Kivo::I::kivoCallRVItem(textSite, m_microscope->m_control.get(), "highlightText"));
            if (m_label)
                Kivo::I::kivoWrite(sizeSite, m_label.get(), "size", 16.0f);
        }
        if (Item* text = m_label.get()) {
            static Kivo::I::CallSiteCache labelSite;
            Kivo::I::kivoWrite(labelSite, text, "text", label);
            const float* insets = root->safeAreaInsets();
            const _Vector2<float> size = root->size();
            // Placed in the bottom right corner, 2 units inside the insets. A text of 100 x 20 in
            // a root of 400 x 800 with insets 0 and 30 goes to (298, 748). The text is written
            // before its width and height are read here.
            context.translated({size.x - text->width() - 2 - insets[1], size.y - text->height() - 2 - insets[3]})
                .paintItem(text, this);
        }
    }
    // As long as items are being recorded each frame asks for another, so boxes and numbers follow
    // items that move.
    if (recorded && context.canvas)
        context.canvas->requestPaint();
    // Transforms hold for one frame only, and the item pointers kept with them must not outlive
    // it.
    m_painted.clear();
}
