#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/runtime.h"
#include "vm/models/system_model.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <vector>

using TestBytecode::Assembler;
using TestBytecode::Program;

namespace {

// A model over a vector of objects, its rows handed out as they are.
struct VectorModel : SystemModel {
    std::vector<Object*> rows;
    int32_t count() const override { return int32_t(rows.size()); }
    int32_t selectedIndex() const override { return -1; }
    Object* create(int32_t index, const RowInit& init) const override
    {
        if (index < 0 || index >= count())
            return nullptr;
        if (init)
            init(rows[size_t(index)]);
        return rows[size_t(index)];
    }
};

struct Plain : Object { };

uint64_t cellOf(const void* value)
{
    return reinterpret_cast<uintptr_t>(value);
}

} // namespace

// A script's subscript of a model reads the model's row; a null model, an
// object that is no model, and an index outside the rows give null.
TEST(SystemModels, SubscriptReadsTheRowOfAModel)
{
    Ruda::VM::Runtime::instance();
    Plain a, b, notAModel;
    VectorModel model;
    model.rows = {&a, &b};
    ASSERT_EQ(SystemModel::fromObject(&model), &model);
    ASSERT_EQ(SystemModel::fromObject(&notAModel), nullptr);

    Assembler assembler;
    assembler.data({0});
    const size_t fn = assembler.beginFunction(3);
    assembler.emit("LoadArgument", {1, 0});
    assembler.emit("LoadArgument", {2, 1});
    assembler.emit("LoadSubscriptModel", {0, 3, 1, 2});
    assembler.emit("Ret", {3, uint64_t(Ruda::VM::WordCopyOperator)});
    assembler.finishFunction(fn);
    Program program(assembler);

    struct Case {
        const Object* model;
        int32_t index;
        const Object* row;
    };
    const Case cases[] = {
        {&model, 0, &a},
        {&model, 1, &b},
        {&model, 2, nullptr},
        {&model, -1, nullptr},
        {nullptr, 0, nullptr},
        {&notAModel, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const uint64_t result = program.call(fn, {cellOf(c.model), uint64_t(uint32_t(c.index))}, 1);
        EXPECT_EQ(result, cellOf(c.row));
    }
}
