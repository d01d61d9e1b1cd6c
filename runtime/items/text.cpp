/*
 * Lays out and paints a text through a TextDocument that is created when something first needs it.
 * dptr() builds that private part and lays it out; before then, most property changes need no
 * work. updateLayout() is the centre: it copies the settings into the document, stores the
 * measured results in the item's cells and publishes the implicit size. Text travels both ways,
 * from cell to document in textChanged() and back in writeBackText(), with syncGuard and
 * writingBack breaking the circle. m_inLayout likewise stops layouts from nesting. The private
 * parts form a linked list, through which a change of the available fonts reaches them.
 */
#include "runtime/items/text.h"

#include "core/eventloop/delegate.h"
#include "core/geometry/rect.h"
#include "core/log/debugger_variant.h"
#include "core/log/klog.h"
#include "core/memory/never_destroyed.h"
#include "core/text/text_document.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/positioner.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/items/text_private.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/text/context_fonts.h"
#include "vm/handles/handle_state.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/types/debugger_values.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Doubles as the default of maximumWidth and as the mark by which updateLayout() recognises that
// no maximum applies.
constexpr float LargestFloat = std::numeric_limits<float>::max();

// A length for layout: NaN, infinite and negative values are refused (the
// caller's default applies).
bool usableLength(float v)
{
    return std::isfinite(v) && v >= 0;
}

float finiteOrZero(float v)
{
    return std::isfinite(v) ? v : 0;
}

} // namespace

// --- TextPrivate ---

TextPrivate* TextPrivate::s_instances = nullptr;

TextPrivate::TextPrivate(Text* item) : owner(item)
{
    m_next = s_instances;
    if (m_next)
        m_next->m_previous = this;
    s_instances = this;
}

TextPrivate::~TextPrivate()
{
    // The record leaves the document's notifiers before the document is deleted, so the deletion
    // cannot call back into a record that is going away.
    if (document)
        document->removeNotifier(this);
    delete document;
    document = nullptr;
    // A record without a predecessor is the head of the list, so the head has to move on to the
    // next one.
    if (m_previous)
        m_previous->m_next = m_next;
    else if (s_instances == this)
        s_instances = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    m_next = m_previous = nullptr;
}

void TextPrivate::batchEnded(TextDocument*, unsigned changes)
{
    if (changes & TextDocument::TextChange) {
        owner->update(Item::UpdateRepaint);
        // textChanged() starts no layout itself; a text it puts into the document gets its layout
        // through this notification.
        owner->updateLayout();
        if (writesBackText())
            writeBackText();
    }
    if (changes & TextDocument::CursorPositionChange)
        updateCursorRect();
}

void TextPrivate::formatChanged(TextDocument*, int, int)
{
    owner->update(Item::UpdateRepaint);
}

void TextPrivate::writeBackText()
{
    // While syncGuard is raised the document is being filled from the cell, and writing the text
    // back would be a circle.
    if (syncGuard || !document)
        return;
    // An assigned value that does not travel back into the document.
    writingBack = true;
    owner->m_text.write(owner, document->text());
    writingBack = false;
}

void TextPrivate::fontsChangedHandler()
{
    // A refresh may relayout and run handlers; take each next record first.
    for (TextPrivate* p = s_instances; p;) {
        TextPrivate* next = p->m_next;
        p->owner->refreshFont();
        p = next;
    }
}

// --- meta-object ---

