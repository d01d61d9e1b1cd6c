#include "compiler/link/module_link.h"

#include "core/log/kdebug.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/binding_record.h"
#include "vm/object/component_type.h"
#include "vm/object/context_image.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/frozen_string.h"
#include "vm/object/object.h"
#include "vm/object/type_registry.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>

namespace Helium {

namespace {

std::optional<LinkedModule> refuse(const Segment& segment, const std::string& why)
{
    KDebug() << "Link refused " << segment.name.toStdString() << ": " << why << "\n";
    return std::nullopt;
}

struct Placement {
    std::vector<uint64_t> pieces; // each piece's position in the image
    uint32_t nativeBase = 0;
    uint32_t debugBase = 0;
    uint64_t staticBase = 0; // where its stretch of the static object begins
    uint32_t unitBase = 0;
    uint32_t fileNumber = 0; // 0: no file
};

// The piece of a segment holding a data offset (its end included: a
// reference just past a record); -1 when none does.
ptrdiff_t pieceOf(const Segment& segment, uint64_t offset)
{
    auto after = std::upper_bound(segment.pieces.begin(), segment.pieces.end(), offset,
        [](uint64_t o, const Segment::Piece& piece) { return o < piece.offset; });
    if (after == segment.pieces.begin())
        return -1;
    const ptrdiff_t index = std::prev(after) - segment.pieces.begin();
    const Segment::Piece& piece = segment.pieces[size_t(index)];
    return offset - piece.offset <= piece.length ? index : -1;
}

// pieceOf for the offsets of one segment met mostly in rising order (a
// segment's functions): the search starts at the piece last found and steps
// on over a few pieces before it searches the rest; an offset behind that
// piece is searched for over all of them. The same piece as pieceOf, or -1.
class PieceCursor {
public:
    explicit PieceCursor(const Segment& segment) : m_pieces(segment.pieces) { }

