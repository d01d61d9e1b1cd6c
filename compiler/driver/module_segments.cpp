// The written module cut into segments (the module's own and one per
// compound, each the pieces its steps wrote) and linked again: the module a
// compile returns is the link's.
#include "compiler/cache/compiler_cache.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/source_unit.h"
#include "compiler/driver/compile_pipeline.h"
#include "compiler/link/module_link.h"
#include "compiler/link/module_split.h"
#include "core/log/kdebug.h"
#include "core/string/kstring_bytes.h"
#include "vm/debug/debug_data.h"
#include "vm/interpreter/binding_record.h"
#include "vm/object/component_type.h"
#include "vm/object/context_image_writer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace Helium {

namespace {

// The digest of the unit's text, by its code units.
SegmentDigest textDigestOf(const SourceUnit* source)
{
    return source ? Helium::textDigestOf(*source) : segmentDigestOf({});
}

} // namespace

// The texts are read by nothing past the load but the split's text digests
// and the caller's file digests; the trees and the diagnostics keep the
// lexer's own copy. So on the path that releases the units, the texts of
// the files other than the main one (which an empty-file check reads again)
// go here, with their digests kept, instead of staying to the release.
// With an error so far the loader reads the units again to report it.
void Compiler::dropSourceTexts(const std::vector<SourceUnit*>& units)
{
    m_droppedTextDigests.clear();
    m_textsDropped = 0;
    if (!releasesUnitsNow())
        return;
    if (m_beforeTextsDropped)
        m_beforeTextsDropped(units);
    for (SourceUnit* unit : units) {
        const KString* text = unit->source.string();
        if (unit == m_mainUnit || !text || unit->source.isEmpty() || unit->isStatesFile())
            continue;
        m_droppedTextDigests[unit] = textDigestOf(unit);
        unit->source = KStringRef();
        unit->forgetTextDigest();
        *const_cast<KString*>(text) = KString();
        ++m_textsDropped;
    }
    // Texts read ahead on worker threads were freed into those threads'
    // arenas, which the layout never reuses.
    if (m_textsDropped > 0)
        returnFreePages();
}

