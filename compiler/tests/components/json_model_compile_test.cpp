// The compile extra of "Model.Json": a model's schema becomes nested row
// types, the member "data" and the schema table its instance names.

#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/json_model_compile.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "support/project_compile.h"
#include "vm/models/json_model.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/frozen_string.h"
#include "vm/object/meta_object.h"
#include "vm/object/model_datum.h"

#include <gtest/gtest.h>

#include <cstring>

using Helium::Compiler;

namespace {

// At namespace scope because their addresses are template arguments of freezeFixture below, which
// requires static storage. They must also outlive each test, since the registry is shared by the
// process.
ComponentType g_jsonModel;
ComponentType g_modelDatum;

// Runs before each compile, so a type is entered only if the registry has no entry for its
// meta-object yet. ModelDatum goes in with an empty name, JsonModel with "Model.Json", the name
// the sources write.
void registerModelTypes()
{
    registerFixtureTypes();
    ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    if (!registry->findByMetaObject(ModelDatum::staticMetaObject()))
        registerLayoutType(&g_modelDatum, KString(), ModelDatum::staticMetaObject(), vtableOfClass<ModelDatum>(),
            &freezeFixture<ModelDatum, &g_modelDatum>, sizeof(ModelDatum));
    if (!registry->findByMetaObject(JsonModel::staticMetaObject()))
        registerLayoutType(&g_jsonModel, KString("Model.Json"), JsonModel::staticMetaObject(),
            vtableOfClass<JsonModel>(), &freezeFixture<JsonModel, &g_jsonModel>, sizeof(JsonModel));
}

// Builds Main.kivo from an __editor_data line that carries the schema for "model", an empty
// Model.Json object of that id, and `script`. The model is thus the first root, and objects from
// `script` follow from index 1. The schema is pasted between quotes unescaped, so it must not
// contain a double quote.
std::unique_ptr<CompiledProject> compileModel(const std::string& schema, const std::string& script = "")
{
    registerModelTypes();
    const std::string main = "__editor_data \"model\" \"" + schema + "\";\n\nModel.Json as model {\n}\n" + script;
    return compileProjectWith(
        {{"p/Main.kivo", main}}, "p/Main.kivo", 0, [](Compiler& c) { c.setDatumBase(ModelDatum::staticMetaObject()); });
}

// Finds the model by position, relying on compileModel to write it first. Gives null when the main
// file has no unit or no roots.
const Helium::IR::Object* modelObject(Compiler& compiler)
{
    Helium::CompoundUnit* unit = compiler.fileUnitOf(compiler.mainUnit());
    return unit && !unit->roots.empty() ? unit->roots.front() : nullptr;
}

// Copies the bytes out because an image offset need not be aligned for T. There is no bounds
// check: T must be trivially copyable and lie wholly inside the image.
template <class T>
T at(const char* image, uint64_t offset)
{
    T out;
    std::memcpy(&out, image + offset, sizeof out);
    return out;
}

} // namespace

// The schema gives three nodes: the Person rows, the Place under "home" with its city, and the
// Place under "work" with its floor. The test reads their table straight from the image and
// compares it with what JsonModel::readSchema makes of the same bytes.
TEST(JsonModelCompile, RowTypesMemberAndTable)
{
    // Two nodes named alike: types are made last node first, so the earlier
    // node takes "_2".
    auto project = compileModel("v1:A->Person,s[0].name,O[0].home->Place,s[0].home.city,O[0].work->Place,"
                                "i[0].work.floor");
    ASSERT_TRUE(project->compiler->errors().empty());
    Compiler& compiler = *project->compiler;
    const Helium::IR::Object* object = modelObject(compiler);
    ASSERT_NE(object, nullptr);
    const Helium::JsonModelCompile& extra = Compiler::ObjectDataExtra<Helium::JsonModelCompile>::of(compiler, object);
    // `table` is an offset into the image, and 0 means that no table was written, so nothing below
    // may be read in that case.
    ASSERT_NE(extra.table, 0u);
    EXPECT_TRUE(extra.rootList);

    // The member "data" stands for "$list", typed as a list of the root type.
    const Compiler::MetaObjectData* data = compiler.metaObjectData(object);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->passData.extraMembers.size(), 1u);
    EXPECT_EQ(data->passData.extraMembers[0].name, KString("data"));
    EXPECT_EQ(data->passData.extraMembers[0].baseName, KString("$list"));
    EXPECT_EQ(data->passData.extraMembers[0].type.kind, Ruda::IR::TypeKind::Array);

    // The table, field by field.
    const char* image = compiler.image().dataPointer();
    const size_t size = compiler.image().size();
    // The first word holds the node count shifted left by one, with the low bit set for this list
    // root: three nodes give 7.
    const uint32_t top = at<uint32_t>(image, extra.table);
    EXPECT_EQ(top, (3u << 1) | 1u);
    EXPECT_EQ(at<uint32_t>(image, extra.table + 4), 0u);
    std::vector<std::string> classNames;
    // In `kindAndChild` the second number is the index of the member's node in this same table, or
    // -1 for a member without one.
    struct Expected {
        uint32_t members;
        std::vector<std::pair<int, int>> kindAndChild;
        std::vector<std::string> paths;
    };
    // Members come sorted by path, not in schema order: "name" is written first in the schema but
    // stands after "home". The child of "home" is node 1, which holds "city", and that of "work"
    // is node 2, which holds "floor".
    const Expected expected[] = {
        {3, {{5, 1}, {4, -1}, {5, 2}}, {"home", "name", "work"}},
        {1, {{4, -1}}, {"city"}},
        {1, {{7, -1}}, {"floor"}},
    };
    std::shared_ptr<JsonModel::Schema> read = JsonModel::readSchema(image, size, extra.table);
    ASSERT_TRUE(read);
    for (uint32_t i = 0; i < 3; ++i) {
        // The node offsets are 64-bit values that start 8 bytes into the table, so node 2 is found
        // through the one at table + 24.
        const uint64_t node = at<uint64_t>(image, extra.table + 8 + 8 * i);
        const JsonModel::NodeHeader header = at<JsonModel::NodeHeader>(image, node);
        EXPECT_EQ(header.zero0, 0u);
        EXPECT_EQ(header.zero1, 0u);
        ASSERT_EQ(header.memberCount, expected[i].members);
        const MetaObject* type = Compiler::decodeMetaObjectReference(header.typeWord | 1, image);
        ASSERT_NE(type, nullptr);
        classNames.push_back(type->name().toStdString());
        EXPECT_EQ(header.rowSize, read->nodes[i].rowSize);
        for (uint32_t j = 0; j < header.memberCount; ++j) {
            // Member records start 24 bytes into the node and are 32 bytes apart: member 1 is at
            // node + 56.
            const auto record = at<JsonModel::MemberRecord>(image, node + 24 + 32 * j);
            EXPECT_EQ(record.kind, expected[i].kindAndChild[j].first);
            EXPECT_EQ(record.child, expected[i].kindAndChild[j].second);
            EXPECT_EQ(record.listFlags, 0u);
            EXPECT_EQ(record.zero, 0u);
            // The path is stored as a reference to a frozen string in the image. It is asserted
            // before use because the next check dereferences it.
            const KString* path = FrozenString::read(image, size, record.pathText);
            ASSERT_NE(path, nullptr);
            EXPECT_EQ(path->toStdString(), expected[i].paths[j]);
            // The descriptor is the row type's own for the member.
            const MetaObject::PropertyData* property = type->findProperty(KString(expected[i].paths[j].c_str()));
            ASSERT_NE(property, nullptr);
            EXPECT_EQ(record.reference.offset, property->offset);
            EXPECT_EQ(record.reference.dispatcher, property->handleOps);
        }
    }
    // Gathered in table order, so Place_2 is the type with "city" and Place the one with "floor".
    EXPECT_EQ(classNames, (std::vector<std::string>{"Main.Person", "Main.Place_2", "Main.Place"}));
}