    ptrdiff_t find(uint64_t offset)
    {
        const size_t count = m_pieces.size();
        size_t at = m_at < count && m_pieces[m_at].offset <= offset ? m_at : 0;
        if (count == 0 || m_pieces[at].offset > offset)
            return -1;
        // The last piece starting at or before offset, as pieceOf's search.
        for (size_t steps = 0; at + 1 < count && m_pieces[at + 1].offset <= offset; ++at) {
            if (++steps > StepsBeforeSearch) {
                at = size_t(std::upper_bound(m_pieces.begin() + ptrdiff_t(at) + 1, m_pieces.end(), offset,
                                [](uint64_t o, const Segment::Piece& piece) { return o < piece.offset; }) -
                         m_pieces.begin()) -
                    1;
                break;
            }
        }
        m_at = at;
        return offset - m_pieces[at].offset <= m_pieces[at].length ? ptrdiff_t(at) : -1;
    }

private:
    static constexpr size_t StepsBeforeSearch = 4;
    const std::vector<Segment::Piece>& m_pieces;
    size_t m_at = 0;
};

template <class T>
void append(std::string& bytes, const T& value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Appends the frozen form of the Latin-1 text to the image (as the module
// writer's allocation does: at the end, padded to 8 bytes); its offset.
uint64_t appendFrozen(KStringBytes& image, const std::string& text)
{
    const uint64_t at = image.size();
    const KString frozen = KString::fromLatin1(text);
    const size_t bytes = FrozenString::sizeFor(frozen);
    image.resize(size_t(at) + ((bytes + 7) & ~size_t(7)), '\0');
    FrozenString::write(image.data() + at, frozen);
    return at;
}

// The bytes the function tables take: the list, the types, the table.
size_t functionTablesSize(size_t functions, size_t typeWords)
{
    return 3 * (FrozenString::HandleSize + 8) + 8 * functions + 8 * typeWords + 32;
}

// Room for a frozen Latin-1 text of length bytes at the image's end (as
// appendFrozen lays it out: the handle, the units, zeros to 8 bytes): its
// offset, and where its units go in at. False when the text would be longer
// than a string can be.
bool appendFrozenRoom(KStringBytes& image, size_t length, uint64_t& offset, char*& at)
{
    if (length > size_t(KString::MaxLength))
        return false;
    offset = image.size();
    const size_t bytes = FrozenString::HandleSize + length;
    image.resize(size_t(offset) + ((bytes + 7) & ~size_t(7)), '\0');
    char* handle = image.data() + offset;
    const uint64_t buffer = 0;
    const uint32_t lengthWord = (uint32_t(length) << 2) | KString::BorrowedBit;
    const uint32_t padding = 0;
    const uint64_t data = ~uint64_t(0);
    std::memcpy(handle, &buffer, 8);
    std::memcpy(handle + 8, &lengthWord, 4);
    std::memcpy(handle + 12, &padding, 4);
    std::memcpy(handle + 16, &data, 8);
    at = handle + FrozenString::HandleSize;
    return true;
}

template <class T>
char* put(char* at, const T& value)
{
    std::memcpy(at, &value, sizeof value);
    return at + sizeof value;
}

// The module's function list and function-types table, then the table of
// type hooks naming them, at the image's end; the header's word names the
// last (FrozenImageWriter::writeTypeHooks writes the same bytes). Each text
// is written in place, sized first. False when a text is too long.
bool writeFunctionTables(
    KStringBytes& image, const std::vector<std::pair<uint64_t, const Segment::Function*>>& functions)
{
    const uint64_t count = functions.size();
    size_t typesLength = 8;
    for (const auto& entry : functions)
        typesLength += 16 + 4 * ((entry.second->parameters.size() + 1) & ~size_t(1));
    uint64_t listText = 0, typesText = 0;
    char* at = nullptr;
    if (!appendFrozenRoom(image, 8 + 8 * functions.size(), listText, at))
        return false;
    at = put(at, count);
    for (const auto& entry : functions)
        at = put(at, entry.first);
    if (!appendFrozenRoom(image, typesLength, typesText, at))
        return false;
    at = put(at, count);
    for (const auto& [position, function] : functions) {
        const uint32_t parameters = uint32_t(function->parameters.size());
        at = put(at, position);
        at = put(at, parameters);
        at = put(at, function->result);
        if (parameters)
            std::memcpy(at, function->parameters.data(), 4 * size_t(parameters));
        // The odd parameter's padding is already zero.
        at += 4 * size_t((parameters + 1) & ~uint32_t(1));
    }
    listText |= 2;
    typesText |= 2;
    std::string table;
    append(table, uint64_t(2));
    append(table, FrozenImageWriter::FunctionListEntry);
    append(table, listText);
    append(table, FrozenImageWriter::FunctionTypesEntry);
    append(table, typesText);
    const uint64_t tableAt = appendFrozen(image, table);
    std::memcpy(image.data() + FrozenImageWriter::TypeHooksOffset, &tableAt, 8);
    return true;
}

// A static initialiser as the link binds it: its member's place in the
// static object, the member's dispatcher and its code's position.
struct PlacedInitialiser {
    uint64_t place = 0;
    uint32_t dispatcher = 0;
    uint64_t function = 0;
};

constexpr size_t alignedUp(size_t n)
{
    return (n + 7) & ~size_t(7);
}

// The module's static part at the image's end, as the compile's last step
// writes it: each initialiser's binding record, then the static object's
// encoded context image (a context header, one Object whose storage holds
// every stretch, a binding holder per initialiser, each bound to its
// member's cell) and its member list, and the header's record naming them.
// False when no concrete Object type is registered, or when binding a cell
// wrote outside the static object's storage and the initialisers' holders.
// The most static member storage a module may hold: far past what every
// compound's static members of a large project take.
constexpr uint64_t MaxStaticBytes = uint64_t(64) << 20;

bool writeStaticPart(KStringBytes& image, uint64_t staticEnd, const std::vector<PlacedInitialiser>& initialisers)
{
    constexpr size_t ObjectOffset = ContextImageWriter::HeaderSize;
    constexpr size_t RootObjectWord = 16;
    // The raw image, in 8-byte words so that the object is aligned.
    const size_t holders = ObjectOffset + sizeof(Object) + alignedUp(size_t(staticEnd) - sizeof(Object));
    const size_t rawSize = holders + initialisers.size() * alignedUp(sizeof(BindingInstance));
    // Zeros past the image that no cell of the storage may reach: a member
    // at the end of its stretch whose handle writes past the image (a
    // segment read from another build's tables, say) is refused, not
    // written over the heap.
    constexpr size_t Slack = 256;
    std::vector<uint64_t> words((rawSize + Slack) / 8, 0);
    char* raw = reinterpret_cast<char*>(words.data());
    const uint64_t parent = ~uint64_t(0);
    std::memcpy(raw + ContextImageWriter::ParentOffset, &parent, 8);
    const uint64_t marker = Object::UninitialisedMarker;
    std::memcpy(raw + ObjectOffset + 24, &marker, sizeof marker);
    Object* object = new (raw + ObjectOffset) Object();
    object->contextOffset = -int64_t(ObjectOffset);
    const ComponentType* type = TypeRegistry::infoForObject(object);
    if (!type || !type->vtable)
        return false;
    const int64_t root = int64_t(ObjectOffset);
    std::memcpy(raw + RootObjectWord, &root, sizeof root);

    image.resize(alignedUp(image.size()), '\0');
    std::vector<ContextMemberRecord> records;
    records.reserve(initialisers.size());
    for (size_t i = 0; i < initialisers.size(); ++i) {
        const PlacedInitialiser& entry = initialisers[i];
        const size_t holderOffset = holders + i * alignedUp(sizeof(BindingInstance));
        const uint64_t recordOffset = image.size();
        image.resize(size_t(recordOffset) + alignedUp(CompiledBindingRecord::bytes(false, 1)), '\0');
        CompiledBindingRecord::writeUnconditional(image.data() + recordOffset,
            int64_t(ObjectOffset) - int64_t(holderOffset), MemberReference{entry.place, entry.dispatcher, 0},
            entry.function);

        BindingInstance holder;
        holder.link = recordOffset | BindingInstance::Scheduled;
        std::memcpy(raw + holderOffset, &holder, sizeof holder);
        const MemberReference reference{entry.place, entry.dispatcher, 0};
        HandleOps::dispatch(HandleOps::SetBinding, object, &reference, raw + holderOffset);
        records.push_back(ContextMemberRecord{holderOffset, ContextImageWriter::Binding, 0});
    }
    if (std::any_of(words.begin() + ptrdiff_t(rawSize / 8), words.end(), [](uint64_t w) { return w != 0; }))
        return false;

    ContextTypeFixup fixup;
    fixup.offset = uint32_t(ObjectOffset);
    fixup.type = type;
    std::vector<uint32_t> encoded = ContextImage::encode(raw, rawSize, {fixup});
    // A trailing zero control word keeps the records after it 8-aligned.
    if (encoded.size() % 2)
        encoded.push_back(0);
    CompiledContextRecord statics;
    statics.imageOffset = image.size();
    statics.size = uint32_t(encoded.size() * 4);
    image.append(reinterpret_cast<const char*>(encoded.data()), encoded.size() * 4);
    if (!records.empty()) {
        statics.memberListOffset = image.size();
        image.append(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(ContextMemberRecord));
        image.append(sizeof(ContextMemberRecord), '\0');
    }
    std::memcpy(image.data() + FrozenImageWriter::StaticRecordOffset, &statics, sizeof statics);
    return true;
}

// Where a data offset of a segment lands, starting from the piece the last
// offset into it fell in (a segment's words mostly name a few pieces in
// turn): the offsets [first, last] land in that piece (the piece pieceOf
// gives them) at offset + shift; another offset finds its piece again.
struct PlacedTarget {
    const Segment* segment = nullptr;
    const Placement* placement = nullptr;
    uint64_t first = 1, last = 0, shift = 0;

    bool place(uint64_t offset, uint64_t& position)
    {
        if (offset < first || offset > last) {
            const ptrdiff_t found = pieceOf(*segment, offset);
            if (found < 0)
                return false;
            const std::vector<Segment::Piece>& pieces = segment->pieces;
            const Segment::Piece& piece = pieces[size_t(found)];
            first = piece.offset;
            last = piece.offset + piece.length;
            if (size_t(found) + 1 < pieces.size())
                last = std::min(last, pieces[size_t(found) + 1].offset - 1);
            shift = placement->pieces[size_t(found)] - piece.offset;
        }
        position = offset + shift;
        return true;
    }
};

// A seeded link's layouts where its stored form lies: each one checked when
// the form is seeded, decoded into its segment only when a link reads it (a
// changed segment's, its imports'), so that an edit's process does not build
// hundreds of layouts it never reads.
struct StoredLayouts {
    std::string_view form;
    std::shared_ptr<const void> holder; // what keeps the form's bytes
    // The segments the held layouts are, decoded or not yet.
    std::shared_ptr<std::vector<Segment>> block;
    struct Entry {
        uint64_t at = 0; // the layout's first byte in form
        uint64_t piecesAt = 0; // its piece records
        uint64_t placementAt = 0; // its placement, after the layout
        std::string_view name; // UTF-8, as stored
        uint64_t pieceCount = 0;
        uint64_t nativeCount = 0;
        uint64_t functionCount = 0;
        uint32_t nativeBase = 0;
        bool decoded = false;
    };
    std::vector<Entry> entries;
    // Open addressing by name: a layout's index + 1, 0 for an empty slot.
    std::vector<uint32_t> slots;
};

// Threads beside the caller's that relocate a link's segments, and the
// fewest segments worth them.
constexpr size_t RelocationHelpers = 2;
constexpr size_t RelocatedAloneBelow = 64;
// The fewest segments whose link layout is worth a thread beside the link.
constexpr size_t LayoutAloneBelow = 64;

// One link's state: every segment's placement, the names resolved, and the
// image. A full link fills it from nothing; a link again (KeptLink) starts
// from the last one's and redoes only the segments that changed.
struct Linker {
    std::vector<const Segment*> segments;
    LinkedModule linked;
    struct NameHash {
        size_t operator()(const KString& name) const { return name.hash(); }
    };
    std::unordered_map<KString, size_t, NameHash> byName;
    // relocate's imports (the segment itself last), kept between segments.
    std::vector<PlacedTarget> targets;
    std::vector<Placement> placements;
    // Each piece's place in the placing order: the function list's order.
    std::vector<std::vector<uint32_t>> ranks;
    // Where the function tables begin (the image's size without them), and
    // each listed function as (segment, its index there), in table order.
    size_t tablesAt = 0;
    std::vector<std::pair<uint32_t, uint32_t>> listed;
    // Segments whose data lies in place (linkSegmentsInPlace): where, and the
    // image holding it, which the link takes over.
    const std::vector<SegmentDataInPlace>* inPlace = nullptr;
    KStringBytes inPlaceImage;
    // A seeded link's layouts not all decoded yet (byName is then empty).
    std::unique_ptr<StoredLayouts> stored;

    // The segment of that name, its layout decoded when it is a stored one.
    bool find(const KString& name, size_t& index);
    // Segment i's stored layout and placement decoded into its segment, if
    // not yet; then every one, byName filled and the form let go.
    void decode(size_t i);
    void decodeAll();

    uint64_t dataSize(size_t i) const { return inPlace ? (*inPlace)[i].size : segments[i]->data.size(); }
    // A piece in placing order.
    struct PlacedPiece {
        uint32_t step = 0;
        uint32_t order = 0;
        uint32_t segment = 0;
        uint32_t piece = 0;
    };
    // Writes every piece at its placement, the image reserved for what
    // follows; in place, over the image they lie in when each lies where it
    // is placed.
    bool writePieces(const std::vector<PlacedPiece>& entries, size_t reserved);

    // Where a segment's data offset lands; false outside its pieces.
    bool place(size_t t, uint64_t offset, uint64_t& position) const
    {
        const ptrdiff_t piece = pieceOf(*segments[t], offset);
        if (piece < 0)
            return false;
        position = placements[t].pieces[size_t(piece)] + (offset - segments[t]->pieces[size_t(piece)].offset);
        return true;
    }

    bool placeAll();
    bool relocate(size_t i) { return relocate(i, targets, nullptr); }
    bool relocate(size_t i, std::vector<PlacedTarget>& targets, std::string* why);
    // Every segment relocated, on this thread and a few helpers when the
    // segments lie in memory (a segment's relocations write only its own
    // pieces and natives, and read the others' layouts).
    // beside, if set, runs on this thread while helpers relocate (or after
    // the relocation, on one thread).
    bool relocateAll(const std::function<void()>& beside = {});
    bool writeStatics();
    // The listed functions in the order the tables list them (listed), with
    // their positions: false, outside the segment refused, when a function
    // lies outside its pieces. Reads only the placements, so it runs beside
    // the relocation.
    using PlacedFunctions = std::vector<std::pair<uint64_t, const Segment::Function*>>;
    bool listFunctions(PlacedFunctions& functions, size_t& outside);
    bool writeTables(const PlacedFunctions& functions);
    bool rewriteTables();
    // placed, if set, runs once every segment is placed, before any is
    // relocated.
    bool linkWhole(const std::function<void()>& placed = {});
};

bool Linker::placeAll()
{
    placements.assign(segments.size(), Placement());
    using Entry = PlacedPiece;
    std::vector<Entry> entries;
    uint64_t staticEnd = Segment::StaticMembersStart;
    uint32_t units = 0;
    std::unordered_map<std::string, uint32_t> fileNumbers;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = *segments[i];
        if (!byName.emplace(segment.name, i).second)
            return refuse(segment, "a second segment of that name"), false;
        if (segment.linkDigest != segments.front()->linkDigest)
            return refuse(segment, "compiled with other type and library tables"), false;
        if (segment.natives.size() > UINT32_MAX - linked.natives.size() ||
            segment.debugLocationCount > UINT32_MAX - linked.debugLocationCount || segment.pieces.size() > UINT32_MAX ||
            segment.unitCount > UINT32_MAX - units)
            return refuse(segment, "too many natives, debug locations, units or pieces"), false;
        // Files numbered from 1 as they first come; a component id is 16 bits
        // (0xFFFF meaning any component).
        if (!segment.file.isEmpty()) {
            const auto [found, added] =
                fileNumbers.emplace(segment.file.toStdString(), uint32_t(fileNumbers.size() + 1));
            if (added && found->second >= 0xFFFF)
                return refuse(segment, "too many files"), false;
            placements[i].fileNumber = found->second;
        }
        placements[i].unitBase = units;
        units += segment.unitCount;
        // A segment made in memory is checked as the reader checks a stored one.
        uint64_t end = 0;
        if (inPlace && (i >= inPlace->size() || (*inPlace)[i].sources.size() != segment.pieces.size()))
            return refuse(segment, "no place for its data"), false;
        const uint64_t held = dataSize(i);
        for (size_t p = 0; p < segment.pieces.size(); ++p) {
            const Segment::Piece& piece = segment.pieces[p];
            if (piece.offset < end || piece.offset > held || piece.length > held - piece.offset ||
                (inPlace &&
                    ((*inPlace)[i].sources[p] > inPlaceImage.size() ||
                        piece.length > inPlaceImage.size() - (*inPlace)[i].sources[p])))
                return refuse(segment, "a piece outside its data"), false;
            end = piece.offset + piece.length;
            entries.push_back({piece.step, piece.order, uint32_t(i), uint32_t(p)});
        }
        placements[i].pieces.resize(segment.pieces.size());
        placements[i].nativeBase = uint32_t(linked.natives.size());
        placements[i].debugBase = linked.debugLocationCount;
        placements[i].staticBase = staticEnd;
        staticEnd += segment.staticSize;
        // The static object is allocated whole: a stretch no compile could
        // make (a damaged or forged segment's) is refused, not allocated.
        if (staticEnd > MaxStaticBytes)
            return refuse(segment, "a static part too large"), false;
        linked.natives.resize(linked.natives.size() + segment.natives.size());
        linked.debugLocationCount += segment.debugLocationCount;
    }
    linked.staticEnd = staticEnd;

    // Step by step, compounds in order within a step (the given order on a
    // tie), each piece at the next position with its offset's remainder by 8:
    // tag bits and alignment stay.
    std::stable_sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return a.step != b.step ? a.step < b.step : a.order < b.order; });
    uint64_t size = 0;
    ranks.assign(segments.size(), {});
    for (size_t i = 0; i < segments.size(); ++i)
        ranks[i].resize(segments[i]->pieces.size());
    for (size_t rank = 0; rank < entries.size(); ++rank) {
        const Entry& entry = entries[rank];
        const Segment::Piece& piece = segments[entry.segment]->pieces[entry.piece];
        size += (piece.offset - size) & 7;
        placements[entry.segment].pieces[entry.piece] = size;
        ranks[entry.segment][entry.piece] = uint32_t(rank);
        size += piece.length;
    }
    // Room for the function tables the link writes last, so the image is
    // not copied as it grows.
    size_t functionCount = 0, typeWords = 0;
    for (const Segment* segment : segments) {
        functionCount += segment->functions.size();
        for (const Segment::Function& function : segment->functions)
            typeWords += 2 + (function.parameters.size() + 1) / 2;
    }
    // The pieces in place order, each after the zeros that align it: the
    // image is written once, not cleared first.
    // And room for the static part (its encoded image is about the size of
    // the raw one; more only costs one copy).
    size_t staticPart = 0;
    if (!segments.empty() && segments.front()->writesStaticPart) {
        size_t initialisers = 0;
        for (const Segment* segment : segments)
            initialisers += segment->staticInitialisers.size();
        staticPart = 2 * (ContextImageWriter::HeaderSize + sizeof(Object) + size_t(staticEnd)) + 4096 +
            initialisers *
                (2 * alignedUp(sizeof(BindingInstance)) + alignedUp(CompiledBindingRecord::bytes(false, 1)) +
                    sizeof(ContextMemberRecord));
    }
    if (!writePieces(
            entries, size_t(size) + (functionCount ? functionTablesSize(functionCount, typeWords) : 0) + staticPart))
        return false;
    for (size_t i = 0; i < segments.size(); ++i) {
        linked.positions.push_back(segments[i]->pieces.empty() ? 0 : placements[i].pieces.front());
        linked.piecePositions.push_back(placements[i].pieces);
        linked.unitBases.push_back(placements[i].unitBase);
    }
    return true;
}

bool Linker::writePieces(const std::vector<PlacedPiece>& entries, size_t reserved)
{
    if (inPlace) {
        bool inItsPlace = true;
        for (const PlacedPiece& entry : entries)
            inItsPlace = inItsPlace &&
                placements[entry.segment].pieces[entry.piece] == (*inPlace)[entry.segment].sources[entry.piece];
        if (inItsPlace) {
            // Every piece lies where it goes (placed in ascending order):
            // only the zeros aligning one after another are written, and the
            // image ends after the last.
            linked.image = std::move(inPlaceImage);
            uint64_t end = 0;
            for (const PlacedPiece& entry : entries) {
                const uint64_t at = placements[entry.segment].pieces[entry.piece];
                std::memset(linked.image.data() + end, 0, size_t(at - end));
                end = at + segments[entry.segment]->pieces[entry.piece].length;
            }
            linked.image.resize(size_t(end));
            linked.image.reserve(reserved);
            return true;
        }
    }
    linked.image.reserve(reserved);
    for (const PlacedPiece& entry : entries) {
        const Segment& segment = *segments[entry.segment];
        const Segment::Piece& piece = segment.pieces[entry.piece];
        const char* bytes = inPlace ? inPlaceImage.data() + (*inPlace)[entry.segment].sources[entry.piece]
                                    : segment.data.data() + piece.offset;
        linked.image.append(size_t(placements[entry.segment].pieces[entry.piece] - linked.image.size()), '\0');
        linked.image.append(bytes, size_t(piece.length));
    }
    // The copied image is read no more.
    inPlaceImage.clear();
    return true;
}

// Segment i's natives listed and its relocated words written, over the
// bytes of its pieces as the segment holds them.
bool Linker::relocate(size_t i, std::vector<PlacedTarget>& targets, std::string* why)
{
    const Segment& segment = *segments[i];
    const Placement& placement = placements[i];
    // A refusal is logged here, or given to the caller relocating segments
    // on several threads, which logs the first in segment order.
    auto fail = [&](const std::string& reason) {
        if (why)
            *why = reason;
        else
            refuse(segment, reason);
        return false;
    };
    const std::vector<Segment::Piece>& pieces = segment.pieces;
    for (size_t n = 0; n < segment.natives.size(); ++n) {
        const uint64_t at = segment.natives[n].position;
        const ptrdiff_t piece = pieceOf(segment, at);
        if (piece < 0 || at + 8 > pieces[size_t(piece)].offset + pieces[size_t(piece)].length)
            return fail("a native outside its pieces");
        linked.natives[placement.nativeBase + n] = {
            placement.pieces[size_t(piece)] + (at - pieces[size_t(piece)].offset), segment.natives[n].type};
    }
    // Each import's segment, checked against the interface it was
    // compiled against; the segment itself last.
    targets.clear();
    targets.reserve(segment.imports.size() + 1);
    for (const Segment::Import& import : segment.imports) {
        size_t found = 0;
        if (!find(import.name, found))
            return fail("imports " + import.name.toStdString() + ", which is not linked");
        if (segments[found]->interface != import.interface)
            return fail("compiled against another interface of " + import.name.toStdString());
        targets.push_back({segments[found], &placements[found]});
    }
    targets.push_back({&segment, &placement});
    const size_t imported = segment.imports.size();
    PlacedTarget& self = targets.back();
    char* const image = linked.image.data();
    // The piece of the last relocated word (they mostly come in order): the
    // words at [ownFirst, ownNext) lie in it, if they end by ownEnd, at
    // image + at + ownShift.
    uint64_t ownFirst = 1, ownNext = 0, ownEnd = 0, ownShift = 0;
    for (const Segment::Relocation& relocation : segment.relocations) {
        const size_t width = Segment::widthOf(relocation.kind);
        if (width == 0)
            return fail("a relocation of unknown kind");
        // The word lies in the last piece beginning at or before it.
        if (relocation.at < ownFirst || relocation.at >= ownNext) {
            const auto after = std::upper_bound(pieces.begin(), pieces.end(), relocation.at,
                [](uint64_t o, const Segment::Piece& piece) { return o < piece.offset; });
            if (after == pieces.begin())
                return fail("a relocation outside its pieces");
            const size_t piece = size_t(std::prev(after) - pieces.begin());
            ownFirst = pieces[piece].offset;
            ownNext = after == pieces.end() ? UINT64_MAX : after->offset;
            ownEnd = pieces[piece].offset + pieces[piece].length;
            ownShift = placement.pieces[piece] - pieces[piece].offset;
        }
        if (relocation.at > ownEnd || ownEnd - relocation.at < width)
            return fail("a relocation outside its pieces");
        if (relocation.target != Segment::SelfTarget && relocation.target >= imported)
            return fail("a relocation that names no import");
        PlacedTarget& target = relocation.target == Segment::SelfTarget ? self : targets[relocation.target];
        const Segment& to = *target.segment;
        const Placement& toPlacement = *target.placement;
        char* word = image + (relocation.at + ownShift);
        if (width == 8) {
            uint64_t value = 0;
            std::memcpy(&value, word, 8);
            uint64_t position = 0;
            uint64_t offset = value & ~uint64_t(3);
            switch (relocation.kind) {
            case Segment::RelocationKind::Static:
                if (value >= to.staticSize)
                    return fail("a static member past " + to.name.toStdString());
                value += toPlacement.staticBase;
                std::memcpy(word, &value, 8);
                continue;
            case Segment::RelocationKind::Function:
                if ((value >> 2) >= to.functions.size())
                    return fail("a function place past " + to.name.toStdString());
                offset = to.functions[size_t(value >> 2)].offset;
                break;
            case Segment::RelocationKind::Export:
                if ((value >> 2) >= to.exports.size())
                    return fail("an export place past " + to.name.toStdString());
                offset = to.exports[size_t(value >> 2)];
                break;
            default:
                break;
            }
            if (!target.place(offset, position))
                return fail("a data offset past " + to.name.toStdString());
            if (relocation.kind == Segment::RelocationKind::Relative) {
                uint64_t from = 0;
                if (!self.place(relocation.from, from) || ((position - from) & 3))
                    return fail("a relative word from outside its pieces");
                position -= from;
            }
            value = position | (value & 3);
            std::memcpy(word, &value, 8);
            continue;
        }
        uint32_t value = 0;
        std::memcpy(&value, word, 4);
        switch (relocation.kind) {
        case Segment::RelocationKind::NativeIndex:
            if (value >= to.natives.size())
                return fail("a native index past " + to.name.toStdString());
            value += toPlacement.nativeBase;
            break;
        case Segment::RelocationKind::DataOffset32:
        case Segment::RelocationKind::Export32: {
            uint64_t position = 0;
            uint64_t offset = value & ~uint32_t(3);
            if (relocation.kind == Segment::RelocationKind::Export32) {
                if ((value >> 2) >= to.exports.size())
                    return fail("an export place past " + to.name.toStdString());
                offset = to.exports[size_t(value >> 2)];
            }
            if (!target.place(offset, position))
                return fail("a data offset past " + to.name.toStdString());
            if ((position | (value & 3)) > UINT32_MAX)
                return fail("a 32-bit data offset past 4 GB");
            value = uint32_t(position) | (value & 3);
            break;
        }
        case Segment::RelocationKind::UnitSerial:
            if (value == 0 || value > to.unitCount)
                return fail("a unit id past " + to.name.toStdString());
            value += toPlacement.unitBase;
            break;
        case Segment::RelocationKind::SourceFile:
            if ((value & 0xFFFF) != 1 || toPlacement.fileNumber == 0)
                return fail("a component id naming no file of " + to.name.toStdString());
            value = (value & 0xFFFF0000u) | toPlacement.fileNumber;
            break;
        case Segment::RelocationKind::DebugLocationField: {
            uint32_t index = value >> Segment::DebugLocationFieldShift;
            if (index > to.debugLocationCount)
                return fail("a debug location past " + to.name.toStdString());
            if (index != 0)
                index += toPlacement.debugBase;
            if (index > Segment::DebugLocationFieldMax)
                return fail("a debug location past its field's 23 bits");
            value =
                (value & ((1u << Segment::DebugLocationFieldShift) - 1)) | index << Segment::DebugLocationFieldShift;
            break;
        }
        case Segment::RelocationKind::CellLocation: {
            if (relocation.from == 0 || relocation.from > to.debugLocationCount)
                return fail("a cell's debug location past " + to.name.toStdString());
            // The cell holds 16 bits of location, and none past them, as
            // the compiler writes it.
            const uint64_t index = relocation.from + toPlacement.debugBase;
            value = (value & ~Segment::CellLocationMask) | (index <= Segment::CellLocationMax ? uint32_t(index) : 0);
            break;
        }
        default: // DebugLocation
            if (value > to.debugLocationCount)
                return fail("a debug location past " + to.name.toStdString());
            if (value != 0)
                value += toPlacement.debugBase;
            break;
        }
        std::memcpy(word, &value, 4);
    }
    return true;
}

// The functions of all segments in the order their pieces were placed, each
// segment's in its own order within a piece, written as the module's
// tables at the image's end.
bool Linker::listFunctions(PlacedFunctions& functions, size_t& outside)
{
    // Each function's piece rank and position, then the functions counted
    // out by rank (a stable counting sort: ranks number the pieces).
    struct Found {
        uint32_t rank = 0;
        uint32_t segment = 0;
        uint32_t function = 0;
        uint64_t position = 0;
    };
    size_t functionCount = 0, pieceCount = 0;
    for (const Segment* segment : segments) {
        functionCount += segment->functions.size();
        pieceCount += segment->pieces.size();
    }
    listed.clear();
    functions.clear();
    if (functionCount == 0)
        return true;
    std::vector<Found> found;
    found.reserve(functionCount);
    std::vector<uint32_t> starts(pieceCount + 1, 0);
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = *segments[i];
        PieceCursor pieces(segment);
        for (size_t f = 0; f < segment.functions.size(); ++f) {
            const Segment::Function& function = segment.functions[f];
            const ptrdiff_t piece = pieces.find(function.offset);
            if (piece < 0 ||
                function.offset >= segment.pieces[size_t(piece)].offset + segment.pieces[size_t(piece)].length) {
                outside = i;
                return false;
            }
            const uint32_t rank = ranks[i][size_t(piece)];
            found.push_back({rank, uint32_t(i), uint32_t(f),
                placements[i].pieces[size_t(piece)] + (function.offset - segment.pieces[size_t(piece)].offset)});
            ++starts[rank + 1];
        }
    }
    for (size_t r = 0; r < pieceCount; ++r)
        starts[r + 1] += starts[r];
    listed.resize(functionCount);
    functions.resize(functionCount);
    for (const Found& entry : found) {
        const uint32_t at = starts[entry.rank]++;
        listed[at] = {entry.segment, entry.function};
        functions[at] = {entry.position, &segments[entry.segment]->functions[entry.function]};
    }
    return true;
}