namespace {

// The static part as the last step wrote it (buildStaticPart): one binding
// record per bound initialiser, right before the static object's encoded
// image, then its member list of one binding holder per initialiser. False
// when the image does not hold exactly that: the static part then stays in
// the module's segment, which a smaller compile cannot match.
bool writtenStaticPart(std::string_view image, ModuleSplitInput::StaticPart& part)
{
    CompiledContextRecord statics;
    if (image.size() < FrozenImageWriter::HeaderSize)
        return false;
    std::memcpy(&statics, image.data() + FrozenImageWriter::StaticRecordOffset, sizeof statics);
    const uint64_t imageAt = statics.imageOffset;
    if (imageAt < FrozenImageWriter::HeaderSize || (imageAt & 7) || statics.isRaw() ||
        statics.size > image.size() - std::min<uint64_t>(imageAt, image.size()))
        return false;
    std::vector<ContextMemberRecord> holders;
    uint64_t end = imageAt + statics.size;
    if (statics.memberListOffset) {
        if (statics.memberListOffset != end)
            return false;
        for (uint64_t at = end;; at += sizeof(ContextMemberRecord)) {
            ContextMemberRecord record;
            if (image.size() - at < sizeof record)
                return false;
            std::memcpy(&record, image.data() + at, sizeof record);
            if (record.kind == 0 && record.word == 0 && record.extra == 0) {
                end = at + sizeof record;
                break;
            }
            if (record.kind != ContextImageWriter::Binding)
                return false;
            holders.push_back(record);
        }
    }
    constexpr uint64_t RecordBytes = (CompiledBindingRecord::EntryOffset + 8 + 7) & ~uint64_t(7);
    if (holders.size() > (imageAt - FrozenImageWriter::HeaderSize) / RecordBytes)
        return false;
    part.start = imageAt - RecordBytes * holders.size();
    part.end = end;
    for (size_t i = 0; i < holders.size(); ++i) {
        const uint64_t at = part.start + RecordBytes * i;
        CompiledBindingRecord record;
        std::memcpy(&record, image.data() + at, sizeof record);
        uint64_t function = 0;
        std::memcpy(&function, image.data() + at + CompiledBindingRecord::EntryOffset, 8);
        // The holder's own record, naming the static object from it.
        if (record.alternativeCount != 1 ||
            record.thisObject != uint64_t(int64_t(ContextImageWriter::HeaderSize) - int64_t(holders[i].word)) ||
            record.targetObject != record.thisObject || record.target.dispatcher == 0 || function < 4)
            return false;
        part.initialisers.push_back({record.target.offset, record.target.dispatcher, function});
    }
    return true;
}

// Threads beside the caller's that list the compounds' named data, and the
// fewest compounds worth them.
constexpr size_t NamedDataHelpers = 2;
constexpr size_t NamedDataAloneBelow = 64;

// Threads beside the caller's that encode stored forms.
constexpr size_t StoredFormHelpers = 2;
// At most this many encoded forms wait for the sink, so that the encoded
// project is never held whole.
constexpr size_t StoredFormsAhead = 32;

// Each segment's stored form, encoded from where its data lies in image,
// goes to sink in segment order on a thread of its own (the hand-over),
// so that the sink's work (the forms' keys, the pack's writes) runs beside
// the link instead of before it. A form reads only its segment and the
// image, so the forms are encoded on a few helpers and the hand-over, each
// taking the next segment not yet taken, at most StoredFormsAhead past the
// last one handed on; the hand-over encodes whenever the form it waits for
// is not ready and one is left to take. The caller's thread takes none: the
// sink's pace, not the encoding, bounds the stretch, so a fourth encoder
// would only add its work to the caller's. encodeAll returns once every form
// is encoded (the image is then read no more); join once every form is
// handed on. Without a thread for the hand-over, encodeAll hands the forms
// on itself.
class StoredFormHandOver {
public:
    StoredFormHandOver(const std::vector<Segment>& segments, std::string_view image,
        const std::vector<SegmentDataInPlace>& data, const Compiler::StoredSegmentSink& sink)
        : m_segments(segments), m_image(image), m_data(data), m_sink(sink), m_count(segments.size()), m_forms(m_count),
          m_ready(m_count, 0)
    {
        const size_t wanted = m_count < 2 * StoredFormHelpers ? 0 : StoredFormHelpers;
        for (size_t k = 0; k < wanted; ++k) {
            try {
                m_helpers[k] = std::thread([this] { help(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        try {
            m_handing = std::thread([this] { handOn(); });
        } catch (const std::system_error&) {
        }
    }
    StoredFormHandOver(const StoredFormHandOver&) = delete;
    StoredFormHandOver& operator=(const StoredFormHandOver&) = delete;
    ~StoredFormHandOver() { join(); }

    void encodeAll()
    {
        if (!m_handing.joinable()) {
            handOn();
            return;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_allEncoded.wait(lock, [&] { return m_encoded == m_count; });
    }

    void join()
    {
        if (m_handing.joinable())
            m_handing.join();
        // Every segment was taken: the helpers have returned or are
        // returning.
        for (std::thread& running : m_helpers) {
            if (running.joinable())
                running.join();
        }
    }

private:
    bool takesMore() const { return m_next < m_count && m_next < m_given + StoredFormsAhead; }

    // Encodes the next segment, the lock held on entry and on return.
    void encodeNext(std::unique_lock<std::mutex>& lock)
    {
        const size_t s = m_next++;
        lock.unlock();
        std::string form = encodeSegment(m_segments[s], m_image, m_data[s]);
        lock.lock();
        m_forms[s] = std::move(form);
        m_ready[s] = 1;
        if (++m_encoded == m_count)
            m_allEncoded.notify_one();
        m_changed.notify_all();
    }

    void help()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_next >= m_count || takesMore(); });
            if (m_next >= m_count)
                return;
            encodeNext(lock);
        }
    }

    void handOn()
    {
        for (size_t s = 0; s < m_count; ++s) {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_ready[s]) {
                if (takesMore())
                    encodeNext(lock);
                else
                    m_changed.wait(lock);
            }
            std::string form = std::move(m_forms[s]);
            m_given = s + 1;
            m_changed.notify_all();
            lock.unlock();
            m_sink(s, m_segments[s], std::move(form));
        }
    }

    const std::vector<Segment>& m_segments;
    const std::string_view m_image;
    const std::vector<SegmentDataInPlace>& m_data;
    const Compiler::StoredSegmentSink& m_sink;
    const size_t m_count;
    std::vector<std::string> m_forms;
    std::vector<uint8_t> m_ready;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Only encodeAll waits on it, woken once the last form is encoded.
    std::condition_variable m_allEncoded;
    size_t m_next = 0;
    size_t m_given = 0;
    size_t m_encoded = 0;
    std::thread m_helpers[StoredFormHelpers];
    std::thread m_handing;
};

} // namespace

void Compiler::readUnitsBeforeRelease()
{
    UnitsRead& read = m_unitsRead.emplace(UnitsRead{});
    read.files.reserve(m_compoundOrder.size());
    for (CompoundUnit* compound : m_compoundOrder) {
        UnitsRead::File file;
        file.segmentName = compound->segmentName();
        file.path = compound->source ? compound->source->path : KString();
        file.path.ensureOwned();
        // The text digests are read only for segments someone keeps.
        if (m_keepsSegments) {
            const auto dropped = m_droppedTextDigests.find(compound->source);
            file.textDigest = dropped != m_droppedTextDigests.end() ? dropped->second : textDigestOf(compound->source);
        }
        read.places.emplace(compound, read.files.size());
        read.files.push_back(std::move(file));
        std::vector<UnitsRead::ChangeHandler> members = changeHandlerMembers(compound);
        if (!members.empty())
            read.changeHandlers.emplace(compound, std::move(members));
    }
    read.mainFileUnit = m_mainUnit ? fileUnitOf(m_mainUnit) : nullptr;
    read.mainPath = m_mainUnit ? m_mainUnit->path : KString();
    read.mainPath.ensureOwned();
    if (read.mainFileUnit && !read.places.count(read.mainFileUnit)) {
        std::vector<UnitsRead::ChangeHandler> members = changeHandlerMembers(read.mainFileUnit);
        if (!members.empty())
            read.changeHandlers.emplace(read.mainFileUnit, std::move(members));
    }
}

KString Compiler::linkThroughSegments()
{
    ModuleSplitInput input;
    input.image = std::string_view(m_image.image().constData(), m_image.size());
    input.marks = &m_image.pieceMarks();
    input.offsetWords = &m_image.offsetWords();
    input.functions = &m_image.functions();
    input.functionDeclarations = &m_image.functionDeclarations();
    input.relativeWords = &m_image.relativeWords();
    input.staticWords = &m_staticWords;
    input.numberWords = &m_image.numberWords();
    input.unitsInCompileOrder = m_unitsInCompileOrder;
    if (m_debugData) {
        input.locationWords = &m_image.locationWords();
        input.locationRuns = &m_image.locationRuns();
        input.cellLocationWords = &m_image.cellLocationWords();
        input.locationCount = uint32_t(std::min<size_t>(m_debugData->locationCount(), UINT32_MAX));
        input.unrelocatedLocations = m_image.unrelocatedLocations();
    }
    input.compounds.reserve(m_compoundOrder.size());
    uint64_t staticEnd = Segment::StaticMembersStart;
    bool staticsInOrder = true;
    // What the split reads of the files (names, paths, text digests), taken
    // before the units were released, or now on a path that keeps them. The
    // text and interface digests are read only from segments someone keeps;
    // a segment dropped right after the link carries none (zero).
    const bool releasing = m_unitsReleased;
    if (!m_unitsRead)
        readUnitsBeforeRelease();
    for (UnitsRead::File& file : m_unitsRead->files) {
        ModuleSplitInput::Compound entry;
        entry.name = std::move(file.segmentName);
        entry.file = std::move(file.path);
        entry.textDigest = file.textDigest;
        input.compounds.push_back(std::move(entry));
    }
    const CompoundUnit* mainFileUnit = m_unitsRead->mainFileUnit;
    const KString mainPath = m_unitsRead->mainPath;
    m_unitsRead.reset();
    // The module data's static bindings were the member records' last
    // readers; they are keyed by the released IR's declarations, whose
    // addresses may be taken again.
    if (releasing)
        m_memberRecords.release();
    // The split reads each compound's instance image where it lies (the
    // image, its noted words and its records are views of it). On the
    // release path an image goes once nothing reads it: when the split
    // tells that its digest is taken (on the digesting thread, which
    // touches that compound alone), else after the split, before the link.
    auto dropImage = [](CompoundUnit* compound) {
        if (compound->ownedInstanceImage && compound->instanceImage == compound->ownedInstanceImage.get())
            compound->instanceImage = nullptr;
        compound->ownedInstanceImage.reset();
    };
    std::vector<CompoundUnit*> droppedImages;
    if (releasing) {
        input.instanceDigested = [this, dropImage](size_t index) {
            if (index < m_compoundOrder.size())
                dropImage(m_compoundOrder[index]);
        };
    }
    auto dropImages = [&] {
        for (CompoundUnit* compound : droppedImages)
            dropImage(compound);
        droppedImages.clear();
    };
    // The instance image of each compound whose named data is listed.
    std::vector<const ContextImageWriter*> namedImages(m_compoundOrder.size(), nullptr);
    for (size_t index = 0; index < m_compoundOrder.size(); ++index) {
        CompoundUnit* compound = m_compoundOrder[index];
        ModuleSplitInput::Compound& entry = input.compounds[index];
        // The compounds' stretches of static members follow each other in
        // compile order; a compile where they do not keeps its written bytes.
        const auto stretch = m_staticStretches.find(compound);
        if (stretch != m_staticStretches.end()) {
            if (stretch->second.first != staticEnd)
                staticsInOrder = false;
            entry.staticSize = stretch->second.second - stretch->second.first;
            staticEnd = stretch->second.second;
        }
        // What an importer that instantiates the compound copies, read
        // before the images may be released: the data it names, and for the
        // interface digest the image itself.
        ContextImageWriter* instance = compound->instanceImage;
        if (m_keepsSegments && instance && instance->data()) {
            const std::string_view image(instance->data(), instance->size());
            namedImages[index] = instance;
            entry.instance = image;
            entry.instanceWords = instance->moduleOffsetWords();
            for (const ContextTypeFixup& fixup : instance->typeFixups())
                entry.instanceTypes.emplace_back(fixup.offset, fixup.type ? fixup.type->index : 0);
            entry.instanceRecords = instance->memberRecords();
            if (m_debugData)
                entry.instanceCells = instance->cellLocations();
        }
        if (releasing) {
            // An image the split does not read goes now (what it names
            // taken first); only its own, as the others' views are the
            // split's input.
            if (entry.instance.empty()) {
                if (const ContextImageWriter* named = namedImages[index]) {
                    entry.named = instanceNamedData(entry.instance, named->moduleOffsetWords(), named->memberRecords());
                    namedImages[index] = nullptr;
                }
                dropImage(compound);
            } else {
                droppedImages.push_back(compound);
            }
        }
    }
    // What each compound's instance image names, what its module record
    // names (the module's own record of a definition, the header's main
    // entry of the main file's unit) and what the module's machine tables
    // name of it: the module's segment names it by place, so a body edit
    // that moves the compound's code or unit image leaves those words
    // alone. Each compound's list reads only its own image and the written
    // one and writes only its own entry, so the compounds are taken in turn
    // by this thread and a few helpers.
    if (m_keepsSegments) {
        std::atomic<size_t> nextNamed{0};
        auto nameData = [&] {
            for (size_t index; (index = nextNamed.fetch_add(1, std::memory_order_relaxed)) < m_compoundOrder.size();) {
                CompoundUnit* compound = m_compoundOrder[index];
                ModuleSplitInput::Compound& entry = input.compounds[index];
                if (const ContextImageWriter* instance = namedImages[index])
                    entry.named =
                        instanceNamedData(entry.instance, instance->moduleOffsetWords(), instance->memberRecords());
                const ComponentCompoundUnit* unit = compound->asComponent();
                const uint64_t record = unit   ? unit->mainSlot
                    : compound == mainFileUnit ? uint64_t(FrozenImageWriter::RootRecordOffset)
                                               : 0;
                if (record) {
                    const std::vector<uint64_t> named = moduleRecordNamedData(input.image, record);
                    entry.named.insert(entry.named.end(), named.begin(), named.end());
                }
                entry.named.insert(
                    entry.named.end(), compound->moduleNamedData.begin(), compound->moduleNamedData.end());
            }
        };
        std::thread helpers[NamedDataHelpers];
        const size_t wanted = m_compoundOrder.size() < NamedDataAloneBelow ? 0 : NamedDataHelpers;
        for (size_t k = 0; k < wanted; ++k) {
            try {
                helpers[k] = std::thread(nameData);
            } catch (const std::system_error&) {
                break;
            }
        }
        nameData();
        for (std::thread& running : helpers) {
            if (running.joinable())
                running.join();
        }
    }
    const std::vector<PipelineStep>& steps = pipeline();
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string_view name = steps[i].name;
        if (name == "meta-objects" || name == "parameter types" || name == "member types")
            input.interfaceSteps.push_back(uint32_t(i + 1) * PieceStepsPerStep); // as runStep marks them
    }
    // Words named by place and the digests matter only to segments someone
    // keeps.
    input.interfaceDigests = m_keepsSegments;
    input.namesPlaces = m_keepsSegments;
    if (input.image.size() >= FrozenImageWriter::LinkDigestOffset + 4)
        std::memcpy(&input.linkDigest, input.image.data() + FrozenImageWriter::LinkDigestOffset, 4);

