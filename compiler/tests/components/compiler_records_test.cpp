/*
 * Checks the compiler's records and the words it writes into an image: error lists, class
 * references, environment entries, class names, datum class records, lookups and native instances.
 * Most tests build a small input by hand or parse a short source, call one compiler function and
 * compare the result with exact numbers or bytes. Several depend on the binary layout, so a
 * changed header, property entry or reference tag shows up here first. Native classes go into a
 * registry that the tests share, so no test may count on a fixed class index.
 */
#include "compiler/cache/compiler_cache.h"
#include "compiler/codegen/ir_types.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/native_instances.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "vm/object/meta_object.h"
#include "vm/object/model_datum.h"
#include "vm/object/type_registry.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Helium::Compiler;
using Helium::Error;
using Helium::IR::Object;

TEST(CompilerErrors, StableOrderByFileThenLine)
{
    struct Entry {
        const char* file;
        int line;
        const char* tag;
    };
    const Entry gathered[] = {
        {"/p/B.kivo", 1, "b1"},
        {"/p/A.kivo", 9, "a9"},
        {"/p/A.kivo", 3, "a3-first"},
        {"", 7, "nofile"},
        {"/p/A.kivo", 3, "a3-second"},
        {"/p/A.kivo", -1, "a-unknown"},
        {"/p/A.kivo.x", 1, "longer-path"},
    };
    Helium::ErrorList errors;
    for (const Entry& entry : gathered)
        errors.emplace_back(KString(entry.file), 0, 0, entry.line, 1, KString(entry.tag));
    Compiler::sortErrors(errors);
    std::vector<std::string> order;
    for (const Error& error : errors)
        order.push_back(error.message().toStdString());
    EXPECT_EQ(
        order, (std::vector<std::string>{"nofile", "a-unknown", "a3-first", "a3-second", "a9", "longer-path", "b1"}));

    // With option 0x100 or 0x200 the gathered list is dropped.
    for (uint32_t option : {Compiler::NoBehaviours, Compiler::RootMode}) {
        Compiler compiler;
        compiler.addError(Error(KString("/p/A.kivo"), 0, 0, 1, 1, KString("x")));
        compiler.setOption(option, true);
        // The options take effect here and not in addError: the error is added before the option
        // is set and is still dropped.
        compiler.finishErrors();
        EXPECT_FALSE(compiler.hasErrors());
    }
}

TEST(CompilerErrors, PrintedUnderAHeading)
{
    Compiler compiler;
    testing::internal::CaptureStdout();
    // An empty list prints nothing at all, not even the heading.
    compiler.printErrors();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    compiler.addError(Error(KString("/p/A.kivo"), 10, 2, 3, 5, KString("Unknown property")));
    // The "placeholder:" prefix is cut from the printed text, and an unknown position is printed
    // as -1:-1 rather than left out.
    compiler.addError(Error(KString("/p/A.kivo"), 0, 0, -1, -1, KString("placeholder:Not finished")));
    Error hidden(KString("/p/A.kivo"), 0, 0, 4, 1, KString("hidden"));
    // Severity 3 keeps an error in the list but out of the printed output.
    hidden.setSeverity(3);
    compiler.addError(hidden);
    EXPECT_EQ(compiler.errors()[1].severity(), 1);
    testing::internal::CaptureStdout();
    compiler.printErrors();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "Errors:\n    /p/A.kivo:3:5:Unknown property\n    /p/A.kivo:-1:-1:Not finished\n");

    Compiler onlyHidden;
    onlyHidden.addError(hidden);
    testing::internal::CaptureStdout();
    onlyHidden.printErrors();
    // The heading depends on the list having entries, not on one of them being printable, so a
    // list of hidden errors prints the heading alone.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Errors:\n");
    // With no node to take a position from, the line is reported as unknown.
    EXPECT_EQ(Compiler::errorAtNode(KString("/p/A.kivo"), nullptr, KString("m")).line(), -1);
}

