// The literal handles of the code editor and the live edits behind them.
#include "ide/editor/code_editor_live_values.h"

#include "compiler/ast/ast.h"
#include "compiler/ast/visitor.h"
#include "core/log/klog.h"
#include "core/text/text_document.h"
#include "ide/editor/code_editor_highlights.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/code_outline.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/editor/text_document_transform.h"
#include "runtime/input/input.h"
#include "runtime/items/item.h"
#include "runtime/items/shader_source.h"
#include "runtime/items/text_edit.h"
#include "vm/debug/debug_data.h"
#include "vm/interpreter/connection_list.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

using Helium::Debug::ValueRecord;
using Kivo::I::CallSiteCache;
using namespace Silver::AST;

namespace {

// The constant kinds of the build's value records.
enum : uint8_t {
    // These numbers are compared directly with the constantKind stored in a ValueRecord, so they
    // have to stay equal to what the records hold.
    Int = 1,
    UInt = 2,
    Enum = 3,
    Bool = 4,
    Float = 5,
    Double = 6,
    Colour = 7
};

// Scrubs of these records go in tenths.
bool isFine(const ValueRecord* record)
{
    return record->flags & ValueRecord::PropertyFlagged;
}

// The span a node covers, or {0, 0} when it carries no locations.
std::pair<uint32_t, uint32_t> spanOf(Node* node)
{
    const SourceLocation first = node->firstLocation();
    const SourceLocation last = node->lastLocation();
    const uint32_t end = last.offset + last.length;
    // A last token that ends at or before the first one's start gives no usable end, so the first
    // token alone is the span. If both locations are zero this yields {0, 0}, which the visitors
    // read as "no locations".
    if (end <= first.offset)
        return {first.offset, first.offset + first.length};
    return {first.offset, end};
}

// The first literal whose span holds [lo, hi]. Only nodes whose span holds
// the range are entered, so the walk goes down one path of the tree.
class FindTokenArtifactVisitor : public Visitor {
public:
    FindTokenArtifactVisitor(uint32_t lo, uint32_t hi, const KString& source) : m_lo(lo), m_hi(hi), m_source(source) { }
    std::unique_ptr<KivoCodeEditorLiveValues::LiteralArtifact> result;

    bool enterNode(Node* node) override
    {
        if (result)
            return false;
        const auto [start, end] = spanOf(node);
        // A node without locations is entered anyway, because its children may still carry some.
        // Both ends are inclusive, so a cursor right behind a node still counts as inside it.
        return end == start || (start <= m_lo && end >= m_hi);
    }
    bool visit(TrueLiteral* node) override { return take(node->literalLocation, Kind::Boolean, true); }
    bool visit(FalseLiteral* node) override { return take(node->literalLocation, Kind::Boolean, false); }
    bool visit(ColorLiteral* node) override
    {
        // Only a literal that take() accepts may touch result. When take() refuses, result is
        // either null or belongs to a literal found earlier.
        if (take(node->literalLocation, Kind::Colour, false))
            result->text = m_source.mid(result->start, result->length);
        return true;
    }
    bool visit(StringLiteral* node) override
    {
        // A snippet placeholder is no string to edit.
        const SourceLocation& at = node->literalLocation;
        // The opening character of the token decides: a string token starting with U+00AB is
        // passed over, so no handle appears on it.
        if (at.offset < uint32_t(m_source.length()) && m_source.at(int(at.offset)).unicode() == 0x00AB)
            return true;
        if (take(at, Kind::String, false))
            result->text = node->value.toString();
        // Returning true lets the walk go on, and enterNode stops it as soon as a result exists.
        return true;
    }
    bool visit(NumericLiteral* node) override
    {
        // The number of a literal not written as floating point is cut to its whole part, so a
        // scrub starts from a whole value.
        if (take(node->literalLocation, Kind::Number, false))
            result->number = node->isFloatingPoint ? node->value : std::trunc(node->value);
        return true;
    }

private:
    using Kind = KivoCodeEditorLiveValues::LiteralArtifact;
    bool take(const SourceLocation& at, int32_t kind, bool value)
    {
        // The first match wins and later literals are refused. The range test includes both edges:
        // a literal at offset 10 with length 2 takes a cursor at 10, 11 or 12, and a selection has
        // to lie within 10 to 12. The sum is made in 64 bits so that it cannot wrap.
        if (result || at.offset > m_lo || uint64_t(at.offset) + at.length < m_hi)
            return false;
        result = std::make_unique<KivoCodeEditorLiveValues::LiteralArtifact>();
        result->kind = kind;
        result->start = int32_t(at.offset);
        result->length = int32_t(at.length);
        result->boolean = value;
        return true;
    }
    uint32_t m_lo;
    uint32_t m_hi;
    const KString& m_source;
};

// The object definition whose type name lies under a position.
class FindEditableObjectVisitor : public Visitor {
public:
    explicit FindEditableObjectVisitor(uint32_t position) : m_position(position) { }
    UiObjectDefinition* result = nullptr;

