#pragma once

#include "core/string/kstring.h"
#include "core/string/kstring_bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Builds a module image: a 104-byte header, then whatever the compiler
// allocates, by appending only. All references inside are offsets, so growth
// never invalidates them; addresses handed out stay valid until the next
// allocation.
class FrozenImageWriter {
public:
    static constexpr size_t HeaderSize = 104;
    // Module header offsets.
    static constexpr size_t RootRecordOffset = 8;
    static constexpr size_t FontCountOffset = 40;
    static constexpr size_t LinkDigestOffset = 44; // 32 bits: LinkRecord::digest() of the writing process
    static constexpr size_t FontTableOffset = 48;
    static constexpr size_t StaticRecordOffset = 56;
    static constexpr size_t NameOffset = 88;
    static constexpr size_t TypeHooksOffset = 96;
    // The entry of the table at TypeHooksOffset whose text is the function
    // list, not a type hook: a frozen string of a 64-bit count and that many
    // 64-bit offsets of functions (each starting with its frame set-up),
    // all of them verified when the module loads.
    static constexpr uint64_t FunctionListEntry = ~uint64_t(0);
    // The entry whose text declares the types of the listed functions: a
    // frozen string of a 64-bit count, then per function its 64-bit offset,
    // a 32-bit parameter count and the 32-bit default operation of its
    // result's type, then one 32-bit default operation per positional
    // parameter, padded to 8 bytes. A default operation names the type as
    // the call instructions' default operands do (0: no default, untyped).
    // A module with the entry declares every listed function.
    static constexpr uint64_t FunctionTypesEntry = ~uint64_t(1);

    struct TypeHook {
        uint32_t typeIndex = 0;
        uint32_t zero = 0;
        uint64_t text = 0; // pointer word to a frozen string
    };
    static_assert(sizeof(TypeHook) == 16);

    FrozenImageWriter();