TEST(ReferenceWords, MetaObjectsAndTypes)
{
    // A small stand-alone image with one frozen class header at offset 0x40. The alignment keeps
    // bit 0 of offsets and addresses free for the tag tested below.
    alignas(8) char image[256] = {};
    MetaObject::FrozenHeader header{};
    header.parentWord = 1;
    std::memcpy(image + 0x40, &header, sizeof(header));
    const auto* frozen = reinterpret_cast<const MetaObject*>(image + 0x40);
    // A class inside the image is written as its offset with bit 0 set: 0x40 | 1 = 0x41. A class
    // outside it is written as its plain address, and null as 0. The tag lets a reader tell the
    // two forms apart.
    EXPECT_EQ(Compiler::metaObjectReference(frozen, image), 0x41u);
    EXPECT_EQ(Compiler::decodeMetaObjectReference(0x41, image), frozen);
    EXPECT_EQ(Compiler::metaObjectReference(nullptr, image), 0u);
    // Tagged words as small as 1 and 3 decode to null rather than to an address at the image's
    // start.
    EXPECT_EQ(Compiler::decodeMetaObjectReference(1, image), nullptr);
    EXPECT_EQ(Compiler::decodeMetaObjectReference(3, image), nullptr);

    MetaObject* native = MetaObject::createNative(nullptr, KString("ReferenceWordsBase"));
    MetaObject* derived = MetaObject::createNative(native, KString("ReferenceWordsDerived"));
    MetaObject::PropertyData width;
    width.flags = MetaObject::PropertyData::ValueProperty;
    derived->addProperty(KString("width"), width);
    const uint64_t nativeWord = Compiler::metaObjectReference(native, image);
    EXPECT_EQ(nativeWord, uint64_t(reinterpret_cast<uintptr_t>(native)));
    const uint64_t derivedWord = Compiler::metaObjectReference(derived, image);
    // When one class derives from the other, the common base is the parent itself; a class paired
    // with itself gives itself.
    EXPECT_EQ(Compiler::commonBaseType(derivedWord, nativeWord, image), nativeWord);
    EXPECT_EQ(Compiler::commonBaseType(nativeWord, nativeWord, image), nativeWord);
    EXPECT_NE(Compiler::findMember(derivedWord, KString("width"), image), nullptr);
    // A member added to the derived class must not be found from its base.
    EXPECT_EQ(Compiler::findMember(nativeWord, KString("width"), image), nullptr);

    // Index 3 is used below, and how many classes exist depends on which tests ran before. Each
    // createNative registers a class, so the loop ends.
    while (TypeRegistry::classCount() < 4)
        MetaObject::createNative(nullptr, KString("ReferenceWordsFiller"));
    EXPECT_EQ(Compiler::metaObjectOfTypeWord(7, image), TypeRegistry::classAt(3));
    EXPECT_EQ(Compiler::registeredTypeWord(3), 7u);
    // The words 0 to 3 name no class and must give null instead of an index or an image address.
    for (uint64_t none = 0; none < 4; ++none)
        EXPECT_EQ(Compiler::metaObjectOfTypeWord(none, image), nullptr) << none;
    // Type words hold a frozen class's offset without the tag: 0x40 here, against 0x41 for the
    // reference to the same class. Mixing the two forms up would be off by one byte.
    EXPECT_EQ(Compiler::metaObjectOfTypeWord(0x40, image), frozen);
    EXPECT_EQ(Compiler::typeWordOf(image + 0x40, image), 0x40u);
}

TEST(ReferenceWords, OfObjects)
{
    // A compiled object's header word (just before it) names its frozen class.
    alignas(8) char block[64] = {};
    const uint64_t header = 0x80;
    // The word goes to offset 8 and the object to offset 16, so the header lies in the 8 bytes
    // right before the object.
    std::memcpy(block + 8, &header, 8);
    auto* datum = new (block + 16) ModelDatum;
    // Without the Compiled flag the header word is ignored and the object's own class is given as
    // a plain address.
    EXPECT_EQ(Compiler::frozenObjectMetaObject(datum), uint64_t(reinterpret_cast<uintptr_t>(datum->metaObject())));
    // Once the flag is set the header word decides: 0x80 gains the tag and comes back as 0x81. The
    // leading :: is needed because Object alone names the IR type in this file.
    datum->flags |= ::Object::Compiled;
    EXPECT_EQ(Compiler::frozenObjectMetaObject(datum), 0x81u);
    EXPECT_EQ(Compiler::frozenObjectMetaObject(nullptr), 0u);
}

