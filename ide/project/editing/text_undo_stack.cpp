/*
 * Records edits reported by text documents as a linear history, replays them backward and forward,
 * and packs that history into a byte string that can be read back. Entries hold equally long step
 * lists, so one unit index addresses the same moment in all documents, and m_position counts the
 * units now applied. Entry 0 is the primary document: its cursor and selection are tracked, and
 * typing runs merge there. Edits arrive through contentsChange, which compares the entry's shadow
 * text with the document's new text; undo, redo and loading raise m_recordingPaused so that their
 * own replacements are not recorded. Restoring works only against the very text the record was
 * written for, because half of each step is read back out of that text.
 */
#include "ide/project/editing/text_undo_stack.h"

#include "core/log/klog.h"
#include "core/string/kstring_codec.h"
#include "core/string/md5.h"
#include "core/text/text_chunk_tree.h"
#include "core/text/text_cursor.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

// The result refers into the snapshot, or to a shared empty tree when the snapshot holds no data,
// so it must not be used after the snapshot is reassigned.
const TextChunkTree& treeOf(const TextDocument::Snapshot& snapshot)
{
    static const TextChunkTree empty;
    return snapshot.data() ? snapshot.data()->text : empty;
}

int32_t cursorOf(TextDocument* document)
{
    return document ? document->cursor().position() : 0;
}

void putWord(std::string& out, uint32_t value)
{
    // The high byte goes first, whatever the machine's byte order: 0x01020304 becomes the bytes 1,
    // 2, 3, 4. Reader::word undoes exactly this.
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

std::string_view bytesOf(const KString& text)
{
    return std::string_view(text.constData(), size_t(text.length()));
}

// Gives 16 raw bytes, not hex text. The restore code reads exactly 16 bytes per document, so the
// two sizes must stay equal.
std::string digestOf(TextDocument* document)
{
    const KString utf8 = document->text().toUtf8();
    uint8_t digest[16];
    md5Digest(utf8.constData(), size_t(utf8.length()), digest);
    return std::string(reinterpret_cast<const char*>(digest), 16);
}

// Reads big-endian words and byte runs, each checked against what remains.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) { }
    bool word(uint32_t& value)
    {
        // m_at never passes the end, so the subtraction cannot wrap, and comparing with the
        // remainder avoids overflow from a huge count. A failed read consumes nothing and leaves
        // the output as it was.
        if (m_bytes.size() - m_at < 4)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.data() + m_at);
        value = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        m_at += 4;
        return true;
    }
    bool bytes(size_t count, std::string_view& out)
    {
        if (m_bytes.size() - m_at < count)
            return false;
        out = m_bytes.substr(m_at, count);
        m_at += count;
        return true;
    }
    size_t remaining() const { return m_bytes.size() - m_at; }

private:
    std::string_view m_bytes;
    size_t m_at = 0;
};

} // namespace

TextUndoStack::TextUndoStack(int32_t mode) : m_mode(mode)
{
    // setDocuments marks its entries as not owned, so ownership of the new document is set
    // afterwards. The entry is certain to exist because the pointer is not null.
    setDocuments({new TextDocument()});
    m_entries[0].owned = true;
}

TextUndoStack::TextUndoStack(TextDocument* document, int32_t mode) : m_mode(mode)
{
    setDocuments({document});
}

TextUndoStack::TextUndoStack(const std::vector<TextDocument*>& documents, int32_t mode) : m_mode(mode)
{
    setDocuments(documents);
}

TextUndoStack::~TextUndoStack()
{
    releaseDocuments();
}

// In mode 1 this calls into each document, so documents the stack does not own must still be alive
// when it is destroyed or given others. The notifier is taken off before an owned document is
// deleted.
void TextUndoStack::releaseDocuments()
{
    for (Entry& entry : m_entries) {
        if (m_mode == 1)
            entry.document->removeNotifier(this);
        if (entry.owned)
            delete entry.document;
    }
    m_entries.clear();
}

