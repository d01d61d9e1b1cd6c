#include "vm/debug/debug_data.h"

#include "support/test_module.h"
#include "vm/object/enum_type.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace Helium::Debug;

namespace {

// a b \r \n c d \r e f \n g
const char* const MixedBreaks = "ab\r\ncd\ref\ng";

// An object record spanning [offset, offset + length) of file 1.
Compound::Object* spanning(Data& data, const MetaObject* metaObject, uint32_t offset, uint32_t length)
{
    Compound::Object* object = data.newObject(metaObject);
    object->fileId = 1;
    object->offset = offset;
    object->length = length;
    return object;
}

} // namespace

TEST(DebugLocations, LinesAndColumnsOfOffsets)
{
    Data data;
    data.addSourceFile(1, KString("/p/App.kivo"))->text = KString(MixedBreaks);
    struct Case {
        uint32_t offset;
        int32_t line;
        int32_t column;
    };
    const Case cases[] = {
        {0, 1, 1},
        {2, 1, 3}, // the \r of a \r\n pair is still on line 1
        {3, -1, -1}, // its \n is stepped over with it
        {4, 2, 1}, // after \r\n
        {6, 2, 3},
        {7, 3, 1}, // a lone \r breaks the line too
        {10, 4, 1}, // after \n
        {11, -1, -1}, // the end of the text
        {500, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        const Position p = data.location(data.addLocation(1, c.offset));
        EXPECT_EQ(p.fileId, 1);
        EXPECT_EQ(p.line, c.line);
        EXPECT_EQ(p.column, c.column);
    }

    // Index 0 and indices beyond the table answer "no location".
    for (int32_t index : {0, -1, int32_t(data.locationCount()) + 1, 1 << 30}) {
        const Position p = data.location(index);
        EXPECT_EQ(p.fileId, 0) << index;
        EXPECT_EQ(p.line, -1) << index;
        EXPECT_EQ(p.column, -1) << index;
    }
    // An entry of a file that is not registered keeps its id, without a line.
    const Position unknown = data.location(data.addLocation(9, 0));
    EXPECT_EQ(unknown.fileId, 9);
    EXPECT_EQ(unknown.line, -1);
}

TEST(DebugLocations, Spans)
{
    Data data;
    data.addSourceFile(1, KString("/p/App.kivo"))->text = KString(MixedBreaks);
    const LineColumnRange span = data.lineColumnRange(1, 4, 3);
    EXPECT_EQ(span.startLine, 2);
    EXPECT_EQ(span.startColumn, 1);
    EXPECT_EQ(span.endLine, 3);
    EXPECT_EQ(span.endColumn, 1);
    EXPECT_EQ(span.offset, 4u);
    EXPECT_EQ(span.length, 3u);
    // A span running to the end of the text has no end position.
    const LineColumnRange toEnd = data.lineColumnRange(1, 7, 4);
    EXPECT_EQ(toEnd.startLine, 3);
    EXPECT_EQ(toEnd.endLine, -1);
    EXPECT_EQ(toEnd.endColumn, -1);
    const LineColumnRange none = data.lineColumnRange(2, 4, 3);
    EXPECT_EQ(none.startLine, -1);
    EXPECT_EQ(none.endColumn, -1);
    EXPECT_EQ(none.offset, 0u);
    EXPECT_EQ(none.length, 0u);
}

TEST(DebugSourceFiles, Registration)
{
    Data data;
    EXPECT_EQ(data.addSourceFile(0, KString("/p/None.kivo")), nullptr);
    SourceFile* app = data.addSourceFile(1, KString("/p/App.kivo"));
    app->displayName = KString("App");
    app->relativePath = KString("App.kivo");
    SourceFile* extra = data.addSourceFile(2, KString("/p/Extra.kivo"));
    extra->extra = 1;
    extra->missing = 1;
    // A second record under id 1: listed, but the id keeps the first.
    SourceFile* again = data.addSourceFile(1, KString("/p/Again.kivo"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(data.sourceFiles().size(), 3u);
    EXPECT_EQ(data.sourcePaths(),
        (std::vector<KString>{KString("/p/App.kivo"), KString("/p/Extra.kivo"), KString("/p/Again.kivo")}));
    EXPECT_EQ(data.sourcePath(1), KString("/p/App.kivo"));
    EXPECT_EQ(data.sourceFileId(KString("/p/Again.kivo")), 1);
    EXPECT_EQ(data.sourceFileId(KString("/p/Nowhere.kivo")), 0);
    EXPECT_EQ(data.componentName(1), KString("App"));
    EXPECT_EQ(data.relativeSourcePath(1), KString("App.kivo"));
    EXPECT_TRUE(data.componentName(7).isEmpty());
    // The same path registered under a new id answers the new id.
    data.addSourceFile(3, KString("/p/App.kivo"));
    EXPECT_EQ(data.sourceFileId(KString("/p/App.kivo")), 3);

    EXPECT_TRUE(data.isMainProgramFile(1));
    EXPECT_FALSE(data.isMainProgramFile(2));
    EXPECT_FALSE(data.isMainProgramFile(7));
    EXPECT_FALSE(data.isOutsideMainProgram(1));
    EXPECT_TRUE(data.isOutsideMainProgram(2));
    EXPECT_TRUE(data.isOutsideMainProgram(7));

    data.setSourceText(1, KString("Item {}"));
    data.setSourceText(7, KString("ignored"));
    EXPECT_EQ(data.sourceText(1), KString("Item {}"));
    EXPECT_TRUE(data.sourceText(7).isEmpty());

    std::vector<KString> existing = data.existingSourcePaths();
    std::sort(existing.begin(), existing.end());
    EXPECT_EQ(existing, (std::vector<KString>{KString("/p/App.kivo"), KString("/p/App.kivo")}));

    data.addReferencedFile(KString("/p/a.png"));
    data.addReferencedFile(KString("/p/a.png"));
    EXPECT_EQ(data.referencedFiles().size(), 1u);
}

// A copy of the source files answers as the data it came from, and a file
// either side registers later is that side's alone.
TEST(DebugSourceFiles, ACopyAnswersAsItsOriginAndLaterFilesStayOnTheirSide)
{
    Data origin;
    origin.addSourceFile(1, KString("/p/App.kivo"))->text = KString("Item {}");
    origin.addSourceFile(2, KString("/p/C.kivo"));
    Data copy;
    copy.copySourceFilesFrom(origin);
    EXPECT_EQ(copy.sourceFileId(KString("/p/C.kivo")), 2);
    EXPECT_EQ(copy.sourceText(1), KString("Item {}"));
    EXPECT_TRUE(copy.sharesSourceFilesWith(origin));
    copy.addSourceFile(3, KString("/p/New.kivo"));
    origin.addSourceFile(4, KString("/p/Other.kivo"));
    EXPECT_EQ(copy.sourceFileId(KString("/p/New.kivo")), 3);
    EXPECT_EQ(origin.sourceFileId(KString("/p/New.kivo")), 0);
    EXPECT_EQ(origin.sourceFileId(KString("/p/Other.kivo")), 4);
    EXPECT_EQ(copy.sourceFileId(KString("/p/Other.kivo")), 0);
    EXPECT_EQ(copy.sourceFileId(KString("/p/App.kivo")), 1);
    EXPECT_EQ(origin.sourceFileId(KString("/p/App.kivo")), 1);
    // An empty data answers none.
    EXPECT_EQ(Data().sourceFileId(KString("/p/App.kivo")), 0);
}

// Datas copied from one another share their source table and its records
// until one changes them: each way of changing a file changes that side's
// files alone, whichever side it is, and a copy outlives the data it came
// from.
TEST(DebugSourceFiles, AChangedFileIsTheChangingSidesAlone)
{
    struct Case {
        const char* what;
        void (*change)(Data&);
        const char* changedText;
    };
    const Case cases[] = {
        {"setSourceText", [](Data& data) { data.setSourceText(1, KString("Rect {}")); }, "Rect {}"},
        {"applyEdit", [](Data& data) { data.applyEdit(1, 0, 4, KString("Rect")); }, "Rect {}"},
        {"editableSourceFile", [](Data& data) { data.editableSourceFile(1)->text = KString("Text {}"); }, "Text {}"},
        {"addSourceFile", [](Data& data) { data.addSourceFile(3, KString("/p/New.kivo")); }, "Item {}"},
    };
    for (const Case& c : cases) {
        for (const bool changeCopy : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (changeCopy ? " on the copy" : " on the origin"));
            auto origin = std::make_unique<Data>();
            origin->addSourceFile(1, KString("/p/App.kivo"))->text = KString("Item {}");
            origin->addSourceFile(2, KString("/p/C.kivo"))->text = KString("C {}");
            Data copy;
            copy.copySourceFilesFrom(*origin);
            Data& changed = changeCopy ? copy : *origin;
            const Data& other = changeCopy ? *origin : copy;
            c.change(changed);
            EXPECT_FALSE(copy.sharesSourceFilesWith(*origin));
            EXPECT_EQ(changed.sourceText(1), KString(c.changedText));
            EXPECT_EQ(other.sourceText(1), KString("Item {}"));
            EXPECT_EQ(changed.sourceText(2), KString("C {}"));
            // The tables still share each record neither side changed.
            EXPECT_EQ(changed.sourceFile(2), other.sourceFile(2));
            EXPECT_EQ(changed.sourceFile(1) == other.sourceFile(1), std::string(c.changedText) == "Item {}");
            EXPECT_EQ(changed.sourceFiles().size(), changed.sourcePaths().size());
            EXPECT_EQ(other.sourceFiles().size(), 2u);
            EXPECT_EQ(other.sourceFileId(KString("/p/New.kivo")), 0);
            // Each side's list and id lookup name its own records.
            for (const Data* data : {&copy, origin.get()}) {
                for (const SourceFile* file : data->sourceFiles())
                    EXPECT_EQ(data->sourceFile(data->sourceFileId(file->path)), file);
            }
            origin.reset();
            EXPECT_EQ(copy.sourceText(2), KString("C {}"));
            EXPECT_EQ(copy.sourcePath(1), KString("/p/App.kivo"));
        }
    }
    // A change that names no file, or lies outside the text, shares on.
    Data origin;
    origin.addSourceFile(1, KString("/p/App.kivo"))->text = KString("Item {}");
    Data copy;
    copy.copySourceFilesFrom(origin);
    copy.setSourceText(9, KString("ignored"));
    copy.applyEdit(1, 99, 0, KString("ignored"));
    EXPECT_EQ(copy.editableSourceFile(9), nullptr);
    EXPECT_TRUE(copy.sharesSourceFilesWith(origin));
}

TEST(DebugSourceFiles, EditsMoveSpansOfTheirFile)
{
    struct Case {
        const char* what;
        int32_t position;
        int32_t removed;
        const char* inserted;
        uint32_t aOffset, aLength, bOffset, bLength;
    };
    // Object a spans [5, 10), object b [12, 15) of a 20-character text.
    const Case cases[] = {
        {"same length moves nothing", 0, 3, "xyz", 5, 5, 12, 3},
        {"insertion before both", 2, 0, "yy", 7, 5, 14, 3},
        {"insertion inside a", 7, 0, "yy", 5, 7, 14, 3},
        {"insertion at a's end grows it", 10, 0, "yy", 5, 7, 14, 3},
        {"removal after both", 16, 2, "", 5, 5, 12, 3},
        {"removal across a's start", 3, 4, "", 3, 3, 8, 3},
        {"replacement across a's start", 3, 4, "ww", 5, 3, 10, 3},
        {"position past the end", 21, 0, "yy", 5, 5, 12, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Data data;
        data.addSourceFile(1, KString("/p/App.kivo"))->text = KString(20, 'x');
        data.addSourceFile(2, KString("/p/Other.kivo"))->text = KString(20, 'x');
        Compound* compound = data.newCompound();
        compound->id = 1;
        compound->fileId = 1;
        compound->length = 20;
        Compound::Object* a = spanning(data, nullptr, 5, 5);
        Compound::Object* b = spanning(data, nullptr, 12, 3);
        compound->addObject(a);
        compound->addObject(b);
        data.addCompound(compound);
        Variable* other = data.pool().make<Variable>();
        other->fileId = 2;
        other->offset = 12;
        other->length = 3;
        data.addVariable(other);
        data.functions().push_back(Function{1, 12, 3, 0, 0, KString()});
        const int32_t location = data.addLocation(1, 12);
        const Position before = data.location(location);

        data.applyEdit(1, c.position, c.removed, KString(c.inserted));
        EXPECT_EQ(a->offset, c.aOffset);
        EXPECT_EQ(a->length, c.aLength);
        EXPECT_EQ(b->offset, c.bOffset);
        EXPECT_EQ(b->length, c.bLength);
        EXPECT_EQ(data.functions()[0].offset, c.bOffset);
        EXPECT_EQ(data.functions()[0].length, c.bLength);
        // Other files' spans and the location table stay.
        EXPECT_EQ(other->offset, 12u);
        EXPECT_EQ(data.location(location).line, before.line);
    }

    Data data;
    data.addSourceFile(1, KString("/p/App.kivo"))->text = KString("abc");
    data.applyEdit(1, 1, 1, KString("XY"));
    EXPECT_EQ(data.sourceText(1), KString("aXYc"));
    data.applyEdit(1, 2, 99, KString()); // the removed count stops at the end
    EXPECT_EQ(data.sourceText(1), KString("aX"));
    data.applyEdit(1, -1, 0, KString("ignored"));
    data.applyEdit(5, 0, 0, KString("ignored"));
    EXPECT_EQ(data.sourceText(1), KString("aX"));
}

namespace {

// Outer compound 1: leaf L (index 0), the nested compound 2 (two leaves,
// indices 1 and 2), leaf R (index 3).
struct Nesting {
    Data data;
    Compound* outer = nullptr;
    Compound* inner = nullptr;
    Compound::Object *left = nullptr, *nested = nullptr, *right = nullptr;
    Compound::Object *innerFirst = nullptr, *innerSecond = nullptr;

    Nesting()
    {
        inner = data.newCompound();
        inner->id = 2;
        innerFirst = data.newObject(TestNative::staticMetaObject());
        innerFirst->start = 16;
        innerSecond = data.newObject(TestOther::staticMetaObject());
        innerSecond->start = 64;
        inner->addObject(innerFirst);
        inner->addObject(innerSecond);
        outer = data.newCompound();
        outer->id = 1;
        left = data.newObject(Object::staticMetaObject());
        nested = data.newObject(inner);
        nested->start = 100;
        right = data.newObject(Object::staticMetaObject());
        outer->addObject(left);
        outer->addObject(nested);
        outer->addObject(right);
        data.addCompound(inner);
        data.addCompound(outer);
    }
};

} // namespace

TEST(DebugCompounds, RunningIndices)
{
    Nesting n;
    EXPECT_EQ(n.outer->objectCount, 4);
    EXPECT_EQ(n.right->index, 3);
    EXPECT_EQ(n.data.compound(1), n.outer);
    EXPECT_EQ(n.data.compound(3), nullptr);
    EXPECT_EQ(n.outer->firstObject(), n.left);

    const Compound::Object* byIndex[] = {n.left, n.nested, n.innerSecond, n.right};
    const Compound::Object* leafByIndex[] = {n.left, n.innerFirst, n.innerSecond, n.right};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(n.outer->objectByIndex(i), byIndex[i]) << i;
        EXPECT_EQ(n.outer->leafObjectByIndex(i), leafByIndex[i]) << i;
    }
    for (int32_t i : {-1, 4, 100}) {
        EXPECT_EQ(n.outer->objectByIndex(i), nullptr) << i;
        EXPECT_EQ(n.outer->leafObjectByIndex(i), nullptr) << i;
    }

    EXPECT_EQ(n.nested->leafMetaObject(), TestNative::staticMetaObject());
    EXPECT_EQ(n.nested->firstLeafStart(), 116u);
    EXPECT_EQ(n.left->firstLeafStart(), 0u);

    // An encoded meta-object is a frozen class in the module data; a word
    // outside the data resolves to nothing.
    FrozenImageWriter writer;
    const uint64_t frozen = TestModule::writeDerivedClass(writer);
    n.data.setModuleData(writer.image());
    n.left->encodedMetaObject = frozen | 1;
    ASSERT_NE(n.left->leafMetaObject(), nullptr);
    EXPECT_EQ(n.left->leafMetaObject()->name(), KString("Test.Derived"));
    n.left->encodedMetaObject = writer.size() + 8;
    EXPECT_EQ(n.left->leafMetaObject(), nullptr);
}

TEST(DebugCompounds, ObjectAtAndModes)
{
    Data data;
    data.addSourceFile(1, KString("/p/App.kivo"))->text = KString(40, ' ');
    Compound* compound = data.newCompound();
    compound->id = 1;
    compound->fileId = 1;
    Compound::Object* root = spanning(data, Object::staticMetaObject(), 0, 30);
    root->typeNameLength = 4;
    Compound::Object* child = spanning(data, Object::staticMetaObject(), 10, 8);
    child->typeNameLength = 4;
    compound->addObject(root);
    compound->addObject(child);
    data.addCompound(compound);

    EXPECT_EQ(data.objectAt(1, 12, Data::ObjectLookup::Innermost), child); // the innermost span
    EXPECT_EQ(data.objectAt(1, 20, Data::ObjectLookup::Innermost), root);
    EXPECT_EQ(data.objectAt(1, 30, Data::ObjectLookup::Innermost), nullptr);
    EXPECT_EQ(data.objectAt(1, 12, Data::ObjectLookup::TypeName), child); // on the type name
    EXPECT_EQ(data.objectAt(1, 2, Data::ObjectLookup::TypeName), root);
    EXPECT_EQ(data.objectAt(1, 16, Data::ObjectLookup::TypeName), nullptr); // in the body, past the type name
    EXPECT_EQ(data.objectAt(0, 12, Data::ObjectLookup::Innermost), nullptr);
    EXPECT_EQ(data.objectAtPath(KString("/p/App.kivo"), 12, Data::ObjectLookup::Innermost), child);
    EXPECT_EQ(data.objectAtPath(KString("/p/Nowhere.kivo"), 12, Data::ObjectLookup::Innermost), nullptr);
}

TEST(DebugCompounds, MachinesVariablesAndClearing)
{
    Data data(KString("build:3"));
    data.addSourceFile(1, KString("/p/App.kivo"))->text = KString("property int width: 3");
    Compound* compound = data.newCompound();
    compound->id = 4;
    data.addCompound(compound);
    EXPECT_FALSE(compound->hasMachine());
    Machine* machine = data.machineFor(compound);
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->machineIndex, -1);
    EXPECT_EQ(machine->compound, compound);
    EXPECT_EQ(data.machineFor(compound), machine);
    EXPECT_TRUE(compound->hasMachine());

    struct Case {
        uint16_t file;
        uint32_t offset;
        uint32_t kind;
    };
    const Case made[] = {{2, 0, 1}, {1, 9, 2}, {1, 9, 1}, {1, 4, 2}};
    std::vector<Variable*> records;
    for (const Case& c : made) {
        Variable* v = data.pool().make<Variable>();
        v->fileId = c.file;
        v->offset = c.offset;
        v->kind = c.kind;
        v->length = 3;
        data.addVariable(v);
        records.push_back(v);
    }
    EXPECT_EQ(records[3]->index, 3);
    data.sortVariables();
    const std::vector<Variable*> sorted{records[3], records[2], records[1], records[0]};
    EXPECT_EQ(data.variables(), sorted);
    for (size_t i = 0; i < sorted.size(); ++i)
        EXPECT_EQ(sorted[i]->index, int32_t(i));
    EXPECT_EQ(data.sourceTextAt(records[2]), KString("int"));
    EXPECT_TRUE(data.sourceTextAt(records[0]).isEmpty());
    Data::setInstance(records[1], 4, 200);
    EXPECT_EQ(records[1]->compoundId, 4);
    EXPECT_EQ(records[1]->instanceOffset, 64u);

    VarDeclaration* declaration = data.newVarDeclaration();
    declaration->typeText = KString("int");
    const int32_t location = data.addLocation(1, 9);
    data.setModuleData(KString("module"));
    data.rootPositions()[4].push_back({4, 1, 136});
    data.unitModuleOffsets()[1] = 8;
    data.setId(12);

    data.clearCompileData();
    EXPECT_EQ(data.compound(4), nullptr);
    EXPECT_TRUE(data.variables().empty());
    EXPECT_TRUE(data.rootPositions().empty());
    EXPECT_TRUE(data.moduleData().isEmpty());
    EXPECT_EQ(data.name(), KString("build:3"));
    EXPECT_EQ(data.id(), 12);
    EXPECT_EQ(data.varDeclarations().size(), 1u);
    EXPECT_EQ(data.unitModuleOffsets().size(), 1u);
    EXPECT_EQ(data.location(location).column, 10);
    EXPECT_EQ(data.sourcePath(1), KString("/p/App.kivo"));
}

TEST(DebugCompounds, CodeRecordsAreListedFiledMovedAndCleared)
{
    Data data(KString("build:4"));
    data.addSourceFile(1, KString("/p/App.kivo"))->text = KString("Rect { width: 10; color: \"red\" }");
    data.addSourceFile(2, KString("/p/B.kivo"))->text = KString("Item { }");

    // Named slots join their compound in layout order.
    Compound* compound = data.newCompound();
    compound->id = 7;
    data.addCompound(compound);
    Compound::Object* rect = data.newObject(compound, KString("rect"), 0, 64, TestNative::staticMetaObject());
    Compound* inner = data.newCompound();
    data.newObject(inner, KString(), 0, 32, TestNative::staticMetaObject());
    data.newObject(inner, KString(), 32, 32, TestNative::staticMetaObject());
    Compound::Object* nested = data.newObject(compound, KString("inner"), 64, 200, inner);
    EXPECT_EQ(rect->compound, compound);
    EXPECT_EQ(rect->name, KString("rect"));
    EXPECT_EQ(rect->index, 0);
    EXPECT_EQ(nested->index, 1);
    EXPECT_EQ(nested->start, 64u);
    EXPECT_EQ(nested->size, 200u);
    EXPECT_EQ(compound->objectCount, 3);
    EXPECT_EQ(data.newObject(nullptr, KString("loose"), 0, 8, inner)->compound, nullptr);

    // A binding record is made with head word 1 and listed when added.
    Binding* binding = data.newBinding();
    EXPECT_EQ(binding->head, 1u);
    EXPECT_EQ(binding->flags, 0u);
    EXPECT_TRUE(data.bindings().empty());
    binding->fileId = 1;
    binding->offset = 14;
    binding->length = 2;
    data.addBinding(binding);
    data.addBinding(data.newBinding());
    rect->bindings.push_back(binding);
    EXPECT_EQ(data.bindings().size(), 2u);
    EXPECT_EQ(data.bindings()[1]->index, 1);

    ValueRecord* record = data.newValueRecord();
    record->fileId = 1;
    record->offset = 25;
    record->length = 5;
    EXPECT_EQ(data.newValueRecord()->index, 1);
    EXPECT_EQ(data.records().front(), record);

    Literal* first = data.newLiteral();
    first->fileId = 1;
    first->offset = 14;
    first->length = 2;
    Literal* other = data.newLiteral();
    other->fileId = 2;
    other->offset = 2;
    other->length = 1;
    EXPECT_EQ(other->index, 1);

    // Literals are filed under an object word above 1 with their owner pair.
    data.registerLiteral(0x40, 5, 6, first);
    data.registerLiteral(0x40, 7, 8, other);
    data.registerLiteral(1, 9, 9, first);
    ASSERT_EQ(data.literalsOf(0x40).size(), 2u);
    EXPECT_EQ(data.literalsOf(0x40)[1], other);
    EXPECT_EQ(other->owner[0], 7u);
    EXPECT_EQ(first->owner[1], 6u); // the refused word 1 changed nothing
    EXPECT_TRUE(data.literalsOf(1).empty());
    EXPECT_TRUE(data.literalsOf(0x48).empty());

    // An insertion before the spans of file 1 moves them; file 2 stays.
    data.applyEdit(1, 0, 0, KString("  "));
    EXPECT_EQ(first->offset, 16u);
    EXPECT_EQ(binding->offset, 16u);
    EXPECT_EQ(record->offset, 27u);
    EXPECT_EQ(other->offset, 2u);
    EXPECT_EQ(data.sourceText(1).mid(first->offset, first->length), KString("10"));

    data.clearCompileData();
    EXPECT_TRUE(data.bindings().empty());
    EXPECT_TRUE(data.records().empty());
    EXPECT_TRUE(data.literals().empty());
    EXPECT_TRUE(data.literalsOf(0x40).empty());
    EXPECT_EQ(data.compound(7), nullptr);
    EXPECT_EQ(data.sourceText(2), KString("Item { }"));
}

// A value record's enumeration from a module image is kept as a copy in the
// data's pool; a data copied from it keeps a copy of its own, so it still
// names the enumeration once the data it was copied from is gone, and a copy
// of that copy does too.
TEST(DebugCompounds, CopiedRecordsKeepTheirEnumerationsPastTheDataTheyCameFrom)
{
    // A frozen record, as a module image holds it: a word with bit 0 clear,
    // the full name, the value names.
    alignas(8) static const char frozen[] = "\0\0\0\0App.Mode\0On\0Off\0";
    const auto* moduleRecord = reinterpret_cast<const EnumType*>(frozen);
    ASSERT_FALSE(moduleRecord->isNative());

    auto first = std::make_unique<Data>(KString("first"));
    const EnumType* firstCopy = first->keptEnumeration(moduleRecord);
    ASSERT_NE(firstCopy, moduleRecord);
    first->newValueRecord()->enumType = firstCopy;
    // A record naming a native enumeration (a built-in class's) keeps it.
    EnumType native(3u, KString("Text.Alignment"), false);
    first->newValueRecord()->enumType = &native;

    auto second = std::make_unique<Data>(KString("second"));
    second->copyRecordsFrom(*first);
    ASSERT_EQ(second->records().size(), 2u);
    const EnumType* secondCopy = second->records()[0]->enumType;
    EXPECT_NE(secondCopy, firstCopy);
    EXPECT_EQ(second->records()[1]->enumType, &native);
    first.reset();

    Data third(KString("third"));
    third.copyRecordsFrom(*second);
    EXPECT_NE(third.records()[0]->enumType, secondCopy);
    second.reset();
    const EnumType* kept = third.records()[0]->enumType;
    EXPECT_EQ(kept->fullName(), KString("App.Mode"));
    EXPECT_EQ(kept->valueName(1), KString("Off"));
}