    bool enterNode(Node* node) override
    {
        if (result)
            return false;
        const auto [start, end] = spanOf(node);
        return end == start || (start <= m_position && end >= m_position);
    }
    bool visit(UiObjectDefinition* node) override
    {
        // A definition without a type name or body has no span to test, but its children are still
        // visited.
        if (!node->typeName || !node->initializer)
            return true;
        const uint32_t start = node->typeName->firstLocation().offset;
        const SourceLocation nameEnd = node->typeName->lastLocation();
        const SourceLocation bodyEnd = node->initializer->rbraceLocation;
        // The position has to lie on the type name itself, both edges included. A cursor in the
        // body fails the test, and the walk goes on into the nested objects, which may match with
        // their own names.
        if (m_position < start || m_position > bodyEnd.offset + bodyEnd.length ||
            m_position > nameEnd.offset + nameEnd.length)
            return true;
        result = node;
        return false;
    }

private:
    uint32_t m_position;
};

// Six significant digits, as "%g" writes them.
KString numberText(double value)
{
    char buffer[32];
    // Six digits also hide the noise of float arithmetic: 12.3400001 is written as 12.34.
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return KString(buffer);
}

// Converts a double to an integer type by clamping, since a cast of an out-of-range double is
// undefined in C++. For int32_t, 3e9 gives 2147483647; for uint32_t, -2 gives 0. NaN compares
// false with both limits, so it is caught first and gives 0.
template <class T>
T saturate(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (value >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(value);
}

// Builds a complete double-quoted literal, quotes included, so that the result can replace the old
// literal's whole span. The value a"b, three characters, becomes "a\"b", six characters.
// Characters outside the five cases are copied unchanged.
KString escapedString(const KString& value)
{
    KString text("\"");
    for (int i = 0; i < value.length(); ++i) {
        const char16_t c = value.at(i).unicode();
        switch (c) {
        case u'"':
            text += KString("\\\"");
            break;
        case u'\\':
            text += KString("\\\\");
            break;
        case u'\n':
            text += KString("\\n");
            break;
        case u'\r':
            text += KString("\\r");
            break;
        case u'\t':
            text += KString("\\t");
            break;
        default:
            text += KString(value.at(i));
        }
    }
    text += KString("\"");
    return text;
}

} // namespace

// Connects the view's signals to the handlers below. Without a view nothing is connected, not even
// the focus signal. m_alive holds a pointer to this object; callbacks that may run later keep a
// weak reference to it and do nothing once it is gone.
KivoCodeEditorLiveValues::KivoCodeEditorLiveValues(KivoCodeEditor* editor)
    : m_editor(editor), m_connections(std::make_unique<Kivo::I::ConnectionList>()),
      m_alive(std::make_shared<KivoCodeEditorLiveValues*>(this))
{
    Item* view = m_editor->codeEditorItem();
    if (!view)
        return;
    // One cache per call site, shared by the instances of this class because they are static.
    static CallSiteCache latchSite, releaseSite, valueSite, activatedSite, focusSite;
    m_connections->add(
        Kivo::I::kivoConnect(latchSite, view, "latchLiveEdit", this, &KivoCodeEditorLiveValues::latchLiveEdit));
    m_connections->add(
        Kivo::I::kivoConnect(releaseSite, view, "releaseLiveEdit", this, &KivoCodeEditorLiveValues::releaseLiveEdit));
    m_connections->add(
        Kivo::I::kivoConnect(valueSite, view, "liveEditValue", this, &KivoCodeEditorLiveValues::liveEditValueSignal));
    m_connections->add(Kivo::I::kivoConnect(
        activatedSite, view, "artifactActivated", this, &KivoCodeEditorLiveValues::artifactActivatedSignal));
    if (TextEdit* text = m_editor->textItem())
        m_connections->add(
            Kivo::I::kivoConnect(focusSite, text, "$activeFocus", this, &KivoCodeEditorLiveValues::focusChanged));
}

// The order matters. Signals are cut first, then m_alive goes, so that a picker's closed callback
// or a queued refresh finds nobody. Dropping the sink keeps the release from sending a last
// highlight packet. The direct call to releaseLiveEdit still closes the pickers and ends an open
// undo group.
KivoCodeEditorLiveValues::~KivoCodeEditorLiveValues()
{
    m_connections->clear();
    m_alive.reset();
    m_sink = nullptr;
    releaseLiveEdit();
}

void KivoCodeEditorLiveValues::setBuild(std::shared_ptr<Helium::Debug::Data> data, const KString& filePath)
{
    // A picker open over a tree literal keeps its edit over the build.
    const bool pickerOnLiteral =
        m_literal && m_pickers && (m_pickers->isColorOpenFor(this) || m_pickers->isStringOpenFor(this));
    // A latched record is only an index into the records of m_data, so it has to be let go before
    // the data is exchanged below. A tree literal does not depend on the build, which is why its
    // picker may stay open.
    if (!pickerOnLiteral)
        releaseLiveEdit();
    m_data = std::move(data);
    m_filePath = filePath;
    markDirty();
}

// The build's number for the shown file. Callers take 0 as "no build, or the build does not know
// this file".
uint16_t KivoCodeEditorLiveValues::fileId() const
{
    return m_data ? m_data->sourceFileId(m_filePath) : 0;
}

// Compares the build's copy of the file with the whole source text. A scrub of a recorded value
// changes both, through applyEdit in replaceLiteral, so they stay equal; a typed character changes
// only the document, and lookups by recorded offset then give nothing.
bool KivoCodeEditorLiveValues::sourceCopyUnchanged() const
{
    const uint16_t id = fileId();
    return id && m_data->sourceText(id) == m_editor->sourceDocument()->text();
}

// The build's record of the constant under the cursor or selection, or null. This is the first
// choice for handles and edits, because a change through it can also be sent to the sink as a
// packet.
ValueRecord* KivoCodeEditorLiveValues::debugArtifactAtCursor()
{
    const uint16_t id = fileId();
    // The recorded spans are those of the text the build read, moved by the
    // live edits; after any other edit they may point anywhere.
    if (!id || !sourceCopyUnchanged())
        return nullptr;
    TextDocument* source = m_editor->sourceDocument();
    const TextCursor cursor = source->cursor();
    const int lo = cursor.selectionStart();
    const int hi = cursor.selectionEnd();
    // A selection over several lines gets no handle.
    if (source->lineOf(lo) != source->lineOf(hi))
        return nullptr;
    // Both edges count as inside, so a cursor right behind a literal still finds it. The 64-bit
    // sums keep offset plus length from wrapping.
    for (ValueRecord* literal : m_data->records())
        if (literal->fileId == id && (literal->flags & ValueRecord::InUse) && int64_t(literal->offset) <= lo &&
            int64_t(literal->offset) + literal->length >= hi)
            return literal;
    return nullptr;
}

const Helium::Debug::TextRecord* KivoCodeEditorLiveValues::debugTextRecordAtCursor()
{
    const uint16_t id = fileId();
    const TextCursor cursor = m_editor->sourceDocument()->cursor();
    // The cheap tests stand before the comparison of the whole text.
    if (!id || cursor.hasSelection() || !sourceCopyUnchanged())
        return nullptr;
    const int64_t at = cursor.position();
    for (const Helium::Debug::TextRecord* record : m_data->textRecords())
        if (record->fileId == id && int64_t(record->offset) <= at && at <= int64_t(record->offset) + record->length)
            return record;
    return nullptr;
}

// A big text's source model is made on a worker: while it is on its way the
// lookups give none (the handle comes back once it is installed) instead of
// waiting for a whole reparse on every key. A small text's queued refresh
// runs first, so the tree's offsets are the text's.
bool KivoCodeEditorLiveValues::outlineInStep()
{
    KivoCodeOutline* outline = m_editor->outline();
    TextDocument* source = m_editor->sourceDocument();
    if (outline->isWorkerParsePending() ||
        (outline->isRefreshPending() && source->length() > KivoCodeOutline::WorkerReparseLimit))
        return false;
    outline->refreshIfPending();
    KivoDom::Document& dom = outline->dom();
    // A failed parse may leave no root. The lengths are compared before the texts, so most
    // differences are found without reading the characters. Only when the texts are equal can node
    // offsets serve as source positions.
    return dom.rootNode() && dom.source().length() == source->length() && dom.source() == source->text();
}

// Finds the literal in the outline's syntax tree instead of the build's records, so it works
// without a build and after typed edits. The caller owns the result, which is null when no literal
// holds the whole selection.
std::unique_ptr<KivoCodeEditorLiveValues::LiteralArtifact> KivoCodeEditorLiveValues::literalArtifactAtCursor()
{
    if (!outlineInStep())
        return nullptr;
    KivoDom::Document& dom = m_editor->outline()->dom();
    TextDocument* source = m_editor->sourceDocument();
    const TextCursor cursor = source->cursor();
    // The visitor keeps a reference to the source text, so dom must outlive the walk and must not
    // be reparsed during it.
    FindTokenArtifactVisitor visitor(uint32_t(cursor.selectionStart()), uint32_t(cursor.selectionEnd()), dom.source());
    dom.rootNode()->accept(&visitor);
    return std::move(visitor.result);
}

KivoDom::Object KivoCodeEditorLiveValues::dataModelObjectAtCursor()
{
    if (!outlineInStep())
        return KivoDom::Object();
    KivoDom::Document& dom = m_editor->outline()->dom();
    TextDocument* source = m_editor->sourceDocument();
    FindEditableObjectVisitor visitor(uint32_t(source->cursor().position()));
    dom.rootNode()->accept(&visitor);
    if (!visitor.result)
        return KivoDom::Object();
    // Only these two type names, written exactly so, give an object; other definitions count as
    // nothing under the cursor.
    const KString name = visitor.result->typeNameText().toString();
    if (name != KString("Model.Data") && name != KString("Model.Json"))
        return KivoDom::Object();
    return dom.objectForNode(visitor.result);
}

// Goes from the cursor to the build's object whose type name is there, then to its live instance.
// The empty key, with tag 0, stands for nothing found, and callers test just the tag.
LiveObjectKey KivoCodeEditorLiveValues::liveObjectAtCursor()
{
    const uint16_t id = fileId();
    const TextCursor cursor = m_editor->sourceDocument()->cursor();
    if (!m_liveObjects || !id || cursor.hasSelection() || !sourceCopyUnchanged())
        return LiveObjectKey();
    using Lookup = Helium::Debug::Data::ObjectLookup;
    const Helium::Debug::Compound::Object* object = m_data->objectAt(id, uint32_t(cursor.position()), Lookup::TypeName);
    const MetaObject* meta = object ? object->leafMetaObject() : nullptr;
    // Only items and shader effect sources, or types derived from them, are offered.
    if (!meta || !(meta->inherits(Item::staticMetaObject()) || meta->inherits(ShaderEffectSource::staticMetaObject())))
        return LiveObjectKey();
    const LiveObjectKey key = m_liveObjects->liveInstance(object->compound ? object->compound->id : 0, object->index);
    return key.tag ? key : LiveObjectKey();
}

void KivoCodeEditorLiveValues::liveEditValueSignal()
{
    static CallSiteCache valueSite;
    // The signal's handler gets no argument, so the value is read back from the view's property.
    liveEditValueChanged(double(Kivo::I::kivoRead<float>(valueSite, m_editor->codeEditorItem(), "liveEditValue")));
}

void KivoCodeEditorLiveValues::artifactActivatedSignal(float value)
{
    artifactActivated(double(value));
}

// Focus decides whether a handle shows at all, so gaining and losing it both call for a refresh.
void KivoCodeEditorLiveValues::focusChanged()
{
    markDirty();
}

// The text item's own focus counts when there is one; m_focused is used only for an editor without
// a text item.
bool KivoCodeEditorLiveValues::hasFocus() const
{
    if (TextEdit* text = m_editor->textItem())
        return text->activeFocus();
    return m_focused;
}

bool KivoCodeEditorLiveValues::shiftHeld() const
{
    return Input::isShiftDown();
}

// Queues one refresh however often it is called before that refresh runs. The handle is therefore
// worked out once from the final cursor and text, not after every step of a change. The callback
// holds a weak reference because the editor may be gone by then.
void KivoCodeEditorLiveValues::markDirty()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    std::weak_ptr<KivoCodeEditorLiveValues*> alive = m_alive;
    Context::addPendingCallback([alive] {
        if (const std::shared_ptr<KivoCodeEditorLiveValues*> self = alive.lock())
            (*self)->refreshArtifactHandles();
    });
}