void TextUndoStack::setDocuments(const std::vector<TextDocument*>& documents)
{
    releaseDocuments();
    for (TextDocument* document : documents) {
        // Null pointers are dropped, so later documents move up: an index here is a position among
        // the non-null ones, and the first of those becomes the primary document.
        if (!document)
            continue;
        Entry entry;
        entry.document = document;
        m_entries.push_back(std::move(entry));
        if (m_mode == 1)
            document->addNotifier(this);
    }
    // The pair leaves the pause count as it was; its effect is the clear() in endLoad, which takes
    // the first shadows. Without a shadow the first edit would have no old text to read its
    // removed part from.
    beginLoad();
    endLoad();
}

TextDocument* TextUndoStack::document(int index) const
{
    if (index < 0 || size_t(index) >= m_entries.size())
        return nullptr;
    return m_entries[size_t(index)].document;
}

std::vector<TextDocument*> TextUndoStack::documents() const
{
    std::vector<TextDocument*> result;
    for (const Entry& entry : m_entries)
        result.push_back(entry.document);
    return result;
}

int32_t TextUndoStack::beginGroup()
{
    // Just the outermost call starts a new step. A nested group leaves m_groupHasStep alone, so
    // its edits join the step of the group around it.
    if (++m_groupDepth == 1) {
        m_typingRun = false;
        m_groupHasStep = false;
    }
    return m_groupDepth;
}

void TextUndoStack::endGroup()
{
    // A surplus call is ignored, so the depth cannot go negative and leave the next beginGroup
    // without its reset.
    if (m_groupDepth > 0)
        --m_groupDepth;
}

bool TextUndoStack::canRedo() const
{
    // Entry 0 can speak for all entries since their step lists have the same length.
    return !m_entries.empty() && m_position < int32_t(m_entries[0].steps.size());
}

int32_t TextUndoStack::stepCount() const
{
    return m_entries.empty() ? 0 : int32_t(m_entries[0].steps.size());
}

void TextUndoStack::clear()
{
    for (Entry& entry : m_entries) {
        entry.steps.clear();
        // The shadow must match the document whenever recording resumes; edits made while paused
        // are otherwise missing from it, and the next removed text would be cut from the wrong
        // place.
        entry.shadow = entry.document->snapshot();
    }
    m_cursorPosition = m_entries.empty() ? 0 : cursorOf(m_entries[0].document);
    m_selectionStart = -1;
    m_selectionEnd = 0;
    m_position = 0;
    m_typingRun = false;
    m_modified = false;
    m_extendedValues = JsonValue();
    resetExtended();
}

void TextUndoStack::endLoad()
{
    if (m_recordingPaused > 0)
        --m_recordingPaused;
    // Edits made while loading leave no history, and the text as loaded becomes the starting
    // point. This happens at every endLoad, also when an outer load is still open.
    clear();
}

void TextUndoStack::replaceWholeText(TextDocument* document, const KString& text)
{
    if (!document)
        return;
    const KString& old = document->text();
    const int oldLength = old.length();
    const int newLength = text.length();
    int prefix = 0;
    const int shorter = std::min(oldLength, newLength);
    while (prefix < shorter && old.at(prefix) == text.at(prefix))
        ++prefix;
    int suffix = 0;
    // The bound keeps the common suffix from overlapping the prefix. From "abcXdef" to "abcYZdef",
    // prefix and suffix are both 3, so [3, 4) is replaced by "YZ". From "aa" to "aaa", the prefix
    // uses up both characters, the suffix is 0 and "a" is inserted at 2.
    while (suffix < shorter - prefix && old.at(oldLength - 1 - suffix) == text.at(newLength - 1 - suffix))
        ++suffix;
    if (prefix == oldLength && prefix == newLength)
        return;
    // A step of its own: neither typing nor an open group takes it in.
    m_typingRun = false;
    const bool outer = m_groupDepth == 0;
    if (outer)
        beginGroup();
    else
        m_groupHasStep = false;
    document->replace(prefix, oldLength - suffix, text.mid(prefix, newLength - prefix - suffix));
    m_groupHasStep = true;
    if (outer)
        endGroup();
    m_typingRun = false;
}

JsonValue TextUndoStack::extendedValue(const KString& key) const
{
    return m_extendedValues[key];
}