bool Linker::writeTables(const PlacedFunctions& functions)
{
    tablesAt = linked.image.size();
    if (functions.empty())
        return true;
    if (linked.image.size() < FrozenImageWriter::HeaderSize)
        return refuse(*segments.front(), "functions without a module header"), false;
    if (!writeFunctionTables(linked.image, functions))
        return refuse(*segments.front(), "function tables longer than a string can be"), false;
    return true;
}

bool Linker::relocateAll(const std::function<void()>& beside)
{
    // A stored link's layouts are decoded as relocate finds them: one thread.
    if (stored || segments.size() < RelocatedAloneBelow) {
        for (size_t i = 0; i < segments.size(); ++i) {
            if (!relocate(i))
                return false;
        }
        if (beside)
            beside();
        return true;
    }
    std::vector<std::string> refusals(segments.size());
    // The segments with the most relocations first, so that the largest (a
    // project's main file, linked last) is not left to one thread at the
    // end while the others wait.
    std::vector<uint32_t> order(segments.size());
    for (size_t i = 0; i < segments.size(); ++i)
        order[i] = uint32_t(i);
    std::stable_sort(order.begin(), order.end(),
        [&](uint32_t a, uint32_t b) { return segments[a]->relocations.size() > segments[b]->relocations.size(); });
    std::atomic<size_t> next{0};
    std::atomic<bool> refused{false};
    auto relocateSome = [&] {
        std::vector<PlacedTarget> own;
        for (size_t k = next.fetch_add(1); k < order.size(); k = next.fetch_add(1)) {
            if (!relocate(order[k], own, &refusals[order[k]]))
                refused = true;
        }
    };
    std::thread helpers[RelocationHelpers];
    for (std::thread& helper : helpers) {
        try {
            helper = std::thread(relocateSome);
        } catch (const std::system_error&) {
            break;
        }
    }
    // This thread's own work first, then its share of what is left.
    if (beside)
        beside();
    relocateSome();
    for (std::thread& helper : helpers) {
        if (helper.joinable())
            helper.join();
    }
    if (!refused)
        return true;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (!refusals[i].empty())
            return refuse(*segments[i], refusals[i]), false;
    }
    return false;
}