void KivoCodeEditorLiveValues::refreshArtifactHandles()
{
    if (m_editDepth > 0)
        return;
    // Cleared before the work, so a markDirty caused by the work below queues a new run instead of
    // being swallowed.
    m_refreshPending = false;
    // The handle stays as it is while something is held. When a literal is let go, releaseLiveEdit
    // marks dirty again, and the refresh is made up for then.
    if (isLatched())
        return;
    // The bracket marks are updated before the focus and flag tests, so they follow the cursor
    // even when handles are hidden.
    m_editor->highlights()->syncBracketMarks();
    // Starts from an empty handle: if none of the lookups below finds anything, its mode stays
    // None and writeHandle hides the old one.
    m_handle = Handle();
    const uint64_t flags = m_editor->debugFlags();
    if (!hasFocus() || (flags & HideHandlesFlag)) {
        writeHandle();
        return;
    }
    TextDocument* display = m_editor->displayDocument();
    TextDocumentTransform* transform = m_editor->transform();
    // Lookups work on source positions while the handle is placed in the display document, whose
    // positions can differ, for example through folds. Every position is mapped before it becomes
    // a line or column.
    const TextCursor displayCursor = transform->cursorToDisplay(m_editor->sourceDocument()->cursor());
    auto lineOf = [&](int displayPosition) { return display->lineOf(displayPosition); };
    auto columnOf = [&](int displayPosition) {
        return displayPosition - display->lineStart(display->lineOf(displayPosition));
    };
    // A colour handle stands at the cursor, or in the middle of a selection: columns 10 to 17 give
    // 13.5.
    auto colourColumn = [&] {
        if (!displayCursor.hasSelection())
            return float(columnOf(displayCursor.position()));
        const int lo = displayCursor.selectionStart();
        return float(columnOf(lo)) + float(displayCursor.selectionEnd() - lo) / 2;
    };
    // The order is a ranking: a recorded constant, a live object, a recorded text, a literal from
    // the syntax tree, and last a data-model object. The first three need a build whose copy
    // equals the text; the last two need only an outline in step with it, so they take over after
    // typed edits.
    if (ValueRecord* debug = debugArtifactAtCursor()) {
        const int at = transform->mapToDisplay(int(debug->offset));
        m_handle.line = float(lineOf(at));
        switch (debug->constantKind) {
        case Bool:
            // Two columns into the word: a "true" starting at column 10 gets its handle at column
            // 12.
            m_handle.column = float(columnOf(at) + 2);
            m_handle.boolean = (debug->constantValue & 0xFF) != 0;
            m_handle.mode = Handle::BooleanHandle;
            break;
        case Colour:
            m_handle.column = colourColumn();
            m_handle.color = Color(debug->constantValue);
            m_handle.mode = Handle::ColourHandle;
            break;
        default:
            // The middle of the literal: three characters from column 20 give 21.5, which
            // writeHandle cuts to 21.
            m_handle.column = float(columnOf(at)) + float(debug->length) / 2;
            m_handle.mode = Handle::NumberHandle;
        }
    } else if (liveObjectAtCursor().tag) {
        m_handle.line = float(lineOf(displayCursor.position()));
        m_handle.column = float(columnOf(displayCursor.position()));
        m_handle.mode = Handle::LiveObject;
    } else if (const Helium::Debug::TextRecord* record = debugTextRecordAtCursor()) {
        m_handle.line = float(lineOf(displayCursor.position()));
        m_handle.column = float(columnOf(displayCursor.position()));
        m_handle.text = record->text;
        m_handle.mode = Handle::DataModel;
    } else if (std::unique_ptr<LiteralArtifact> literal = literalArtifactAtCursor()) {
        const int at = transform->mapToDisplay(literal->start);
        m_handle.line = float(lineOf(at));
        switch (literal->kind) {
        case LiteralArtifact::Boolean:
            m_handle.column = float(columnOf(at) + 2);
            m_handle.boolean = literal->boolean;
            m_handle.mode = Handle::BooleanHandle;
            break;
        case LiteralArtifact::String:
            // A string's handle follows the cursor instead of sitting at a fixed place in the
            // literal.
            m_handle.column = float(columnOf(displayCursor.position()));
            m_handle.text = KString("...");
            m_handle.mode = Handle::StringHandle;
            break;
        case LiteralArtifact::Colour:
            m_handle.column = colourColumn();
            m_handle.color = Color::parse(literal->text);
            m_handle.mode = Handle::ColourHandle;
            break;
        default:
            m_handle.column = float(columnOf(at)) + float(literal->length) / 2;
            m_handle.mode = Handle::NumberHandle;
        }
    } else if (dataModelObjectAtCursor().isValid()) {
        m_handle.line = float(lineOf(displayCursor.position()));
        m_handle.column = float(columnOf(displayCursor.position()));
        m_handle.text = KString("...");
        m_handle.mode = Handle::DataModel;
    }
    writeHandle();
}

