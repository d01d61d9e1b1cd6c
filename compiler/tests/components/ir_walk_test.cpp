// A visitor that reaches objects only must meet the objects, groups and
// behaviours of the whole walk in the same order, and nothing else.

#include "compiler/components/ir_program.h"
#include "compiler/components/ir_program_builder.h"
#include "compiler/components/ir_visitor.h"
#include "compiler/components/source_unit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace Helium;
namespace fs = std::filesystem;

// Records the walk's calls as (kind, record address) pairs; the calls a
// visitor of objects only must not receive are counted apart.
class Recorder : public Visitor {
public:
    explicit Recorder(Reach reach) : Visitor(reach) { }

    bool visit(IR::Object* object) override { return note('o', object); }
    void endVisit(IR::Object* object) override { note('O', object); }
    bool visit(IR::GroupProperty* group) override { return note('g', group); }
    void endVisit(IR::GroupProperty* group) override { note('G', group); }
    bool visit(IR::Behavior* behavior) override { return note('b', behavior); }
    void endVisit(IR::Behavior* behavior) override { note('B', behavior); }
    bool visit(IR::ObjectValue* value) override { return note('v', value); }
    bool visit(IR::ObjectArrayValue* value) override { return note('a', value); }

    bool visit(IR::PropertyDeclaration*) override { return other(); }
    bool visit(IR::SignalDeclaration*) override { return other(); }
    bool visit(IR::FunctionDeclaration*) override { return other(); }
    bool visit(IR::DynamicEnum*) override { return other(); }
    bool visit(IR::PropertyValue*) override { return other(); }
    bool visit(IR::EventHandler*) override { return other(); }
    bool visit(IR::Constraint*) override { return other(); }
    bool visit(IR::ScriptValue*) override { return other(); }
    using Visitor::endVisit;

    std::vector<std::pair<char, const void*>> calls;
    int others = 0;
    int values = 0;

private:
    bool note(char kind, const void* record)
    {
        calls.emplace_back(kind, record);
        values += kind == 'v' || kind == 'a';
        return true;
    }
    bool other()
    {
        ++others;
        return true;
    }
};

std::vector<std::pair<char, const void*>> withoutValues(const std::vector<std::pair<char, const void*>>& calls)
{
    std::vector<std::pair<char, const void*>> out;
    for (const auto& call : calls) {
        if (call.first != 'v' && call.first != 'a')
            out.push_back(call);
    }
    return out;
}

TEST(IrWalk, ObjectsOnlyMeetsTheWholeWalksObjectsInOrder)
{
    int files = 0;
    int objectValues = 0;
    int skipped = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(KIVO_FIXTURES_DIR) / "run")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".kivo")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const KString code = KString::fromUtf8(text.data(), int(text.size()));
        SourceUnit unit(KString::fromUtf8(entry.path().string()), KStringRef(&code, 0, code.length()));
        IrProgramBuilder builder;
        builder.parse(code, unit.path, &unit);
        IR::Program* program = builder.program();
        if (!program)
            continue;
        Recorder whole(Visitor::Reach::Everything);
        Recorder objects(Visitor::Reach::Objects);
        for (IR::Object* root : program->roots) {
            root->accept(&whole);
            root->accept(&objects);
        }
        for (IR::Object* object : program->inlineObjects) {
            object->accept(&whole);
            object->accept(&objects);
        }
        // Object values are met only where they hold objects, so they are
        // compared without the whole walk's values.
        EXPECT_EQ(withoutValues(objects.calls), withoutValues(whole.calls)) << entry.path();
        EXPECT_EQ(objects.values, whole.values) << entry.path();
        EXPECT_EQ(objects.others, 0) << entry.path();
        ++files;
        objectValues += whole.values;
        skipped += whole.others;
    }
    // The fixtures hold objects given as values and records the walk passes over.
    EXPECT_GT(files, 20);
    EXPECT_GT(objectValues, 0);
    EXPECT_GT(skipped, 0);
}

} // namespace