bool Linker::linkWhole(const std::function<void()>& placed)
{
    if (!placeAll())
        return false;
    if (placed)
        placed();
    // The function tables' order and positions are found while the helpers
    // relocate; a function outside its pieces is refused where the tables
    // are written, after the relocation's and the static part's refusals.
    PlacedFunctions functions;
    size_t outside = 0;
    bool listedAll = true;
    if (!relocateAll([&] { listedAll = listFunctions(functions, outside); }) || !writeStatics())
        return false;
    if (!listedAll)
        return refuse(*segments[outside], "a function outside its pieces"), false;
    return writeTables(functions);
}

// The static part, when the module's segment leaves it to the link: every
// segment's initialisers in the segments' order, at the image's end.
bool Linker::writeStatics()
{
    if (!segments.front()->writesStaticPart) {
        for (const Segment* segment : segments) {
            if (!segment->staticInitialisers.empty())
                return refuse(*segment, "static initialisers in a module whose static part is not the link's"), false;
        }
        return true;
    }
    if (linked.image.size() < FrozenImageWriter::HeaderSize)
        return refuse(*segments.front(), "a static part without a module header"), false;
    std::vector<PlacedInitialiser> initialisers;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = *segments[i];
        for (const Segment::StaticInitialiser& entry : segment.staticInitialisers) {
            uint64_t position = 0;
            const ptrdiff_t piece = pieceOf(segment, entry.function);
            if (entry.place >= segment.staticSize || piece < 0 ||
                entry.function >= segment.pieces[size_t(piece)].offset + segment.pieces[size_t(piece)].length ||
                !place(i, entry.function, position))
                return refuse(segment, "a static initialiser outside its pieces or stretch"), false;
            initialisers.push_back({placements[i].staticBase + entry.place, entry.dispatcher, position});
        }
    }
    if (!writeStaticPart(linked.image, linked.staticEnd, initialisers))
        return refuse(*segments.front(), "a static part without an Object type, or a cell outside its storage"), false;
    return true;
}