// Copies m_handle into the view's properties. With mode None only the mode is written, and the old
// line, column and text stay behind it.
void KivoCodeEditorLiveValues::writeHandle()
{
    Item* view = m_editor->codeEditorItem();
    if (!view)
        return;
    static CallSiteCache lineSite, columnSite, colorSite, textSite, boolSite, modeSite;
    if (m_handle.mode != Handle::None) {
        Kivo::I::kivoWrite(lineSite, view, "artifactHandleLine", int32_t(m_handle.line));
        Kivo::I::kivoWrite(columnSite, view, "artifactHandleColumn", int32_t(m_handle.column));
        // The bridge writes no colour value: the colour well reads the text.
        if (m_handle.mode == Handle::ColourHandle)
            Kivo::I::kivoWrite(colorSite, view, "artifactHandleText", m_handle.color.name());
        // Colours, strings and data models share the one text property, and the mode tells the
        // view how to read it.
        if (m_handle.mode == Handle::StringHandle || m_handle.mode == Handle::DataModel)
            Kivo::I::kivoWrite(textSite, view, "artifactHandleText", m_handle.text);
        if (m_handle.mode == Handle::BooleanHandle)
            Kivo::I::kivoWrite(boolSite, view, "artifactHandleBool", m_handle.boolean);
    }
    // The mode goes last, so that line, column and content are already in place when the view sees
    // it change.
    Kivo::I::kivoWrite(modeSite, view, "artifactHandleMode", m_handle.mode);
}