struct TextMembers {
    template <class Cell>
    static MetaObject::PropertyData cell(Cell Text::*member, uint64_t type)
    {
        // The offset is measured on a real object, as a member pointer gives no portable offset.
        // The object is static inside a template, so one Text per cell type is made and kept for
        // the life of the process.
        static const Text* const object = new Text();
        MetaObject::PropertyData data;
        data.offset = static_cast<uint64_t>(
            reinterpret_cast<const char*>(&(object->*member)) - reinterpret_cast<const char*>(object));
        data.handleOps = Cell::dispatcherId();
        data.typeWord = type;
        data.flags = Cell::Config::flags;
        return data;
    }
    static void build(MetaObject* m)
    {
        using namespace ItemLanguage;
        m->addEnum(Text::wrapModeEnum());
        m->addEnum(Text::truncateModeEnum());
        m->addEnum(Text::alignmentEnum());
        const uint64_t stringType = NativeMembers::typeWordOf(Ruda::ValueType::String);
        const uint64_t colorType = NativeMembers::typeWordOf(Ruda::ValueType::Color);
        const uint64_t wrap = MetaObject::enumTypeId(Text::wrapModeEnum()->index());
        const uint64_t truncate = MetaObject::enumTypeId(Text::truncateModeEnum()->index());
        const uint64_t alignment = MetaObject::enumTypeId(Text::alignmentEnum()->index());
        auto add = [m](const char* name, const MetaObject::PropertyData& data) { m->addProperty(KString(name), data); };
        add("text", cell(&Text::m_text, stringType));
        add("font", cell(&Text::m_font, stringType));
        add("color", cell(&Text::m_color, colorType));
        add("size", cell(&Text::m_size, FloatType));
        add("wrapMode", cell(&Text::m_wrapMode, wrap));
        add("truncateMode", cell(&Text::m_truncateMode, truncate));
        add("alignment", cell(&Text::m_alignment, alignment));
        add("maximumWidth", cell(&Text::m_maximumWidth, FloatType));
        add("maximumLineCount", cell(&Text::m_maximumLineCount, IntType));
        add("lineSpacing", cell(&Text::m_lineSpacing, FloatType));
        add("$lineHeight", cell(&Text::m_lineHeight, FloatType));
        add("preciselyBoundContent", cell(&Text::m_preciselyBoundContent, BoolType));
        add("$baseline", cell(&Text::m_baseline, FloatType));
        add("layoutWidth", cell(&Text::m_layoutWidth, FloatType));
        add("layoutHeight", cell(&Text::m_layoutHeight, FloatType));
        add("$designerEditing", cell(&Text::m_designerEditing, BoolType));
        add("$designerEditable", cell(&Text::m_designerEditable, BoolType));
        m->addNestedName({KString::fromLiteral("FontInfo"), Ruda::idOf(Ruda::ValueType::FontInfo), nullptr});
    }
};

// updateLayout() casts the mode straight to the document's own enum after checking the range 0 to
// 2, so the names, that check and the document's enum have to change together.
EnumType* Text::wrapModeEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(&key, "Text.WrapMode", {"None", "Word", "SingleLine"});
    }();
    return type;
}

EnumType* Text::truncateModeEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(&key, "Text.TruncateMode", {"None", "Ellipsis"});
    }();
    return type;
}

EnumType* Text::alignmentEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(&key, "Text.Alignment", {"Left", "Center", "Right", "Justify"});
    }();
    return type;
}

Text::Text()
{
    flags |= PaintsOwnContent;
}

MetaObject* Text::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Text::staticMetaObject()
{
    return rowMetaObject<Text>(&TextMembers::build);
}

// --- private part ---

TextPrivate* Text::dptr()
{
    if (!m_dptr) {
        initDPtr();
        // Inside a layout the private part is made without a nested layout, because the running
        // one goes on to use it.
        if (!m_inLayout)
            updateLayout();
    }
    return m_dptr;
}

TextDocument* Text::document()
{
    TextPrivate* d = dptr();
    return d ? d->document : nullptr;
}

void Text::initDPtr()
{
    if (!m_dptr) {
        // Stored before the font is resolved: reportUnknownFont() keeps its last message there,
        // and reads made on the way must find the private part present instead of building
        // another.
        m_dptr = new TextPrivate(this);
        registerDestroyCallback();
    }
    TextPrivate* d = m_dptr;
    d->document = new TextDocument();
    d->document->setFont(resolveFont());
    d->syncGuard++;
    d->document->setText(m_text.read(this));
    d->syncGuard--;
    // Added after the first text is set, so filling the new document causes no notification and no
    // early layout.
    d->document->addNotifier(d);
    static bool connected = false;
    // One connection serves all texts, since its handler walks the list of private parts.
    if (!connected) {
        connected = true;
        // Kept for the life of the process.
        static KNeverDestroyed<DelegateReceiver::Handle> handle(
            TextGlyphCache::fontsChanged().connect([] { TextPrivate::fontsChangedHandler(); }));
    }
}

void Text::destroyCallback()
{
    delete m_dptr;
    // Cleared before the base class runs, so that nothing called from there finds the deleted
    // private part.
    m_dptr = nullptr;
    Item::destroyCallback();
}

