#include "compiler/link/module_split.h"

#include "core/log/kdebug.h"
#include "vm/handles/handle_state.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/frozen_string.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace Helium {

static_assert(Segment::CellLocationMask == HandleState::LocationMask);
static_assert(Segment::CellLocationMax == ContextImageWriter::CellLocationMax);

namespace {

std::optional<std::vector<Segment>> refuse(const std::string& why)
{
    KDebug() << "Module split refused: " << why << "\n";
    return std::nullopt;
}

// A piece as the image holds it: its stretch, its segment and where its
// bytes lie in that segment's data.
struct Stretch {
    uint64_t start = 0;
    uint64_t end = 0;
    uint32_t segment = 0;
    uint64_t local = 0;
    // What the segment's data holds for a module position: position - delta
    // (a multiple of 8, so tag bits stay).
    uint64_t delta() const { return start - local; }
};

// The place of offset in a sorted list of (offset, place), or -1.
int64_t placeIn(const std::vector<std::pair<uint64_t, uint32_t>>& list, uint64_t offset)
{
    const auto found = std::lower_bound(list.begin(), list.end(), std::pair<uint64_t, uint32_t>(offset, 0));
    return found != list.end() && found->first == offset ? int64_t(found->second) : -1;
}

// The index of offset in a sorted list of offsets, or -1.
int64_t indexIn(const std::vector<uint64_t>& list, uint64_t offset)
{
    const auto found = std::lower_bound(list.begin(), list.end(), offset);
    return found != list.end() && *found == offset ? int64_t(found - list.begin()) : -1;
}

uint64_t wordAt(std::string_view image, uint64_t at)
{
    uint64_t value = 0;
    std::memcpy(&value, image.data() + at, 8);
    return value;
}

// The bytes of the frozen string at offset (its units after the handle),
// and where its allocation ends; false unless it lies in the image as
// Latin-1 text.
bool frozenText(std::string_view image, uint64_t offset, std::string_view& text, uint64_t& end)
{
    if (offset > image.size() || image.size() - offset < FrozenString::HandleSize)
        return false;
    uint32_t lengthWord = 0;
    std::memcpy(&lengthWord, image.data() + offset + 8, 4);
    if (lengthWord & KString::Utf16Bit)
        return false;
    const uint64_t length = lengthWord >> 2;
    const uint64_t start = offset + FrozenString::HandleSize;
    if (length > image.size() - start)
        return false;
    text = image.substr(size_t(start), size_t(length));
    end = start + ((length + 7) & ~uint64_t(7));
    return end <= image.size();
}

// The function list and function-types table the module step wrote last
// (FrozenImageWriter::writeTypeHooks): the functions with their declared
// types, and where the tables begin. A module without functions has none
// (tail = the image's size). False when the tables are not the two entries
// the link rebuilds, in the order it writes them, at the image's end. With
// the writer's lists (listed and their declarations, as many as the tables
// hold), the functions are taken from them instead.
bool readFunctionTables(std::string_view image, const std::vector<uint64_t>* listed,
    std::vector<FrozenImageWriter::FunctionDeclaration>* declarations,
    std::vector<std::pair<uint64_t, Segment::Function>>& functions, uint64_t& tail, std::string& why)
{
    tail = image.size();
    if (image.size() < FrozenImageWriter::HeaderSize)
        return true;
    const uint64_t tableAt = wordAt(image, FrozenImageWriter::TypeHooksOffset);
    if (tableAt == 0)
        return true;
    why = "function tables not as the link writes them";
    std::string_view table, list, types;
    uint64_t tableEnd = 0, listEnd = 0, typesEnd = 0;
    if (!frozenText(image, tableAt, table, tableEnd) || tableEnd != image.size() || table.size() != 40 ||
        wordAt(table, 0) != 2 || wordAt(table, 8) != FrozenImageWriter::FunctionListEntry ||
        wordAt(table, 24) != FrozenImageWriter::FunctionTypesEntry) {
        if (table.size() >= 8 && wordAt(table, 0) != 2)
            why = "type hooks, which the link does not build";
        return false;
    }
    const uint64_t listAt = wordAt(table, 16) & ~uint64_t(3), typesAt = wordAt(table, 32) & ~uint64_t(3);
    if (!frozenText(image, listAt, list, listEnd) || !frozenText(image, typesAt, types, typesEnd) ||
        listEnd != typesAt || typesEnd != tableAt || list.size() < 8 || types.size() < 8)
        return false;
    const uint64_t count = wordAt(list, 0);
    if (count != wordAt(types, 0) || count != (list.size() - 8) / 8 || list.size() % 8)
        return false;
    functions.reserve(size_t(count));
    if (listed && declarations) {
        if (listed->size() != count || declarations->size() != count)
            return false;
        for (size_t i = 0; i < listed->size(); ++i) {
            Segment::Function function;
            function.result = (*declarations)[i].result;
            function.parameters = std::move((*declarations)[i].parameters);
            functions.push_back({(*listed)[i], std::move(function)});
        }
        tail = listAt;
        return true;
    }
    size_t at = 8;
    for (uint64_t i = 0; i < count; ++i) {
        if (types.size() - at < 16)
            return false;
        Segment::Function function;
        const uint64_t offset = wordAt(types, at);
        uint32_t parameters = 0;
        std::memcpy(&parameters, types.data() + at + 8, 4);
        std::memcpy(&function.result, types.data() + at + 12, 4);
        at += 16;
        const size_t padded = (size_t(parameters) + 1) / 2 * 8;
        if (offset != wordAt(list, 8 + 8 * i) || parameters > (types.size() - at) / 4 || types.size() - at < padded)
            return false;
        function.parameters.resize(parameters);
        if (parameters)
            std::memcpy(function.parameters.data(), types.data() + at, 4 * size_t(parameters));
        at += padded;
        functions.push_back({offset, std::move(function)});
    }
    if (at != types.size())
        return false;
    tail = listAt;
    return true;
}

// A rewrite of one 8-byte word of an instance image as the interface digest
// counts it: the bits it sets. A list of them holds a word's rewrites in the
// order they were made.
struct InstancePatch {
    uint64_t word = 0;
    uint64_t mask = 0;
    uint64_t bits = 0;
};

// The rewrites by word, each word's in the order they were made: as the
// list holds them in that order, a stable sort by word alone. A long list
// (the main file's image has tens of thousands, noted out of order) is
// sorted by radix passes over the word index, where a comparison sort took
// most of that image's digest.
void sortPatchesByWord(std::vector<InstancePatch>& patches, std::vector<InstancePatch>& spare)
{
    auto byWord = [](const InstancePatch& a, const InstancePatch& b) { return a.word < b.word; };
    if (std::is_sorted(patches.begin(), patches.end(), byWord))
        return;
    constexpr size_t RadixFrom = 256;
    if (patches.size() < RadixFrom) {
        std::stable_sort(patches.begin(), patches.end(), byWord);
        return;
    }
    uint64_t most = 0;
    for (const InstancePatch& patch : patches)
        most = std::max(most, patch.word);
    constexpr unsigned DigitBits = 11;
    constexpr uint64_t DigitMask = (uint64_t(1) << DigitBits) - 1;
    size_t starts[size_t(1) << DigitBits];
    spare.resize(patches.size());
    for (unsigned shift = 0; shift < 64 && (shift == 0 || (most >> shift) != 0); shift += DigitBits) {
        std::fill(std::begin(starts), std::end(starts), size_t(0));
        for (const InstancePatch& patch : patches)
            ++starts[(patch.word >> shift) & DigitMask];
        size_t sum = 0;
        for (size_t& start : starts) {
            const size_t count = start;
            start = sum;
            sum += count;
        }
        for (const InstancePatch& patch : patches)
            spare[starts[(patch.word >> shift) & DigitMask]++] = patch;
        patches.swap(spare);
    }
}

// Each whole word of an instance image in order, with its rewrites (sorted
// by word, each word's in the order they were made) applied.
template <class Visit>
void forEachRewrittenWord(
    std::string_view instance, const std::vector<InstancePatch>& patches, size_t words, Visit&& visit)
{
    size_t next = 0;
    for (size_t i = 0; i < words;) {
        const size_t plainEnd = next < patches.size() ? std::min<size_t>(size_t(patches[next].word), words) : words;
        for (; i < plainEnd; ++i) {
            uint64_t word = 0;
            std::memcpy(&word, instance.data() + i * 8, 8);
            visit(i, word);
        }
        if (i == words)
            break;
        uint64_t word = 0;
        std::memcpy(&word, instance.data() + i * 8, 8);
        for (; next < patches.size() && patches[next].word == i; ++next)
            word = (word & ~patches[next].mask) | patches[next].bits;
        visit(i, word);
        ++i;
    }
}

// A word of an instance image naming module data: where, what it counts
// as, and whose data.
struct NamedWord {
    uint64_t entry = 0;
    uint64_t counted = 0;
    uint32_t target = 0;
};

// Bytes on their way into a digest, written into a buffer of a fixed size
// (storage's bytes) that is emptied into the digest whenever the next
// bytes would not fit, so that no string checks and grows its size for
// each of the few bytes of every named word.
class DigestBuffer {
public:
    DigestBuffer(std::string& storage, size_t size, StoredDigest& digest) : m_digest(digest)
    {
        if (storage.size() < size)
            storage.resize(size);
        m_start = m_at = storage.data();
        m_end = m_start + storage.size();
    }
    // Where count more bytes go (at most the buffer's size), the buffer
    // emptied first when they would not fit; advance() past those written.
    char* room(size_t count)
    {
        if (size_t(m_end - m_at) < count)
            flush();
        return m_at;
    }
    void advance(char* to) { m_at = to; }
    // Bytes of any length: those longer than the buffer go straight on.
    void put(const void* bytes, size_t count)
    {
        if (size_t(m_end - m_at) < count) {
            flush();
            if (size_t(m_end - m_at) < count) {
                m_digest.add(std::string_view(static_cast<const char*>(bytes), count));
                return;
            }
        }
        std::memcpy(m_at, bytes, count);
        m_at += count;
    }
    void flush()
    {
        if (m_at != m_start)
            m_digest.add(std::string_view(m_start, size_t(m_at - m_start)));
        m_at = m_start;
    }

private:
    StoredDigest& m_digest;
    char* m_start = nullptr;
    char* m_at = nullptr;
    char* m_end = nullptr;
};

// The lists one thread's interface digests reuse from segment to segment.
struct DigestScratch {
    std::string named, pieceCells;
    std::vector<InstancePatch> patches, sparePatches;
    std::vector<NamedWord> namedWords, cellWords;
    std::vector<uint64_t> nonzero, kept;
};

// Threads beside the caller's that digest segments' interfaces.
constexpr size_t InterfaceDigestHelpers = 2;

// Threads beside the digesting one that take a long list of an instance
// image's named words, each run at least this long.
constexpr size_t InstanceWordHelpers = 2;
constexpr size_t InstanceWordsPerRun = 4096;

// Threads beside the caller's that make the offset words' relocations, and
// the fewest words worth a thread.
constexpr size_t NotedWordHelpers = 2;
constexpr size_t NotedWordsPerThread = 8192;

// Threads beside the caller's that list the segments' imports, and the
// fewest segments worth them.
constexpr size_t ImportHelpers = 2;
constexpr size_t ImportersAloneBelow = 64;

// The fewest segments whose names are worth a helper.
constexpr size_t NamedAloneBelow = 64;

// work(0) to work(count - 1), each on a thread of its own but the first,
// which is the caller's (and so is any a thread could not be had for).
template <class Work>
void onThreads(size_t count, Work&& work)
{
    std::vector<std::thread> threads;
    std::vector<size_t> left;
    threads.reserve(count);
    for (size_t i = 1; i < count; ++i) {
        try {
            threads.emplace_back([&work, i] { work(i); });
        } catch (const std::system_error&) {
            left.push_back(i);
        }
    }
    work(0);
    for (const size_t i : left)
        work(i);
    for (std::thread& thread : threads)
        thread.join();
}

// A noted word of an instance image: its value (nonzero), false when it
// is not a word of the image or names nothing.
bool instanceWord(std::string_view instance, uint64_t entry, uint64_t& value)
{
    const uint64_t at = entry >> 1;
    const size_t width = (entry & 1) ? 4 : 8;
    if (at % width || at > instance.size() || instance.size() - at < width)
        return false;
    value = 0;
    std::memcpy(&value, instance.data() + at, 4); // a 64-bit one holds nothing above bit 31
    return value != 0;
}

} // namespace