    // Reserves size rounded up to 8 bytes at the end, zero-filled. The
    // caller's file and line are noted when allocation sites are traced
    // (compiler builtins: not every compiler we build with has
    // std::source_location). Most allocations fit the room the last growth
    // left and are taken here, without a call; the rest grow the buffer.
    char* allocate(size_t size, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
    {
        const size_t rounded = (size + 7) & ~size_t(7);
        if (!m_traceSites) {
            if (char* start = KStringBytes::extendInPlace(m_image, rounded, 1)) {
                m_data = start - (this->size() - rounded);
                std::memset(start, 0, rounded);
                return start;
            }
        }
        return allocateGrowing(size, file, line);
    }
    // How much a full buffer of capacity bytes grows by when size more
    // bytes are written: at least a kilobyte (most compounds' writers stay
    // small), and past LargeImage half of what it holds, so that a large
    // project's main image is not moved (mremap, or a copy into fresh pages)
    // for every kilobyte it gains. A large buffer's spare room is never
    // written before it is handed out, so it takes no resident pages.
    static constexpr size_t LargeImage = size_t(256) << 10;
    static size_t growthFor(size_t capacity, size_t size);
    // Makes room for extra more bytes without moving the image (the room
    // grows with the image, so repeated calls stay linear). A buffer the
    // writer holds alone that has the room is answered here, without a call.
    void reserve(size_t extra)
    {
        if (extra < size_t(KString::MaxLength) && KStringBytes::extendInPlace(m_image, 0, extra + 1))
            return;
        reserveGrowing(extra);
    }
    // The current start of the image bytes: the base of offsets. A buffer
    // the writer holds alone (most calls) is answered here, without a call.
    char* dataPointer()
    {
        if (char* data = KStringBytes::dataHeldAlone(m_image))
            return m_data = data;
        return detachedDataPointer();
    }
    size_t size() const { return static_cast<size_t>(m_image.length()); }
    size_t capacity() const { return m_image.isNull() ? 0 : static_cast<size_t>(m_image.capacity()); }
    const KString& image() const { return m_image; }
    // Puts other bytes in the image's place (the same module linked again,
    // or none while it is being linked); what was noted stays.
    void replaceImage(KString image)
    {
        m_image = std::move(image);
        m_data = nullptr;
    }

    // The offset of a frozen copy of the text; equal texts written for one
    // compound (the order of the current piece) share one copy. A text
    // whose units are the last interned one's (a unit's path, interned for
    // each of its functions) is answered here, without the call.
    uint64_t internString(const KString& text)
    {
        if (m_hasLastInterned && text.constData() == m_lastInterned.constData() &&
            text.size() == m_lastInterned.size() && text.isUtf16() == m_lastInterned.isUtf16() &&
            (m_pieceMarks.empty() ? 0 : m_pieceMarks.back().order) == m_lastInternedOrder)
            return m_lastInternedOffset;
        return internStringFromTable(text);
    }

    void addTypeHook(uint32_t typeIndex, const KString& text);
    // Stores the type-hook table (when there are hooks or functions) in the
    // header; of its words only the header's is noted (noteOffsetWord).
    void writeTypeHooks();
    // Notes the offset of a function the image holds; writeTypeHooks adds
    // the list of them to its table.
    void addFunction(uint64_t offset) { addFunction(offset, 0, {}); }
    // The same with the function's declared types (default operations of
    // its result's and its positional parameters' types).
    void addFunction(uint64_t offset, int32_t resultDefault, std::vector<int32_t>&& parameterDefaults)
    {
        m_functions.push_back(offset);
        m_declarations.push_back({resultDefault, std::move(parameterDefaults)});
    }
    // The functions addFunction listed, in order, and their declared types:
    // what writeTypeHooks writes as the function tables, for the module's
    // split to take instead of reading the tables back.
    struct FunctionDeclaration {
        int32_t result = 0;
        std::vector<int32_t> parameters;
    };
    const std::vector<uint64_t>& functions() const { return m_functions; }
    std::vector<FunctionDeclaration>& functionDeclarations() { return m_declarations; }
    // Records in the header what the module links (LinkRecord::digest()).
    void writeLinkRecord();
    // Stores the module name pointer in the header.
    void setModuleName(const KString& name);

    // Appends bytes without padding (context images finished into this image).
    void appendRaw(
        const void* bytes, size_t count, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

    // Words of the image that name positions in it, as the compile notes
    // them when it writes them: the relocations a segment of the data needs.
    // Each entry is a word's position shifted left by one, the low bit set
    // for a 32-bit word (an untagged offset); noted positions may repeat.
    void noteOffsetWord(size_t position) { m_offsetWords.push_back(uint64_t(position) << 1); }
    void noteOffsetWord32(size_t position) { m_offsetWords.push_back(uint64_t(position) << 1 | 1); }
    const std::vector<uint64_t>& offsetWords() const { return m_offsetWords; }
    // Words that name a position relative to another: the word at `at`
    // holds target - from in all but its two tag bits (a meta-object's parent
    // word, an attachment's meta-object). Moving the whole module changes
    // none of them; placing from and target in two segments does.
    struct RelativeWord {
        uint64_t at = 0;
        uint64_t from = 0;
        uint64_t target = 0;
    };
    void noteRelativeWord(size_t at, size_t from, size_t target) { m_relativeWords.push_back({at, from, target}); }
    const std::vector<RelativeWord>& relativeWords() const { return m_relativeWords; }
    // 32-bit words holding a number the compile gives: a unit id (the unit's
    // place in the compile order) or, in the low 16 bits, a component id (the
    // place of the unit's file). Each entry is the position shifted left by
    // one, the low bit set for a component id.
    void noteUnitWord(size_t position) { m_numberWords.push_back(uint64_t(position) << 1); }
    void noteComponentWord(size_t position) { m_numberWords.push_back(uint64_t(position) << 1 | 1); }
    const std::vector<uint64_t>& numberWords() const { return m_numberWords; }
    // Words holding a 1-based index into the compile's debug locations:
    // each entry is the position shifted left by one, the low bit set for a
    // literal's header word (the index in its 23 bits from bit 9), else a
    // 32-bit location operand.
    void noteLocationWord(size_t position) { m_locationWords.push_back(uint64_t(position) << 1); }
    void noteLiteralLocationWord(size_t position) { m_locationWords.push_back(uint64_t(position) << 1 | 1); }
    const std::vector<uint64_t>& locationWords() const { return m_locationWords; }
    // Which piece's compound added each debug location: called with the
    // index each new location gets; a run starts at an index whenever the
    // current piece's order differs from the last run's. Each entry is
    // (first index, order).
    void noteLocationAdded(uint32_t index)
    {
        const uint32_t order = m_pieceMarks.empty() ? 0 : m_pieceMarks.back().order;
        if (m_locationRuns.empty() || m_locationRuns.back().second != order)
            m_locationRuns.emplace_back(index, order);
    }
    const std::vector<std::pair<uint32_t, uint32_t>>& locationRuns() const { return m_locationRuns; }
    // The state words of property cells in the context images appended,
    // each with the 1-based index of the debug location it holds in its low
    // bits (ContextImageWriter::noteCellLocation; 0 there past
    // ContextImageWriter::CellLocationMax), as (position, index) in the
    // order the images were appended.
    void noteCellLocationWord(size_t position, uint32_t index) { m_cellLocationWords.emplace_back(position, index); }
    const std::vector<std::pair<uint64_t, uint32_t>>& cellLocationWords() const { return m_cellLocationWords; }
    // Debug locations written where no word notes them (a cell's location
    // written over after its note): a segment of this compile cannot
    // relocate them.
    void noteUnrelocatedLocation() { ++m_unrelocatedLocations; }
    size_t unrelocatedLocations() const { return m_unrelocatedLocations; }
    // Notes the words of the CompiledContextRecord at position (written
    // before the call) that name positions: its image, member list and source
    // text.
    void noteContextRecord(size_t position);
    // Writes an offset word at position and notes it.
    void writeOffsetWord(size_t position, uint64_t value)
    {
        writeWord(position, value);
        noteOffsetWord(position);
    }

    // Where each allocation (and raw append) came from, in image order, once
    // traceAllocations() has been called: for finding the writers of words
    // that name positions but are not noted.
    struct AllocationSite {
        uint64_t start = 0;
        const char* file = nullptr;
        uint32_t line = 0;
    };
    void traceAllocations() { m_traceSites = true; }
    bool tracesAllocations() const { return m_traceSites; }
    // When tracing: a site at start named by label instead of a file and
    // line (the objects of a context image appended raw or encoded).
    void labelSite(uint64_t start, const std::string& label);
    const std::vector<AllocationSite>& allocationSites() const { return m_sites; }

    // Pieces: where each step of the compile began writing for one compound
    // (order n, the n-th of the compile order) or for the whole module
    // (order 0). The bytes before the first mark are the module's (step 0).
    struct PieceMark {
        uint64_t start = 0;
        uint32_t step = 0;
        uint32_t order = 0;
    };
    void beginPiece(uint32_t step, uint32_t order);
    const std::vector<PieceMark>& pieceMarks() const { return m_pieceMarks; }

    // Raw access to a word of the image by offset.
    void writeWord(size_t offset, uint64_t value);
    uint64_t readWord(size_t offset) const;

private:
    // allocate's path when the room left does not hold size (or sites are
    // traced): the buffer grows, zero-filled as before.
    char* allocateGrowing(size_t size, const char* file, unsigned line);
    // reserve's path when the room is not there (or the buffer not the
    // writer's alone).
    void reserveGrowing(size_t extra);
    // dataPointer's path for a buffer shared or borrowed: detached first.
    char* detachedDataPointer();
    // Allocates a frozen Latin-1 text of bytes units at the end, its handle
    // written and its units zero: where they go (null for a text past the
    // longest a string holds, written empty), its offset in offset.
    char* allocateFrozenBytes(size_t bytes, uint64_t& offset);
    // internString's table path: the last interned text by comparison, then
    // the compound's table, a new copy when neither has it.
    uint64_t internStringFromTable(const KString& text);

    KString m_image;
    char* m_data = nullptr;
    std::vector<TypeHook> m_typeHooks;
    std::vector<uint64_t> m_functions;
    std::vector<FunctionDeclaration> m_declarations; // one per function
    struct TextHash {
        size_t operator()(const KString& text) const { return text.hash(); }
    };
    // Each interned text's offset, by the order of the compound whose pieces
    // hold it (0: the module's own steps); found by hash, as a compile
    // interns its unit's path once per function.
    std::vector<std::unordered_map<KString, uint64_t, TextHash>> m_interned;
    // The text interned last, its order and offset: the same path comes for
    // every function of a unit, and the table's hash of it costs more than
    // a comparison. An entry never changes once made, so this answers what
    // the table would.
    KString m_lastInterned;
    uint32_t m_lastInternedOrder = 0;
    uint64_t m_lastInternedOffset = 0;
    bool m_hasLastInterned = false;
    std::vector<uint64_t> m_offsetWords;
    std::vector<RelativeWord> m_relativeWords;
    std::vector<uint64_t> m_numberWords;
    std::vector<uint64_t> m_locationWords;
    std::vector<std::pair<uint32_t, uint32_t>> m_locationRuns;
    std::vector<std::pair<uint64_t, uint32_t>> m_cellLocationWords;
    size_t m_unrelocatedLocations = 0;
    std::vector<PieceMark> m_pieceMarks;
    std::vector<AllocationSite> m_sites;
    // The labels' texts, which the sites point into: a list, which
    // allocates nothing until the first label (every compound has a writer).
    std::list<std::string> m_labels;
    bool m_traceSites = false;
};