// The tables of the listed functions written again at tablesAt.
bool Linker::rewriteTables()
{
    linked.image.resize(tablesAt);
    std::vector<std::pair<uint64_t, const Segment::Function*>> functions;
    functions.reserve(listed.size());
    for (const auto& [i, f] : listed) {
        if (f >= segments[i]->functions.size())
            return refuse(*segments[i], "a listed function past its functions"), false;
        const Segment::Function& function = segments[i]->functions[f];
        uint64_t position = 0;
        if (!place(i, function.offset, position))
            return refuse(*segments[i], "a function outside its pieces"), false;
        functions.push_back({position, &function});
    }
    if (!writeFunctionTables(linked.image, functions))
        return refuse(*segments.front(), "function tables longer than a string can be"), false;
    return true;
}

// Whether segment b can take a's place in a kept link without moving any
// byte of the others or changing any word they hold: the same name, pieces,
// natives' places, functions' and exported places, static stretch and
// initialisers, units, file, debug locations and interface. Its own bytes, relocations, imports,
// natives' types and functions' types may differ.
bool sameLayout(const Segment& a, uint64_t aDataSize, const Segment& b)
{
    auto samePieces = [](const Segment::Piece& x, const Segment::Piece& y) {
        return x.step == y.step && x.order == y.order && x.offset == y.offset && x.length == y.length;
    };
    if (a.name != b.name || a.linkDigest != b.linkDigest || a.file != b.file || a.unitCount != b.unitCount ||
        a.staticSize != b.staticSize || a.debugLocationCount != b.debugLocationCount || a.interface != b.interface ||
        aDataSize != b.data.size() || a.pieces.size() != b.pieces.size() || a.natives.size() != b.natives.size() ||
        a.functions.size() != b.functions.size() || a.exports != b.exports ||
        a.writesStaticPart != b.writesStaticPart || a.staticInitialisers.size() != b.staticInitialisers.size())
        return false;
    // The static part names each initialiser's member and code.
    for (size_t s = 0; s < a.staticInitialisers.size(); ++s) {
        const Segment::StaticInitialiser& x = a.staticInitialisers[s];
        const Segment::StaticInitialiser& y = b.staticInitialisers[s];
        if (x.function != y.function || x.place != y.place || x.dispatcher != y.dispatcher)
            return false;
    }
    for (size_t p = 0; p < a.pieces.size(); ++p) {
        if (!samePieces(a.pieces[p], b.pieces[p]))
            return false;
    }
    for (size_t n = 0; n < a.natives.size(); ++n) {
        if (a.natives[n].position != b.natives[n].position)
            return false;
    }
    for (size_t f = 0; f < a.functions.size(); ++f) {
        if (a.functions[f].offset != b.functions[f].offset)
            return false;
    }
    return true;
}

bool sameTypes(const Segment::Function& a, const Segment::Function& b)
{
    return a.result == b.result && a.parameters == b.parameters;
}

} // namespace

struct KeptLink::State {
    std::vector<std::shared_ptr<const Segment>> held;
    Linker linker;
    // A seeded link's: which held segments are layouts only (no bytes, no
    // relocations), and the data size each layout stands for.
    std::vector<bool> layoutOnly;
    std::vector<uint64_t> dataSizes;
    // The image was taken out (takeImage): nothing is linked over it.
    bool imageTaken = false;
};

KeptLink::KeptLink() = default;
KeptLink::~KeptLink() = default;
KeptLink::KeptLink(KeptLink&&) noexcept = default;
KeptLink& KeptLink::operator=(KeptLink&&) noexcept = default;

void KeptLink::forget()
{
    m_state.reset();
}

void KeptLink::abandon()
{
    static_cast<void>(m_state.release());
}

KStringBytes KeptLink::takeImage()
{
    if (!holds())
        return KStringBytes();
    m_state->imageTaken = true;
    m_layoutAsSeeded = false;
    return std::move(m_state->linker.linked.image);
}

bool KeptLink::holds() const
{
    return m_state && !m_state->imageTaken;
}

