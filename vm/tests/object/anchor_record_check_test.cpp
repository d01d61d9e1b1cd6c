#include "support/test_module.h"

#include "vm/object/context.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// An anchor record in the module data with the two target words given.
uint64_t writeRecord(FrozenImageWriter& writer, uint64_t first, uint64_t second)
{
    char* at = writer.allocate(64);
    const double one = 1.0;
    for (int half = 0; half < 2; ++half) {
        const uint32_t flags = 1;
        std::memcpy(at + half * 32, &flags, 4);
        std::memcpy(at + half * 32 + 8, half ? &second : &first, 8);
        std::memcpy(at + half * 32 + 16, &one, 8);
    }
    return uint64_t(at - writer.dataPointer());
}

} // namespace

// Anchor records come from module data that may have been read from disk or a
// peer: each target reference must resolve from its item inside the context,
// else creation refuses the image with one log line and makes nothing.
TEST(AnchorRecordCheck, TargetReferencesMustStayInsideTheContext)
{
    FrozenImageWriter writer;
    const uint64_t derived = TestModule::writeDerivedClass(writer);

    // Two items and a link slot in one context; the item is the first.
    ContextImageWriter probe(&writer);
    const uint32_t item = TestModule::placeObject(probe, derived, 1);
    const uint32_t other = TestModule::placeObject(probe, derived, 2);
    const uint64_t slot = probe.size();
    probe.allocate(8);
    const uint64_t blockEnd = probe.size();
    const uint64_t direct = ((uint64_t(other) - item) & ~uint64_t(1)) | 1;
    const uint64_t link = slot - item;

    struct Case {
        const char* what;
        uint64_t record;
        bool accepted;
    };
    const Case cases[] = {
        {"a sibling and a link slot", writeRecord(writer, direct, link), true},
        {"no targets", writeRecord(writer, 0, 0), true},
        {"a direct target past the end", writeRecord(writer, ((blockEnd - item) | 1), 0), false},
        {"a direct target that is no object", writeRecord(writer, 8 | 1, 0), false},
        {"a link slot in the header", writeRecord(writer, 0, uint64_t(-int64_t(item))), false},
        {"a link slot past the end", writeRecord(writer, 0, blockEnd - item), false},
        {"a record outside the module", 0, false},
        {"an unaligned record", 0, false},
    };

    // The contexts are finished into the module before it is created.
    std::vector<CompiledContextRecord> records;
    const uint64_t outside = uint64_t(1) << 30;
    for (const Case& c : cases) {
        ContextImageWriter context(&writer);
        TestModule::placeObject(context, derived, 1);
        TestModule::placeObject(context, derived, 2);
        context.allocate(8);
        uint64_t record = c.record;
        if (std::string(c.what) == "a record outside the module")
            record = outside;
        else if (std::string(c.what) == "an unaligned record")
            record = cases[0].record + 4;
        context.addAnchorRecord(item, uint32_t(record));
        records.push_back(context.finish(false));
    }
    KivoModule* module = KivoModule::create(writer.image());
    ASSERT_NE(module, nullptr);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        testing::internal::CaptureStdout();
        Context* context = Context::create(module, &records[i]);
        const std::string log = testing::internal::GetCapturedStdout();
        if (c.accepted) {
            EXPECT_NE(context, nullptr) << c.what << ": " << log;
            EXPECT_EQ(log, "") << c.what;
        } else {
            EXPECT_EQ(context, nullptr) << c.what;
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.what << ": " << log;
        }
    }
    module->release();
    GC::requestCollection();
    GC::collect();
}
