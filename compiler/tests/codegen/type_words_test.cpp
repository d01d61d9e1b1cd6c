// Type words of module data: exact encodings, round trips over every value
// type and composite shape, growth of the image, and hostile words.

#include "compiler/codegen/type_words.h"
#include "vm/object/enum_type.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Ruda::IR;
using namespace Helium::TypeWords;

namespace {

// A small module image with three records that type words can refer to. They are remembered as
// offsets, because the writer may move its buffer whenever it allocates; pointers are worked out
// again on each use.
struct Image {
    FrozenImageWriter writer;
    MemoryPool pool;
    CompilerContext context;
    size_t holder = 0; // offset of the record that holds the words
    size_t compiledMeta = 0; // offset of a frozen meta-object record
    size_t ownEnum = 0; // offset of the program's own enum data

    Image()
    {
        // Static, so all Images in the process share one pair of base meta-objects and do not
        // create new ones for each test.
        static MetaObject* element = MetaObject::createNative(nullptr, KString::fromLiteral("SystemComponent"));
        static MetaObject* model = MetaObject::createNative(nullptr, KString::fromLiteral("SystemModel"));
        context.image = &writer;
        context.elementBase = element;
        context.modelBase = model;
        // Each offset is taken straight from the pointer that allocate returns, before the next
        // allocation can move the buffer.
        holder = offsetOf(writer.allocate(40));
        compiledMeta = offsetOf(writer.allocate(sizeof(MetaObject::FrozenHeader)));
        writer.writeWord(compiledMeta, 1); // a frozen record: parent word with bit 0 set
        ownEnum = offsetOf(writer.allocate(16));
        std::memcpy(writer.dataPointer() + ownEnum + 8, "Own\0", 4);
    }
    // Meaningful only for a pointer into the current buffer. One kept from before a move would
    // give a wrong distance.
    size_t offsetOf(const char* p) { return size_t(p - writer.dataPointer()); }
    char* at(size_t offset) { return writer.dataPointer() + offset; }
    // The type names the record by its present address, so it goes stale when the image moves.
    // Call this again instead of keeping the result across an allocation.
    Typed compiledObject() { return Typed::object(reinterpret_cast<const MetaObject*>(at(compiledMeta))); }
    Typed ownEnumType() { return Typed::enumeration(reinterpret_cast<const EnumType*>(at(ownEnum))); }