// A schema without members, such as a bare root "v1:O", is no error: the file compiles and the
// table offset stays 0.
TEST(JsonModelCompile, NoSchemaNoRows)
{
    for (const char* schema : {"", "v1:O", "v1:", "x"}) {
        auto project = compileModel(schema);
        ASSERT_TRUE(project->compiler->errors().empty()) << schema;
        const Helium::IR::Object* object = modelObject(*project->compiler);
        const Helium::JsonModelCompile& extra =
            Compiler::ObjectDataExtra<Helium::JsonModelCompile>::of(*project->compiler, object);
        EXPECT_EQ(extra.table, 0u) << schema;
    }
    // An object root stands for "$data".
    auto project = compileModel("v1:O->Home,sstreet");
    const Compiler::MetaObjectData* data = project->compiler->metaObjectData(modelObject(*project->compiler));
    ASSERT_NE(data, nullptr);
    // There is one extra member, as for a list root, but its type is Object instead of Array
    // because the root is a single row.
    ASSERT_EQ(data->passData.extraMembers.size(), 1u);
    EXPECT_EQ(data->passData.extraMembers[0].baseName, KString("$data"));
    EXPECT_EQ(data->passData.extraMembers[0].type.kind, Ruda::IR::TypeKind::Object);
}

// Both names must lead to the right row type: `first` sets "city", which only the "home" node has,
// and `second` sets "floor", which only "work" has. `holder` covers a row type used as the type of
// a property.
TEST(JsonModelCompile, RowTypesNamedByTheFile)
{
    // Both row types of one name are reachable as the compiler named them;
    // an object of a row type is a datum record with its type in front.
    auto project = compileModel("v1:O->Person,sname,Ohome->Place,shome.city,Owork->Place,iwork.floor",
        "Main.Place_2 as first {\n    city: \"Oslo\"\n}\n\nMain.Place as second {\n    floor: 3\n}\n\n"
        "Object as holder {\n    property Main.Person who\n}\n");
    ASSERT_TRUE(project->compiler->errors().empty());
    Compiler& compiler = *project->compiler;
    Helium::CompoundUnit* unit = compiler.fileUnitOf(compiler.mainUnit());
    ASSERT_NE(unit, nullptr);
    // The model, then `first`, `second` and `holder`. The loop below adds 1 to skip the model.
    ASSERT_EQ(unit->roots.size(), 4u);
    const char* names[] = {"Main.Place_2", "Main.Place"};
    for (size_t i = 0; i < 2; ++i) {
        const Helium::IR::Object* object = unit->roots[i + 1];
        ASSERT_NE(object->typeReference, nullptr);
        // A row type resolves to the Datum kind, and the object's meta-object carries the full
        // name under which the file wrote it.
        EXPECT_EQ(compiler.typeRecord(object->typeReference).kind, Helium::TypeRecord::Datum);
        const MetaObject* meta = Helium::MetaObjectTypePass::objectMetaObject(compiler, object);
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(meta->name().toStdString(), names[i]);
    }
}
