/*
 * Exercises the compiler's bookkeeping without parsing any source: IR objects are built by hand on
 * the stack and passed to a bare Compiler. The tests cover the data blocks kept per object and
 * type, the list of compound members with its rule against duplicates, and the naming of datum
 * types nested in a definition. Compound members go to the unit's own list until the unit has an
 * instance image, and to that image's records afterwards.
 */
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/source_unit.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/meta_object.h"

#include <cstring>

#include <gtest/gtest.h>

#include <string>

using Helium::Compiler;
namespace IR = Helium::IR;

namespace {

// Two unrelated types, because a block is found by the pair of object address and typeid.
struct RowsCompile {
    int rows = 0;
    std::string name;
};
struct ListCompile {
    int lists = 0;
};

TEST(ObjectCompileData, OneBlockPerObjectAndType)
{
    Compiler compiler;
    IR::Object first;
    IR::Object second;
    // objectData only looks a block up; ObjectDataExtra::of is what makes one when it is absent.
    EXPECT_EQ(compiler.objectData(&first, typeid(RowsCompile)), nullptr);

    RowsCompile& rows = Compiler::ObjectDataExtra<RowsCompile>::of(compiler, &first);
    EXPECT_EQ(rows.rows, 0); // made empty
    rows.rows = 3;
    // Asked again: the same block; another type or object: another block.
    EXPECT_EQ(&Compiler::ObjectDataExtra<RowsCompile>::of(compiler, &first), &rows);
    EXPECT_EQ(Compiler::ObjectDataExtra<RowsCompile>::of(compiler, &first).rows, 3);
    ListCompile& lists = Compiler::ObjectDataExtra<ListCompile>::of(compiler, &first);
    EXPECT_NE(static_cast<void*>(&lists), static_cast<void*>(&rows));
    EXPECT_EQ(Compiler::ObjectDataExtra<RowsCompile>::of(compiler, &second).rows, 0);
    // The first block must not have moved while blocks for another type and another object were
    // added, since callers hold references to it.
    EXPECT_EQ(compiler.objectData(&first, typeid(RowsCompile)), &rows);
    EXPECT_EQ(compiler.objectData(&first, typeid(ListCompile)), &lists);
}

TEST(ObjectCompileData, ObjectsBecomeCompoundMembersOnce)
{
    Compiler compiler;
    // No compound being compiled: nothing to register with.
    EXPECT_FALSE(compiler.addObjectAsMember(64));
    Compiler::ElementCompoundUnit* unit = compiler.elementUnitFor(nullptr);
    compiler.setCurrentCompound(unit);
    EXPECT_TRUE(compiler.addObjectAsMember(64));
    EXPECT_TRUE(compiler.addCompoundMember(96, 5));
    // Returns true although 64 is already listed, and adds nothing. The repeat is found even with
    // the entry for 96 in between, so the members are 64, 96 and 128.
    EXPECT_TRUE(compiler.addObjectAsMember(64));
    EXPECT_TRUE(compiler.addObjectAsMember(128));
    ASSERT_EQ(unit->image.members.size(), 3u);
    EXPECT_EQ(unit->image.members[0].position, 64u);
    EXPECT_EQ(unit->image.members[0].kind, 3u);
    EXPECT_EQ(unit->image.members[1].kind, 5u);
    EXPECT_EQ(unit->image.members[2].position, 128u);

    // With an instance image the members land in the records the module
    // carries, kind 3 once per object.
    FrozenImageWriter module;
    ContextImageWriter image(&module);
    image.reset();
    // The unit only borrows this pointer to a local writer.
    unit->instanceImage = &image;
    EXPECT_TRUE(compiler.addObjectAsMember(200));
    EXPECT_TRUE(compiler.addObjectAsMember(200));
    EXPECT_TRUE(compiler.addCompoundMember(240, ContextImageWriter::StateMachine));
    // The two calls for 200 leave one record and the state machine at 240 adds the second.
    // Positions registered earlier, before the image was set, are not carried over.
    ASSERT_EQ(image.memberRecords().size(), 2u);
    EXPECT_EQ(image.memberRecords()[0].word, 200u);
    EXPECT_EQ(image.memberRecords()[0].kind, uint32_t(ContextImageWriter::CompleteInitialize));
    EXPECT_EQ(image.memberRecords()[1].word, 240u);
    EXPECT_EQ(image.memberRecords()[1].kind, uint32_t(ContextImageWriter::StateMachine));
    // The image and its module writer are destroyed before the compiler, so the unit must not be
    // left pointing at them.
    unit->instanceImage = nullptr;
    compiler.setCurrentCompound(nullptr);
}

// The class name of the frozen datum record at reference.
std::string frozenClassName(Compiler& compiler, uint64_t reference)
{
    // The class name follows a 40-byte header, 44 bytes for each own property and the block of
    // property names: with one property it starts at 84 + nameBytes. Its length comes from the
    // header, so no terminator is relied on. The image base is fetched on each call, so no pointer
    // is kept while further types are written.
    const char* record = compiler.imageBase() + reference;
    MetaObject::FrozenHeader header;
    std::memcpy(&header, record, sizeof(header));
    return std::string(record + 40 + 44 * header.ownProperties + header.nameBytes, header.classNameLength);
}

TEST(NestedDatumTypes, TakenNamesGetANumber)
{
    Compiler compiler;
    Helium::SourceUnit source(KString("p/Shop.kivo"), KStringRef());
    source.componentName = {KString("Shop")};
    // Shop { element Card { Item { ListModel { } } } }
    IR::Object root;
    root.source = &source;
    IR::Object card;
    card.kind = IR::Object::Element;
    card.declarationName = KString("Card");
    card.enclosing = &root;
    card.source = &source;
    IR::Object body;
    body.enclosing = &card;
    body.source = &source;
    // The body is the root object of Card. The model below is linked through enclosing alone,
    // which is enough for nestedDatumOwner to climb from it to the body, stopping below the
    // element.
    card.appendChild(&body);
    IR::Object model;
    model.enclosing = &body;
    model.source = &source;
    EXPECT_EQ(Compiler::nestedDatumOwner(&model), &body);
    EXPECT_EQ(Compiler::nestedDatumOwner(&body), &body);

    // The hook of the model asks twice, then a third time: the rows go to
    // the list of the definition's root, made for it now.
    ASSERT_EQ(compiler.metaObjectData(&body), nullptr);
    // The hook belongs to the model, yet the types it creates are listed with the body; its own
    // list stays empty.
    Object::MetaObjectTypePassData& hook = compiler.ensureMetaObjectData(&model)->passData;
    const Helium::DatumTypeDefinition row{
        KString("Row"), {{Ruda::IR::Typed::value(Ruda::ValueType::Int), KString("count")}}};
    std::vector<std::string> classes;
    std::vector<Compiler::DatumRecord> records;
    // The same definition is passed each time, so only the names already taken can tell the
    // results apart: Row, then Row_2, then Row_3.
    for (int i = 0; i < 3; ++i) {
        KResult<Compiler::DatumRecord> written = hook.createNestedDatumType(row);
        ASSERT_TRUE(written.ok());
        records.push_back(written.value());
        classes.push_back(frozenClassName(compiler, written.value().reference));
    }
    ASSERT_NE(compiler.metaObjectData(&body), nullptr);
    const std::vector<Helium::NestedDatumType>& list = compiler.metaObjectData(&body)->passData.nestedDatumTypes;
    EXPECT_TRUE(hook.nestedDatumTypes.empty());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, KString("Row"));
    EXPECT_EQ(list[1].name, KString("Row_2"));
    EXPECT_EQ(list[2].name, KString("Row_3"));
    // The descriptor refers to the frozen record by its reference in typeWord and carries the
    // instance size in flags.
    EXPECT_EQ(list[1].descriptor->typeWord, records[1].reference);
    EXPECT_EQ(list[1].descriptor->flags, records[1].instanceSize);
    // The frozen class name is qualified by component and element, while the list keeps the short
    // name that is compared for clashes.
    EXPECT_EQ(classes, (std::vector<std::string>{"Shop.Card.Row", "Shop.Card.Row_2", "Shop.Card.Row_3"}));
    // Names differing in letter case are different names.
    EXPECT_EQ(Compiler::nestedDatumName(list, KString("row")), KString("row"));
}

} // namespace