TEST(EnvironmentEntries, TextForms)
{
    Helium::SourceUnit source(KString("/p/Main.kivo"), KStringRef());
    Object object;
    object.typeName = KString("Item");
    object.objectId = KString("a");
    object.source = &source;
    object.line = 3;
    object.column = 5;
    Helium::TypeRecord type;
    type.name = KString("Main.T");
    Compiler compiler;
    Helium::CompoundUnit machine(&compiler);
    machine.name = KString("Machine");

    // One entry is filled step by step and no field is cleared, so the texts also show which field
    // wins: object over type, type over machine, and an empty pair of brackets when none is set.
    Helium::EnvironmentEntry entry;
    EXPECT_EQ(Compiler::environmentEntryText(entry), KString("Symbol()"));
    entry.machine = &machine;
    EXPECT_EQ(Compiler::environmentEntryText(entry), KString("Symbol(machine:Machine)"));
    entry.type = &type;
    EXPECT_EQ(Compiler::environmentEntryText(entry), KString("Symbol(type:Main.T)"));
    entry.object = &object;
    EXPECT_EQ(Compiler::environmentEntryText(entry), KString("Symbol(object:Item as a (/p/Main.kivo:3:5))"));

    Helium::CompoundUnit compound(&compiler);
    const uint64_t first = compiler.allocateEnvironmentSlot(&compound);
    const uint64_t second = compiler.allocateEnvironmentSlot(&compound);
    EXPECT_GT(second, first);
    Compiler::appendEnvironmentEntry(&compound, entry);
    // The two slots allocated above add no entries; only the append does.
    EXPECT_EQ(compound.environment.size(), 1u);
}

TEST(EnvironmentEntries, LocalToTheirCompound)
{
    Helium::CompilerCache cache(Helium::CompilerCache::Internal{}, nullptr);
    Helium::SourceUnit* main =
        cache.lookup(KString("Button {\n    Rectangle as r { }\n    element E { Item as inE { } }\n}\n"),
            KString("/p/Main.kivo"), 0, 0);
    Helium::SourceUnit* other = cache.lookup(KString("Item { }\n"), KString("/p/Other.kivo"), 0, 0);
    ASSERT_TRUE(main->errors.empty());
    Compiler compiler;
    Compiler::ElementCompoundUnit* file = compiler.elementUnitFor(main);
    compiler.elementUnitFor(other);
    // The root's children follow source order: r first, then the declaration of E, whose first
    // child is the body holding inE. Another object placed between them in the text would shift
    // these links.
    const Object* root = main->program->roots.front();
    Object* r = root->firstChild;
    Object* declaration = r->nextSibling;
    Object* inE = declaration->firstChild;
    Compiler::ComponentCompoundUnit* element = compiler.componentUnitFor(declaration);

    auto objectEntry = [](Object* object) {
        Helium::EnvironmentEntry entry;
        entry.object = object;
        return entry;
    };
    EXPECT_TRUE(compiler.isLocalEntry(objectEntry(r), file));
    // The body of an element belongs to that element's compound, so inE is foreign to the file
    // around it although it stands in the same source.
    EXPECT_FALSE(compiler.isLocalEntry(objectEntry(inE), file));
    EXPECT_TRUE(compiler.isLocalEntry(objectEntry(inE), element));
    EXPECT_FALSE(compiler.isLocalEntry(objectEntry(other->program->roots.front()), file));

    Helium::EnvironmentEntry machine;
    machine.machine = file;
    // A machine entry is local to the very compound it names and not to one nested inside it.
    EXPECT_TRUE(compiler.isLocalEntry(machine, file));
    EXPECT_FALSE(compiler.isLocalEntry(machine, element));

    // Main's root is a Button, a component of Other's file: a type entry
    // naming either file is local to Main's compound.
    Helium::TypeRecord& button = compiler.typeRecord(root->typeReference);
    button.kind = 4;
    button.target = other;
    Helium::TypeRecord ofMain{4, main, KString("Main"), 0, nullptr};
    Helium::TypeRecord ofOther{4, other, KString("Other"), 0, nullptr};
    // Names Main's own unit as its target yet is not local: with kind 2 the target alone is not
    // enough.
    Helium::TypeRecord ofEnum{2, main, KString("Main.E"), 0, nullptr};
    for (const auto& [record, local] : {std::pair{&ofMain, true}, {&ofOther, true}, {&ofEnum, false}}) {
        Helium::EnvironmentEntry entry;
        entry.type = record;
        EXPECT_EQ(compiler.isLocalEntry(entry, file), local) << record->name;
    }
    // With the root's type record no longer of kind 4, the link from Main to Other is gone, and
    // the entry that was local above stops being so.
    button.kind = 0;
    Helium::EnvironmentEntry entry;
    entry.type = &ofOther;
    EXPECT_FALSE(compiler.isLocalEntry(entry, file));
}