    // Encodes relative to holder. A failure is recorded and gives 0, which is also the proper word
    // for Null, so the value alone does not show that something went wrong.
    uint64_t encode(const Typed& t, EncodedPropertyMode mode = EncodedPropertyMode::Exact)
    {
        KResult<uint64_t> word = encodedPropertyType(context, t, at(holder), mode);
        EXPECT_TRUE(word.ok()) << (word.ok() ? "" : word.error().message().toStdString());
        return word.ok() ? word.value() : 0;
    }
    // Reads the words behind a pointer word. Such a word is odd: its value minus 1 is the byte
    // distance from the holder to the sequence, so a word of 65 means 64 bytes further on. The
    // distance is signed.
    std::vector<uint64_t> sequence(uint64_t word, size_t count)
    {
        std::vector<uint64_t> out(count);
        std::memcpy(out.data(), at(holder) + int64_t(word - 1), count * 8);
        return out;
    }
    // The holder must be the one the word was encoded for, since distances are measured from it.
    // The view is made anew on each call to match the present buffer.
    KResult<Typed> decode(uint64_t word, size_t holderOffset)
    {
        return decodeTypeWord(&pool, context, {writer.dataPointer(), writer.size()}, at(holderOffset), word);
    }
    KResult<Typed> decode(uint64_t word) { return decode(word, holder); }
};

FunctionSignature* signature(MemoryPool& pool, const Typed& result, std::vector<Typed> formals)
{
    FunctionSignature* s = pool.make<FunctionSignature>();
    s->result = result;
    s->formals = std::move(formals);
    // All formals count as required, so the signatures made here have no optional part.
    s->requiredCount = uint32_t(s->formals.size());
    return s;
}

// Pins the numbers themselves, which a round trip could not do if encoder and decoder were wrong
// in the same way.
TEST(TypeWords, ExactEncodings)
{
    Image image;
    const size_t before = image.writer.size();
    // A plain value type is its id times 16: Int has id 2, so 32.
    EXPECT_EQ(image.encode(Typed::value(Ruda::ValueType::Int)), 32u);
    // In ListElement mode an Array is given as its element alone, so Array<Int> has the same word
    // as Int.
    EXPECT_EQ(
        image.encode(Typed::array(&image.pool, Typed::value(Ruda::ValueType::Int)), EncodedPropertyMode::ListElement),
        32u);
    // Neither of the two words needed a sequence, so the image must not have grown.
    EXPECT_EQ(image.writer.size(), before);

    uint64_t w = image.encode(Typed::array(&image.pool, Typed::value(Ruda::ValueType::Int)));
    // Bit 0 marks a pointer word. This is checked before the sequence is read, because the
    // distance would mean nothing otherwise.
    ASSERT_EQ(w & 1, 1u);
    // Composite heads follow the same times-16 rule: 208 is 13 * 16 for the Array, followed by 32
    // for its Int element.
    EXPECT_EQ(image.sequence(w, 2), (std::vector<uint64_t>{208, 32}));

    w = image.encode(Typed::closure(signature(image.pool, Typed(), {})));
    // The closure head 160, then 0 for the absent result, then the 0 that ends the empty list of
    // formals.
    EXPECT_EQ(image.sequence(w, 3), (std::vector<uint64_t>{160, 0, 0}));

    w = image.encode(Typed::dictionary(&image.pool, Typed::value(Ruda::ValueType::String), image.ownEnumType()));
    const std::vector<uint64_t> words = image.sequence(w, 4);
    // Word minus 1 is the distance from the holder, so this is where the sequence itself starts.
    const size_t sequenceBase = image.holder + size_t(w - 1);
    EXPECT_EQ(words[0], 224u);
    EXPECT_EQ(words[1], 96u);
    EXPECT_EQ(words[2], 0xFFFFFFF4u);
    // Inside a sequence the distance to a record is counted from the start of the sequence and not
    // from the holder. It takes a word of its own after the marker and may be negative.
    EXPECT_EQ(int64_t(words[3]), int64_t(image.ownEnum) - int64_t(sequenceBase));

    MetaObject* native = MetaObject::createNative(nullptr, KString::fromLiteral("TypeWordsNative"));
    // A registered meta-object is its index times 16 plus 8, so index 5 would give 88.
    EXPECT_EQ(image.encode(Typed::object(native)), uint64_t(native->typeIndex()) * 16 + 8);
    // A record in the image is named by its distance from the holder plus 2; taking the 2 away
    // must leave exactly that distance.
    EXPECT_EQ(int64_t(image.encode(image.compiledObject()) - 2), int64_t(image.compiledMeta) - int64_t(image.holder));
    EnumType* registered = TypeRegistry::createEnum(&image, KString::fromLiteral("TypeWords.Registered"));
    // Enums use 4 in the low bits where meta-objects use 8, so index 5 would give 84.
    EXPECT_EQ(image.encode(Typed::enumeration(registered)), uint64_t(registered->index()) * 16 + 4);
    EXPECT_EQ(image.encode(Typed(TypeKind::Null)), 0u);
    // The referenced type is not kept: a reference to Int is just the head, 9 * 16.
    EXPECT_EQ(image.encode(Typed::propRef(&image.pool, Typed::value(Ruda::ValueType::Int))), 144u);

    w = image.encode(Typed::element(
        signature(image.pool, Typed::value(Ruda::ValueType::String), {Typed::value(Ruda::ValueType::Int)})));
    // The word of the element base takes the place of a closure head. After it come the result
    // String, the formal Int and the closing 0.
    EXPECT_EQ(image.sequence(w, 4),
        (std::vector<uint64_t>{uint64_t(image.context.elementBase->typeIndex()) * 16 + 8, 96, 32, 0}));
}

// Encodes and decodes each type and expects an equal one back, starting with the plain ids and
// going on to nested shapes.
TEST(TypeWords, RoundTrips)
{
    Image image;
    MemoryPool& pool = image.pool;
    std::vector<Typed> types;
    for (uint32_t id = 0; id < uint32_t(Ruda::VM::TypeDescriptor::Count); ++id) {
        // The ids of composite heads stand for their composite kinds.
        if (id == 9 || id == 10 || id == 11 || id == 13 || id == 14)
            continue;
        // Id 0 is written as Typed(), the form in which an absent type comes back from the
        // decoder.
        types.push_back(id == 0 ? Typed() : Typed::value(id));
    }
    MetaObject* native = MetaObject::createNative(nullptr, KString::fromLiteral("TypeWordsRound"));
    EnumType* registered = TypeRegistry::createEnum(&types, KString::fromLiteral("TypeWords.Round"));
    const Typed i = Typed::value(Ruda::ValueType::Int), s = Typed::value(Ruda::ValueType::String);
    // Chosen to put composites inside one another in different positions: as element, dictionary
    // value, closure result and formal.
    const std::vector<Typed> composite = {
        Typed::object(native),
        Typed::enumeration(registered),
        Typed::array(&pool, i),
        Typed::array(&pool, Typed::array(&pool, s)),
        Typed::task(&pool, i),
        Typed::task(&pool, Typed()),
        Typed::dictionary(&pool, s, i),
        Typed::dictionary(&pool, Typed::value(Ruda::ValueType::Color), Typed::array(&pool, Typed::object(native))),
        Typed::closure(signature(pool, Typed::value(Ruda::ValueType::Bool), {i, s})),
        Typed::closure(signature(pool, Typed(), {})),
        Typed::closure(signature(pool, i, {Typed::closure(signature(pool, s, {i}))})),
        Typed::array(&pool, Typed::closure(signature(pool, Typed(), {Typed::enumeration(registered)}))),
        Typed::element(signature(pool, s, {i})),
        Typed::model(signature(pool, Typed::value(Ruda::ValueType::Json), {})),
    };
    types.insert(types.end(), composite.begin(), composite.end());
    for (const Typed& t : types) {
        // Names the type in any failure below, as the loop has no row name to print.
        SCOPED_TRACE(t.text().toStdString());
        const uint64_t word = image.encode(t);
        KResult<Typed> back = image.decode(word);
        ASSERT_TRUE(back.ok()) << back.error().message().toStdString();
        if (t.kind == TypeKind::Model) {
            // Models compare by signature object: compare the parts.
            ASSERT_EQ(back.value().kind, TypeKind::Model);
            EXPECT_EQ(*back.value().signature(), *t.signature());
        } else {
            EXPECT_EQ(back.value(), t);
        }
    }
    // Records of the module decode to their place in the image.
    KResult<Typed> object = image.decode(image.encode(image.compiledObject()));
    ASSERT_TRUE(object.ok());
    // compiledObject() is called again here, so the comparison uses the address of the record
    // after the encoding, even if that moved the image.
    EXPECT_EQ(object.value(), image.compiledObject());
    KResult<Typed> own = image.decode(image.encode(Typed::array(&pool, image.ownEnumType())));
    ASSERT_TRUE(own.ok());
    EXPECT_EQ(own.value(), Typed::array(&pool, image.ownEnumType()));
    // A lone PropRef word is an untyped reference.
    KResult<Typed> ref = image.decode(144);
    ASSERT_TRUE(ref.ok());
    // Decoding cannot bring back what the encoder left out, so the result is a reference with an
    // empty type.
    EXPECT_EQ(ref.value(), Typed::propRef(&pool, Typed()));
}

// Each encoding may move the image; the words stay right for their holders.
TEST(TypeWords, ImageGrowsWhileEncoding)
{
    Image image;
    MemoryPool& pool = image.pool;
    std::vector<std::pair<size_t, Typed>> stored;
    // Each round adds a holder and a sequence, so the image grows steadily over the run while
    // earlier words stay in place.
    for (int n = 0; n < 2000; ++n) {
        const size_t holder = image.offsetOf(image.writer.allocate(8));
        const size_t capacity = image.writer.capacity();
        // Built after the holder was allocated, so the record addresses in the type are current
        // when it is encoded.
        Typed t =
            Typed::dictionary(&pool, Typed::value(Ruda::ValueType::String), Typed::array(&pool, image.ownEnumType()));
        // Rounds 1, 4, 7 and so on use a closure returning a compiled object; the others use a
        // dictionary with the program's own enum.
        if (n % 3 == 1)
            t = Typed::closure(signature(pool, image.compiledObject(),
                {Typed::value(Ruda::ValueType::Int), Typed::value(Ruda::ValueType::Double)}));
        KResult<uint64_t> word = encodedPropertyType(image.context, t, image.at(holder), EncodedPropertyMode::Exact);
        ASSERT_TRUE(word.ok());
        // Written through the offset, since the pointer passed to the encoder may have gone stale
        // during the call.
        image.writer.writeWord(holder, word.value());
        stored.push_back({holder, t});
        (void)capacity;
    }
    // Decoding starts only after all encoding is done, so each word is read from the final buffer.
    // The stored types hold old addresses and serve only to tell which shape to expect.
    for (auto& [holder, t] : stored) {
        KResult<Typed> back = image.decode(image.writer.readWord(holder), holder);
        ASSERT_TRUE(back.ok());
        // The records the types name are where they are now.
        if (t.kind == TypeKind::Dictionary)
            EXPECT_EQ(back.value(),
                Typed::dictionary(
                    &pool, Typed::value(Ruda::ValueType::String), Typed::array(&pool, image.ownEnumType())));
        else
            EXPECT_EQ(back.value().signature()->result, image.compiledObject());
    }
}

// A type resolved before the image moved names records of the freed image:
// rebased, it names them where they are now, at every depth, and encodes;
// native records and an unmoved image are left alone.
TEST(TypeWords, TypesResolvedBeforeTheImageMovedAreRebased)
{
    Image image;
    MemoryPool& pool = image.pool;
    static MetaObject* native = MetaObject::createNative(nullptr, KString::fromLiteral("NativeThing"));
    // Places image records at different depths, in the array of the result and in the dictionary
    // of a formal, next to a native record that must not be touched.
    const Typed resolved = Typed::closure(signature(pool, Typed::array(&pool, image.compiledObject()),
        {Typed::dictionary(&pool, Typed::value(Ruda::ValueType::String), image.ownEnumType()), Typed::object(native)}));
    // Old and new base are the same here, so the type must come back unchanged.
    EXPECT_EQ(
        rebasedType(&pool, resolved, {image.writer.dataPointer(), image.writer.size()}, image.writer.dataPointer()),
        resolved);

    // Keeps the old base address and size, which is what tells addresses of image records apart
    // from native ones.
    const ImageView before{image.writer.dataPointer(), image.writer.size()};
    // Allocates until the buffer really changes its address; a fixed number of allocations would
    // not guarantee a move.
    while (image.writer.dataPointer() == before.data)
        image.writer.allocate(4096);
    const Typed moved = rebasedType(&pool, resolved, before, image.writer.dataPointer());
    const FunctionSignature* s = moved.signature();
    // Fatal, as both formals are indexed below.
    ASSERT_TRUE(s && s->formals.size() == 2);
    EXPECT_EQ(s->result, Typed::array(&pool, image.compiledObject()));
    EXPECT_EQ(s->formals[0], Typed::dictionary(&pool, Typed::value(Ruda::ValueType::String), image.ownEnumType()));
    // Its address lies outside the old image, so it must survive without any shift.
    EXPECT_EQ(s->formals[1], Typed::object(native));

    // The encoder refuses records outside the current image, so success here also shows that no
    // old address was left in the type.
    KResult<uint64_t> word =
        encodedPropertyType(image.context, moved, image.at(image.holder), EncodedPropertyMode::Exact);
    ASSERT_TRUE(word.ok()) << word.error().message().toStdString();
    KResult<Typed> back = image.decode(word.value(), image.holder);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value().signature()->result, Typed::array(&pool, image.compiledObject()));
}

