#include "support/test_module.h"

#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Explicit memory debugging is read once before main, so each death test runs
// in a fresh process started with KIVO_DEBUG_MEMORY set.
class DebugMemory : public testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        setenv("KIVO_DEBUG_MEMORY", "1", 1);
    }
    void TearDown() override { unsetenv("KIVO_DEBUG_MEMORY"); }
};

TEST_F(DebugMemory, ReadingAFreedContextDies)
{
    EXPECT_DEATH(
        {
            if (!Context::debugMemory())
                std::exit(0); // a normal exit fails the death test
            KivoModule* module = KivoModule::create(TestModule::buildImage(true));
            const CompiledContextRecord record = module->rootRecord();
            Context* context = Context::create(module, &record);
            const uint32_t id = context->id;
            GC::requestCollection();
            GC::collect();
            // The block was freed and its pages made inaccessible.
            volatile uint32_t readBack = *static_cast<volatile uint32_t*>(&context->id);
            std::fprintf(stderr, "still readable %u %u\n", readBack, id);
        },
        "^(.*AddressSanitizer: SEGV.*)?$");
}

TEST_F(DebugMemory, WritingTheModuleImageOutsideAPatchDies)
{
    EXPECT_DEATH(
        {
            if (!Context::debugMemory())
                std::exit(0); // a normal exit fails the death test
            KivoModule* module = KivoModule::create(TestModule::buildImage(true));
            // A patch between unprotect and protect is allowed.
            module->unprotectImage();
            module->imageBase()[0] = 1;
            module->protectImage();
            std::fprintf(stderr, "patched\n");
            volatile char* image = module->imageBase();
            image[0] = 2;
            std::fprintf(stderr, "still writable\n");
        },
        "patched");
}

TEST(DebugMemoryOff, ReadOnlyOnlyWhenOn)
{
    if (Context::debugMemory())
        GTEST_SKIP() << "explicit memory debugging is on for this run";
    KivoModule* module = KivoModule::create(TestModule::buildImage(true));
    module->imageBase()[0] = 1; // plain memory without the mode
    EXPECT_EQ(module->imageBase()[0], 1);
    module->release();
}

} // namespace