TEST(ClassNames, RootsDeclarationsAndAnonymousObjects)
{
    const char* text = "Item {\n"
                       "    property int x: 1\n"
                       "    Text { }\n"
                       "    element Outer {\n"
                       "        Item {\n"
                       "            element Inner { Rectangle { } }\n"
                       "        }\n"
                       "    }\n"
                       "    __attached { Item { } }\n"
                       "}\n";
    Helium::CompilerCache cache(Helium::CompilerCache::Internal{}, nullptr);
    Helium::SourceUnit* unit = cache.lookup(KString(text), KString("/p/Main.kivo"), 0, 0);
    // The streamed message is evaluated only when the assertion fails, so front() is not called on
    // an empty list.
    ASSERT_TRUE(unit->errors.empty()) << unit->errors.front().toString();
    const Object* root = unit->program->roots.front();
    const Object* anonymous = root->firstChild;
    const Object* outer = anonymous->nextSibling;
    const Object* attached = outer->nextSibling;
    // Goes from the declaration of Outer through its body Item to the declaration of Inner.
    const Object* inner = outer->firstChild->firstChild;
    ASSERT_NE(inner, nullptr);
    Compiler compiler;
    compiler.setNamePrefix(KString("<prefix>"));
    EXPECT_EQ(compiler.metaObjectClassName(root), KString("<prefix>Main"));
    EXPECT_EQ(compiler.metaObjectClassName(anonymous), KString("<prefix>Text@Main:3:5"));
    // The name is asked for the body object, not for the declaration around it. Enclosing
    // declarations are joined with dots, and the plain Item between Outer and Inner adds no part.
    EXPECT_EQ(compiler.metaObjectClassName(inner->firstChild), KString("<prefix>Main.Outer.Inner"));
    EXPECT_EQ(compiler.metaObjectClassName(attached->firstChild), KString("<prefix>Main.$Attached"));
}

// Gives each test a compiler whose datum classes derive from a native base with one property. Own
// properties therefore start behind an inherited one, and a record that counted its indexes from 0
// would be noticed.
class DatumRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        modelBase = MetaObject::createNative(nullptr, KString("DatumRecordsModel"));
        MetaObject::PropertyData inherited;
        inherited.flags = MetaObject::PropertyData::ValueProperty;
        modelBase->addProperty(KString("inherited"), inherited);
        compiler.setDatumBase(modelBase);
    }
    // Asks for the image's data pointer on each call, so a caller gets an address that is current
    // after the latest write. A reference is an offset into the image, without the tag bit.
    const char* record(uint64_t reference) { return compiler.image().dataPointer() + reference; }
    const MetaObject::FrozenHeader& header(uint64_t reference)
    {
        return *reinterpret_cast<const MetaObject::FrozenHeader*>(record(reference));
    }
    const MetaObject::PropertyData& entry(uint64_t reference, int i)
    {
        // The property entries follow the 40-byte header directly and are 40 bytes each.
        return reinterpret_cast<const MetaObject::PropertyData*>(record(reference) + 40)[i];
    }

    Compiler compiler;
    MetaObject* modelBase = nullptr;
};