TEST(TypeWords, HostileWordsGiveErrors)
{
    Image image;
    // Taken before the table so that the first row can aim at the byte just behind the image: end
    // minus holder, plus 1 for the pointer bit.
    const size_t end = image.writer.size();
    // Each word has an accepted form with an impossible target, except the last two: 12 matches no
    // form, and 160 is a closure head where nothing follows. The row before the start aims 64
    // bytes ahead of the image.
    struct Row {
        const char* name;
        uint64_t word;
    } rows[] = {
        {"pointer past the end", uint64_t(end - image.holder) + 1},
        {"pointer far past the end", (uint64_t(1) << 40) + 1},
        {"pointer before the start", uint64_t(-int64_t(image.holder) - 64) + 1},
        {"compiled meta-object outside", uint64_t(1) << 30 | 2},
        {"unknown registered meta-object", uint64_t(0xFFFFFFF) * 16 + 8},
        {"unknown registered enum", uint64_t(0xFFFFFF0) * 16 + 4},
        {"unknown form", 12},
        {"closure head without a sequence", 160},
    };
    for (const Row& r : rows) {
        KResult<Typed> t = image.decode(r.word);
        EXPECT_FALSE(t.ok()) << r.name;
        if (!t.ok()) {
            // The code matters as well: bad words must be reported as corrupt data and not as some
            // other failure.
            EXPECT_EQ(t.error().code(), KErrorCode::Corrupt) << r.name;
        }
    }

    // A formal list that runs to the end of the image without its zero word.
    const size_t tail = image.offsetOf(image.writer.allocate(24));
    image.writer.writeWord(tail, 160);
    image.writer.writeWord(tail + 8, 32);
    image.writer.writeWord(tail + 16, 96);
    EXPECT_FALSE(image.decode(uint64_t(tail - image.holder) + 1).ok());
    // A pointer word inside a sequence; a nesting that goes on and on.
    const size_t inner = image.offsetOf(image.writer.allocate(16));
    image.writer.writeWord(inner, 208);
    // The element of this Array is 1, a word with the pointer bit set. Pointers are accepted as a
    // whole word, not within a sequence.
    image.writer.writeWord(inner + 8, 1);
    EXPECT_FALSE(image.decode(uint64_t(inner - image.holder) + 1).ok());
    // Ten thousand Array heads in a row, each the element of the one before, with no element type
    // at the end. Decoding must come back with an error, however deep the nesting goes.
    const size_t deep = image.offsetOf(image.writer.allocate(8 * 10000));
    for (size_t k = 0; k < 10000; ++k)
        image.writer.writeWord(deep + 8 * k, 208);
    EXPECT_FALSE(image.decode(uint64_t(deep - image.holder) + 1).ok());

    // Encoding a record that is not in the image is refused.
    Image other;
    // The record belongs to the buffer of another writer, so no distance within this image can
    // describe it.
    KResult<uint64_t> foreign =
        encodedPropertyType(image.context, other.compiledObject(), image.at(image.holder), EncodedPropertyMode::Exact);
    EXPECT_FALSE(foreign.ok());
}