std::vector<uint64_t> instanceNamedData(
    std::string_view image, const std::vector<uint64_t>& words, const std::vector<ContextMemberRecord>& records)
{
    std::vector<uint64_t> named;
    named.reserve(words.size());
    for (const uint64_t entry : words) {
        uint64_t value = 0;
        if (instanceWord(image, entry, value))
            named.push_back(value & ~uint64_t(3));
    }
    for (const ContextMemberRecord& record : records) {
        if (record.kind == 1 && record.word)
            named.push_back(record.word & ~uint64_t(3));
        if (record.kind == 8 && record.extra)
            named.push_back(record.extra & ~uint32_t(3));
    }
    return named;
}

std::vector<uint64_t> moduleRecordNamedData(std::string_view image, uint64_t position)
{
    std::vector<uint64_t> named;
    CompiledContextRecord record;
    if (position > image.size() || image.size() - position < sizeof record)
        return named;
    std::memcpy(&record, image.data() + position, sizeof record);
    if (record.sourceText)
        named.push_back(record.sourceText & ~uint32_t(3));
    if (record.imageOffset >= 4)
        named.push_back(record.imageOffset & ~uint64_t(3));
    if (record.memberListOffset)
        named.push_back(record.memberListOffset & ~uint64_t(3));
    return named;
}