TEST_F(DatumRecords, EmptyDatumIsAHeaderAndItsName)
{
    const size_t before = compiler.image().size();
    KResult<Compiler::DatumRecord> written = compiler.writeDatumMetaObject({KString("Row"), {}});
    ASSERT_TRUE(written.ok());
    const Compiler::DatumRecord datum = written.value();
    EXPECT_EQ(datum.instanceSize, 8u);
    // The record begins exactly where the image ended before the write.
    EXPECT_EQ(datum.reference, before);
    EXPECT_EQ(compiler.image().size(), before + 48); // 40 + 3, rounded to 8
    const MetaObject::FrozenHeader& h = header(datum.reference);
    // The parent is native, so the header names it by registry index: the index times 4, plus 1.
    // An index of 5 would be stored as 21.
    EXPECT_EQ(h.parentWord, uint64_t(modelBase->typeIndex()) * 4 + 1);
    EXPECT_EQ(h.reserved0, 0u);
    EXPECT_EQ(h.ownProperties, 0u);
    EXPECT_EQ(h.ownStatics, 0u);
    // The name bytes count property names only. The class name has its own length field, and its
    // characters follow the header here as there are no entries in between.
    EXPECT_EQ(h.nameBytes, 0u);
    EXPECT_EQ(h.classNameLength, 3u);
    EXPECT_EQ(std::string(record(datum.reference) + 40, 3), "Row");
}

// Without a datum base set, datum records derive from Model.Datum, not from
// the list models' base that the compile sets.
TEST(DatumRecordParents, ModelDatumUnlessSet)
{
    Compiler compiler;
    // Sets the other base on purpose, to show that the datum's parent does not follow it.
    compiler.setModelBase(MetaObject::createNative(nullptr, KString("DatumParentsListModel")));
    KResult<Compiler::DatumRecord> written = compiler.writeDatumMetaObject({KString("Row"), {}});
    ASSERT_TRUE(written.ok());
    MetaObject::FrozenHeader header;
    // The header is copied out of the image, so the check does not hold a pointer into its buffer.
    std::memcpy(&header, compiler.image().dataPointer() + written.value().reference, sizeof header);
    EXPECT_EQ(header.parentWord, uint64_t(ModelDatum::staticMetaObject()->typeIndex()) * 4 + 1);
}