// Looks the latched record up anew by its index. Null means that nothing is latched, or that the
// index does not fit the present records.
ValueRecord* KivoCodeEditorLiveValues::latchedLiteral() const
{
    if (m_literalIndex < 0 || !m_data || size_t(m_literalIndex) >= m_data->records().size())
        return nullptr;
    return m_data->records()[size_t(m_literalIndex)];
}

// Puts the edits up to closeGroup into one group of the undo stack, so that a whole drag or picker
// session is undone in one step. A second call while the group is open does nothing, which keeps
// beginGroup and endGroup paired.
void KivoCodeEditorLiveValues::openGroup()
{
    if (m_groupOpen)
        return;
    m_editor->undoStack()->beginGroup();
    m_groupOpen = true;
}

void KivoCodeEditorLiveValues::closeGroup()
{
    // A picker that closes itself while the edit ends runs the release
    // again: the group is ended once.
    if (!m_groupOpen)
        return;
    // The flag falls before endGroup, so a nested call finds the group already closed.
    m_groupOpen = false;
    m_editor->undoStack()->endGroup();
}

// The pickers can be open for another owner, so each is closed only if it is open for this object.
void KivoCodeEditorLiveValues::closePickers()
{
    if (!m_pickers)
        return;
    if (m_pickers->isColorOpenFor(this))
        m_pickers->closeColor();
    if (m_pickers->isStringOpenFor(this))
        m_pickers->closeString();
}

// Starts a press or drag on what lies under the cursor. It keeps the starting value and sets the
// step counters to zero; liveEditValueChanged then works out each new value from that start.
// Releasing first makes sure that no earlier group or highlight stays open.
void KivoCodeEditorLiveValues::latchLiveEdit()
{
    releaseLiveEdit();
    if (ValueRecord* debug = debugArtifactAtCursor()) {
        m_literalIndex = debug->index;
        m_lastStep = 0;
        m_accumulated = 0;
        // A colour is latched but opens no group and keeps no start value, since dragging does not
        // change it.
        if (debug->constantKind != Colour) {
            m_start.u = debug->constantValue;
            openGroup();
        }
    } else if (std::unique_ptr<LiteralArtifact> literal = literalArtifactAtCursor()) {
        m_literal = std::move(literal);
        m_lastStep = 0;
        m_accumulated = 0;
        if (m_literal->kind == LiteralArtifact::Boolean) {
            m_start.u = 0;
            m_start.b = m_literal->boolean;
            openGroup();
        } else if (m_literal->kind == LiteralArtifact::Number) {
            m_start.d = m_literal->number;
            openGroup();
        }
    } else if (const LiveObjectKey key = liveObjectAtCursor(); key.tag) {
        // The preview highlights the object while the press lasts.
        m_liveObject = key;
        if (m_sink)
            m_sink(LivePick::highlight(key, true));
    }
}

// Ends whatever is held, and may be called with nothing held. Each state is cleared before the
// pickers close, because closing can call back into this function through the closed callback;
// that inner call then finds nothing left to release.
void KivoCodeEditorLiveValues::releaseLiveEdit()
{
    if (m_literalIndex >= 0) {
        m_literalIndex = -1;
        closePickers();
        closeGroup();
        markDirty();
    }
    if (m_literal) {
        m_literal.reset();
        closePickers();
        closeGroup();
        markDirty();
    }
    if (m_liveObject.tag) {
        // The key is copied and cleared first, so that a release running inside the sink does not
        // send the packet again.
        const LiveObjectKey key = m_liveObject;
        m_liveObject = LiveObjectKey();
        if (m_sink)
            m_sink(LivePick::highlight(key, false));
    }
    // A picker's close may end after the state went.
    closeGroup();
}