namespace {

// The split, copying the pieces into each segment's data, or with inPlace
// (input.image's bytes) rewriting them where they lie, their places in
// inPlaceData.
std::optional<std::vector<Segment>> split(
    const ModuleSplitInput& input, char* inPlace, std::vector<SegmentDataInPlace>* inPlaceData, bool* imageGivenBack)
{
    if (imageGivenBack)
        *imageGivenBack = false;
    // Every place in a segment's data is a place in the image: 32 bits.
    if (input.image.size() > Segment::MaxDataSize)
        return refuse("an image past 4 GB");
    // The function tables at the end are the link's to write: the segments
    // end where they begin, each holding its own functions.
    std::vector<std::pair<uint64_t, Segment::Function>> functions;
    uint64_t tail = 0;
    std::string why;
    if (!readFunctionTables(input.image, input.functions, input.functionDeclarations, functions, tail, why))
        return refuse(why);
    const bool tables = tail != input.image.size();
    // So is the static part right before them.
    const ModuleSplitInput::StaticPart* statics = input.staticPart;
    if (statics) {
        if (statics->end != tail || statics->start > statics->end || statics->start < FrozenImageWriter::HeaderSize)
            return refuse("the static part not where the link writes it");
        tail = statics->start;
    }
    const std::string_view image = input.image.substr(0, size_t(tail));
    const uint64_t size = image.size();
    std::vector<Segment> segments(input.compounds.size() + 1);
    // The first segment of each file, by the file's number (its place among
    // the compounds' files), as the link numbers them.
    std::vector<uint32_t> firstOfFile(1, 0);
    // Each segment's name as the interface digests count it, made once.
    std::vector<std::string> segmentNames(segments.size());
    // The segments' names, files and inputs: read by nothing before the
    // debug locations' runs, so that a split of many segments makes them on
    // a helper while this thread places the pieces and the functions. The
    // helper writes only those members of each segment, which this thread
    // leaves to it.
    auto nameSegments = [&] {
        segments[0].name = KString::fromLiteral(ModuleSegmentName);
        std::unordered_set<std::string> names{ModuleSegmentName};
        for (size_t i = 0; i < input.compounds.size(); ++i) {
            Segment& segment = segments[i + 1];
            std::string name = input.compounds[i].name.toStdString();
            // Two compounds of one name (an inline component's) are told
            // apart by their place.
            if (!names.insert(name).second) {
                name += "#" + std::to_string(i + 1);
                names.insert(name);
            }
            segment.name = KString::fromUtf8(name);
            segment.textDigest = input.compounds[i].textDigest;
            segment.file = input.compounds[i].file;
            segment.unitCount = 1;
        }
        std::unordered_set<std::string> files;
        for (size_t i = 1; i < segments.size(); ++i) {
            if (!segments[i].file.isEmpty() && files.insert(segments[i].file.toStdString()).second)
                firstOfFile.push_back(uint32_t(i));
        }
        for (Segment& segment : segments)
            segment.linkDigest = input.linkDigest;
        for (size_t s = 0; s < segments.size(); ++s)
            segmentNames[s] = segments[s].name.toStdString();
    };
    // Joined before a refusal lets the segments go, and before the names
    // are read.
    struct Naming {
        std::thread thread;
        void join()
        {
            if (thread.joinable())
                thread.join();
        }
        ~Naming() { join(); }
    } naming;
    bool named = false;
    if (segments.size() >= NamedAloneBelow) {
        try {
            naming.thread = std::thread(nameSegments);
            named = true;
        } catch (const std::system_error&) {
        }
    }
    if (!named)
        nameSegments();

    // The pieces, in image order: the header up to the first mark is the
    // module's, then each mark's stretch up to the next.
    std::vector<Stretch> stretches;
    const std::vector<FrozenImageWriter::PieceMark> none;
    const std::vector<FrozenImageWriter::PieceMark>& marks = input.marks ? *input.marks : none;
    // Each segment's data at most: its stretches, each after up to 7 bytes
    // of alignment, so the pieces are copied once; and its pieces at most,
    // one a stretch, so their lists grow once.
    std::vector<size_t> mostPieces(segments.size());
    {
        std::vector<size_t> most(segments.size());
        for (size_t i = 0; i <= marks.size(); ++i) {
            const uint64_t start = i == 0 ? 0 : marks[i - 1].start;
            const uint64_t end = i < marks.size() ? std::min(marks[i].start, size) : size;
            const uint32_t order = i == 0 ? 0 : marks[i - 1].order;
            if (start < end && order < segments.size()) {
                most[order] += size_t(end - start) + 7;
                ++mostPieces[order];
            }
        }
        for (size_t s = 0; s < segments.size() && !inPlace; ++s)
            segments[s].data.reserve(most[s]);
    }
    // In place, each segment's data size and its pieces' sources stand for
    // its data.
    if (inPlace)
        inPlaceData->assign(segments.size(), SegmentDataInPlace());
    for (size_t s = 0; s < segments.size(); ++s) {
        segments[s].pieces.reserve(mostPieces[s]);
        if (inPlace)
            (*inPlaceData)[s].sources.reserve(mostPieces[s]);
    }
    auto dataSize = [&](size_t s) -> uint64_t { return inPlace ? (*inPlaceData)[s].size : segments[s].data.size(); };
    stretches.reserve(marks.size() + 1);
    // With givesImageBack, the whole pages of the image below where the copy
    // has reached go back to the system in runs of a few megabytes: nothing
    // past the copy reads the image.
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t imageStart = reinterpret_cast<uintptr_t>(input.image.data());
    uintptr_t givenTo = (imageStart + page - 1) & ~(page - 1);
    auto giveBack = [&](uint64_t copiedTo, size_t least) {
        if (!input.givesImageBack || inPlace || input.image.empty())
            return;
        const uintptr_t to = (imageStart + uintptr_t(copiedTo)) & ~(page - 1);
        if (to <= givenTo || to - givenTo < least)
            return;
        madvise(reinterpret_cast<void*>(givenTo), to - givenTo, MADV_DONTNEED);
        givenTo = to;
        if (imageGivenBack)
            *imageGivenBack = true;
    };
    constexpr size_t GiveBackRun = size_t(4) << 20;
    for (size_t i = 0; i <= marks.size(); ++i) {
        const uint64_t start = i == 0 ? 0 : marks[i - 1].start;
        const uint64_t end = i < marks.size() ? std::min(marks[i].start, size) : size;
        const uint32_t step = i == 0 ? 0 : marks[i - 1].step;
        const uint32_t order = i == 0 ? 0 : marks[i - 1].order;
        if (end < start && start <= size)
            return refuse("piece marks out of order");
        if (start >= size)
            continue;
        if (end == start)
            continue;
        if (order >= segments.size())
            return refuse("a piece of no compound");
        Segment& segment = segments[order];
        // The link places pieces by step, then compound: so must the image.
        if (!stretches.empty()) {
            const Segment::Piece& last = segments[stretches.back().segment].pieces.back();
            if (step < last.step || (step == last.step && order < last.order))
                return refuse("pieces out of step order at " + std::to_string(start));
            if (step == last.step && order == last.order) {
                if (inPlace)
                    (*inPlaceData)[order].size += end - start;
                else
                    segment.data.append(image.substr(size_t(start), size_t(end - start)));
                segment.pieces.back().length += end - start;
                stretches.back().end = end;
                giveBack(end, GiveBackRun);
                continue;
            }
        }
        // Each piece keeps its position's remainder by 8 in the segment's data.
        const uint64_t held = dataSize(order);
        const uint64_t local = held + ((start - held) & 7);
        if (inPlace) {
            (*inPlaceData)[order].size = local + (end - start);
            (*inPlaceData)[order].sources.push_back(start);
        } else {
            segment.data.resize(size_t(local), '\0');
            segment.data.append(image.substr(size_t(start), size_t(end - start)));
        }
        segment.pieces.push_back({step, order, local, end - start});
        stretches.push_back({start, end, order, local});
        giveBack(end, GiveBackRun);
    }
    // The function tables and the static part past the pieces were read
    // before the copy.
    giveBack(input.image.size(), 0);
    if (stretches.empty())
        return refuse("an empty image");
    // The stretch holding a position (its end included: a reference just past
    // a record), found from the first stretch of its 64-byte page.
    // Each page's entry is the last stretch starting at or before it (the
    // first stretch for pages before that): filled a stretch at a time.
    std::vector<uint32_t> pageStretch(size_t(size >> 6) + 1);
    for (size_t k = 0, page = 0; k < stretches.size() && page < pageStretch.size(); ++k) {
        // The pages before the next stretch's start.
        const size_t end = k + 1 < stretches.size()
            ? std::min(pageStretch.size(), size_t((stretches[k + 1].start + 63) >> 6))
            : pageStretch.size();
        if (end > page) {
            std::fill(pageStretch.begin() + ptrdiff_t(page), pageStretch.begin() + ptrdiff_t(end), uint32_t(k));
            page = end;
        }
    }
    auto locate = [&](uint64_t position) -> const Stretch* {
        if (position > size)
            return nullptr;
        size_t k = pageStretch[size_t(position >> 6)];
        while (k + 1 < stretches.size() && stretches[k + 1].start <= position)
            ++k;
        const Stretch* found = &stretches[k];
        return position >= found->start && position <= found->end ? found : nullptr;
    };
    // Where the segment's data holds the image's byte at, in stretch own: in
    // place, where it lies.
    auto wordIn = [&](const Stretch* own, uint64_t at) -> char* {
        return inPlace ? inPlace + at : segments[own->segment].data.data() + (own->local + (at - own->start));
    };

    // Each function goes to the segment whose piece holds its code; each
    // segment's function starts by offset, with their places.
    std::vector<std::vector<std::pair<uint64_t, uint32_t>>> functionStarts(segments.size());
    // Located first, so each segment's list is made at its size.
    std::vector<const Stretch*> functionStretch(functions.size());
    {
        std::vector<uint32_t> functionCount(segments.size());
        for (size_t f = 0; f < functions.size(); ++f) {
            const uint64_t offset = functions[f].first;
            const Stretch* own = locate(offset);
            if (!own || offset >= own->end)
                return refuse("a listed function outside the pieces at " + std::to_string(offset));
            functionStretch[f] = own;
            ++functionCount[own->segment];
        }
        for (size_t s = 0; s < segments.size(); ++s) {
            segments[s].functions.reserve(functionCount[s]);
            if (input.namesPlaces || input.interfaceDigests)
                functionStarts[s].reserve(functionCount[s]);
        }
    }
    for (size_t f = 0; f < functions.size(); ++f) {
        auto& [offset, function] = functions[f];
        const Stretch* own = functionStretch[f];
        function.offset = own->local + (offset - own->start);
        Segment& segment = segments[own->segment];
        if (input.namesPlaces || input.interfaceDigests)
            functionStarts[own->segment].push_back({function.offset, uint32_t(segment.functions.size())});
        segment.functions.push_back(std::move(function));
    }
    for (auto& starts : functionStarts)
        std::sort(starts.begin(), starts.end());
    // A compound's exported places: its own data that its instance image
    // and its module record name.
    for (size_t i = 0; input.namesPlaces && i < input.compounds.size(); ++i) {
        std::vector<uint64_t>& exports = segments[i + 1].exports;
        // Written in place and cut to what was kept: one allocation a list.
        size_t kept = exports.size();
        exports.resize(kept + input.compounds[i].named.size());
        for (const uint64_t offset : input.compounds[i].named) {
            const Stretch* target = locate(offset);
            if (target && target->segment == i + 1)
                exports[kept++] = offset - target->delta();
        }
        exports.resize(kept);
        std::sort(exports.begin(), exports.end());
        exports.erase(std::unique(exports.begin(), exports.end()), exports.end());
    }

    naming.join();
    // Where each segment's run starts (the locations before it) and the
    // segment holding an index, by the runs' first indexes (1-based).
    std::vector<uint32_t> base(segments.size()), count(segments.size());
    std::vector<std::pair<uint32_t, uint32_t>> runFirsts;
    auto runOf = [&](uint32_t index) -> int64_t {
        const auto after =
            std::upper_bound(runFirsts.begin(), runFirsts.end(), std::pair<uint32_t, uint32_t>(index, UINT32_MAX));
        if (after == runFirsts.begin())
            return -1;
        const uint32_t s = std::prev(after)->second;
        return index - base[s] <= count[s] ? int64_t(s) : -1;
    };
    if (input.locationCount) {
        if ((input.interfaceDigests || input.namesPlaces) && input.unrelocatedLocations)
            return refuse(
                std::to_string(input.unrelocatedLocations) + " debug locations in property cells, which no word notes");
        if (input.locationCount > Segment::DebugLocationFieldMax)
            return refuse("more debug locations than a literal's field holds");
        const std::vector<std::pair<uint32_t, uint32_t>> noRuns;
        const std::vector<std::pair<uint32_t, uint32_t>>& runs = input.locationRuns ? *input.locationRuns : noRuns;
        if (runs.empty() || runs.front().first != 1)
            return refuse("the debug data held locations before the compile's");
        uint32_t last = 0;
        std::vector<bool> seen(segments.size());
        for (size_t k = 0; k < runs.size(); ++k) {
            const uint32_t first = runs[k].first;
            const uint32_t end = k + 1 < runs.size() ? runs[k + 1].first : input.locationCount + 1;
            if (end < first || end > input.locationCount + 1)
                return refuse("debug location runs out of order");
            const uint32_t order = runs[k].second;
            if (end == first)
                continue;
            if (order >= segments.size())
                return refuse("debug locations of no compound");
            if (seen[order] && order != last)
                return refuse("the debug locations of " + segmentNames[order] + " are not one run");
            if (order < last)
                return refuse(
                    "the debug locations of " + segmentNames[order] + " come after those of " + segmentNames[last]);
            if (!seen[order])
                base[order] = first - 1;
            seen[order] = true;
            count[order] += end - first;
            last = order;
        }
        for (size_t s = 0; s < segments.size(); ++s) {
            segments[s].debugLocationCount = count[s];
            if (count[s])
                runFirsts.emplace_back(base[s] + 1, uint32_t(s));
        }
    }
    // A data offset of segment t as the digest counts it: a function's or an
    // exported place's index (marked apart from offsets), or the offset.
    auto placeWord = [&](size_t t, uint64_t offset) {
        const int64_t function = placeIn(functionStarts[t], offset);
        if (function >= 0)
            return uint64_t(function) << 2 | uint64_t(1) << 63;
        const int64_t exported = indexIn(segments[t].exports, offset);
        return exported >= 0 ? uint64_t(exported) << 2 | uint64_t(1) << 62 : offset;
    };
    // Each segment's digests read only the split's tables and write only
    // that segment's, so the segments are digested on a few threads, each
    // with scratch lists of its own; a refusal names the first segment
    // refused, as a walk in order would. The largest goes first (cost), so
    // that the main file's, much the largest, does not come last to one
    // thread while the others wait, and it is this thread's own: its scratch
    // lists, the largest too, then come from memory the compile has freed,
    // where a helper's would take fresh pages of a heap of its own at the
    // compile's peak.
    auto digestLargestFirst = [&](auto&& cost, auto&& digestOne) -> std::string {
        std::vector<uint32_t> order(segments.size());
        std::vector<uint64_t> costs(segments.size());
        for (size_t s = 0; s < segments.size(); ++s) {
            order[s] = uint32_t(s);
            costs[s] = cost(s);
        }
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return costs[a] > costs[b]; });
        std::vector<std::string> refusals(segments.size());
        std::atomic<size_t> next{1};
        auto digestSome = [&](DigestScratch& scratch) {
            for (size_t k = next.fetch_add(1); k < order.size(); k = next.fetch_add(1))
                refusals[order[k]] = digestOne(order[k], scratch);
        };
        auto helper = [&] {
            DigestScratch scratch;
            digestSome(scratch);
        };
        // Helpers only where there is enough to share; none to be had
        // leaves the work to this thread.
        std::thread helpers[InterfaceDigestHelpers];
        const size_t wanted = segments.size() < 2 * InterfaceDigestHelpers ? 0 : InterfaceDigestHelpers;
        for (size_t k = 0; k < wanted; ++k) {
            try {
                helpers[k] = std::thread(helper);
            } catch (const std::system_error&) {
                break;
            }
        }
        {
            DigestScratch scratch;
            if (!order.empty())
                refusals[order[0]] = digestOne(order[0], scratch);
            digestSome(scratch);
        }
        for (std::thread& running : helpers) {
            if (running.joinable())
                running.join();
        }
        for (std::string& why : refusals) {
            if (!why.empty())
                return std::move(why);
        }
        return std::string();
    };
    // A compound's instance image as its interface digest counts it, taken
    // apart before the relocation lists are made: it reads only the
    // stretches, the function starts, the exports and the location runs, so
    // each image may go (instanceDigested) before the lists take their
    // memory, where holding both was the compile's resident peak (2,000
    // files: 12.9 MB of images beside 14 MB of lists). Its pointer words
    // count as registry indexes and places, the header's own pointers left
    // out. The image is digested as its rewritten copy would be, from the
    // original and a list of the rewritten bytes, and its named words go
    // through a buffer emptied into the digest as it fills: the main file's
    // instance image (6 MB at 2,000 files) copied, in sparse form and its
    // named words made whole would be a peak of its own.
    std::vector<SegmentDigest> instanceParts(segments.size());
    auto digestInstance = [&](size_t s, DigestScratch& scratch) -> std::string {
        if (s == 0)
            return std::string();
        std::string& named = scratch.named;
        std::vector<InstancePatch>& patches = scratch.patches;
        std::vector<NamedWord>& namedWords = scratch.namedWords;
        std::vector<NamedWord>& cellWords = scratch.cellWords;
        std::vector<uint64_t>& nonzero = scratch.nonzero;
        std::vector<uint64_t>& kept = scratch.kept;
        StoredDigest digest;
        auto update = [&digest](const void* bytes, size_t length) {
            digest.add(std::string_view(static_cast<const char*>(bytes), length));
        };
        // The instance image: its pointer words as registry indexes and
        // places, the header's own pointers left out.
        const ModuleSplitInput::Compound& compound = input.compounds[s - 1];
        const std::string_view instance = compound.instance;
        patches.clear();
        auto put = [&](uint64_t at, uint64_t value, size_t width) {
            if (at > instance.size() || instance.size() - at < width)
                return;
            for (size_t done = 0; done < width;) {
                const uint64_t from = at + done;
                const size_t shift = size_t(from % 8) * 8;
                const size_t length = std::min<size_t>(width - done, 8 - size_t(from % 8));
                const uint64_t low = length == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * length)) - 1;
                const uint64_t part = (done == 0 ? value : value >> (8 * done)) & low;
                patches.push_back({from / 8, low << shift, part << shift});
                done += length;
            }
        };
        put(ContextImageWriter::ImageBaseOffset, 0, 8);
        put(ContextImageWriter::NextDeferredOffset, 0, 8);
        for (const auto& [offset, type] : compound.instanceTypes)
            put(offset, type, 8);
        // The named words: where, what they count as, and whose data;
        // each is cleared in the digested image. A long list (the main
        // file's image names tens of thousands) goes in runs on a few
        // threads, each writing from its first entry's place in the lists
        // on (a named word is one rewrite, of its own 8-byte word), the
        // runs then closed up in order: the lists one walk in order makes.
        const std::span<const uint64_t> entries = compound.instanceWords;
        const size_t namedRuns = std::clamp<size_t>(entries.size() / InstanceWordsPerRun, 1, InstanceWordHelpers + 1);
        const size_t patchBase = patches.size();
        patches.resize(patchBase + entries.size());
        namedWords.resize(entries.size());
        std::vector<size_t> runEnds(namedRuns);
        auto runStart = [&](size_t r) { return entries.size() * r / namedRuns; };
        auto nameRun = [&](size_t r) {
            size_t n = runStart(r);
            for (size_t k = n, end = runStart(r + 1); k < end; ++k) {
                const uint64_t entry = entries[k];
                uint64_t value = 0;
                if (!instanceWord(instance, entry, value))
                    continue;
                const Stretch* target = locate(value & ~uint64_t(3));
                if (!target)
                    continue;
                // The rewrite put(at, 0, width) makes of an aligned word.
                const uint64_t at = entry >> 1;
                const uint64_t low = (entry & 1) ? uint64_t(0xFFFFFFFFu) : ~uint64_t(0);
                patches[patchBase + n] = {at / 8, low << ((at % 8) * 8), 0};
                const uint64_t counted =
                    placeWord(target->segment, (value & ~uint64_t(3)) - target->delta()) | (value & 3);
                namedWords[n] = {entry, counted, target->segment};
                ++n;
            }
            runEnds[r] = n;
        };
        onThreads(namedRuns, nameRun);
        size_t namedCount = runEnds[0];
        for (size_t r = 1; r < namedRuns; ++r) {
            const size_t from = runStart(r);
            std::copy(patches.begin() + ptrdiff_t(patchBase + from),
                patches.begin() + ptrdiff_t(patchBase + runEnds[r]),
                patches.begin() + ptrdiff_t(patchBase + namedCount));
            std::copy(namedWords.begin() + ptrdiff_t(from), namedWords.begin() + ptrdiff_t(runEnds[r]),
                namedWords.begin() + ptrdiff_t(namedCount));
            namedCount += runEnds[r] - from;
        }
        patches.resize(patchBase + namedCount);
        namedWords.resize(namedCount);
        // The cells' locations: the field cleared in the digested image
        // and counted after it by the compound that added each and its
        // place in that compound's run, so that an earlier compound's
        // growth changes nothing here, and a change of the place does.
        cellWords.clear();
        for (const auto& [at, index] : compound.instanceCells) {
            if (at % 4 || at > instance.size() || instance.size() - at < 4)
                continue;
            const int64_t target = runOf(index);
            if (target < 0)
                return "a cell's location in no run in " + segmentNames[s];
            patches.push_back({at / 8, uint64_t(Segment::CellLocationMask) << ((at % 8) * 8), 0});
            cellWords.push_back({at, index - base[size_t(target)], uint32_t(target)});
        }
        // By word, later rewrites of a word after earlier ones, as they
        // were made on a copy.
        sortPatchesByWord(patches, scratch.sparePatches);
        // The image in a sparse form, as most of its words are zero: its
        // size, a bitmap of its nonzero 8-byte words, those words, and
        // the bytes past the last whole word.
        // The nonzero words go to a hash of their own as the one walk
        // over the image finds them, a few thousand at a time; its value
        // follows the bitmap.
        const uint64_t imageSize = instance.size();
        const size_t wholeWords = size_t(imageSize / 8);
        nonzero.assign((wholeWords + 63) / 64, 0);
        constexpr size_t KeptRun = 4096;
        kept.resize(KeptRun);
        size_t keptCount = 0;
        StoredDigest keptDigest;
        forEachRewrittenWord(instance, patches, wholeWords, [&](size_t i, uint64_t word) {
            if (word == 0)
                return;
            nonzero[i >> 6] |= uint64_t(1) << (i & 63);
            kept[keptCount++] = word;
            if (keptCount == KeptRun) {
                keptDigest.add(std::string_view(reinterpret_cast<const char*>(kept.data()), keptCount * 8));
                keptCount = 0;
            }
        });
        keptDigest.add(std::string_view(reinterpret_cast<const char*>(kept.data()), keptCount * 8));
        const SegmentDigest keptWords = keptDigest.finish();
        update(&imageSize, 8);
        update(nonzero.data(), nonzero.size() * 8);
        update(keptWords.data(), keptWords.size());
        const size_t tail = size_t(imageSize - wholeWords * 8);
        if (tail) {
            uint64_t last = 0;
            std::memcpy(&last, instance.data() + wholeWords * 8, tail);
            for (const InstancePatch& patch : patches) {
                if (patch.word == wholeWords)
                    last = (last & ~patch.mask) | patch.bits;
            }
            update(&last, tail);
        }
        // The named words go after the image, through a buffer of this
        // size emptied into the digest whenever the next bytes would not
        // fit (the digest takes bytes in parts of any length alike).
        constexpr size_t NamedRun = size_t(64) << 10;
        DigestBuffer buffer(named, NamedRun, digest);
        // Whose data a named word counts in: the segment's name the
        // first time, then 1 for each word naming the segment the word
        // before named (names hold no 0 byte, so the bytes still tell
        // every list apart). at is the mark's place, taken with the bytes
        // before it.
        size_t lastNamed = segments.size();
        auto nameTarget = [&](char* at, size_t target) {
            if (target == lastNamed) {
                *at = '\1';
                buffer.advance(at + 1);
                return;
            }
            *at = '\2';
            buffer.advance(at + 1);
            const std::string& name = segmentNames[target];
            buffer.put(name.data(), name.size() + 1); // with its 0 byte
            lastNamed = target;
        };
        // A list of words led by its count: the named words, then the cell
        // words (the entries after them are records).
        auto nameWords = [&](const std::vector<NamedWord>& words) {
            const uint64_t count = words.size();
            buffer.put(&count, 8);
            for (const NamedWord& word : words) {
                char* at = buffer.room(17);
                std::memcpy(at, &word.entry, 8);
                std::memcpy(at + 8, &word.counted, 8);
                nameTarget(at + 16, word.target);
            }
        };
        nameWords(namedWords);
        nameWords(cellWords);
        for (const ContextMemberRecord& record : compound.instanceRecords) {
            ContextMemberRecord counted = record;
            const Stretch* target = record.kind == 1 ? locate(record.word & ~uint64_t(3)) : nullptr;
            if (target)
                counted.word =
                    placeWord(target->segment, (record.word & ~uint64_t(3)) - target->delta()) | (record.word & 3);
            const Stretch* anchor = record.kind == 8 && record.extra ? locate(record.extra) : nullptr;
            const uint64_t anchored = anchor ? placeWord(anchor->segment, record.extra - anchor->delta()) : 0;
            if (anchor)
                counted.extra = 0;
            char* at = buffer.room(sizeof counted + 9);
            std::memcpy(at, &counted, sizeof counted);
            std::memcpy(at + sizeof counted, &anchored, 8);
            // Whose data a named word counts in; 0 for none.
            if (target || anchor) {
                nameTarget(at + sizeof counted + 8, (target ? target : anchor)->segment);
            } else {
                at[sizeof counted + 8] = '\0';
                buffer.advance(at + sizeof counted + 9);
            }
        }
        buffer.flush();
        if (input.instanceDigested)
            input.instanceDigested(s - 1);
        instanceParts[s] = digest.finish();
        return std::string();
    };
    if (input.interfaceDigests) {
        const std::string why = digestLargestFirst(
            [&](size_t s) { return s > 0 ? uint64_t(input.compounds[s - 1].instance.size()) : 0; }, digestInstance);
        if (!why.empty())
            return refuse(why);
    }

    // The noted words in position order, each once (as 64 bits when noted
    // both ways): through a bitmap of 4-byte units, or sorted when some
    // position is not 4-aligned.
    // The words of the function tables and the header's word naming them are
    // the link's.
    // Every word of the image past the header's records is the pieces'.
    constexpr uint64_t headerOwnedEnd = std::max<uint64_t>(
        FrozenImageWriter::TypeHooksOffset + 1, FrozenImageWriter::StaticRecordOffset + sizeof(CompiledContextRecord));
    auto linkOwned = [&](uint64_t at) {
        if (at >= headerOwnedEnd && at < size)
            return false;
        return ((tables || statics) && at >= size) || (tables && at == FrozenImageWriter::TypeHooksOffset) ||
            (statics && at >= FrozenImageWriter::StaticRecordOffset &&
                at < FrozenImageWriter::StaticRecordOffset + sizeof(CompiledContextRecord));
    };
    // Through the bitmap, each run fills a share of it from a share of the
    // noted words and then reads its own stretch of the image back from it,
    // in position order; sorted, the runs are stretches of one list.
    std::vector<uint64_t> words;
    std::vector<uint64_t> wide, narrow;
    bool throughBitmap = false;
    size_t runCount = 1;
    if (input.offsetWords) {
        const std::vector<uint64_t>& noted = *input.offsetWords;
        const uint64_t imageSize = input.image.size();
        const size_t units = size_t(imageSize >> 2) + 1;
        wide.assign((units + 63) / 64, 0);
        narrow.assign((units + 63) / 64, 0);
        runCount = std::clamp<size_t>(noted.size() / NotedWordsPerThread, 1, NotedWordHelpers + 1);
        std::vector<char> misaligned(runCount, 0);
        auto fill = [&](size_t r) {
            const size_t end = noted.size() * (r + 1) / runCount;
            for (size_t k = noted.size() * r / runCount; k < end; ++k) {
                const uint64_t w = noted[k];
                const uint64_t at = w >> 1;
                if ((at & 3) || at >= imageSize) {
                    misaligned[r] = 1;
                    return;
                }
                if (linkOwned(at))
                    continue;
                const size_t unit = size_t(w >> 3);
                std::atomic_ref<uint64_t>(((w & 1) ? narrow : wide)[unit >> 6])
                    .fetch_or(uint64_t(1) << (unit & 63), std::memory_order_relaxed);
            }
        };
        onThreads(runCount, fill);
        throughBitmap = std::find(misaligned.begin(), misaligned.end(), 1) == misaligned.end();
        if (!throughBitmap) {
            wide = {};
            narrow = {};
            words.reserve(noted.size());
            for (const uint64_t w : noted) {
                if (!linkOwned(w >> 1))
                    words.push_back(w);
            }
            std::sort(words.begin(), words.end());
            runCount = std::clamp<size_t>(words.size() / NotedWordsPerThread, 1, NotedWordHelpers + 1);
        }
    }
    // Each segment's relocation list is made at the size of the words its
    // pieces hold (the offset words by a walk beside the stretches, as both
    // ascend; the other kinds located one by one), so that it does not grow
    // by copies.
    // The offset words are made into relocations in runs of the list, on
    // this thread and a few helpers: each run's relocations of a segment
    // go to their place in its list, after those of the runs before, so
    // that each run is counted first. A run begins at a word not noted
    // again just before it.
    std::vector<std::span<const uint64_t>> runs(runCount);
    std::vector<std::vector<uint64_t>> runWords(throughBitmap ? runCount : 0);
    if (!throughBitmap) {
        size_t begin = 0;
        for (size_t r = 0; r < runCount; ++r) {
            size_t k = r + 1 < runCount ? std::max(begin, words.size() * (r + 1) / runCount) : words.size();
            while (k > 0 && k < words.size() && (words[k] >> 1) == (words[k - 1] >> 1))
                ++k;
            runs[r] = std::span<const uint64_t>(words.data() + begin, k - begin);
            begin = k;
        }
    }
    // A run's words from its stretch of the bitmap, each unit once (as 64
    // bits when noted both ways).
    auto readBitmap = [&](size_t r) {
        const size_t end = wide.size() * (r + 1) / runCount;
        std::vector<uint64_t>& out = runWords[r];
        size_t count = 0;
        for (size_t i = wide.size() * r / runCount; i < end; ++i)
            count += size_t(__builtin_popcountll(wide[i] | narrow[i]));
        out.reserve(count);
        for (size_t i = wide.size() * r / runCount; i < end; ++i) {
            for (uint64_t bits = wide[i] | narrow[i]; bits; bits &= bits - 1) {
                const size_t unit = i * 64 + size_t(__builtin_ctzll(bits));
                const bool isWide = (wide[i] >> (unit & 63)) & 1;
                out.push_back(uint64_t(unit) << 3 | (isWide ? 0 : 1));
            }
        }
        runs[r] = out;
    };
    // Each run's place in each segment's list: counted, then summed.
    std::vector<size_t> runPlace(runCount * segments.size()), runLimit(runCount * segments.size());
    auto countRun = [&](size_t r) {
        if (throughBitmap)
            readBitmap(r);
        const std::span<const uint64_t> run = runs[r];
        size_t* counts = runPlace.data() + r * segments.size();
        size_t j = 0;
        for (size_t k = 0; k < run.size(); ++k) {
            const uint64_t at = run[k] >> 1;
            if (k > 0 && (run[k - 1] >> 1) == at)
                continue;
            if (k == 0)
                j = pageStretch[size_t(std::min(at, size) >> 6)];
            while (j + 1 < stretches.size() && stretches[j + 1].start <= at)
                ++j;
            ++counts[stretches[j].segment];
        }
    };
    onThreads(runCount, countRun);
    {
        std::vector<size_t> most(segments.size());
        for (size_t s = 0; s < segments.size(); ++s) {
            for (size_t r = 0; r < runCount; ++r) {
                const size_t counted = runPlace[r * segments.size() + s];
                runPlace[r * segments.size() + s] = most[s];
                most[s] += counted;
            }
        }
        std::vector<size_t> offsetWords = most;
        // Where each run's places end: the next run's first, or the list's.
        for (size_t r = 0; r < runCount; ++r) {
            for (size_t s = 0; s < segments.size(); ++s)
                runLimit[r * segments.size() + s] =
                    r + 1 < runCount ? runPlace[(r + 1) * segments.size() + s] : offsetWords[s];
        }
        auto count = [&](uint64_t at) {
            if (const Stretch* holder = locate(at))
                ++most[holder->segment];
        };
        if (input.relativeWords) {
            for (const FrozenImageWriter::RelativeWord& relative : *input.relativeWords)
                count(relative.at);
        }
        if (input.staticWords) {
            for (const uint64_t at : *input.staticWords)
                count(at);
        }
        if (input.numberWords) {
            for (const uint64_t entry : *input.numberWords)
                count(entry >> 1);
        }
        if (input.locationCount && input.locationWords) {
            for (const uint64_t entry : *input.locationWords)
                count(entry >> 1);
        }
        if (input.locationCount && input.cellLocationWords) {
            for (const auto& cell : *input.cellLocationWords)
                count(cell.first);
        }
        for (size_t s = 0; s < segments.size(); ++s) {
            segments[s].relocations.reserve(most[s]);
            segments[s].relocations.resize(offsetWords[s]);
        }
    }
    // From here words are rewritten: in place, the image no longer holds
    // the written module.
    if (inPlace && imageGivenBack)
        *imageGivenBack = true;
    // A refusal names the first word refused, as a walk in order would: the
    // first run's that refuses.
    std::vector<std::string> runRefusals(runCount);
    auto relocateRun = [&](size_t r) {
        size_t* places = runPlace.data() + r * segments.size();
        const size_t* limits = runLimit.data() + r * segments.size();
        std::string& why = runRefusals[r];
        // Where the word before the run ends (its first noting's width): the
        // last of the nearest run before with words.
        uint64_t lastEnd = 0;
        for (size_t p = r; p-- > 0;) {
            const std::span<const uint64_t> before = runs[p];
            if (before.empty())
                continue;
            size_t first = before.size() - 1;
            while (first > 0 && (before[first - 1] >> 1) == (before[first] >> 1))
                --first;
            lastEnd = (before[first] >> 1) + ((before[first] & 1) ? 4 : 8);
            break;
        }
        const std::span<const uint64_t> run = runs[r];
        const Stretch* own = nullptr;
        for (size_t k = 0; k < run.size(); ++k) {
            const uint64_t at = run[k] >> 1;
            // A word noted twice counts once (noted as 64 bits, if ever).
            if (k > 0 && (run[k - 1] >> 1) == at)
                continue;
            const bool narrow = run[k] & 1;
            const auto kind = narrow ? Segment::RelocationKind::DataOffset32 : Segment::RelocationKind::DataOffset;
            const size_t width = narrow ? 4 : 8;
            if (at < lastEnd) {
                why = "two noted words overlap at " + std::to_string(at);
                return;
            }
            lastEnd = at + width;
            // Positions ascend: the owner is this stretch or a later one.
            if (!own || at >= own->end)
                own = at + width <= size ? locate(at) : nullptr;
            if (!own || at < own->start || at + width > own->end) {
                why = "a noted word across pieces at " + std::to_string(at);
                return;
            }
            Segment& segment = segments[own->segment];
            char* word = wordIn(own, at);
            // Read and written at a width known here, so the copies are moves
            // of a register rather than calls.
            uint64_t value = 0;
            if (narrow)
                std::memcpy(&value, word, 4);
            else
                std::memcpy(&value, word, 8);
            const Stretch* target = locate(value & ~uint64_t(3));
            if (!target) {
                why = "a noted word naming no data at " + std::to_string(at);
                return;
            }
            value -= target->delta();
            // Another compound's function start or exported place is named by
            // its place in that segment's list.
            Segment::RelocationKind named = kind;
            if (input.namesPlaces && target->segment != own->segment) {
                const uint64_t offset = width == 4 ? (value & 0xFFFFFFFCu) : (value & ~uint64_t(3));
                const int64_t function = width == 8 ? placeIn(functionStarts[target->segment], offset) : -1;
                const int64_t exported = function < 0 ? indexIn(segments[target->segment].exports, offset) : -1;
                if (function >= 0 || exported >= 0) {
                    named = function >= 0 ? Segment::RelocationKind::Function
                        : width == 8      ? Segment::RelocationKind::Export
                                          : Segment::RelocationKind::Export32;
                    const uint64_t placeWord = uint64_t(function >= 0 ? function : exported) << 2 | (value & 3);
                    value = width == 4 ? (value & ~uint64_t(0xFFFFFFFFu)) | placeWord : placeWord;
                }
            }
            if (narrow)
                std::memcpy(word, &value, 4);
            else
                std::memcpy(word, &value, 8);
            // The target is a segment index until the imports are known.
            if (places[own->segment] >= limits[own->segment]) {
                why = "more noted words in a piece than counted at " + std::to_string(at);
                return;
            }
            segment.relocations[places[own->segment]++] = {
                uint32_t(own->local + (at - own->start)), target->segment, named, 0};
        }
    };
    onThreads(runCount, relocateRun);
    for (const std::string& why : runRefusals) {
        if (!why.empty())
            return refuse(why);
    }
    // Each segment's relocations come in five runs, each in position
    // order: the offset words, the relative words, the static words, the
    // unit and component ids, the debug location words. They
    // are merged below, so the list is never sorted whole.
    std::vector<size_t> relativeStart(segments.size()), staticStart(segments.size());
    for (size_t s = 0; s < segments.size(); ++s)
        relativeStart[s] = segments[s].relocations.size();
    for (const FrozenImageWriter::RelativeWord& relative :
        input.relativeWords ? *input.relativeWords : std::vector<FrozenImageWriter::RelativeWord>()) {
        const Stretch* own = relative.at + 8 <= size ? locate(relative.at) : nullptr;
        const Stretch* from = locate(relative.from);
        const Stretch* target = locate(relative.target);
        if (!own || relative.at + 8 > own->end || !from || !target || from->segment != own->segment)
            return refuse("a relative word out of its pieces at " + std::to_string(relative.at));
        Segment& segment = segments[own->segment];
        char* word = wordIn(own, relative.at);
        uint64_t value = 0;
        std::memcpy(&value, word, 8);
        // The segment's word names its target as an offset word does; the
        // link turns it back into the distance from `from`.
        value = ((relative.target - target->delta()) & ~uint64_t(3)) | (value & 3);
        std::memcpy(word, &value, 8);
        segment.relocations.push_back({uint32_t(own->local + (relative.at - own->start)), target->segment,
            Segment::RelocationKind::Relative, uint32_t(relative.from - from->delta())});
    }

    auto byPosition = [](const Segment::Relocation& a, const Segment::Relocation& b) { return a.at < b.at; };
    for (size_t s = 0; s < segments.size(); ++s) {
        std::vector<Segment::Relocation>& relocations = segments[s].relocations;
        std::sort(relocations.begin() + ptrdiff_t(relativeStart[s]), relocations.end(), byPosition);
        staticStart[s] = relocations.size();
    }

    // Static members: a word naming one counts from the start of the stretch
    // that holds it, whose compound it then names.
    std::vector<uint64_t> staticStarts;
    staticStarts.reserve(input.compounds.size());
    uint64_t staticEnd = Segment::StaticMembersStart;
    for (size_t i = 0; i < input.compounds.size(); ++i) {
        staticStarts.push_back(staticEnd);
        segments[i + 1].staticSize = input.compounds[i].staticSize;
        staticEnd += input.compounds[i].staticSize;
    }
    if (input.staticWords) {
        std::vector<uint64_t> noted = *input.staticWords;
        std::sort(noted.begin(), noted.end());
        noted.erase(std::unique(noted.begin(), noted.end()), noted.end());
        for (const uint64_t at : noted) {
            if (statics && at >= size)
                continue; // an initialiser's binding target: the link writes it
            const Stretch* own = at + 8 <= size ? locate(at) : nullptr;
            if (!own || at < own->start || at + 8 > own->end)
                return refuse("a static word across pieces at " + std::to_string(at));
            Segment& segment = segments[own->segment];
            char* word = wordIn(own, at);
            uint64_t value = 0;
            std::memcpy(&value, word, 8);
            // The last stretch starting at or before the place is the one
            // that can hold it (compound c - 1's, segment c).
            const size_t c =
                size_t(std::upper_bound(staticStarts.begin(), staticStarts.end(), value) - staticStarts.begin());
            if (c == 0 || value - staticStarts[c - 1] >= segments[c].staticSize)
                return refuse("a static word naming no static member at " + std::to_string(at));
            value -= staticStarts[c - 1];
            std::memcpy(word, &value, 8);
            segment.relocations.push_back(
                {uint32_t(own->local + (at - own->start)), uint32_t(c), Segment::RelocationKind::Static, 0});
        }
    }
    // The static initialisers, each its compound's: the one whose stretch
    // holds the member and whose pieces hold the code.
    if (statics) {
        segments[0].writesStaticPart = true;
        size_t last = 1;
        for (const ModuleSplitInput::StaticPart::Initialiser& entry : statics->initialisers) {
            const size_t c =
                size_t(std::upper_bound(staticStarts.begin(), staticStarts.end(), entry.place) - staticStarts.begin());
            if (c == 0 || entry.place - staticStarts[c - 1] >= segments[c].staticSize)
                return refuse("a static initialiser naming no static member");
            const Stretch* code = locate(entry.function);
            if (!code || entry.function >= code->end || code->segment != c)
                return refuse("a static initialiser whose code is not its compound's");
            if (c < last)
                return refuse("static initialisers out of compound order");
            last = c;
            segments[c].staticInitialisers.push_back(
                {entry.function - code->delta(), uint32_t(entry.place - staticStarts[c - 1]), entry.dispatcher});
        }
    }
    // Unit ids and component ids: each names its compound's segment (the
    // unit of compound n has id n; a component id the number of a file,
    // named by the first segment of that file), and holds 1 there, the
    // segment's own unit or file, which the link numbers again.
    if (input.numberWords && !input.numberWords->empty() && !input.unitsInCompileOrder)
        return refuse("unit ids not numbered in compile order");
    // In position order, so each segment's run of them is too.
    // Through a bitmap of 4-byte units when each is a 4-aligned word of the
    // image noted once; sorted otherwise (and refused below).
    std::vector<uint64_t> numbered;
    if (input.numberWords) {
        const std::vector<uint64_t>& noted = *input.numberWords;
        const size_t units = size_t(size >> 2) + 1;
        std::vector<uint64_t> ids((units + 63) / 64), files((units + 63) / 64);
        bool mapped = true;
        for (const uint64_t entry : noted) {
            const uint64_t at = entry >> 1;
            const size_t unit = size_t(at >> 2);
            const uint64_t bit = uint64_t(1) << (unit & 63);
            if (at % 4 || at >= size || ((ids[unit >> 6] | files[unit >> 6]) & bit)) {
                mapped = false;
                break;
            }
            ((entry & 1) ? files : ids)[unit >> 6] |= bit;
        }
        if (mapped) {
            numbered.reserve(noted.size());
            for (size_t i = 0; i < ids.size(); ++i) {
                for (uint64_t bits = ids[i] | files[i]; bits; bits &= bits - 1) {
                    const size_t unit = i * 64 + size_t(__builtin_ctzll(bits));
                    numbered.push_back(uint64_t(unit) << 3 | ((files[i] >> (unit & 63)) & 1));
                }
            }
        } else {
            numbered = noted;
            std::sort(numbered.begin(), numbered.end(), [](uint64_t a, uint64_t b) { return (a >> 1) < (b >> 1); });
        }
    }
    std::vector<size_t> numberStart(segments.size());
    for (size_t s = 0; s < segments.size(); ++s)
        numberStart[s] = segments[s].relocations.size();
    for (const uint64_t entry : numbered) {
        const uint64_t at = entry >> 1;
        const bool file = entry & 1;
        const Stretch* own = at + 4 <= size ? locate(at) : nullptr;
        if (!own || at % 4 || at + 4 > own->end)
            return refuse("a numbered word out of its pieces at " + std::to_string(at));
        Segment& segment = segments[own->segment];
        char* word = wordIn(own, at);
        uint32_t value = 0;
        std::memcpy(&value, word, 4);
        const uint32_t number = file ? (value & 0xFFFF) : value;
        if (number == 0 || number >= (file ? firstOfFile.size() : segments.size()))
            return refuse("a numbered word naming no compound at " + std::to_string(at));
        const uint32_t target = file ? firstOfFile[number] : number;
        value = (file ? (value & 0xFFFF0000u) : 0) | 1;
        std::memcpy(word, &value, 4);
        segment.relocations.push_back({uint32_t(own->local + (at - own->start)), target,
            file ? Segment::RelocationKind::SourceFile : Segment::RelocationKind::UnitSerial, 0});
    }

    // Debug locations: each segment's run of the compile's list (the
    // module's first, then each compound's in order), and the words naming
    // them counted from their run's start.
    std::vector<size_t> locationStart(segments.size());
    for (size_t s = 0; s < segments.size(); ++s)
        locationStart[s] = segments[s].relocations.size();
    if (input.locationCount) {
        // Noted as the image grows, so mostly in position order already:
        // sorted only when not.
        const std::vector<uint64_t> none;
        const std::vector<uint64_t>* given = input.locationWords ? input.locationWords : &none;
        std::vector<uint64_t> sorted;
        if (!std::is_sorted(given->begin(), given->end())) {
            sorted = *given;
            std::sort(sorted.begin(), sorted.end());
            given = &sorted;
        }
        const std::vector<uint64_t>& noted = *given;
        for (size_t k = 0; k < noted.size(); ++k) {
            const uint64_t at = noted[k] >> 1;
            const bool field = noted[k] & 1;
            if (k > 0 && (noted[k - 1] >> 1) == at)
                return refuse("a location word noted twice at " + std::to_string(at));
            const Stretch* own = at + 4 <= size ? locate(at) : nullptr;
            if (!own || at % 4 || at + 4 > own->end)
                return refuse("a location word out of its pieces at " + std::to_string(at));
            const uint32_t s = own->segment;
            char* word = wordIn(own, at);
            uint32_t value = 0;
            std::memcpy(&value, word, 4);
            const uint32_t index = field ? value >> Segment::DebugLocationFieldShift : value;
            if (index == 0)
                continue;
            if (index <= base[s] || index - base[s] > count[s])
                return refuse(
                    "a location word of " + segmentNames[s] + " names another run's location at " + std::to_string(at));
            const uint32_t counted = index - base[s];
            value = field
                ? (value & ((1u << Segment::DebugLocationFieldShift) - 1)) | counted << Segment::DebugLocationFieldShift
                : counted;
            std::memcpy(word, &value, 4);
            segments[s].relocations.push_back({uint32_t(own->local + (at - own->start)), s,
                field ? Segment::RelocationKind::DebugLocationField : Segment::RelocationKind::DebugLocation, 0});
        }
        // The cells' state words: each names its location in the run of
        // the compound that added it, from the relocation (the word's field
        // is the link's to write, 0 here).
        const std::vector<std::pair<uint64_t, uint32_t>> noCells;
        const std::vector<std::pair<uint64_t, uint32_t>>* cells =
            input.cellLocationWords ? input.cellLocationWords : &noCells;
        std::vector<std::pair<uint64_t, uint32_t>> sortedCells;
        auto byAt = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(cells->begin(), cells->end(), byAt)) {
            sortedCells = *cells;
            std::stable_sort(sortedCells.begin(), sortedCells.end(), byAt);
            cells = &sortedCells;
        }
        std::vector<size_t> cellStart(segments.size());
        for (size_t s = 0; s < segments.size(); ++s)
            cellStart[s] = segments[s].relocations.size();
        for (size_t k = 0; k < cells->size(); ++k) {
            const auto [at, index] = (*cells)[k];
            if (k > 0 && (*cells)[k - 1].first == at)
                return refuse("a cell's location noted twice at " + std::to_string(at));
            const Stretch* own = at + 4 <= size ? locate(at) : nullptr;
            if (!own || at % 4 || at + 4 > own->end)
                return refuse("a cell's location out of its pieces at " + std::to_string(at));
            const int64_t target = runOf(index);
            if (target < 0)
                return refuse("a cell's location in no run at " + std::to_string(at));
            const uint32_t s = own->segment;
            char* word = wordIn(own, at);
            uint32_t value = 0;
            std::memcpy(&value, word, 4);
            const uint32_t held = value & Segment::CellLocationMask;
            if (held != (index <= Segment::CellLocationMax ? index : 0))
                return refuse("a cell holding another location than noted at " + std::to_string(at));
            value &= ~Segment::CellLocationMask;
            std::memcpy(word, &value, 4);
            segments[s].relocations.push_back({uint32_t(own->local + (at - own->start)), uint32_t(target),
                Segment::RelocationKind::CellLocation, index - base[size_t(target)]});
        }
        // Each segment's location words and cells' words, each run in
        // position order, as one.
        for (size_t s = 0; s < segments.size(); ++s) {
            std::vector<Segment::Relocation>& relocations = segments[s].relocations;
            const auto middle = relocations.begin() + ptrdiff_t(cellStart[s]);
            if (middle != relocations.end() && relocations.begin() + ptrdiff_t(locationStart[s]) != middle)
                std::inplace_merge(relocations.begin() + ptrdiff_t(locationStart[s]), middle, relocations.end(),
                    [](const Segment::Relocation& a, const Segment::Relocation& b) { return a.at < b.at; });
        }
    }

    // The header's words naming the tables and the static part are written
    // by the link.
    if (!segments[0].pieces.empty() && segments[0].pieces.front().offset == 0 &&
        segments[0].pieces.front().length >= FrozenImageWriter::HeaderSize) {
        // The header piece lies at 0 of both the image and the data.
        char* header = inPlace ? inPlace : segments[0].data.data();
        if (tables)
            std::memset(header + FrozenImageWriter::TypeHooksOffset, 0, 8);
        if (statics)
            std::memset(header + FrozenImageWriter::StaticRecordOffset, 0, sizeof(CompiledContextRecord));
    } else if (statics) {
        return refuse("a static part without a module header");
    }

    // Interfaces: the digest of each compound's interface pieces as its
    // segment holds them, and of its instance image (what an importer that
    // instantiates it copies). Words naming the segment's own function starts
    // or exported places count by place, so a body that moves its code keeps
    // the interface; other relocated words count with their values.
    for (size_t s = 0; s < segments.size(); ++s) {
        std::vector<Segment::Relocation>& relocations = segments[s].relocations;
        const auto relative = relocations.begin() + ptrdiff_t(relativeStart[s]);
        const auto statics = relocations.begin() + ptrdiff_t(staticStart[s]);
        const auto numbers = relocations.begin() + ptrdiff_t(numberStart[s]);
        const auto locations = relocations.begin() + ptrdiff_t(locationStart[s]);
        if (numbers != locations && locations != relocations.end())
            std::inplace_merge(numbers, locations, relocations.end(), byPosition);
        if (statics != numbers && numbers != relocations.end())
            std::inplace_merge(statics, numbers, relocations.end(), byPosition);
        if (relative != statics && statics != relocations.end())
            std::inplace_merge(relative, statics, relocations.end(), byPosition);
        if (relocations.begin() != relative && relative != relocations.end())
            std::inplace_merge(relocations.begin(), relative, relocations.end(), byPosition);
        // A run out of order (never seen) is sorted whole rather than stored
        // in an order the reader refuses.
        if (!std::is_sorted(relocations.begin(), relocations.end(), byPosition))
            std::sort(relocations.begin(), relocations.end(), byPosition);
    }
    // The digested bytes go straight from the segment's data into the
    // digest, each counted word in its counted form, then the digest of the
    // compound's instance image taken above.
    auto digestInterface = [&](size_t s, DigestScratch& scratch) -> std::string {
        std::string& pieceCells = scratch.pieceCells;
        Segment& segment = segments[s];
        StoredDigest digest;
        auto update = [&digest](const void* bytes, size_t length) {
            digest.add(std::string_view(static_cast<const char*>(bytes), length));
        };
        pieceCells.clear();
        for (size_t p = 0; p < segment.pieces.size(); ++p) {
            const Segment::Piece& piece = segment.pieces[p];
            if (std::find(input.interfaceSteps.begin(), input.interfaceSteps.end(), piece.step) ==
                input.interfaceSteps.end())
                continue;
            // The bytes of the data block around the piece.
            const char* data = inPlace ? inPlace + ((*inPlaceData)[s].sources[p] - piece.offset) : segment.data.data();
            const uint64_t pieceEnd = piece.offset + piece.length;
            uint64_t done = piece.offset;
            auto relocation = std::lower_bound(segment.relocations.begin(), segment.relocations.end(),
                Segment::Relocation{uint32_t(piece.offset), 0, Segment::RelocationKind::DataOffset, 0}, byPosition);
            for (; relocation != segment.relocations.end() && relocation->at < pieceEnd; ++relocation) {
                if (relocation->kind == Segment::RelocationKind::CellLocation) {
                    // Its field is 0 in the data: its index counts by
                    // compound and place in that compound's run.
                    const uint64_t at = relocation->at, from = relocation->from;
                    pieceCells.append(reinterpret_cast<const char*>(&at), 8);
                    pieceCells.append(reinterpret_cast<const char*>(&from), 8);
                    pieceCells += segmentNames[relocation->target];
                    pieceCells.push_back('\0');
                    continue;
                }
                if (relocation->target != s || relocation->kind != Segment::RelocationKind::DataOffset ||
                    relocation->at + 8 > pieceEnd)
                    continue;
                if (relocation->at < done)
                    return "a relative word over a noted word in " + segmentNames[s];
                update(data + done, size_t(relocation->at - done));
                uint64_t value = 0;
                std::memcpy(&value, data + relocation->at, 8);
                value = placeWord(s, value & ~uint64_t(3)) | (value & 3);
                update(&value, 8);
                done = relocation->at + 8;
            }
            update(data + done, size_t(pieceEnd - done));
        }
        if (!pieceCells.empty())
            update(pieceCells.data(), pieceCells.size());
        if (s > 0)
            update(instanceParts[s].data(), instanceParts[s].size());
        segment.interface = digest.finish();
        return std::string();
    };
    if (input.interfaceDigests) {
        const std::string why = digestLargestFirst(
            [&](size_t s) { return dataSize(s) + (s > 0 ? input.compounds[s - 1].instance.size() : 0); },
            digestInterface);
        if (!why.empty())
            return refuse(why);
    }
    // Imports: every other segment a relocation names, in segment order.
    // Each segment's reads only the others' names and interfaces, so the
    // segments are taken in turn by this thread and the helpers, each with
    // lists of its own; a refusal names the first segment refused.
    std::vector<uint8_t> overlapping(segments.size(), 0);
    std::atomic<size_t> nextImporter{0};
    auto findImports = [&](size_t) {
        std::vector<uint32_t> importOf(segments.size(), Segment::SelfTarget);
        std::vector<uint32_t> index(segments.size(), Segment::SelfTarget);
        std::vector<uint32_t> named;
        for (size_t s = nextImporter.fetch_add(1); s < segments.size(); s = nextImporter.fetch_add(1)) {
            Segment& segment = segments[s];
            named.clear();
            for (const Segment::Relocation& relocation : segment.relocations) {
                if (relocation.target != s && importOf[relocation.target] != uint32_t(s)) {
                    importOf[relocation.target] = uint32_t(s); // seen for this segment
                    named.push_back(relocation.target);
                }
            }
            std::sort(named.begin(), named.end());
            segment.imports.reserve(named.size());
            for (size_t i = 0; i < named.size(); ++i) {
                index[named[i]] = uint32_t(i);
                segment.imports.push_back({segments[named[i]].name, segments[named[i]].interface});
            }
            uint64_t end = 0;
            for (Segment::Relocation& relocation : segment.relocations) {
                if (relocation.at < end) {
                    overlapping[s] = 1;
                    break;
                }
                end = relocation.at + Segment::widthOf(relocation.kind);
                relocation.target = relocation.target == s ? Segment::SelfTarget : index[relocation.target];
            }
        }
    };
    onThreads(segments.size() < ImportersAloneBelow ? 1 : ImportHelpers + 1, findImports);
    for (size_t s = 0; s < segments.size(); ++s) {
        if (overlapping[s])
            return refuse("a relative word over a noted word in " + segmentNames[s]);
    }
    return segments;
}

} // namespace

std::optional<std::vector<Segment>> splitModule(const ModuleSplitInput& input, bool* imageGivenBack)
{
    return split(input, nullptr, nullptr, imageGivenBack);
}

std::optional<std::vector<Segment>> splitModuleInPlace(
    const ModuleSplitInput& input, char* image, std::vector<SegmentDataInPlace>& data, bool* imageChanged)
{
    if (imageChanged)
        *imageChanged = false;
    data.clear();
    if (!image || image != input.image.data())
        return refuse("an image in place that is not the one split");
    std::optional<std::vector<Segment>> segments = split(input, image, &data, imageChanged);
    if (!segments)
        data.clear();
    return segments;
}

} // namespace Helium