    if (!staticsInOrder || staticEnd != m_globalRecordSize) {
        dropImages();
        KDebug() << "Module split refused: static members not in compile order\n";
        KString written = m_image.image();
        written.ensureOwned();
        return written;
    }
    // The static part is the link's to write from each compound's stretch
    // and initialisers.
    ModuleSplitInput::StaticPart staticPart;
    if (writtenStaticPart(input.image, staticPart))
        input.staticPart = &staticPart;
    // The command line's compile reads the written image no more once it is
    // split: the segments' data stays in it and the module is linked over
    // it, when no caller needs segments holding their data (their stored
    // forms go to the sink); otherwise its pages go back as the segments
    // take their copy.
    const bool imageAlone = releasing && !m_keepsWrittenImage && KStringBytes::holdsBufferAlone(m_image.image());
    const bool inPlace = imageAlone && (!m_keepsSegments || m_storedSegmentSink);
    input.givesImageBack = imageAlone && !inPlace;
    m_segmentsMadeInPlace = false;
    KStringBytes inPlaceImage;
    std::vector<SegmentDataInPlace> inPlaceData;
    bool imageGivenBack = false;
    std::optional<std::vector<Segment>> segments;
    if (inPlace) {
        KString written = m_image.image();
        m_image.replaceImage(KString());
        inPlaceImage = KStringBytes::takeBuffer(written);
        segments = splitModuleInPlace(input, inPlaceImage.data(), inPlaceData, &imageGivenBack);
        // Refused before a byte was rewritten: the written bytes are the
        // module, as below.
        if (!segments && !imageGivenBack)
            m_image.replaceImage(inPlaceImage.take());
    } else {
        segments = splitModule(input, &imageGivenBack);
    }
    std::vector<ModuleSplitInput::Compound>().swap(input.compounds);
    dropImages();
    if (!segments) {
        if (imageGivenBack) {
            // Refused after the written bytes began to go: as with segments
            // that do not link, the compiler's fault.
            unitRecord(m_mainUnit)
                .errors.push_back(Error(
                    mainPath, 0, 0, -1, -1, KString::fromLiteral("Internal error: the module could not be split")));
            m_image.replaceImage(KString());
            return KString();
        }
        // The line is logged; the written bytes are the same module.
        KString written = m_image.image();
        written.ensureOwned();
        return written;
    }
    // The segments hold every byte now: the written image goes before the
    // linked one is made, so that at most two copies of the module live at
    // once.
    KString written;
    if (m_keepsWrittenImage)
        written = m_image.image();
    m_image.replaceImage(KString());
    // Segments whose data lies in the image have their stored forms encoded
    // now, before the link writes the module over them; the sink has them
    // while the link runs, and has had every one before the link's result
    // is read (and before the segments' relocations go).
    std::optional<StoredFormHandOver> storedForms;
    if (inPlace && m_storedSegmentSink) {
        storedForms.emplace(*segments, inPlaceImage.view(), inPlaceData, m_storedSegmentSink);
        storedForms->encodeAll();
    }
    // The split's lists, and those its digest helpers made in their own
    // threads' arenas, are freed but stay resident, and the link would take
    // fresh pages beside them: given back as the link starts (2,000 files:
    // 10 MB less under the link), once the release's teardown, which gave
    // back its own, has ended. The trim (about 4 ms at 2,000 files) runs on
    // a thread of its own beside the link, joined on every way out.
    struct Trim {
        std::thread thread;
        ~Trim()
        {
            if (thread.joinable())
                thread.join();
        }
    } trim;
    if (releasing) {
        if (m_internalCache)
            m_internalCache->finishReleasing();
        try {
            trim.thread = std::thread(returnFreePages);
        } catch (const std::system_error&) {
            returnFreePages();
        }
    }
    std::vector<const Segment*> order;
    order.reserve(segments->size());
    for (const Segment& segment : *segments)
        order.push_back(&segment);
    // A caller keeping the segments may keep the link's layout too, to
    // link again over this image.
    std::optional<LinkedModule> linked = inPlace
        ? linkSegmentsInPlace(order, inPlaceData, std::move(inPlaceImage), m_keepsSegments ? &m_linkLayout : nullptr)
        : linkSegments(order, m_keepsSegments ? &m_linkLayout : nullptr);
    storedForms.reset();
    if (!linked) {
        // Segments just split from a written image that do not link are the
        // compiler's fault, and the written bytes are gone: the compile fails
        // with an error rather than keeping a copy of them for this case.
        unitRecord(m_mainUnit)
            .errors.push_back(Error(
                mainPath, 0, 0, -1, -1, KString::fromLiteral("Internal error: the module's segments do not link")));
        m_image.replaceImage(written);
        return KString();
    }
    m_linkedThroughSegments = true;
    m_segmentsMadeInPlace = inPlace;
    // Segments made in place hold no data to link again: their relocations
    // go too, the sink having had their stored forms.
    if (inPlace) {
        for (Segment& segment : *segments)
            std::vector<Segment::Relocation>().swap(segment.relocations);
    }
    if (m_keepsSegments) {
        m_segments = std::make_shared<const std::vector<Segment>>(std::move(*segments));
        m_piecePositions = std::move(linked->piecePositions);
        m_unitBases = std::move(linked->unitBases);
    }
    segments.reset();
    // The linked bytes are the module: its string takes their buffer over,
    // so the module and a copy of it are never resident at once.
    KString module = linked->image.take();
    linked.reset();
    // image() reads the module's bytes from here on (the same layout and
    // bytes as written), shared with the module returned.
    m_image.replaceImage(m_keepsWrittenImage ? written : module);
    return module;
}

} // namespace Helium