const LinkedModule* KeptLink::link(const std::vector<std::shared_ptr<const Segment>>& segments)
{
    m_lastWasKept = false;
    // Cleared unless this link is kept with the same form.
    const bool layoutAsSeeded = m_layoutAsSeeded;
    m_layoutAsSeeded = false;
    m_neededSegments = false;
    std::vector<size_t> changed;
    bool kept = holds() && m_state->held.size() == segments.size();
    for (size_t i = 0; kept && i < segments.size(); ++i) {
        if (segments[i] == m_state->held[i])
            continue;
        m_state->linker.decode(i);
        const uint64_t heldSize = m_state->layoutOnly.empty() || !m_state->layoutOnly[i] ? m_state->held[i]->data.size()
                                                                                         : m_state->dataSizes[i];
        if (!segments[i] || !sameLayout(*m_state->held[i], heldSize, *segments[i]))
            kept = false;
        else
            changed.push_back(i);
    }
    // A layout has nothing to link whole from.
    if (!kept && m_state && !m_state->layoutOnly.empty()) {
        for (size_t i = 0; i < segments.size() && i < m_state->held.size(); ++i) {
            if (m_state->layoutOnly[i] && segments[i] == m_state->held[i]) {
                m_state.reset();
                m_neededSegments = true;
                return nullptr;
            }
        }
    }
    if (kept) {
        Linker& linker = m_state->linker;
        m_layoutAsSeeded = layoutAsSeeded;
        bool typesChanged = false;
        bool nativeTypesChanged = false;
        for (const size_t i : changed) {
            const Segment& before = *m_state->held[i];
            const Segment& now = *segments[i];
            for (size_t f = 0; f < now.functions.size(); ++f)
                typesChanged = typesChanged || !sameTypes(before.functions[f], now.functions[f]);
            for (size_t n = 0; n < now.natives.size(); ++n)
                nativeTypesChanged = nativeTypesChanged || before.natives[n].type != now.natives[n].type;
            linker.segments[i] = &now;
        }
        // The layout form holds the functions' and natives' types, which a
        // kept link may change; all else it holds is the same layout.
        m_layoutAsSeeded = m_layoutAsSeeded && !typesChanged && !nativeTypesChanged;
        // Each changed segment's pieces as it holds them, then its words
        // relocated: every other segment's bytes and words are as they were,
        // but the header's word naming the function tables, which the link
        // writes (the header's segment holds a zero there).
        uint64_t tablesWord = 0;
        const bool hasTables = !linker.listed.empty();
        if (hasTables)
            std::memcpy(&tablesWord, linker.linked.image.data() + FrozenImageWriter::TypeHooksOffset, 8);
        // So is the header's record of the static part, which is the same
        // when every segment keeps its layout.
        CompiledContextRecord statics;
        const bool hasStatics = linker.segments.front()->writesStaticPart;
        if (hasStatics)
            std::memcpy(&statics, linker.linked.image.data() + FrozenImageWriter::StaticRecordOffset, sizeof statics);
        // What this link writes: the changed segments' pieces (their words
        // lie in them), the header and, with new types, the tables.
        m_written.clear();
        m_written.emplace_back(0, FrozenImageWriter::HeaderSize);
        if (typesChanged)
            m_written.emplace_back(linker.tablesAt, UINT64_MAX - linker.tablesAt);
        for (const size_t i : changed) {
            const Segment& segment = *segments[i];
            const Placement& placement = linker.placements[i];
            for (size_t p = 0; p < segment.pieces.size(); ++p) {
                std::memcpy(linker.linked.image.data() + placement.pieces[p],
                    segment.data.data() + segment.pieces[p].offset, size_t(segment.pieces[p].length));
                m_written.emplace_back(placement.pieces[p], segment.pieces[p].length);
            }
            if (!linker.relocate(i)) {
                m_state.reset();
                return nullptr;
            }
        }
        // New types rewrite every segment's table entries.
        if (typesChanged)
            linker.decodeAll();
        if (typesChanged && !linker.rewriteTables()) {
            m_state.reset();
            return nullptr;
        }
        if (hasTables && !typesChanged)
            std::memcpy(linker.linked.image.data() + FrozenImageWriter::TypeHooksOffset, &tablesWord, 8);
        if (hasStatics)
            std::memcpy(linker.linked.image.data() + FrozenImageWriter::StaticRecordOffset, &statics, sizeof statics);
        m_state->held = segments;
        for (const size_t i : changed) {
            if (!m_state->layoutOnly.empty())
                m_state->layoutOnly[i] = false;
        }
        m_lastWasKept = true;
        return &linker.linked;
    }
    auto state = std::make_unique<State>();
    state->held = segments;
    state->linker.segments.reserve(segments.size());
    for (const std::shared_ptr<const Segment>& segment : segments)
        state->linker.segments.push_back(segment.get());
    m_state.reset();
    if (!state->linker.linkWhole())
        return nullptr;
    m_state = std::move(state);
    return &m_state->linker.linked;
}

namespace {

// The stored form's numbers: little-endian, as the machine holds them.
struct FormWriter {
    std::string& out;
    template <class T>
    void put(T value)
    {
        append(out, value);
    }
    void text(const std::string& bytes)
    {
        put(uint64_t(bytes.size()));
        out.append(bytes);
    }
};

struct FormReader {
    std::string_view in;
    bool ok = true;
    template <class T>
    T get()
    {
        T value{};
        if (in.size() < sizeof value) {
            ok = false;
            return value;
        }
        std::memcpy(&value, in.data(), sizeof value);
        in.remove_prefix(sizeof value);
        return value;
    }
    // A count of items of at least `each` bytes that the rest can hold.
    uint64_t count(size_t each)
    {
        const uint64_t n = get<uint64_t>();
        if (!ok || n > in.size() / each)
            ok = false;
        return ok ? n : 0;
    }
    std::string_view text()
    {
        const uint64_t n = count(1);
        const std::string_view bytes = in.substr(0, size_t(n));
        in.remove_prefix(size_t(n));
        return bytes;
    }
    // n records of T copied whole: T's fields, written one after another
    // in its order, fill it without padding (asserted where T is read).
    template <class T>
    void records(std::vector<T>& out, size_t n)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!ok || n > in.size() / sizeof(T)) {
            ok = false;
            out.clear();
            return;
        }
        out.resize(n);
        if (n != 0)
            std::memcpy(out.data(), in.data(), n * sizeof(T));
        in.remove_prefix(n * sizeof(T));
    }
};

// The records a layout copies whole, as writeLayout puts their fields.
static_assert(sizeof(Segment::Piece) == 24 && offsetof(Segment::Piece, step) == 0 &&
    offsetof(Segment::Piece, order) == 4 && offsetof(Segment::Piece, offset) == 8 &&
    offsetof(Segment::Piece, length) == 16);
static_assert(sizeof(Segment::StaticInitialiser) == 16 && offsetof(Segment::StaticInitialiser, function) == 0 &&
    offsetof(Segment::StaticInitialiser, place) == 8 && offsetof(Segment::StaticInitialiser, dispatcher) == 12);

void writeLayout(FormWriter& w, const Segment& segment, uint64_t dataSize)
{
    w.text(segment.name.toUtf8().toStdString());
    w.text(segment.file.toUtf8().toStdString());
    w.put(segment.linkDigest);
    w.put(segment.interface);
    w.put(segment.unitCount);
    w.put(segment.staticSize);
    w.put(segment.debugLocationCount);
    w.put(uint8_t(segment.writesStaticPart));
    w.put(dataSize);
    w.put(uint64_t(segment.pieces.size()));
    for (const Segment::Piece& piece : segment.pieces) {
        w.put(piece.step);
        w.put(piece.order);
        w.put(piece.offset);
        w.put(piece.length);
    }
    w.put(uint64_t(segment.natives.size()));
    for (const Segment::Native& native : segment.natives) {
        w.put(native.position);
        w.put(native.type);
    }
    w.put(uint64_t(segment.functions.size()));
    for (const Segment::Function& function : segment.functions) {
        w.put(function.offset);
        w.put(function.result);
        w.put(uint64_t(function.parameters.size()));
        for (const int32_t parameter : function.parameters)
            w.put(parameter);
    }
    w.put(uint64_t(segment.exports.size()));
    for (const uint64_t place : segment.exports)
        w.put(place);
    w.put(uint64_t(segment.staticInitialisers.size()));
    for (const Segment::StaticInitialiser& entry : segment.staticInitialisers) {
        w.put(entry.function);
        w.put(entry.place);
        w.put(entry.dispatcher);
    }
}

bool readLayout(FormReader& r, Segment& segment, uint64_t& dataSize)
{
    const std::string_view name = r.text();
    segment.name = KString::fromUtf8(name.data(), int(name.size()));
    const std::string_view file = r.text();
    segment.file = KString::fromUtf8(file.data(), int(file.size()));
    segment.linkDigest = r.get<uint32_t>();
    segment.interface = r.get<SegmentDigest>();
    segment.unitCount = r.get<uint32_t>();
    segment.staticSize = r.get<uint32_t>();
    segment.debugLocationCount = r.get<uint32_t>();
    segment.writesStaticPart = r.get<uint8_t>() != 0;
    dataSize = r.get<uint64_t>();
    r.records(segment.pieces, size_t(r.count(24)));
    segment.natives.resize(size_t(r.count(12)));
    for (Segment::Native& native : segment.natives) {
        native.position = r.get<uint64_t>();
        native.type = r.get<uint32_t>();
    }
    segment.functions.resize(size_t(r.count(20)));
    for (Segment::Function& function : segment.functions) {
        function.offset = r.get<uint64_t>();
        function.result = r.get<int32_t>();
        r.records(function.parameters, size_t(r.count(4)));
    }
    r.records(segment.exports, size_t(r.count(8)));
    r.records(segment.staticInitialisers, size_t(r.count(16)));
    if (!r.ok)
        return false;
    // What the link relies on of a segment it placed: pieces in order
    // inside the data.
    uint64_t end = 0;
    for (const Segment::Piece& piece : segment.pieces) {
        if (piece.offset < end || piece.offset > dataSize || piece.length > dataSize - piece.offset)
            return false;
        end = piece.offset + piece.length;
    }
    return true;
}

