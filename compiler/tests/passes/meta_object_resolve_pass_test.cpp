#include "compiler/components/meta_object_data.h"
#include "compiler/passes/freeze_object_pass.h"
#include "compiler/passes/meta_object_alias_switch_pass.h"
#include "compiler/passes/meta_object_resolve_pass.h"
#include "support/meta_pass_fixture.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using MetaPassTest::Probe;
using MetaPassTest::Project;
using PropertyData = MetaObject::PropertyData;

namespace {

// The resolve pass with the code generator's entries watched: each call's
// owner and cell, then the real compilation.
class WatchedResolvePass : public Helium::MetaObjectResolvePass {
public:
    using MetaObjectResolvePass::MetaObjectResolvePass;
    struct Call {
        bool initialiser = false;
        uint64_t owner = 0;
        uint64_t cell = 0;
        bool compiled = false;
    };
    std::vector<Call> calls;

protected:
    uint64_t compileInitialiser(Ruda::CompileContext& context, uint64_t metaObject, uint32_t memberIndex,
        Silver::AST::Node* initialiser, Helium::ErrorList& errors) override
    {
        const uint64_t cell =
            MetaObjectResolvePass::compileInitialiser(context, metaObject, memberIndex, initialiser, errors);
        calls.push_back({true, 0, cell, cell != 0});
        return cell;
    }
    bool compileFunction(Ruda::CompileContext& context, uint64_t cell, uint64_t owner, uint64_t metaObject,
        Silver::AST::Node* function, Helium::ErrorList& errors) override
    {
        const bool compiled =
            MetaObjectResolvePass::compileFunction(context, cell, owner, metaObject, function, errors);
        calls.push_back({false, owner, cell, compiled});
        return compiled;
    }
};

uint64_t word(ContextImageWriter* image, int64_t at)
{
    uint64_t value = 0;
    std::memcpy(&value, image->data() + at, 8);
    return value;
}

} // namespace

// The alias switch: cleared after the alias phase, set by the disable pass,
// cleared again by the enable pass.
TEST(MetaObjectAliasSwitch, DisableAndEnable)
{
    Project project(
        {{"p/Main.kivo", "Probe as root {\n    alias a: root.width\n    alias b: child\n    Probe as child { }\n}\n"}});
    project.compileTypes();
    Helium::CompoundUnit* compound = project.compound("p/Main.kivo");
    const auto flags = [&] {
        return std::vector<uint32_t>{
            project.member("root", "a")->flags & 0x4000u, project.member("root", "b")->flags & 0x4000u};
    };
    EXPECT_EQ(flags(), (std::vector<uint32_t>{0, 0}));
    Helium::MetaObjectAliasDisablePass::run(&project.compiler, compound);
    EXPECT_EQ(flags(), (std::vector<uint32_t>{0x4000, 0x4000}));
    Helium::MetaObjectAliasEnablePass::run(&project.compiler, compound);
    EXPECT_EQ(flags(), (std::vector<uint32_t>{0, 0}));
}

// Static initialisers and static functions compile without an owner; an
// instance function with the instance laid out for its object. Each lands
// in its code cell.
TEST(MetaObjectResolvePass, CompilesInitialisersAndFunctions)
{
    Project project({{"p/Main.kivo",
        "Probe as root {\n"
        "    static property Int start: 2 + 3\n"
        "    static function twice(Int v) -> Int { return v * 2 }\n"
        "    function three() -> Int { return 3 }\n"
        "}\n"}});
    project.compileTypes();
    ASSERT_TRUE(project.errors().empty()) << project.errors().front();
    const std::map<std::string, uint64_t> instances = project.layOut("p/Main.kivo");
    Helium::MetaObjectAliasDisablePass::run(&project.compiler, project.compound("p/Main.kivo"));

    WatchedResolvePass pass(&project.compiler, project.compound("p/Main.kivo"));
    for (Helium::IR::Object* root : project.compound("p/Main.kivo")->roots)
        root->accept(&pass);
    EXPECT_TRUE(project.errors().empty()) << project.errors().front();
    ASSERT_EQ(pass.calls.size(), 3u);
    EXPECT_TRUE(pass.calls[0].initialiser);
    Helium::Compiler::MetaObjectData* data = project.compiler.laidOutMetaObjectData(project.object("root"));
    EXPECT_EQ(data->staticInitialisers[0].function.offset(), pass.calls[0].cell);
    ASSERT_EQ(data->functions.size(), 2u);
    for (size_t i = 0; i < data->functions.size(); ++i) {
        const bool isStatic = data->functions[i].declaration->isStatic();
        EXPECT_EQ(pass.calls[i + 1].owner, isStatic ? 0u : instances.at("root")) << i;
        EXPECT_TRUE(pass.calls[i + 1].compiled);
        EXPECT_EQ(pass.calls[i + 1].cell, data->functions[i].slot & ~uint64_t(3));
        // The cell now names the code.
        EXPECT_NE(project.compiler.image().readWord(size_t(pass.calls[i + 1].cell)), 0u);
    }
}