TEST_F(DatumRecords, FieldsCountBackFromTheEnd)
{
    using Ruda::IR::Typed;
    // Sizes and handle operations are taken from the descriptors, so the expected layout follows
    // them when a cell changes.
    const Ruda::VM::TypeDescriptor& intCell = Ruda::VM::TypeDescriptor::at(2);
    const Ruda::VM::TypeDescriptor& stringCell = Ruda::VM::TypeDescriptor::at(6);
    const Ruda::VM::TypeDescriptor& objectCell = Ruda::VM::TypeDescriptor::at(8);
    Helium::DatumTypeDefinition datum{KString("Row"),
        {{Typed::value(Ruda::ValueType::Int), KString("count")},
            {Typed::value(Ruda::ValueType::String), KString("title")},
            {Typed::array(compiler.pool(), Typed::object(modelBase)), KString("items")}}};
    KResult<Compiler::DatumRecord> written = compiler.writeDatumMetaObject(datum);
    ASSERT_TRUE(written.ok()) << written.error().message();
    const uint64_t reference = written.value().reference;
    // The cells lie one after another in declaration order, plus 8 bytes; an empty datum is just
    // those 8. The array field uses the list size of the object descriptor, not its plain cell
    // size.
    const uint64_t size = intCell.cellSize + stringCell.cellSize + objectCell.listCellSize + 8;
    EXPECT_EQ(written.value().instanceSize, size);
    const MetaObject::FrozenHeader& h = header(reference);
    EXPECT_EQ(h.ownProperties, 3u);
    // The names count, title and items have 5 characters each.
    EXPECT_EQ(h.nameBytes, 15u);
    struct Expected {
        int64_t offset;
        uint32_t handleOps;
        uint32_t flags;
    };
    // Offsets are negative, counted from the end of the instance. The first field starts at -size,
    // each later one starts where the one before it ends, and the last cell ends at -8.
    const Expected expected[] = {
        {-int64_t(size), intCell.fullCellOps, 0x1},
        {int64_t(intCell.cellSize) - int64_t(size), stringCell.fullCellOps, 0x1},
        {int64_t(intCell.cellSize + stringCell.cellSize) - int64_t(size), objectCell.listCellOps, 0x46},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(int64_t(entry(reference, i).offset), expected[i].offset);
        EXPECT_EQ(entry(reference, i).handleOps, expected[i].handleOps);
        EXPECT_EQ(entry(reference, i).flags, expected[i].flags);
        // Own indexes continue after the properties of the base.
        EXPECT_EQ(entry(reference, i).index, uint32_t(modelBase->propertyCount() + i));
    }
    // Behind the three entries comes one 4-byte length per property, so the names start at 40 + 44
    // * 3 = 172. They are packed without separators, with the class name last: 15 + 3 = 18 bytes.
    const char* lengths = record(reference) + 40 + 40 * 3;
    uint32_t firstLength = 0;
    std::memcpy(&firstLength, lengths, 4);
    EXPECT_EQ(firstLength, 5u);
    EXPECT_EQ(std::string(record(reference) + 40 + 44 * 3, 18), "counttitleitemsRow");
    // The type word lies 24 bytes into an entry. For entry 1 that is the header's 40, plus 40 for
    // entry 0, plus 24.
    EXPECT_EQ(entry(reference, 1).typeWord, compiler.image().readWord(size_t(reference) + 40 + 40 + 24));
    // findMember takes the tagged form, so bit 0 is added to the plain offset.
    EXPECT_NE(Compiler::findMember(reference | 1, KString("title"), compiler.image().dataPointer()), nullptr);
}

TEST_F(DatumRecords, WideNamesCollideAsDuplicates)
{
    using Ruda::IR::Typed;
    // Names are stored one byte per character, and each of the wide characters used here becomes
    // 0xFF. Two different names thus end up as the same two bytes.
    const char16_t first[] = u"x\u0100";
    const char16_t second[] = u"x\u0101";
    Helium::DatumTypeDefinition datum{KString::fromUtf16(u"Row\u0102"),
        {{Typed::value(Ruda::ValueType::Int), KString::fromUtf16(first)},
            {Typed::value(Ruda::ValueType::Int), KString::fromUtf16(second)}}};
    KResult<Compiler::DatumRecord> written = compiler.writeDatumMetaObject(datum);
    // The collision is not an error: both entries are written.
    ASSERT_TRUE(written.ok());
    const uint64_t reference = written.value().reference;
    // The explicit length of 8 covers 2 + 2 bytes of property names and 4 of the class name,
    // starting at 40 + 44 * 2 = 128.
    EXPECT_EQ(std::string(record(reference) + 40 + 44 * 2, 8), std::string("x\xFFx\xFFRow\xFF", 8));
    const MetaObject::PropertyData* found =
        Compiler::findMember(reference | 1, KString("x\xFF", 2), compiler.image().dataPointer());
    ASSERT_NE(found, nullptr);
    // Looking up the shared name gives the first of the two entries, whose index equals the base's
    // property count.
    EXPECT_EQ(found->index, uint32_t(modelBase->propertyCount()));
}