void TextUndoStack::setExtendedValue(const KString& key, const JsonValue& value)
{
    // After clear() the value is undefined, not an object, so it is turned into a dictionary
    // before the insert. Staying undefined until then keeps the key out of the serialized
    // extension.
    if (!m_extendedValues.isObject())
        m_extendedValues = JsonValue(JsonValue::Dictionary);
    m_extendedValues.insert(key, value);
    m_modified = true;
}

void TextUndoStack::contentsChange(TextDocument* document, int p, int w, int a)
{
    if (m_recordingPaused)
        return;
    auto found = std::find_if(
        m_entries.begin(), m_entries.end(), [document](const Entry& entry) { return entry.document == document; });
    if (found == m_entries.end()) {
        KLog() << "TextUndoStack: a change of a document the stack does not serve";
        return;
    }
    m_modified = true;
    for (Entry& entry : m_entries) {
        // A new edit after an undo drops the undone units, in all entries at once to keep the
        // lists equally long. The typing run ends too, or the edit could merge into the older step
        // now on top.
        if (entry.steps.size() > size_t(m_position)) {
            entry.steps.resize(size_t(m_position));
            m_typingRun = false;
        }
    }
    Entry& entry = *found;
    const bool primary = &entry == &m_entries[0];
    // The order matters: the removed text exists only in the old shadow, the added text only in
    // the new one. With shadow "abcd" and p=1, w=2, a=1 giving "aXd", removed is "bc" and added is
    // "X".
    const KString removedText = treeOf(entry.shadow).mid(p, w);
    entry.shadow = document->snapshot();
    const KString addedText = treeOf(entry.shadow).mid(p, a);

    int32_t anchor = -1;
    // The anchor is the end of the selection opposite the cursor, or -1 for none. The cleared pair
    // -1 and 0 also gives -1: with the cursor at 0 the first branch picks up the -1.
    if (primary && m_selectionStart != m_selectionEnd) {
        if (m_selectionEnd == m_cursorPosition)
            anchor = m_selectionStart;
        else if (m_selectionStart == m_cursorPosition)
            anchor = m_selectionEnd;
    }

    // A group's change in another document lands in the placeholder that document got for the same
    // unit, so one undo takes back both. The check for empty steps matters because clear() can
    // empty the lists while a group is open, with m_groupHasStep still set.
    if (m_groupDepth != 0 && m_groupHasStep && !entry.steps.empty()) {
        mergeIntoGroupStep(entry, entry.steps.back(), p, w, a, removedText, addedText, anchor);
        entry.steps.back().cursorAfter = cursorOf(document);
        m_typingRun = false;
        return;
    }

    // A placeholder has the default anchorBefore of 0, not -1, so typing in the primary document
    // does not merge into a unit made by another document. An edit over a selection also starts
    // its own step.
    if (primary && m_typingRun && !entry.steps.empty() && anchor == -1 && entry.steps.back().anchorBefore == -1) {
        Step& last = entry.steps.back();
        // Typing on: after "ab" was inserted at 5, an insertion at 7 extends the step.
        if (w == 0 && last.removed.isEmpty() && p == last.position + last.inserted.length()) {
            last.inserted += addedText;
            last.cursorAfter = cursorOf(document);
            return;
        }
        // Backspacing: after a removal at 5, removing one character at 4 puts it in front of the
        // removed text and moves the step to 4. A forward delete stays at 5, does not match and
        // gets its own step.
        if (w != 0 && a == 0 && last.inserted.isEmpty() && p == last.position - w) {
            last.removed.prepend(removedText);
            last.position = p;
            last.cursorAfter = cursorOf(document);
            return;
        }
    }

    ++m_position;
    Step step;
    step.position = p;
    step.inserted = addedText;
    step.removed = removedText;
    step.cursorAfter = cursorOf(document);
    if (primary) {
        step.cursorBefore = m_cursorPosition;
        step.anchorBefore = anchor;
    }
    // The other entries get an empty step, which undo and redo skip. Leaving it out would shift
    // their unit indexes against this entry's.
    for (Entry& other : m_entries)
        other.steps.push_back(&other == &entry ? step : Step());
    m_typingRun = true;
    m_groupHasStep = true;
}