void Text::initialize()
{
    Item::initialize();
    // A text is laid out when it is first measured, painted or asked about
    // (dptr); one whose private part exists already follows its settings now.
    m_initialized = true;
    if (m_dptr)
        updateLayout();
    else if (!reportsUnknownAssignedFont())
        update(UpdateRepaint);
}

bool Text::reportsUnknownAssignedFont()
{
    // An unassigned font is not looked up here, and once a private part exists, resolveFont() does
    // the reporting.
    if (m_dptr || !(m_font.state & HandleState::Assigned))
        return false;
    bool found = false;
    // Looks the name up without building a document. When it is unknown, the dptr() call below
    // creates the private part, and resolveFont() reports on the way.
    TextFont::lookup(m_font.read(this), contextFontLookup(this), 0, &found);
    // The private part resolves the font again and reports it.
    return !found && dptr();
}

void Text::baselineRead(void*, float* out, uint32_t)
{
    // The first read from outside lays the text out, so it returns a measured value and not an
    // initial one. The read inside does not come back here for more, as m_dptr is set by then.
    if (!m_dptr && !m_inLayout && dptr())
        *out = m_baseline.read(this);
}

void Text::layoutWidthRead(void*, float* out, uint32_t)
{
    if (!m_dptr && !m_inLayout && dptr())
        *out = m_layoutWidth.read(this);
}

void Text::layoutHeightRead(void*, float* out, uint32_t)
{
    if (!m_dptr && !m_inLayout && dptr())
        *out = m_layoutHeight.read(this);
}

// --- font ---

TextFont Text::lookupDefaultFont()
{
    // Size 0 is also what resolveFont() passes when no size is assigned, so the defaults agree
    // before and after the private part exists.
    return TextFont::lookup(m_font.read(this), contextFontLookup(this), 0);
}

void Text::defaultFont(void*, KString* out, uint32_t)
{
    *out = KString::fromLiteral("San Francisco");
}

void Text::defaultColor(void*, Color* out, uint32_t)
{
    *out = lookupDefaultFont().colour;
}

void Text::defaultSize(void*, float* out, uint32_t)
{
    *out = lookupDefaultFont().size;
}

void Text::defaultLineHeight(void*, float* out, uint32_t)
{
    *out = lookupDefaultFont().lineHeight();
}

void Text::defaultMaximumWidth(void*, float* out, uint32_t)
{
    *out = LargestFloat;
}

TextFont Text::resolveFont()
{
    float requested = 0;
    // Reading first runs a binding still waiting.
    const float given = m_size.read(this);
    // An unassigned size must not count as a request: its default was set from the previous font,
    // and would force that font's size on the new one.
    if (m_size.state & HandleState::Assigned)
        requested = std::isfinite(given) ? given : 0;
    const KString name = m_font.read(this);
    bool found = false;
    TextFont font = TextFont::lookup(name, contextFontLookup(this), requested, &found);
    if (found) {
        // A successful lookup forgets the last message, so the same mistake is reported again if
        // it returns.
        if (m_dptr)
            m_dptr->lastFontError.reset();
    } else {
        reportUnknownFont(name);
    }
    // The resolved font supplies the defaults of size, color and line height, so reading them
    // unassigned gives the values of the font in use.
    m_size.setDefault(this, font.size, HandleState::NoTransition);
    m_color.setDefault(this, font.colour, HandleState::NoTransition);
    m_lineHeight.setDefault(this, font.lineHeight(), HandleState::NoTransition);
    return font;
}

void Text::reportUnknownFont(const KString& name)
{
    // A text style of the name adds the font it names.
    const std::string suffix = contextStyleSuffix(this, name).toStdString();
    const uint32_t location = m_font.state & HandleState::LocationMask;
    // The key joins suffix and location: an empty suffix at location 12 gives "12". Repeated
    // lookups, as after a change of the available fonts, thus do not repeat the message.
    const KString key = KString::fromUtf8(suffix + std::to_string(location));
    if (m_dptr && m_dptr->lastFontError && *m_dptr->lastFontError == key)
        return;
    if (m_dptr)
        m_dptr->lastFontError = key;
    // The quoted name carries the location of the "font" value, so that the
    // environment can point at the assignment.
    DebuggerVariant quoted(KString::fromUtf8("'" + name.toStdString() + suffix + "'"));
    Ruda::VM::DebuggerValues::setLocation(quoted, static_cast<const Object*>(this), location);
    KLog log(static_cast<const Object*>(this));
    log << static_cast<const Object*>(this) << " Unknown font name:";
    log.append(quoted);
}