// The layout form's first part: each segment's layout (the data size a
// held layout stands for when one is given) and every placement, what
// placing the segments fixed and nothing the relocation or the tables
// write.
void encodeLinkLayoutPlaced(
    const Linker& linker, const std::vector<bool>& layoutOnly, const std::vector<uint64_t>& dataSizes, std::string& out)
{
    FormWriter w{out};
    w.put(uint64_t(linker.segments.size()));
    for (size_t i = 0; i < linker.segments.size(); ++i) {
        const Segment& segment = *linker.segments[i];
        const bool layout = !layoutOnly.empty() && layoutOnly[i];
        writeLayout(w, segment, layout ? dataSizes[i] : segment.data.size());
        const Placement& placement = linker.placements[i];
        for (const uint64_t position : placement.pieces)
            w.put(position);
        w.put(placement.nativeBase);
        w.put(placement.debugBase);
        w.put(placement.staticBase);
        w.put(placement.unitBase);
        w.put(placement.fileNumber);
        w.put(linker.linked.positions[i]);
    }
}

// The rest, once the link is done: the listed functions, the natives and
// the image's size.
void encodeLinkLayoutLinked(const Linker& linker, std::string& out)
{
    FormWriter w{out};
    w.put(uint64_t(linker.tablesAt));
    w.put(uint64_t(linker.listed.size()));
    for (const auto& [segment, function] : linker.listed) {
        w.put(segment);
        w.put(function);
    }
    w.put(uint64_t(linker.linked.natives.size()));
    for (const Segment::Native& native : linker.linked.natives) {
        w.put(native.position);
        w.put(native.type);
    }
    w.put(linker.linked.debugLocationCount);
    w.put(linker.linked.staticEnd);
    w.put(uint64_t(linker.linked.image.size()));
}

// The layout form of a link: both parts, not the image's bytes.
void encodeLinkLayout(
    const Linker& linker, const std::vector<bool>& layoutOnly, const std::vector<uint64_t>& dataSizes, std::string& out)
{
    encodeLinkLayoutPlaced(linker, layoutOnly, dataSizes, out);
    encodeLinkLayoutLinked(linker, out);
}

// A name's bytes as a stored layout holds them (UTF-8), without a copy for
// the usual ASCII name.
std::string_view utf8Of(const KString& name, std::string& scratch)
{
    if (!name.isUtf16() && name.isAscii())
        return std::string_view(name.constData(), size_t(std::max(name.length(), 0)));
    scratch = name.toUtf8().toStdString();
    return scratch;
}

uint64_t nameHash(std::string_view name)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash ^= uint8_t(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Whether stored name bytes are what a name's UTF-8 form is: then two
// layouts' names are the same name exactly when their bytes are.
bool canonicalUtf8(std::string_view bytes)
{
    for (const char c : bytes) {
        if (uint8_t(c) >= 0x80)
            return KString::fromUtf8(bytes.data(), int(bytes.size())).toUtf8().toStdString() == bytes;
    }
    return true;
}

// readLayout's checks over a layout without building it: where its pieces
// lie and how many pieces, natives and functions it has.
bool scanLayout(FormReader& r, std::string_view form, StoredLayouts::Entry& entry, uint64_t& dataSize)
{
    auto skip = [&r](uint64_t n) {
        if (!r.ok || n > r.in.size())
            r.ok = false;
        else
            r.in.remove_prefix(size_t(n));
    };
    entry.name = r.text();
    const std::string_view file = r.text();
    if (!r.ok || entry.name.size() > size_t(INT32_MAX) || file.size() > size_t(INT32_MAX) || !canonicalUtf8(entry.name))
        return false;
    skip(4 + sizeof(SegmentDigest) + 4 + 4 + 4 + 1);
    dataSize = r.get<uint64_t>();
    entry.pieceCount = r.count(24);
    entry.piecesAt = form.size() - r.in.size();
    // Pieces in order inside the data, as readLayout checks them.
    uint64_t end = 0;
    for (uint64_t p = 0; r.ok && p < entry.pieceCount; ++p) {
        const Segment::Piece piece = r.get<Segment::Piece>();
        if (piece.offset < end || piece.offset > dataSize || piece.length > dataSize - piece.offset)
            return false;
        end = piece.offset + piece.length;
    }
    entry.nativeCount = r.count(12);
    skip(12 * entry.nativeCount);
    entry.functionCount = r.count(20);
    for (uint64_t f = 0; r.ok && f < entry.functionCount; ++f) {
        skip(8 + 4);
        skip(4 * r.count(4));
    }
    skip(8 * r.count(8));
    skip(16 * r.count(16));
    return r.ok;
}

// A placement as the form holds it after its layout.
void readPlacement(FormReader& r, size_t pieceCount, Placement& placement)
{
    r.records(placement.pieces, pieceCount);
    placement.nativeBase = r.get<uint32_t>();
    placement.debugBase = r.get<uint32_t>();
    placement.staticBase = r.get<uint64_t>();
    placement.unitBase = r.get<uint32_t>();
    placement.fileNumber = r.get<uint32_t>();
}

bool Linker::find(const KString& name, size_t& index)
{
    if (!stored) {
        const auto found = byName.find(name);
        if (found == byName.end())
            return false;
        index = found->second;
        return true;
    }
    std::string scratch;
    const std::string_view bytes = utf8Of(name, scratch);
    const size_t mask = stored->slots.size() - 1;
    for (size_t slot = size_t(nameHash(bytes)) & mask; stored->slots[slot] != 0; slot = (slot + 1) & mask) {
        const uint32_t at = stored->slots[slot] - 1;
        if (stored->entries[at].name == bytes) {
            decode(at);
            index = at;
            return true;
        }
    }
    return false;
}

void Linker::decode(size_t i)
{
    if (!stored || i >= stored->entries.size() || stored->entries[i].decoded)
        return;
    StoredLayouts::Entry& entry = stored->entries[i];
    entry.decoded = true;
    Segment& segment = (*stored->block)[i];
    FormReader r{stored->form.substr(size_t(entry.at))};
    uint64_t dataSize = 0;
    const bool read = readLayout(r, segment, dataSize);
    readPlacement(r, size_t(entry.pieceCount), placements[i]);
    // The seed checked these bytes; a layout that reads otherwise now (its
    // file changed under the mapping) holds nothing, which no link places.
    if (!read || !r.ok || segment.pieces.size() != entry.pieceCount || segment.natives.size() != entry.nativeCount ||
        segment.functions.size() != entry.functionCount || placements[i].pieces.size() != entry.pieceCount) {
        KDebug() << "A stored link layout no longer reads as it was checked: " << std::string(entry.name) << "\n";
        segment = Segment();
        placements[i].pieces.clear();
    }
    linked.piecePositions[i] = placements[i].pieces;
}

void Linker::decodeAll()
{
    if (!stored)
        return;
    for (size_t i = 0; i < stored->entries.size(); ++i)
        decode(i);
    byName.reserve(segments.size());
    for (size_t i = 0; i < segments.size(); ++i)
        byName.emplace(segments[i]->name, i);
    stored.reset();
}

} // namespace

std::optional<LinkedModule> linkSegments(const std::vector<const Segment*>& segments, std::string* layout)
{
    Linker linker;
    linker.segments = segments;
    if (!linker.linkWhole())
        return std::nullopt;
    if (layout)
        encodeLinkLayout(linker, {}, {}, *layout);
    return std::move(linker.linked);
}

std::optional<LinkedModule> linkSegmentsInPlace(const std::vector<const Segment*>& segments,
    const std::vector<SegmentDataInPlace>& data, KStringBytes image, std::string* layout)
{
    Linker linker;
    linker.segments = segments;
    linker.inPlace = &data;
    linker.inPlaceImage = std::move(image);
    if (!layout) {
        if (!linker.linkWhole())
            return std::nullopt;
        return std::move(linker.linked);
    }
    // The layout's first part is written on a thread of its own while the
    // segments are relocated and the tables written, from what placing
    // them fixed; the rest once the link is done.
    const size_t before = layout->size();
    auto encodePlaced = [&] {
        std::vector<uint64_t> sizes;
        sizes.reserve(segments.size());
        for (size_t i = 0; i < segments.size(); ++i)
            sizes.push_back(linker.dataSize(i));
        encodeLinkLayoutPlaced(linker, std::vector<bool>(segments.size(), true), sizes, *layout);
    };
    std::thread encoding;
    bool encoded = false;
    auto placed = [&] {
        if (segments.size() < LayoutAloneBelow)
            return;
        try {
            encoding = std::thread(encodePlaced);
            encoded = true;
        } catch (const std::system_error&) {
        }
    };
    const bool linked = linker.linkWhole(placed);
    if (encoding.joinable())
        encoding.join();
    if (!linked) {
        layout->resize(before);
        return std::nullopt;
    }
    if (!encoded)
        encodePlaced();
    encodeLinkLayoutLinked(linker, *layout);
    return std::move(linker.linked);
}