TEST(TypeWords, PropertyRecords)
{
    Image image;
    const size_t record = image.offsetOf(image.writer.allocate(sizeof(MetaObject::PropertyData)));
    // Finds the record from its offset at each use, so a write never goes through a pointer to an
    // earlier buffer.
    auto property = [&]() { return reinterpret_cast<MetaObject::PropertyData*>(image.at(record)); };
    property()->flags = MetaObject::PropertyData::ValueProperty;
    property()->typeWord = 32;
    KResult<Typed> t =
        propertyType(&image.pool, image.context, {image.writer.dataPointer(), image.writer.size()}, property());
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.value(), Typed::value(Ruda::ValueType::Int));
    // The flags of the record travel with the decoded type in b.
    EXPECT_EQ(t.value().b, MetaObject::PropertyData::ValueProperty);
    // The word is still 32, but as a list property it now means Array<Int>. This is the
    // counterpart of the ListElement mode of the encoder.
    property()->flags = 2; // a list property
    t = propertyType(&image.pool, image.context, {image.writer.dataPointer(), image.writer.size()}, property());
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.value(), Typed::array(&image.pool, Typed::value(Ruda::ValueType::Int)));
    property()->flags = MetaObject::PropertyData::Method;
    t = propertyType(&image.pool, image.context, {image.writer.dataPointer(), image.writer.size()}, property());
    ASSERT_TRUE(t.ok());
    // A method has no property type, and that is reported as a successful result of kind Error,
    // not as a failed decode.
    EXPECT_EQ(t.value().kind, TypeKind::Error);
}