// Folds a change into the last step so that the step alone leads from the text before it to the
// text now. The entry's shadow must already be the new text. The step keeps its old cursorBefore
// and anchorBefore unless it was empty, so undo returns to where the group's first edit began.
void TextUndoStack::mergeIntoGroupStep(Entry& entry, Step& last, int32_t c, int32_t w, int32_t a,
    const KString& removedText, const KString& addedText, int32_t anchor)
{
    // An empty step (the placeholder of a unit another document made) changes
    // nothing, so the change alone is the merged step: covering the text from
    // offset 0 would copy the whole prefix into the history.
    if (last.isEmpty()) {
        last.position = c;
        last.removed = removedText;
        last.inserted = addedText;
        if (&entry == &m_entries[0]) {
            last.cursorBefore = m_cursorPosition;
            last.anchorBefore = anchor;
        }
        return;
    }
    const int32_t u = last.position;
    const int32_t r = last.removed.length();
    const int32_t v = last.inserted.length();
    // A deletion wholly inside the text this step inserted just shortens it: with "hello" inserted
    // at 10, removing 2 at 12 leaves "heo". The removed text stays, since those characters were
    // never in the older text.
    if (a == 0 && c >= u && c + w <= u + v) {
        last.inserted.remove(c - u, w);
        return;
    }
    // T1 is the shadow before this change (rebuilt from the removed text),
    // T2 the document now, T0 the text before the last step.
    auto map = [&](int32_t x) { return x <= u ? x : (x < u + v ? u + r : x - v + r); };
    // The merged step spans both changes, from h to e0 in T0 and to e2 in T2. Take T0 "abcdef", a
    // step at 2 replacing "c" by "XY", then a change at 3 replacing "Yd" by "Z", so T2 is
    // "abXZef". Then h=2, e0=max(3, 4)=4 and e2=max(4, 5)-2+1=4: removed becomes "cd" and inserted
    // "XZ".
    const int32_t h = std::min(u, c);
    const int32_t e0 = std::max(u + r, map(c + w));
    const int32_t e2 = std::max(u + v, c + w) - w + a;
    const TextChunkTree& t2 = treeOf(entry.shadow);
    // T1 outside the change equals T2 shifted by a - w; inside it is the
    // removed text. Pieces of T1 are read through that rule.
    auto t1 = [&](int32_t from, int32_t count) {
        KString out;
        if (count <= 0)
            return out;
        const int32_t to = from + count;
        if (from < c)
            out += t2.mid(from, std::min(to, c) - from);
        if (to > c && from < c + w) {
            const int32_t s = std::max(from, c);
            out += removedText.mid(s - c, std::min(to, c + w) - s);
        }
        if (to > c + w) {
            const int32_t s = std::max(from, c + w);
            out += t2.mid(s - w + a, to - s);
        }
        return out;
    };
    // Older text is pieced together in order: what the new change reaches before the last step,
    // the last step's removed text, then what it reaches beyond the inserted text. Either outer
    // piece may be empty.
    KString removed = t1(h, u - h);
    removed += last.removed;
    removed += t1(u + v, e0 - u - r);
    last.position = h;
    last.removed = removed;
    last.inserted = t2.mid(h, e2 - h);
    (void)addedText;
}

void TextUndoStack::cursorPositionChanged(TextDocument* document, int byEdit)
{
    if (!m_entries.empty() && document == m_entries[0].document) {
        // The primary cursor is part of the serialized record, so moving it alone makes the record
        // out of date.
        m_modified = true;
        m_cursorPosition = cursorOf(document);
    }
    // A cursor move not caused by an edit ends the typing run, in whichever document it happens,
    // so typing elsewhere and coming back starts a new step.
    if (byEdit != 1)
        m_typingRun = false;
}

void TextUndoStack::selectionChanged(TextDocument* document, int byEdit)
{
    if (!m_entries.empty() && document == m_entries[0].document) {
        m_modified = true;
        const TextCursor cursor = document->cursor();
        m_selectionStart = std::min(cursor.position(), cursor.anchor());
        m_selectionEnd = std::max(cursor.position(), cursor.anchor());
    }
    if (byEdit != 1)
        m_typingRun = false;
}