void Text::refreshFont()
{
    TextPrivate* d = dptr();
    if (!d || d->fontOverride || !d->document)
        return;
    const TextFont f = resolveFont();
    // resolveFont() has renewed the defaults by now; the layout is redone just when the font
    // itself differs.
    if (f != d->document->font()) {
        d->document->setFont(f);
        updateLayout();
    }
}

void Text::setFontOverride(const TextFont& font)
{
    TextPrivate* d = dptr();
    if (!d || !d->document)
        return;
    // From here on refreshFont() returns early, so neither the font and size properties nor newly
    // available fonts replace this font.
    d->fontOverride = true;
    d->document->setFont(font);
    updateLayout();
}

// --- changes ---

void Text::textChanged(void*, uint32_t)
{
    // Without a private part there is nothing to update, as initDPtr() reads the text later.
    // During writeBackText() the document already holds the value.
    if (!m_dptr || m_dptr->writingBack || !m_dptr->document)
        return;
    m_dptr->syncGuard++;
    m_dptr->document->setText(m_text.read(this));
    m_dptr->syncGuard--;
}

void Text::fontChanged(void*, uint32_t)
{
    if (m_dptr)
        refreshFont();
    else if (m_initialized)
        reportsUnknownAssignedFont();
}

void Text::layoutPropertyChanged(void*, uint32_t)
{
    if (m_dptr)
        updateLayout();
}

void Text::colorChanged(void*, uint32_t)
{
    update(UpdateRepaint);
}

void Text::preciselyBoundContentChanged(void*, uint32_t)
{
    // This setting decides just the rounding of the published size, so the existing layout stays
    // valid.
    if (m_dptr)
        publishImplicitSize();
}

// --- layout ---

void Text::updateLayout()
{
    // Reads below may run bindings and writes may run handlers that ask for a layout again; those
    // requests end here.
    if (m_inLayout)
        return;
    const bool first = !m_dptr;
    if (first)
        initDPtr();
    TextPrivate* d = m_dptr;
    if (!d || !d->document)
        return;
    TextDocument* doc = d->document;
    // Raised after the last early return and cleared at the very end. A return added in between
    // would leave it set and block all later layouts of this item.
    m_inLayout = true;
    // The first layout comes with the item's first measure or paint: nothing
    // of it was painted before.
    if (!first)
        update(UpdateRepaint);
    const int32_t align = m_alignment.read(this);
    doc->setAlignment(TextDocument::Alignment(align >= 0 && align <= 3 ? align : 0));
    const float spacing = m_lineSpacing.read(this);
    doc->setLineSpacing(usableLength(spacing) ? spacing : 1);
    const float fixedHeight = m_lineHeight.read(this);
    // An unassigned line height holds the font's default, which must not be taken for a fixed one.
    if ((m_lineHeight.state & HandleState::Assigned) && usableLength(fixedHeight))
        doc->setLineHeight(fixedHeight);
    else
        doc->clearLineHeight();
    const TextLayoutFrame f = d->layoutFrame();
    float wrap;
    if (hasExplicitSize(0)) {
        const float w = width();
        // An explicit width takes precedence over maximumWidth, and the frame's margins come off
        // it: 100 with 8 on each side wraps at 84.
        wrap = std::max(0.0f, (std::isnan(w) ? 0 : w) - f.left - f.right);
    } else {
        wrap = m_maximumWidth.read(this);
        // The default maximum and unusable values are passed on as 0, which stands for no maximum.
        if (std::isnan(wrap) || wrap < 0 || wrap == LargestFloat)
            wrap = 0;
    }
    doc->setWrapWidth(std::isfinite(wrap) ? wrap : 0);
    const bool truncates = !f.editing && m_truncateMode.read(this) == Ellipsis;
    doc->setTruncateMode(truncates ? TextDocument::ElideEnd : TextDocument::NoTruncation);
    float heightLimit = 0;
    // An implicit height is itself a result of this layout, so limiting by it would feed the
    // result back into its own input.
    if (truncates && hasExplicitSize(1)) {
        const float h = height();
        heightLimit = std::isfinite(h) && h > 0 ? h : 0;
    }
    doc->setMaximumHeight(heightLimit);
    int32_t lines = TextDocument::NoLineLimit;
    if (!f.editing) {
        const int32_t given = m_maximumLineCount.read(this);
        // Zero and negative counts still show one line. An edited text has no line limit, so that
        // all of it can be reached.
        lines = given > 0 ? given : 1;
    }
    doc->setMaximumLineCount(lines);
    const int32_t wrapMode = m_wrapMode.read(this);
    doc->setWrapMode(TextDocument::WrapMode(wrapMode >= 0 && wrapMode <= 2 ? wrapMode : 1));
    // Asked after all settings are in and before the results are read, so it counts the updates
    // that really need a new layout.
    if (doc->needsLayout())
        ++m_layoutCount;
    m_baseline.write(this, doc->baseline());
    const KRect bounds = doc->layoutRect();
    // The margins taken off the wrap width are added back: content 80.5 wide with 8 on each side
    // gives 96.5, which publishImplicitSize() rounds up to 97 unless precise bounds are wanted.
    m_layoutWidth.write(this, finiteOrZero(bounds.x1 - bounds.x0 + f.left + f.right));
    m_layoutHeight.write(this, finiteOrZero(bounds.y1 - bounds.y0 + f.top + f.bottom));
    publishImplicitSize();
    d->afterLayout();
    d->updateCursorRect();
    m_inLayout = false;
}