// Turns the drag's running value into a change from the start. Three units make a step: values 7
// and then 10 give steps 2 and 1, three in all, or 0.3 when fine. Steps are summed as they come,
// so pressing Shift in mid-drag scales only the movement that follows.
void KivoCodeEditorLiveValues::liveEditValueChanged(double value)
{
    ValueRecord* debug = latchedLiteral();
    bool fine = false;
    if (m_literalIndex >= 0) {
        // An index without a record ends here and does not fall through to the tree literal.
        if (!debug || debug->constantKind == Colour)
            return;
        const bool real = debug->constantKind == Float || debug->constantKind == Double;
        // Only recorded floats and doubles go in tenths. Whole numbers ignore Shift, since their
        // change is cut to whole steps anyway.
        fine = real && (isFine(debug) || shiftHeld());
    } else if (m_literal) {
        fine = m_literal->kind == LiteralArtifact::Number && shiftHeld();
    } else {
        return;
    }
    const double a = std::trunc(value / 3);
    double step = a - m_lastStep;
    if (fine)
        step *= 0.1;
    m_accumulated += step;
    m_lastStep = a;
    // Enumerations move three times slower: a value of 20 is six steps, and so two keys.
    const double delta = debug && debug->constantKind == Enum ? std::trunc(m_accumulated / 3) : m_accumulated;
    applyArtifactValue(debug, m_literal.get(), m_start, delta);
}

void KivoCodeEditorLiveValues::applyArtifactValue(
    ValueRecord* debug, LiteralArtifact* literal, Value start, double delta)
{
    // Sets start plus delta, not the present value plus delta, so repeated calls during a drag do
    // not pile up rounding. For a record it stores the new constant, sends a packet and rewrites
    // the text; for a tree literal only the literal and the text change.
    KString text;
    KCPacket packet(24);
    if (debug) {
        // The packet is the record's index followed by the value in the type of its kind.
        packet << int32_t(debug->index);
        switch (debug->constantKind) {
        case Int: {
            // Start 5 with delta 2.7 gives 7, and the ends of the 32-bit range hold.
            const int32_t value = saturate<int32_t>(double(int32_t(start.u)) + std::trunc(delta));
            packet << value;
            // Goes through uint32_t so that a negative number does not extend its sign into the
            // upper half of the 64-bit field.
            debug->constantValue = uint64_t(uint32_t(value));
            text = KString::number(int64_t(value));
            break;
        }
        case UInt: {
            // The clamp stops at zero: start 3 with delta -5 gives 0, not a wrapped large number.
            const uint32_t value = saturate<uint32_t>(double(uint32_t(start.u)) + std::trunc(delta));
            packet << value;
            debug->constantValue = value;
            text = KString::number(int64_t(value));
            break;
        }
        case Bool: {
            bool value = (start.u & 0xFF) != 0;
            // Only the sign of delta counts: right is true, left is false, and a drag back to its
            // origin restores the starting value.
            if (delta < 0)
                value = false;
            else if (delta > 0)
                value = true;
            packet << value;
            debug->constantValue = value ? 1 : 0;
            text = KString(value ? "true" : "false");
            break;
        }
        case Float: {
            float previous;
            // The float sits as raw bits in the low 32 bits of the constant and is read and stored
            // by memcpy, without a numeric conversion.
            const uint32_t bits = uint32_t(start.u);
            std::memcpy(&previous, &bits, sizeof previous);
            float value = float(double(previous) + delta);
            if (std::fabs(value) <= 1e-12f)
                value = 0;
            packet << value;
            uint32_t written;
            std::memcpy(&written, &value, sizeof written);
            debug->constantValue = written;
            text = numberText(double(value));
            break;
        }
        case Double: {
            double previous;
            std::memcpy(&previous, &start.u, sizeof previous);
            double value = previous + delta;
            // Three steps of -0.1 sum to slightly more than 0.3, so 0.3 would end near -5.6e-17
            // and be written that way. Such remainders become a plain 0.
            if (std::fabs(value) <= 1e-12)
                value = 0;
            // Rounded through float, so the stored, sent and written values come from the same
            // number. 0.1 turns into about 0.1000000015, which numberText still writes as 0.1.
            value = double(float(value));
            packet << value;
            std::memcpy(&debug->constantValue, &value, sizeof value);
            text = numberText(value);
            break;
        }
        case Enum: {
            // The next key of the enumeration, delta keys on, kept within its
            // first and last; written with the literal's qualifier.
            if (!debug->enumType) {
                KLog() << "Code editor: the enumeration value at " << int64_t(debug->offset)
                       << " has no enumeration: not scrubbed";
                return;
            }
            const auto [name, value] = debug->enumType->stepValue(int32_t(start.u), int(delta));
            // Without a name there is nothing to write, so the record, the packet and the text are
            // all left alone.
            if (name.isEmpty())
                return;
            // The present spelling is read for its qualifier: "Text.AlignLeft" keeps "Text." and
            // only the part after the last dot is replaced. A literal without a dot gets the bare
            // name.
            const KString written = m_editor->sourceDocument()->text().mid(int(debug->offset), int(debug->length));
            const int dot = written.lastIndexOf(KChar('.'));
            packet << int32_t(value);
            debug->constantValue = uint64_t(uint32_t(value));
            text = (dot >= 0 ? written.left(dot + 1) : KString()) + name;
            break;
        }
        default:
            // Colours go through the picker.
            return;
        }
        // The packet is sent only while the text equals the build's copy. The source text is
        // edited in either case.
        if (sourceCopyUnchanged() && m_sink)
            m_sink(packet);
    } else if (literal) {
        if (literal->kind == LiteralArtifact::Boolean) {
            bool value = start.b;
            if (delta < 0)
                value = false;
            else if (delta > 0)
                value = true;
            // Written back into the literal so that artifactActivated can show the new state on
            // the handle.
            literal->boolean = value;
            text = KString(value ? "true" : "false");
        } else if (literal->kind == LiteralArtifact::Number) {
            double value = start.d + delta;
            if (std::fabs(value) <= 1e-12)
                value = 0;
            value = double(float(value));
            literal->number = value;
            text = numberText(value);
        } else {
            return;
        }
    } else {
        return;
    }
    replaceLiteral(debug, literal, text);
}