namespace {

void placeCursor(TextDocument* document, int32_t anchor, int32_t position)
{
    // Set directly: moving the position through the rules reads the whole
    // text.
    TextCursor cursor = document->cursorForPosition(position);
    cursor.setValues(position, anchor, -1);
    document->setCursor(cursor);
}

// Replaces [position, position + count) when it lies in the text.
bool replaceChecked(TextDocument* document, int32_t position, int32_t count, const KString& text)
{
    // Subtracting from the length avoids overflow in position + count. With length 10, position 8
    // and count 3, 8 > 7 is refused.
    if (position < 0 || count < 0 || position > document->length() - count) {
        KLog() << "TextUndoStack: a step lies outside its document's text";
        return false;
    }
    document->replace(position, position + count, text);
    return true;
}

} // namespace

uint32_t TextUndoStack::undo()
{
    if (m_position == 0)
        return 0;
    --m_position;
    // The replacements below may come back as contentsChange; recorded, they would cut off the
    // redo units and add new ones while a step is still being read by reference.
    ++m_recordingPaused;
    uint32_t changed = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        const Step& step = entry.steps[size_t(m_position)];
        if (step.isEmpty())
            continue;
        if (replaceChecked(entry.document, step.position, step.inserted.length(), step.removed)) {
            const int32_t length = entry.document->length();
            // Cursor values from a restored record are not range-checked there, so they are
            // clamped to the text after the replacement. An anchor of -1 means no selection, and
            // the anchor is then put on the cursor.
            const int32_t before = std::clamp(step.cursorBefore, 0, length);
            placeCursor(
                entry.document, step.anchorBefore == -1 ? before : std::clamp(step.anchorBefore, 0, length), before);
        }
        // contentsChange returned early while paused, so the shadow has to be brought up to date
        // here.
        entry.shadow = entry.document->snapshot();
        if (i < 32)
            changed |= 1u << i;
    }
    m_modified = true;
    --m_recordingPaused;
    return changed;
}

uint32_t TextUndoStack::redo()
{
    if (m_entries.empty() || m_position >= int32_t(m_entries[0].steps.size()))
        return 0;
    ++m_position;
    ++m_recordingPaused;
    uint32_t changed = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        // After the increment, the unit to reapply is the one just below m_position.
        const Step& step = entry.steps[size_t(m_position - 1)];
        if (step.isEmpty())
            continue;
        if (replaceChecked(entry.document, step.position, step.removed.length(), step.inserted)) {
            const int32_t after = std::clamp(step.cursorAfter, 0, entry.document->length());
            placeCursor(entry.document, after, after);
        }
        entry.shadow = entry.document->snapshot();
        if (i < 32)
            changed |= 1u << i;
    }
    m_modified = true;
    --m_recordingPaused;
    return changed;
}