// Diagnostics of the code generator go to the declaring unit.
TEST(MetaObjectResolvePass, ForwardsCodeGeneratorErrors)
{
    Project project({{"p/Main.kivo", "Probe as root {\n    static function bad() -> Int { return \"text\" }\n}\n"}});
    project.compileTypes();
    project.layOut("p/Main.kivo");
    Helium::MetaObjectResolvePass::run(&project.compiler, project.compound("p/Main.kivo"));
    ASSERT_FALSE(project.errors().empty());
    EXPECT_EQ(project.errorRecords()[0].file().toStdString(), "p/Main.kivo");
}

// Alias storage: a reference to the target instance, then the target
// member's storage offset and handle operation, zeros for a whole object; an
// alias without a target instance keeps its storage.
TEST(MetaObjectResolvePass, WritesAliasStorage)
{
    Project project({{"p/Main.kivo",
        "Probe as root {\n    alias whole: child\n    alias w: child.width\n    alias none: child.height\n"
        "    Probe as child {\n        property Int own: 1\n    }\n}\n"}});
    project.compileTypes();
    ASSERT_TRUE(project.errors().empty()) << project.errors().front();
    const std::map<std::string, uint64_t> instances = project.layOut("p/Main.kivo");
    Helium::Compiler::MetaObjectData* data = project.compiler.laidOutMetaObjectData(project.object("root"));
    ASSERT_EQ(data->aliasTargets.size(), 3u);
    data->aliasTargets[0].object = instances.at("child");
    data->aliasTargets[1].object = instances.at("child");
    Helium::MetaObjectAliasDisablePass::run(&project.compiler, project.compound("p/Main.kivo"));
    Helium::MetaObjectResolvePass::run(&project.compiler, project.compound("p/Main.kivo"));
    EXPECT_TRUE(project.errors().empty()) << project.errors().front();

    ContextImageWriter* image = project.instanceImage("p/Main.kivo");
    const int64_t root = int64_t(instances.at("root"));
    const int64_t child = int64_t(instances.at("child"));
    const auto storage = [&](const char* name) { return root + int64_t(project.member("root", name)->offset); };
    EXPECT_EQ(word(image, storage("whole")), uint64_t(child - root) | 1);
    EXPECT_EQ(word(image, storage("whole") + 8), 0u);
    EXPECT_EQ(word(image, storage("whole") + 16), 0u);
    const PropertyData* width = project.metaObject("child")->findProperty(KString("width"));
    EXPECT_EQ(word(image, storage("w")), uint64_t(child - root) | 1);
    EXPECT_EQ(word(image, storage("w") + 8), width->offset);
    EXPECT_EQ(uint32_t(word(image, storage("w") + 16)), width->handleOps);
    EXPECT_EQ(word(image, storage("none")), 0u);
}

// The freeze pass calls each compiled instance's precompile with the
// instance, the compiler and its IR object.
TEST(FreezeObjectPass, CallsEveryInstancesHook)
{
    Project project({{"p/Main.kivo", "Probe as root {\n    Probe as child {\n        property Int own\n    }\n}\n"}});
    project.compileTypes();
    const std::map<std::string, uint64_t> instances = project.layOut("p/Main.kivo");
    Probe::calls().clear();
    Helium::FreezeObjectPass::run(&project.compiler, project.compound("p/Main.kivo"));
    ASSERT_EQ(Probe::calls().size(), 2u);
    for (const Probe::Call& call : Probe::calls()) {
        EXPECT_EQ(call.compiler, &project.compiler);
        const std::string id = call.object->objectId.toStdString();
        EXPECT_EQ(call.instance, instances.at(id));
        EXPECT_EQ(
            reinterpret_cast<const char*>(call.self), project.instanceImage("p/Main.kivo")->data() + call.instance);
    }
}
