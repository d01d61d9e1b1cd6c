#include "app/tests/support/project_runner.h"
#include "app/tests/support/running_module.h"

#include "runtime/items/shader_effect.h"
#include "runtime/items/shader_uniform_table.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

KString compileFixture(const char* name)
{
    const std::filesystem::path main = std::filesystem::path(KIVO_FIXTURES_DIR) / "compile_project" / name / "App.kivo";
    std::string errors;
    const KString image = KivoTest::compileProjectCapturing(main, &errors);
    EXPECT_FALSE(image.isEmpty()) << errors;
    return image;
}

// A module and its root context, released at the end of the test.
struct Loaded {
    explicit Loaded(const KString& image)
        : running(image), module(running.module()), context(running.context()),
          root(static_cast<ShaderEffect*>(Object::castTo(running.root(), ShaderEffect::staticMetaObject())))
    {
    }
    RunningModule running;
    KivoModule* module = nullptr;
    Context* context = nullptr;
    ShaderEffect* root = nullptr;
};

uint32_t wordAt(const char* at)
{
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

} // namespace

// The table a compiled component carries, byte for byte: counts, entries
// (plain first, then textures, by declaration), the name area in declaration
// order, and its size; members of other types are no uniform.
TEST(ShaderEffectRun, TheUniformTableOfACompiledComponent)
{
    const KString image = compileFixture("shader_uniforms");
    Loaded loaded(image);
    ASSERT_NE(loaded.root, nullptr);
    ShaderEffect* shader = loaded.root;
    const uint64_t word = shader->uniformTableWord();
    ASSERT_GE(word, 4u);
    EXPECT_EQ(word & 3, 2u); // relative to the module base
    const char* table = loaded.module->imageBase() + (word & ~uint64_t(3));

    const MetaObject* meta = shader->metaObject();
    auto indexOf = [&](const char* name) {
        const MetaObject::PropertyData* p = meta->findProperty(KString(name));
        return p ? p->index : ~0u;
    };
    EXPECT_EQ(wordAt(table), 5u);
    EXPECT_EQ(wordAt(table + 4), 1u);
    // Names in declaration order: progress count background center tint flag.
    const char names[] = "progress\0count\0background\0center\0tint\0flag";
    const uint32_t at[] = {0, 9, 15, 26, 33, 38};
    struct Expected {
        uint32_t name;
        const char* property;
        uint32_t kind;
    };
    const Expected entries[] = {{at[0], "progress", 0}, {at[1], "count", 1}, {at[3], "center", 2}, {at[4], "tint", 3},
        {at[5], "flag", 0}, {at[2], "background", 5}};
    for (size_t i = 0; i < 6; ++i) {
        const char* e = table + 8 + 12 * i;
        EXPECT_EQ(wordAt(e), entries[i].name) << i;
        EXPECT_EQ(wordAt(e + 4), indexOf(entries[i].property)) << i;
        EXPECT_EQ(wordAt(e + 8), entries[i].kind) << i;
    }
    EXPECT_EQ(std::memcmp(table + 8 + 12 * 6, names, sizeof names), 0);
    // The table's size is exactly that: one byte less cuts the last name.
    const size_t size = 8 + 12 * 6 + sizeof names;
    std::vector<ShaderUniformTable::Uniform> read;
    EXPECT_EQ(ShaderUniformTable::read(table, size, meta, read), nullptr);
    EXPECT_NE(ShaderUniformTable::read(table, size - 1, meta, read), nullptr);
    EXPECT_TRUE(shader->uniforms(read));
    ASSERT_EQ(read.size(), 6u);
    EXPECT_EQ(read[5].name.toStdString(), "background");
    EXPECT_EQ(shader->sourceCount(), 1);
    ASSERT_NE(shader->sourceAt(0), nullptr);
    EXPECT_EQ(shader->sourceAt(1), nullptr);
}

// A Shader without declared members gets an empty table.
TEST(ShaderEffectRun, AShaderWithoutPropertiesHasAnEmptyTable)
{
    const KString image = compileFixture("shader_plain");
    Loaded loaded(image);
    ASSERT_NE(loaded.root, nullptr);
    const uint64_t word = loaded.root->uniformTableWord();
    ASSERT_GE(word, 4u);
    const char* table = loaded.module->imageBase() + (word & ~uint64_t(3));
    EXPECT_EQ(wordAt(table), 0u);
    EXPECT_EQ(wordAt(table + 4), 0u);
    std::vector<ShaderUniformTable::Uniform> read;
    EXPECT_TRUE(loaded.root->uniforms(read));
    EXPECT_TRUE(read.empty());
}

// Tables come from caches and links: one whose counts, names, kinds or
// indices do not fit is refused when read, and the item paints nothing.
TEST(ShaderEffectRun, ACorruptTableIsRefused)
{
    const KString image = compileFixture("shader_uniforms");
    uint64_t offset = 0;
    {
        Loaded loaded(image);
        ASSERT_NE(loaded.root, nullptr);
        offset = loaded.root->uniformTableWord() & ~uint64_t(3);
    }
    ASSERT_GT(offset, 0u);
    const std::string bytes(image.constData(), size_t(image.size()));
    struct Patch {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Patch patches[] = {
        {"a huge plain count", 0, 0x40000000u},
        {"a texture count past the data", 4, 0xFFFFFFFFu},
        {"a name offset outside", 8, 0x7FFFFFFFu},
        {"a property index outside the meta-object", 12, 100000u},
        {"an unknown kind", 16, 9u},
        {"a texture kind among the plain entries", 16, 5u},
        {"a kind that does not match the property", 28, 2u},
    };
    for (const Patch& patch : patches) {
        std::string copy = bytes;
        ASSERT_LE(offset + patch.at + 4, copy.size());
        std::memcpy(copy.data() + offset + patch.at, &patch.value, 4);
        Loaded loaded(KString(copy.data(), int(copy.size())));
        ASSERT_NE(loaded.root, nullptr) << patch.what;
        std::vector<ShaderUniformTable::Uniform> read;
        EXPECT_FALSE(loaded.root->uniforms(read)) << patch.what;
        EXPECT_TRUE(read.empty()) << patch.what;
        EXPECT_EQ(loaded.root->sourceCount(), 0) << patch.what;
    }
}
