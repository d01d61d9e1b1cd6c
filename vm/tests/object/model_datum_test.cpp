/*
 * Places datums of two types in one context block, checks their offsets, class and context, and
 * sees the collector take the block. A second test reads a component's meta object from a module
 * without creating the component. Both get their module from a test image and release it
 * themselves.
 */
#include "support/test_module.h"

#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/model_datum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

TEST(ModelDatum, BlockOfThreeDatumsOfTwoTypes)
{
    KivoModule* module = KivoModule::create(TestModule::buildImage(true));
    const CompiledContextRecord record = module->rootRecord();
    Context* templateContext = Context::create(module, &record);
    // Holds the template's root object through the first collection below, so that the new block
    // is the one left without a holder.
    GC::Root<Object> keep(templateContext->rootObject());
    const uint64_t classWord = templateContext->rootObject()->frozenPointer();
    ModelDatum::Type small{8, classWord};
    ModelDatum::Type large{28, classWord}; // 20 bytes of fields, then the header word
    std::vector<ModelDatum*> datums = ModelDatum::createBlock({{&small, 2}, {&large, 1}}, templateContext);
    ASSERT_EQ(datums.size(), 3u);
    Context* block = datums[0]->context();
    // The context takes 136 bytes and the first prefix 8, so the first object starts at 144. The
    // second follows 40 bytes later: 32 of object, then its own prefix of 8.
    EXPECT_EQ(reinterpret_cast<char*>(datums[0]) - reinterpret_cast<char*>(block), 136 + 8);
    EXPECT_EQ(reinterpret_cast<char*>(datums[1]) - reinterpret_cast<char*>(datums[0]), 40);
    // A prefix of 28 takes 32 bytes: the object stays 8-byte aligned.
    EXPECT_EQ(reinterpret_cast<char*>(datums[2]) - reinterpret_cast<char*>(datums[1]), 32 + 32);
    EXPECT_EQ(block->rootObject(), datums[0]);
    EXPECT_EQ(block->module, module);
    for (ModelDatum* d : datums) {
        EXPECT_EQ(d->context(), block);
        EXPECT_TRUE(d->flags & Object::Compiled);
        EXPECT_EQ(d->frozenPointer(), classWord);
        ASSERT_NE(d->metaObject(), nullptr);
        EXPECT_EQ(d->metaObject()->name(), KString("Test.Derived"));
    }
    auto roots = Context::rootContexts();
    EXPECT_NE(std::find(roots.begin(), roots.end(), block), roots.end());
    // Nothing marks the block: the next collection takes it.
    GC::collect();
    // Fetched again because the earlier copy still names the block. From here on the block's
    // address is compared but no longer followed.
    roots = Context::rootContexts();
    EXPECT_EQ(std::find(roots.begin(), roots.end(), block), roots.end());
    keep = nullptr;
    module->release();
    GC::collect();
}

TEST(ModelDatum, ComponentMetaObjectWithoutCreating)
{
    for (bool encoded : {true, false}) {
        KivoModule* module = KivoModule::create(TestModule::buildImage(encoded));
        const size_t before = Context::rootContexts().size();
        // The log outlives a round, so it is emptied to show only what this round adds.
        TestNative::log().clear();
        MetaObject* meta = module->componentMetaObject(module->rootRecord());
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(meta->name(), KString("Test.Derived"));
        EXPECT_TRUE(TestNative::log().empty());
        EXPECT_EQ(Context::rootContexts().size(), before);
        module->release();
    }
}

} // namespace