TEST(SmallRecords, NestedDatumNamesDescriptorsAndZeroWords)
{
    Compiler compiler;
    // The argument is a temporary that is gone after this line, so the reads below work only
    // because the compiler keeps a copy of its own.
    const Helium::DatumDescriptor* copy = compiler.copyDatumDescriptor({0x1234, 7});
    EXPECT_EQ(copy->typeWord, 0x1234u);
    EXPECT_EQ(copy->flags, 7u);
    compiler.appendNestedDatumType(KString("Row"), copy);
    EXPECT_FALSE(compiler.isNestedDatumNameFree(KString("Row")));
    // Nested datum names are compared with case, so "row" is still free after "Row" is taken.
    EXPECT_TRUE(compiler.isNestedDatumNameFree(KString("row")));
    EXPECT_EQ(compiler.nestedDatumTypes().back().descriptor, copy);

    uint64_t previous = 0;
    for (int i = 0; i < 3; ++i) {
        const uint64_t word = compiler.allocateZeroWord();
        EXPECT_GT(word, previous);
        EXPECT_EQ(compiler.image().readWord(size_t(word)), 0u);
        // Filling each word with ones after checking it would expose a later call that handed out
        // the same word or overlapped it. As previous starts at 0, the check above also rules out
        // offset 0.
        compiler.image().writeWord(size_t(word), ~0ull);
        previous = word;
    }

    MemoryPool pool;
    Helium::TypeReference* first = Helium::TypeReference::create(&pool);
    first->name = KString("A");
    first->setUseSiteTags(3);
    Helium::TypeReference* child = first->createChild(&pool, KString("B"));
    // A child's name is built from its parent's name, a dot and its own.
    EXPECT_EQ(child->name, KString("A.B"));
    EXPECT_EQ(child->parent, first);
    EXPECT_EQ(first->children, (std::vector<Helium::TypeReference*>{child}));
    first->addUseSite(&pool, nullptr, nullptr);
    first->addUseSite(&pool, nullptr, nullptr);
    // The tags set before the two use sites were added must survive them, and the second site must
    // be linked behind the first rather than replace it.
    EXPECT_EQ(first->useSiteTags(), 3u);
    ASSERT_NE(first->firstUseSite(), nullptr);
    EXPECT_NE(first->firstUseSite()->next, nullptr);
}

TEST(SmallRecords, VisitListAndDeclarationRoots)
{
    Helium::VisitList<int> visited;
    for (int i = 0; i < 20; ++i)
        visited.append(i * 3);
    EXPECT_EQ(visited.size(), 20u);
    // The values are 0, 3, 6 and so on up to 57, so 27 is found at position 9, while 28 falls
    // between two entries.
    const auto hit = visited.contains(27);
    EXPECT_TRUE(hit.found);
    EXPECT_EQ(hit.position, 9);
    EXPECT_FALSE(visited.contains(28).found);

    Object declaration;
    declaration.kind = Object::Element;
    Object body;
    declaration.appendChild(&body);
    EXPECT_EQ(Compiler::elementRootObject(&declaration), &body);
    // Gives null for an object that is not an Element declaration, so a caller cannot take a child
    // of a plain object for an element's body.
    EXPECT_EQ(Compiler::elementRootObject(&body), nullptr);
    body.line = 4;
    body.column = 9;
    const Error error = Compiler::errorAtRecord(KString("/p/A.kivo"), &body, KString("m"));
    EXPECT_EQ(error.line(), 4);
    EXPECT_EQ(error.column(), 9);
}

TEST(MemoLookups, OneMapAccessPerKeyChange)
{
    Compiler compiler;
    int a = 0;
    int b = 0;
    Helium::UnitRecord& first = compiler.unitRecord(&a);
    first.name = KString("A");
    EXPECT_EQ(&compiler.unitRecord(&a), &first);
    // Asking again for the last key is answered from the memo and leaves the count at 1.
    EXPECT_EQ(compiler.unitRecords().mapAccesses(), 1u);
    for (int i = 0; i < 4; ++i) {
        compiler.unitRecord(&b);
        compiler.unitRecord(&a);
    }
    // Each of the 4 rounds changes the key twice, which adds 8 accesses to the first one. Reading
    // a again afterwards needs no change of key.
    EXPECT_EQ(compiler.unitRecords().mapAccesses(), 9u);
    EXPECT_EQ(compiler.unitRecord(&a).name, KString("A"));

    MemoryPool pool;
    Helium::TypeReference* reference = Helium::TypeReference::create(&pool);
    // A record made on first use already carries its key, and its kind starts at 0.
    EXPECT_EQ(compiler.typeRecord(reference).key, reference);
    EXPECT_EQ(compiler.typeRecord(reference).kind, 0);
}