void Text::publishImplicitSize()
{
    const bool wasInLayout = m_inLayout;
    // Setting the implicit size may call sizeChanged(), which would start a layout from within
    // this one. The previous value is restored, not false, because updateLayout() calls this with
    // its own guard raised and has steps left.
    m_inLayout = true;
    float w = m_layoutWidth.read(this);
    float h = m_layoutHeight.read(this);
    if (!m_preciselyBoundContent.read(this)) {
        w = std::ceil(w);
        h = std::ceil(h);
    }
    setImplicitSize(w, h);
    m_inLayout = wasInLayout;
}

void Text::sizeChanged(int)
{
    if (!m_dptr)
        return;
    // A text that neither wraps nor truncates is laid out the same at any size, so a resize costs
    // it nothing.
    if (m_wrapMode.read(this) != None || m_truncateMode.read(this) != NoTruncation)
        updateLayout();
}

float Text::implicitSize(int axis)
{
    if (axis != 0 && axis != 1)
        return 0;
    // Brings the results up to date first. When asked during a layout, the values stored so far
    // are returned.
    if (!m_inLayout)
        updateLayout();
    const float v = axis == 0 ? m_layoutWidth.read(this) : m_layoutHeight.read(this);
    return m_preciselyBoundContent.read(this) ? v : std::ceil(v);
}

int Text::positionAt(float x, float y)
{
    TextDocument* doc = document();
    if (!doc)
        return 0;
    const TextLayoutFrame f = dptr()->layoutFrame();
    // Moves the point into the content area. In a width of 100 with margins of 8, x = 3 gives 0
    // and x = 120 gives 84, so points outside still find the nearest position.
    const float px = std::min(width() - f.left - f.right, std::max(0.0f, x - f.left));
    const float py = std::min(height() - f.top - f.bottom, std::max(0.0f, y - f.top));
    return doc->cursorAt(px, py).position();
}

// --- painting ---

bool Text::hasContent()
{
    // An empty text draws nothing and is not found under a point.
    return !m_text.read(this).isEmpty();
}

void Text::paint(const CanvasPainter& painter)
{
    const float w = width(), h = height();
    if (!(w > 0) || !(h > 0))
        return;
    // A text not measured before gets its document and first layout here.
    TextDocument* doc = document();
    if (!doc)
        return;
    const TextLayoutFrame f = dptr()->layoutFrame();
    doc->paint(painter, color(), {f.offsetX + f.left, f.offsetY + f.top}, KRect(0, 0, w, h), 0);
}

size_t Text::runTimeWord()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return offsetof(Text, m_dptr);
#pragma GCC diagnostic pop
}