void KivoCodeEditorLiveValues::replaceLiteral(ValueRecord* debug, LiteralArtifact* literal, const KString& newText)
{
    // Replaces the literal in the document, keeps its record or artifact on the new span and
    // selects that span. The next step of a drag relies on the updated span to replace exactly
    // what this one wrote.
    TextDocument* source = m_editor->sourceDocument();
    int start = debug ? int(debug->offset) : literal->start;
    const int length = debug ? int(debug->length) : literal->length;
    KString text = newText;
    // "5 - -3" and not "5 --3": a negative value after a minus gets a space.
    const bool spaced = start > 0 && text.startsWith(KString("-")) && source->at(start - 1) == KChar('-');
    if (spaced)
        text = KString(" ") + text;
    const uint16_t id = fileId();
    // Only a recorded value changes the build's copy along with the document. After an edit of a
    // tree literal the two differ, and the build lookups give nothing while they do.
    if (debug)
        m_data->applyEdit(id, start, length, text);
    ++m_editDepth;
    source->beginEdit();
    source->replace(start, start + length, text);
    source->endEdit();
    --m_editDepth;
    if (spaced) {
        ++start;
        // The record should cover the number without the added space. This relies on applyEdit
        // having given it the span of the padded text: offset 3 and length 3 become 4 and 2.
        if (debug) {
            debug->offset += 1;
            debug->length -= 1;
        }
    }
    const int newLength = text.length() - (spaced ? 1 : 0);
    if (literal) {
        literal->start = start;
        literal->length = newLength;
    }
    TextCursor cursor = source->cursorForPosition(start);
    // Selects the new literal from start to end; restoreCursor may turn this into a plain cursor
    // afterwards.
    cursor.movePosition(TextCursor::SetPosition, TextCursor::KeepAnchor, start + newLength);
    source->setCursor(cursor);
    // At depth 0 this is a step of a drag. Callers that raised the depth themselves set the
    // cursor, and where needed the handle, on their own.
    if (m_editDepth == 0)
        markDirty();
}

// Puts the cursor back at its old distance from the literal's start. If the new text is too short
// for it, the selection made by replaceLiteral stays: offset 5 in "false" has no place in "true",
// while offset 2 is kept.
void KivoCodeEditorLiveValues::restoreCursor(int start, int offset, int length)
{
    if (offset < 0 || offset > length)
        return;
    TextDocument* source = m_editor->sourceDocument();
    source->setCursor(source->cursorForPosition(start + offset));
}

KivoCodeEditorLiveValues::Pickers::Anchor KivoCodeEditorLiveValues::anchorFor(int sourcePosition) const
{
    Pickers::Anchor anchor;
    TextDocument* display = m_editor->displayDocument();
    const int at = m_editor->transform()->mapToDisplay(sourcePosition);
    const int line = display->lineOf(at);
    // Character cells until the text item lays the line out.
    anchor.x = float(at - display->lineStart(line));
    anchor.y = float(line);
    anchor.width = 1;
    anchor.height = 1;
    return anchor;
}