// Values keep their addresses and contents while the lookup grows, each key
// has one value, a new one starts default-made, and the release drops them
// all (a later get makes a fresh value). The keys are laid out as the
// compiler's are and worse: packed closer than a slot's step, a step apart,
// and at the same offsets in heaps 64 MB apart (each thread's arena); the
// lookup never reads through a key, so they need not be real objects.
TEST(MemoLookups, ValuesStayPutThroughGrowthAndGoWithTheRelease)
{
    constexpr uintptr_t Base = uintptr_t(1) << 40;
    struct Layout {
        const char* name;
        std::function<uintptr_t(size_t)> address;
    };
    const Layout layouts[] = {
        {"four bytes apart", [](size_t i) { return Base + i * 4; }},
        {"a slot's step apart", [](size_t i) { return Base + i * 16; }},
        {"the same offsets in eight heaps", [](size_t i) { return Base + (uintptr_t(i % 8) << 26) + (i / 8) * 112; }},
        {"one offset in each of many heaps", [](size_t i) { return Base + (uintptr_t(i) << 26) + 4096; }},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        Helium::MemoLookup<const void*, KString> lookup;
        constexpr size_t Count = 3000;
        std::unordered_map<const void*, size_t> indexOf;
        std::vector<KString*> values;
        auto key = [&](size_t i) { return reinterpret_cast<const void*>(layout.address(i)); };
        for (size_t i = 0; i < Count; ++i) {
            KString& value = lookup.get(key(i));
            EXPECT_TRUE(value.isEmpty());
            value = KString::number(int(i));
            values.push_back(&value);
            indexOf.emplace(key(i), i);
        }
        // Guards the layouts themselves: two indexes giving the same address would break the
        // checks that follow.
        ASSERT_EQ(indexOf.size(), Count);
        EXPECT_EQ(lookup.size(), Count);
        // Reads back in reverse and compares each address with the one noted on first use, before
        // the later growth. Two gets in a row also cover the repeated key.
        for (size_t i = Count; i > 0; --i) {
            EXPECT_EQ(&lookup.get(key(i - 1)), values[i - 1]);
            EXPECT_EQ(lookup.get(key(i - 1)), KString::number(int(i - 1)));
        }
        EXPECT_EQ(lookup.size(), Count);
        size_t visited = 0;
        lookup.forEach([&](const void* at, const KString& value) {
            // In the order of first use.
            EXPECT_EQ(indexOf.at(at), visited);
            EXPECT_EQ(value, KString::number(int(visited)));
            ++visited;
        });
        EXPECT_EQ(visited, Count);
        lookup.release();
        EXPECT_EQ(lookup.size(), 0u);
        // Key 7 held "7" before the release. The noted addresses are no longer valid from here on,
        // so only the lookup itself is used.
        EXPECT_TRUE(lookup.get(key(7)).isEmpty());
    }
}

TEST(NativeInstances, ConstructedInTheImageWithFixups)
{
    Helium::CompoundImage image;
    const size_t firstPosition = image.writer().size();
    const uint64_t first = Helium::createNativeInstance<ModelDatum>(image);
    const size_t secondPosition = image.writer().size();
    const uint64_t second = Helium::createNativeInstance<ModelDatum>(image);
    // Each instance leaves one fixup that holds its position in the image, and the returned value
    // is that same position: where the writer stood before the call.
    ASSERT_EQ(image.fixups.size(), 2u);
    EXPECT_EQ(image.fixups[0].position, firstPosition);
    EXPECT_EQ(image.fixups[1].position, secondPosition);
    EXPECT_EQ(first, firstPosition);
    EXPECT_EQ(second, secondPosition);
    // The pointer is taken after both instances are written, since writing may grow the image's
    // buffer.
    const auto* object = reinterpret_cast<const ::Object*>(image.writer().dataPointer() + second);
    EXPECT_EQ(object->flags, 0u); // the constructor ran over the marker
    // Holds the distance from the object back to the start of the image: an instance at 0x60 would
    // store -0x60.
    EXPECT_EQ(object->contextOffset, -int64_t(second));
}

} // namespace