void KeptLink::encode(std::string& out) const
{
    if (holds())
        m_state->linker.decodeAll();
    if (holds())
        encodeLinkLayout(m_state->linker, m_state->layoutOnly, m_state->dataSizes, out);
}

bool KeptLink::seed(std::string_view stored, KStringBytes image)
{
    // The form's bytes are the caller's only for this call: every layout
    // decoded now.
    if (!seed(stored, std::move(image), std::shared_ptr<const void>()))
        return false;
    m_state->linker.decodeAll();
    return true;
}

bool KeptLink::seed(std::string_view stored, KStringBytes bytes, std::shared_ptr<const void> holder)
{
    m_state.reset();
    m_layoutAsSeeded = false;
    auto state = std::make_unique<State>();
    Linker& linker = state->linker;
    FormReader r{stored};
    const uint64_t count = r.count(64);
    if (!r.ok || count == 0 || count >= UINT32_MAX)
        return false;
    // The layouts in one block, which every held one shares, each decoded
    // when a link reads it; each table sized once: a project's seed is
    // hundreds of layouts.
    auto layouts = std::make_shared<std::vector<Segment>>(size_t(count));
    linker.stored = std::make_unique<StoredLayouts>();
    StoredLayouts& lazy = *linker.stored;
    lazy.form = stored;
    lazy.holder = std::move(holder);
    lazy.block = layouts;
    lazy.entries.resize(size_t(count));
    size_t slots = 16;
    while (slots < 2 * count)
        slots *= 2;
    lazy.slots.assign(slots, 0);
    state->held.reserve(size_t(count));
    state->dataSizes.resize(size_t(count));
    state->layoutOnly.assign(size_t(count), true);
    linker.placements.resize(size_t(count));
    linker.segments.reserve(size_t(count));
    linker.linked.positions.reserve(size_t(count));
    linker.linked.piecePositions.resize(size_t(count));
    linker.linked.unitBases.reserve(size_t(count));
    for (size_t i = 0; i < count; ++i) {
        StoredLayouts::Entry& entry = lazy.entries[i];
        entry.at = stored.size() - r.in.size();
        if (!scanLayout(r, stored, entry, state->dataSizes[i]))
            return false;
        entry.placementAt = stored.size() - r.in.size();
        if (entry.pieceCount > r.in.size() / 8)
            return false;
        r.in.remove_prefix(size_t(8 * entry.pieceCount));
        entry.nativeBase = r.get<uint32_t>();
        r.get<uint32_t>(); // debugBase
        r.get<uint64_t>(); // staticBase
        linker.linked.unitBases.push_back(r.get<uint32_t>());
        r.get<uint32_t>(); // fileNumber
        linker.linked.positions.push_back(r.get<uint64_t>());
        if (!r.ok)
            return false;
        // A second layout of one name is refused, as a link refuses it.
        const size_t mask = lazy.slots.size() - 1;
        size_t slot = size_t(nameHash(entry.name)) & mask;
        for (; lazy.slots[slot] != 0; slot = (slot + 1) & mask) {
            if (lazy.entries[lazy.slots[slot] - 1].name == entry.name)
                return false;
        }
        lazy.slots[slot] = uint32_t(i + 1);
        Segment* segment = &(*layouts)[i];
        linker.segments.push_back(segment);
        state->held.emplace_back(layouts, segment);
    }
    linker.tablesAt = size_t(r.get<uint64_t>());
    linker.listed.resize(size_t(r.count(8)));
    for (auto& [segment, function] : linker.listed) {
        segment = r.get<uint32_t>();
        function = r.get<uint32_t>();
    }
    linker.linked.natives.resize(size_t(r.count(12)));
    for (Segment::Native& native : linker.linked.natives) {
        native.position = r.get<uint64_t>();
        native.type = r.get<uint32_t>();
    }
    linker.linked.debugLocationCount = r.get<uint32_t>();
    linker.linked.staticEnd = r.get<uint64_t>();
    const uint64_t imageSize = r.get<uint64_t>();
    if (!r.ok || !r.in.empty() || imageSize != bytes.size())
        return false;
    linker.linked.image = std::move(bytes);

    // Everything a link again writes lies inside the image: each piece
    // before the tables, each segment's natives in the list, each listed
    // function in its segment, the header before the pieces' end (a
    // module's image begins with it, and a link again rewrites its words).
    const KStringBytes& image = linker.linked.image;
    if (linker.tablesAt > image.size() || linker.tablesAt < FrozenImageWriter::HeaderSize)
        return false;
    for (const StoredLayouts::Entry& entry : lazy.entries) {
        for (uint64_t p = 0; p < entry.pieceCount; ++p) {
            uint64_t length = 0, position = 0;
            std::memcpy(&length, stored.data() + entry.piecesAt + 24 * p + 16, 8);
            std::memcpy(&position, stored.data() + entry.placementAt + 8 * p, 8);
            if (position > linker.tablesAt || length > linker.tablesAt - position)
                return false;
        }
        if (entry.nativeBase > linker.linked.natives.size() ||
            entry.nativeCount > linker.linked.natives.size() - entry.nativeBase)
            return false;
    }
    for (const auto& [segment, function] : linker.listed) {
        if (segment >= count || function >= lazy.entries[segment].functionCount)
            return false;
    }
    // The header's segment, whose static part every link again reads.
    linker.decode(0);
    m_state = std::move(state);
    m_lastWasKept = false;
    m_neededSegments = false;
    m_layoutAsSeeded = true;
    return true;
}

bool KeptLink::seed(
    std::string_view stored, KStringBytes image, const std::vector<std::shared_ptr<const Segment>>& whole)
{
    if (!seed(stored, std::move(image)))
        return false;
    State& state = *m_state;
    bool fits = whole.size() == state.held.size();
    for (size_t i = 0; fits && i < whole.size(); ++i) {
        const Segment& layout = *state.held[i];
        const Segment* segment = whole[i].get();
        fits = segment && sameLayout(layout, state.dataSizes[i], *segment);
        for (size_t f = 0; fits && f < segment->functions.size(); ++f)
            fits = sameTypes(layout.functions[f], segment->functions[f]);
        for (size_t n = 0; fits && n < segment->natives.size(); ++n)
            fits = layout.natives[n].type == segment->natives[n].type;
    }
    if (!fits) {
        forget();
        m_layoutAsSeeded = false;
        return false;
    }
    for (size_t i = 0; i < whole.size(); ++i)
        state.linker.segments[i] = whole[i].get();
    state.held = whole;
    state.layoutOnly.clear();
    state.dataSizes.clear();
    // Held whole: encode gives the form from the segments themselves.
    m_layoutAsSeeded = false;
    return true;
}

size_t KeptLink::heldCount() const
{
    return m_state ? m_state->held.size() : 0;
}

std::shared_ptr<const Segment> KeptLink::heldAt(size_t i, const KString& name) const
{
    if (!m_state || i >= m_state->held.size())
        return nullptr;
    const std::shared_ptr<const Segment>& held = m_state->held[i];
    const StoredLayouts* lazy = m_state->linker.stored.get();
    if (!lazy || lazy->entries[i].decoded) {
        bool placed = held->name == name;
        for (size_t p = 0; placed && p < held->pieces.size(); ++p)
            placed = held->pieces[p].order == uint32_t(i);
        return placed ? held : nullptr;
    }
    const StoredLayouts::Entry& entry = lazy->entries[i];
    std::string scratch;
    if (utf8Of(name, scratch) != entry.name)
        return nullptr;
    for (uint64_t p = 0; p < entry.pieceCount; ++p) {
        uint32_t order = 0;
        std::memcpy(&order, lazy->form.data() + entry.piecesAt + 24 * p + 4, 4);
        if (order != uint32_t(i))
            return nullptr;
    }
    return held;
}

const std::vector<std::shared_ptr<const Segment>>& KeptLink::held() const
{
    static const std::vector<std::shared_ptr<const Segment>> none;
    if (!m_state)
        return none;
    m_state->linker.decodeAll();
    return m_state->held;
}

} // namespace Helium