KString TextUndoStack::serialize()
{
    std::string record;
    putWord(record, RecordVersion);
    putWord(record, uint32_t(m_mode));
    if (m_mode == 1) {
        std::string block;
        putWord(block, uint32_t(m_entries.size()));
        for (const Entry& entry : m_entries)
            block += digestOf(entry.document);
        // One unit's records, every entry in order.
        auto unitBytes = [&](size_t unit, bool applied) {
            std::string out;
            for (const Entry& entry : m_entries) {
                const Step& step = entry.steps[unit];
                // Half of a step's text is enough. An applied unit stores what it removed, and its
                // inserted text is given by count since the current text leads back to it; a redo
                // unit does the reverse. The count is in string units, the text length in UTF-8
                // bytes.
                const KString text = (applied ? step.removed : step.inserted).toUtf8();
                putWord(out, uint32_t(step.position));
                putWord(out, uint32_t(applied ? step.inserted.length() : step.removed.length()));
                putWord(out, uint32_t(text.length()));
                putWord(out, uint32_t(step.cursorBefore));
                putWord(out, uint32_t(step.cursorAfter));
                out.append(bytesOf(text));
            }
            return out;
        };
        const size_t total = size_t(stepCount());
        std::string redoPart;
        // Redo units are written whole, whatever their size, but they use up the bound for the
        // applied ones.
        for (size_t unit = size_t(m_position); unit < total; ++unit)
            redoPart += unitBytes(unit, false);
        std::vector<std::string> appliedParts;
        size_t written = redoPart.size();
        // Applied units are gathered newest first, so the oldest are dropped, and the unit that
        // crosses the bound is still kept. With 1000 redo bytes and units of 40000 and 30000, the
        // sum 71000 passes 65536 and the loop stops after the second.
        for (size_t unit = size_t(m_position); unit > 0; --unit) {
            appliedParts.push_back(unitBytes(unit - 1, true));
            written += appliedParts.back().size();
            if (written > size_t(StepDataBound))
                break;
        }
        putWord(block, uint32_t(appliedParts.size() + (total - size_t(m_position))));
        putWord(block, uint32_t(appliedParts.size()));
        // Back to oldest first, the order in which restoreHistory indexes units.
        for (auto part = appliedParts.rbegin(); part != appliedParts.rend(); ++part)
            block += *part;
        block += redoPart;
        putWord(block, uint32_t(m_cursorPosition));
        const std::string compressed = KStringCodec::compress(block.data(), block.size(), -1, false);
        putWord(record, uint32_t(compressed.size()));
        record += compressed;
    }
    JsonValue extension = writeExtended();
    if (!m_extendedValues.isUndefined()) {
        if (!extension.isObject())
            extension = JsonValue(JsonValue::Dictionary);
        extension.insert(KString::fromLiteral("extendedValues"), m_extendedValues);
    }
    const KString extensionText = extension.isUndefined() ? KString() : extension.toJson().toUtf8();
    putWord(record, uint32_t(extensionText.length()));
    record.append(bytesOf(extensionText));
    m_modified = false;
    // Each byte becomes one character, so binary data survives in the string; restoreHistory reads
    // it back byte by byte.
    return KString::fromLatin1(record);
}

void TextUndoStack::applyExtension(const KString& extension, bool historyLost)
{
    if (extension.isEmpty())
        return;
    // The extension still holds UTF-8 bytes one per character, so it is decoded here before
    // parsing.
    const JsonValue value = JsonValue::parse(KString::fromUtf8(extension));
    m_extendedValues = value["extendedValues"];
    readExtended(value, historyLost);
}

void TextUndoStack::restore(const KString& record)
{
    clear();
    KString extension;
    bool extensionRead = false;
    if (restoreHistory(record, extension, extensionRead)) {
        applyExtension(extension, false);
        // Reset last, because placing the cursor and reading the extension can set the flag
        // through the usual notifications and setters.
        m_modified = false;
        return;
    }
    clear();
    // The extension is read before the history block is checked, so it outlives a refused history,
    // for example when the text has changed since. Subclasses learn of this through historyLost.
    if (extensionRead)
        applyExtension(extension, true);
    // A refused record counts as modified, since what the stack would now write differs from what
    // was stored; an empty record is just no history.
    m_modified = !record.isEmpty();
    if (!record.isEmpty())
        KLog() << "TextUndoStack: the stored undo history could not be restored";
}