// Handles a click or a step on the handle. Booleans toggle, colours and strings open a picker, and
// numbers and recorded enumerations move by value, where 0 does nothing. An edit still held is
// ended first, so that this one gets an undo group of its own.
void KivoCodeEditorLiveValues::artifactActivated(double value)
{
    releaseLiveEdit();
    TextDocument* source = m_editor->sourceDocument();
    const int cursorPosition = source->cursor().position();
    std::weak_ptr<KivoCodeEditorLiveValues*> alive = m_alive;
    // Passed to the pickers as their closing call: it ends the latch and the undo group that stay
    // open while the picker shows.
    auto closed = [alive] {
        if (const std::shared_ptr<KivoCodeEditorLiveValues*> self = alive.lock())
            (*self)->releaseLiveEdit();
    };
    if (ValueRecord* debug = debugArtifactAtCursor()) {
        if (debug->constantKind == Colour) {
            if (!m_pickers)
                return;
            // The record stays latched while the picker is open, so each picked colour can find it
            // again. The handle is hidden meanwhile.
            m_literalIndex = debug->index;
            m_handle.mode = Handle::None;
            writeHandle();
            // Taken once, relative to the literal, so it holds for each colour picked even when
            // the literal's length changes.
            const int offset = cursorPosition - int(debug->offset);
            openGroup();
            m_pickers->openColor(
                this, source->text().mid(int(debug->offset), int(debug->length)), anchorFor(int(debug->offset)),
                [alive, offset](const Color& colour, const KString& text) {
                    const std::shared_ptr<KivoCodeEditorLiveValues*> self = alive.lock();
                    if (!self)
                        return;
                    KivoCodeEditorLiveValues* me = *self;
                    ValueRecord* literal = me->latchedLiteral();
                    if (!literal)
                        return;
                    // Sent before replaceLiteral, while the comparison still describes the text
                    // that the record was found in.
                    if (me->sourceCopyUnchanged() && me->m_sink) {
                        KCPacket packet(24);
                        packet << int32_t(literal->index) << uint64_t(colour.value());
                        me->m_sink(packet);
                    }
                    literal->constantValue = colour.value();
                    // The raised depth keeps replaceLiteral from marking dirty, so a pick does not
                    // ask for a handle refresh.
                    ++me->m_editDepth;
                    me->replaceLiteral(literal, nullptr, text);
                    --me->m_editDepth;
                    me->restoreCursor(int(literal->offset), offset, int(literal->length));
                },
                closed);
            return;
        }
        if (debug->constantKind == Bool) {
            ++m_editDepth;
            openGroup();
            // The state after the toggle. The delta of 1 or -1 below forces exactly this value
            // through the sign rule in applyArtifactValue.
            const bool now = (debug->constantValue & 0xFF) == 0;
            const int offset = cursorPosition - int(debug->offset);
            Value start{};
            start.u = debug->constantValue;
            applyArtifactValue(debug, nullptr, start, now ? 1 : -1);
            restoreCursor(int(debug->offset), offset, int(debug->length));
            closeGroup();
            --m_editDepth;
            // At the raised depth replaceLiteral did not ask for a refresh, so the new state is
            // written to the view here.
            m_handle.boolean = now;
            m_handle.mode = Handle::BooleanHandle;
            writeHandle();
            return;
        }
        if (value != 0) {
            // With Shift, a value of 1 moves 0.5 to 0.6. An enumeration moves one key per unit
            // here, without the division by three that a drag has.
            if ((debug->constantKind == Float || debug->constantKind == Double) && (isFine(debug) || shiftHeld()))
                value *= 0.1;
            Value start{};
            start.u = debug->constantValue;
            ++m_editDepth;
            openGroup();
            applyArtifactValue(debug, nullptr, start, value);
            closeGroup();
            --m_editDepth;
        }
        // A recorded value ends the search even when nothing changed, so the tree lookup below
        // never handles the same literal a second time.
        return;
    }
    if (std::unique_ptr<LiteralArtifact> literal = literalArtifactAtCursor()) {
        const int offset = cursorPosition - literal->start;
        if (literal->kind == LiteralArtifact::Colour || literal->kind == LiteralArtifact::String) {
            if (!m_pickers)
                return;
            // Ownership moves to the member, because the picker's callbacks run after this
            // function has returned. From here on the local pointer is empty.
            m_literal = std::move(literal);
            m_handle.mode = Handle::None;
            writeHandle();
            openGroup();
            if (m_literal->kind == LiteralArtifact::Colour) {
                m_pickers->openColor(
                    this, m_literal->text, anchorFor(m_literal->start),
                    [alive, offset](const Color&, const KString& text) {
                        const std::shared_ptr<KivoCodeEditorLiveValues*> self = alive.lock();
                        // After a release the literal is gone, and a late pick is ignored.
                        if (!self || !(*self)->m_literal)
                            return;
                        KivoCodeEditorLiveValues* me = *self;
                        ++me->m_editDepth;
                        me->replaceLiteral(nullptr, me->m_literal.get(), text);
                        --me->m_editDepth;
                        me->m_literal->text = text;
                        me->restoreCursor(me->m_literal->start, offset, me->m_literal->length);
                    },
                    closed);
            } else {
                m_pickers->openString(
                    this, m_literal->text, anchorFor(m_literal->start),
                    [alive, offset](const KString& value) {
                        const std::shared_ptr<KivoCodeEditorLiveValues*> self = alive.lock();
                        if (!self || !(*self)->m_literal)
                            return;
                        KivoCodeEditorLiveValues* me = *self;
                        ++me->m_editDepth;
                        // The source gets the escaped and quoted form, while the literal's text
                        // below keeps the plain value. Its length is that of the source form, as
                        // set by replaceLiteral.
                        me->replaceLiteral(nullptr, me->m_literal.get(), escapedString(value));
                        --me->m_editDepth;
                        me->m_literal->text = value;
                        me->restoreCursor(me->m_literal->start, offset, me->m_literal->length);
                    },
                    closed);
            }
            return;
        }
        if (literal->kind == LiteralArtifact::Number) {
            if (value == 0)
                return;
            // Shift applies to whole numbers too: a literal 5 with value 1 becomes 5.1, while a
            // recorded integer would stay whole.
            if (shiftHeld())
                value *= 0.1;
            Value start{};
            start.d = literal->number;
            ++m_editDepth;
            openGroup();
            // The literal is not latched: the group opens and closes around this single change,
            // and the artifact is dropped on return.
            applyArtifactValue(nullptr, literal.get(), start, value);
            closeGroup();
            --m_editDepth;
            return;
        }
        // A boolean toggles.
        ++m_editDepth;
        openGroup();
        Value start{};
        start.b = literal->boolean;
        applyArtifactValue(nullptr, literal.get(), start, literal->boolean ? -1 : 1);
        restoreCursor(literal->start, offset, literal->length);
        closeGroup();
        --m_editDepth;
        // applyArtifactValue has already stored the toggled state in the literal, so the handle is
        // set from it without another lookup.
        m_handle.boolean = literal->boolean;
        m_handle.mode = Handle::BooleanHandle;
        writeHandle();
        return;
    }
    // A data-model object opens in the auxiliary view, which the outline's
    // menu owns; nothing else is under the cursor.
}