// A callable member's Closure type from its signature record: result (a
// Task pair here), required count, formals and named options; a record
// without the callable bit has an empty signature.
TEST(TypeWords, ClosureTypeOfACallableMember)
{
    Image image;
    // One view is enough here, because nothing is allocated in the image after this point.
    const ImageView view{image.writer.dataPointer(), image.writer.size()};
    // A Task head followed by its String result, in the usual id times 16 form. Static, so the
    // address placed in the signature stays valid.
    static const uint64_t taskOfString[2] = {11 * 16, 6 * 16};
    const uint64_t name = TypeRegistry::encodeNativeType("proper");
    // The block of named options as createSignature expects it: the count first, then padding,
    // then the options themselves.
    struct Options {
        uint32_t count = 1;
        uint32_t pad = 0;
        MetaObject::MethodData::NamedOption option;
    };
    static Options options;
    // The leading 3 comes back as the word of the optional, and the final 16 is the type word for
    // Bool, 1 * 16.
    options.option = {3, 0, name, 16};
    // The result is passed as the address of the pair with its two low bits set, which the
    // alignment of a uint64_t array leaves free. Of the two formals, 96 and 64, only the first is
    // required.
    MetaObject::MethodData* data = MetaObject::MethodData::createSignature(
        reinterpret_cast<uintptr_t>(taskOfString) | 3, 1, {{name, 96}, {name, 64}}, &options);
    MetaObject::PropertyData record;
    record.offset = ~uint64_t(0);
    record.flags = MetaObject::PropertyData::Method;
    // For a method this field holds the address of the signature record, not a type word.
    record.typeWord = reinterpret_cast<uintptr_t>(data);

    KResult<Typed> t = closureType(&image.pool, image.context, view, &record);
    ASSERT_TRUE(t.ok()) << t.error().message().toStdString();
    ASSERT_EQ(t.value().kind, TypeKind::Closure);
    const FunctionSignature* s = t.value().signature();
    EXPECT_EQ(s->result, Typed::task(&image.pool, Typed::value(Ruda::ValueType::String)));
    // Two formals but one required: the count comes from the record and not from the length of the
    // list.
    EXPECT_EQ(s->requiredCount, 1u);
    ASSERT_EQ(s->formals.size(), 2u);
    EXPECT_EQ(s->formals[0], Typed::value(Ruda::ValueType::String));
    EXPECT_EQ(s->formals[1], Typed::value(Ruda::ValueType::Double));
    ASSERT_EQ(s->optionals.size(), 1u);
    EXPECT_EQ(s->optionals[0].name, KString::fromLiteral("proper"));
    EXPECT_EQ(s->optionals[0].type, Typed::value(Ruda::ValueType::Bool));
    EXPECT_EQ(s->optionals[0].word, 3u);
    // The text follows the decoded parts in order, and the Double formal is printed as Float.
    EXPECT_EQ(t.value().text(), KString::fromLiteral("function(String,Float,optional Bool proper)->Task<String>"));

    // Only the flag changes; the address of the signature is still in typeWord but must no longer
    // be followed.
    record.flags = MetaObject::PropertyData::ValueProperty;
    t = closureType(&image.pool, image.context, view, &record);
    ASSERT_TRUE(t.ok());
    EXPECT_TRUE(t.value().signature()->formals.empty());
    EXPECT_EQ(t.value().signature()->result.kind, TypeKind::Undefined);
    // Released last, because the record points to this signature during both closureType calls.
    MetaObject::MethodData::destroy(data);
}

} // namespace