// Fails without touching steps or position: everything is built in local lists and moved into the
// entries after the last check.
bool TextUndoStack::restoreHistory(const KString& record, KString& extension, bool& extensionRead)
{
    // bytesOf takes length() as a count of bytes, which does not fit a string of two-byte units.
    if (record.isUtf16())
        return false;
    Reader reader(bytesOf(record));
    uint32_t version = 0;
    uint32_t mode = 0;
    if (!reader.word(version) || version != RecordVersion || !reader.word(mode) || mode > 1)
        return false;
    std::string_view compressed;
    if (mode == 1) {
        uint32_t length = 0;
        if (!reader.word(length) || !reader.bytes(length, compressed))
            return false;
    }
    uint32_t extensionLength = 0;
    std::string_view extensionBytes;
    // The extension must fill the rest of the record exactly, so trailing bytes make it invalid.
    if (!reader.word(extensionLength) || extensionLength != reader.remaining() ||
        !reader.bytes(extensionLength, extensionBytes))
        return false;
    extension = KString::fromLatin1(extensionBytes);
    extensionRead = true;
    if (mode == 0)
        return true;

    // The block's stated length is checked before anything is allocated.
    Reader head(compressed);
    uint32_t blockLength = 0;
    if (!head.word(blockLength) || blockLength == 0 || blockLength > MaxHistoryBytes ||
        blockLength > KStringCodec::inflateLimit(compressed.size()))
        return false;
    const std::string block = KStringCodec::uncompress(compressed);
    if (block.size() != blockLength)
        return false;

    Reader in(block);
    uint32_t documentCount = 0;
    if (!in.word(documentCount) || documentCount != m_entries.size())
        return false;
    for (Entry& entry : m_entries) {
        std::string_view digest;
        // The stored offsets and counts fit one text alone, so a single differing document refuses
        // the whole history.
        if (!in.bytes(16, digest) || digest != digestOf(entry.document))
            return false;
    }
    uint32_t unitCount = 0;
    uint32_t undoCount = 0;
    if (!in.word(unitCount) || !in.word(undoCount) || undoCount > unitCount)
        return false;
    // Each unit holds at least 20 bytes per entry: a count beyond the block
    // is refused before anything grows.
    if (uint64_t(unitCount) * m_entries.size() * 20 > in.remaining())
        return false;
    // The counts each step's other text must have, filled in below.
    std::vector<std::vector<int32_t>> counts(m_entries.size());
    std::vector<std::vector<Step>> steps(m_entries.size());
    for (uint32_t unit = 0; unit < unitCount; ++unit) {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            uint32_t position, count, byteLength, before, after;
            std::string_view text;
            if (!in.word(position) || !in.word(count) || !in.word(byteLength) || !in.word(before) || !in.word(after) ||
                !in.bytes(byteLength, text))
                return false;
            // Words from 0x80000000 up turn negative here and are refused, so the range checks
            // below can subtract a count without overflow.
            if (int32_t(position) < 0 || int32_t(count) < 0)
                return false;
            Step step;
            step.position = int32_t(position);
            step.cursorBefore = int32_t(before);
            step.cursorAfter = int32_t(after);
            step.anchorBefore = -1;
            const KString decoded = text.empty() ? KString() : KString::fromUtf8(text.data(), int(text.size()));
            if (unit < undoCount)
                step.removed = decoded;
            else
                step.inserted = decoded;
            steps[i].push_back(std::move(step));
            counts[i].push_back(int32_t(count));
        }
    }
    uint32_t cursor = 0;
    if (!in.word(cursor) || in.remaining() != 0)
        return false;

    // The missing texts are read off the current text: forward over the
    // redo units, backward over the applied ones.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        // The tree is copied here, so both passes can start from the same text without depending
        // on the snapshot.
        const TextChunkTree current = treeOf(m_entries[i].document->snapshot());
        TextChunkTree work = current;
        for (uint32_t unit = undoCount; unit < unitCount; ++unit) {
            Step& step = steps[i][unit];
            const int32_t count = counts[i][unit];
            if (step.position > work.length() - count)
                return false;
            // Before each redo unit, work is the text that unit applies to, so the removed part
            // can be read at its position before the replacement moves work one unit on.
            step.removed = work.mid(step.position, count);
            work.replace(step.position, step.position + count, step.inserted);
        }
        work = current;
        for (uint32_t unit = undoCount; unit > 0; --unit) {
            Step& step = steps[i][unit - 1];
            const int32_t count = counts[i][unit - 1];
            if (step.position > work.length() - count)
                return false;
            // Here work is the text just after the unit. With work "abc", position 1, count 1 and
            // removed "xy", inserted is "b" and work goes back to "axyc", the text the next older
            // unit left behind.
            step.inserted = work.mid(step.position, count);
            work.replace(step.position, step.position + count, step.removed);
        }
    }
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_entries[i].steps = std::move(steps[i]);
    m_position = int32_t(undoCount);
    if (!m_entries.empty() && int64_t(cursor) < m_entries[0].document->length()) {
        ++m_recordingPaused;
        placeCursor(m_entries[0].document, int32_t(cursor), int32_t(cursor));
        --m_recordingPaused;
    }
    return true;
}
