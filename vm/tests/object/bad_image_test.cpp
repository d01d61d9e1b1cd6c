#include "support/test_module.h"

#include "core/log/klog.h"
#include "core/tests/support/string_bytes.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace {

KString imageOf(const std::string& bytes) { return KString(bytes.data(), static_cast<int>(bytes.size())); }

void putWord(std::string& bytes, size_t offset, uint64_t value) { std::memcpy(&bytes[offset], &value, 8); }
void putWord32(std::string& bytes, size_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }

size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Image headers that KivoModule::create refuses.
TEST(BadImages, ModuleHeaders)
{
    const std::string good = bytesOf(TestModule::buildImage(true));
    const size_t size = good.size();
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"shorter than the header", [](std::string& b) { b.resize(103); }},
        {"name outside the image", [&](std::string& b) { putWord(b, 88, (size + 64) | 2); }},
        {"name running past the image", [&](std::string& b) { putWord(b, 88, (size - 24) | 2); }},
        {"font table outside", [&](std::string& b) { putWord32(b, 40, 1); putWord(b, 48, (size - 16) | 2); }},
        {"font count without a table", [](std::string& b) { putWord32(b, 40, 3); }},
        {"font count too large", [](std::string& b) { putWord32(b, 40, 0x10000000); putWord(b, 48, 104 | 2); }},
        {"type hooks outside", [&](std::string& b) { putWord(b, 96, size + 8); }},
        {"root record image outside", [&](std::string& b) { putWord(b, 8 + 16, size + 8); }},
        {"root record size past the end", [&](std::string& b) { putWord32(b, 8 + 4, static_cast<uint32_t>(size)); }},
        {"root member list outside", [&](std::string& b) { putWord(b, 8 + 24, size + 8); }},
        {"static record image outside", [&](std::string& b) { putWord(b, 56 + 16, size * 2); putWord32(b, 56 + 4, 8); }},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        testing::internal::CaptureStdout();
        KivoModule* module = KivoModule::create(imageOf(bytes));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(module, nullptr) << c.what;
        EXPECT_EQ(lineCount(log), 1u) << c.what << ": " << log;
    }
}

TEST(BadImages, TypeHookNamingAnUnknownType)
{
    FrozenImageWriter writer;
    writer.addTypeHook(1000000, KString("text"));
    writer.writeTypeHooks();
    testing::internal::CaptureStdout();
    EXPECT_EQ(KivoModule::create(writer.image()), nullptr);
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lineCount(line), 1u);
    EXPECT_NE(line.find("unknown component type"), std::string::npos) << line;
    // The line is a log record: with console output off nothing is printed anywhere.
    KLog::setConsoleOutput(false);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(KivoModule::create(writer.image()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    KLog::setConsoleOutput(true);
}

// Context records that Context::create refuses, over a module whose own header is sound.
TEST(BadImages, ContextRecords)
{
    static ComponentType abstractType;
    abstractType.name = KString("TestAbstract");
    ComponentTypeRegistry::instance()->add(&abstractType);
    static ComponentType unknownType;
    unknownType.index = 1000000;

    FrozenImageWriter writer;
    const uint64_t derived = TestModule::writeDerivedClass(writer);
    ContextImageWriter context(&writer);
    const uint32_t object = TestModule::placeObject(context, derived, 1);
    CompiledContextRecord raw = context.finish(false);

    context.reset();
    TestModule::placeObject(context, derived, 1);
    context.addTypeFixup(static_cast<uint32_t>(context.size()), &unknownType);
    context.allocate(32);
    CompiledContextRecord unknownIndex = context.finish(true);

    context.reset();
    context.addTypeFixup(static_cast<uint32_t>(context.size()), &abstractType);
    context.allocate(32);
    CompiledContextRecord abstractIndex = context.finish(true);

    context.reset();
    context.allocate(32);
    CompiledContextRecord encoded = context.finish(true);

    // Member lists laid out by hand: a target outside the block, a target that
    // is no object, and a list that runs to the end of the image unterminated.
    auto list = [&](std::vector<ContextMemberRecord> records) {
        records.push_back({});
        char* at = writer.allocate(records.size() * 16);
        std::memcpy(at, records.data(), records.size() * 16);
        return static_cast<uint64_t>(at - writer.dataPointer());
    };
    const uint64_t outside = list({{uint64_t(1) << 20, 2, 0}});
    const uint64_t notAnObject = list({{object - 8, 3, 0}});
    const uint64_t bindingOutside = list({{uint64_t(raw.size) + 64, 4, 0}});
    const uint64_t codeOutside = list({{uint64_t(1) << 30, 1, 0}});
    const uint64_t fine = list({{object, 2, 0}, {object, 9, 0}});
    char* tail = writer.allocate(16);
    const ContextMemberRecord unterminatedRecord{object, 2, 0};
    std::memcpy(tail, &unterminatedRecord, 16);
    const uint64_t unterminated = static_cast<uint64_t>(tail - writer.dataPointer());
    const uint64_t imageSize = writer.size();

    KivoModule* module = KivoModule::create(writer.image());
    ASSERT_NE(module, nullptr);

    // A sound record with an ignored kind of member record works.
    CompiledContextRecord good = raw;
    good.memberListOffset = fine;
    TestNative::log().clear();
    Context* made = Context::create(module, &good);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(TestNative::log(), std::vector<std::string>{"init 1"});

    struct Case {
        const char* what;
        CompiledContextRecord record;
    };
    auto with = [](CompiledContextRecord r, std::function<void(CompiledContextRecord&)> f) {
        f(r);
        return r;
    };
    const Case cases[] = {
        {"image offset outside", with(raw, [&](auto& r) { r.imageOffset = imageSize + 8; })},
        {"image offset below 4", with(raw, [&](auto& r) { r.imageOffset = 0; })},
        {"image plus size outside", with(raw, [&](auto& r) { r.size = static_cast<uint32_t>(imageSize); })},
        {"raw image smaller than its header", with(raw, [&](auto& r) { r.size = 128; })},
        {"member list outside", with(raw, [&](auto& r) { r.memberListOffset = imageSize + 16; })},
        {"member target outside the block", with(raw, [&](auto& r) { r.memberListOffset = outside; })},
        {"member target not an object", with(raw, [&](auto& r) { r.memberListOffset = notAnObject; })},
        {"binding target outside the block", with(raw, [&](auto& r) { r.memberListOffset = bindingOutside; })},
        {"construction code outside the image", with(raw, [&](auto& r) { r.memberListOffset = codeOutside; })},
        {"member list without its zero word", with(raw, [&](auto& r) { r.memberListOffset = unterminated; })},
        {"type index at or above the count", unknownIndex},
        {"abstract type", abstractIndex},
        {"encoded image shorter than its header", with(encoded, [&](auto& r) { r.size = 4; })},
        {"encoded image cut inside a run", with(encoded, [&](auto& r) { r.size -= 8; })},
    };
    const size_t rootsBefore = Context::rootContexts().size();
    const uint64_t allocatedBefore = Context::allocationCount();
    const uint64_t freedBefore = Context::freeCount();
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        Context* context = Context::create(module, &c.record);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(context, nullptr) << c.what;
        EXPECT_EQ(lineCount(log), 1u) << c.what << ": " << log;
    }
    // Nothing was left behind: every block taken was given back, nothing linked.
    EXPECT_EQ(Context::rootContexts().size(), rootsBefore);
    EXPECT_EQ(Context::allocationCount() - allocatedBefore, Context::freeCount() - freedBefore);
    module->release();
    GC::requestCollection();
    GC::collect();
}

TEST(BadImages, FrozenClassNamesRunningPastTheRecord)
{
    FrozenImageWriter writer;
    const uint64_t derived = TestModule::writeDerivedClass(writer);
    // Claim fewer name bytes than the entries' lengths add up to.
    uint32_t nameBytes = 3;
    std::memcpy(writer.dataPointer() + derived + 28, &nameBytes, 4);
    const uint64_t sound = TestModule::writeDerivedClass(writer);
    // A record whose class name runs past the image.
    const uint64_t longName = TestModule::writeDerivedClass(writer);
    uint32_t huge = 0x7FFFFFFF;
    std::memcpy(writer.dataPointer() + longName + 32, &huge, 4);
    ContextImageWriter context(&writer);
    const uint32_t first = TestModule::placeObject(context, derived, 1);
    const uint32_t second = TestModule::placeObject(context, sound, 2);
    const uint32_t third = TestModule::placeObject(context, longName, 3);
    CompiledContextRecord record = context.finish(true);
    KivoModule* module = KivoModule::create(writer.image());
    ASSERT_NE(module, nullptr);
    Context* made = Context::create(module, &record);
    ASSERT_NE(made, nullptr);
    auto objectAt = [&](uint32_t offset) { return reinterpret_cast<Object*>(reinterpret_cast<char*>(made) + offset); };
    for (uint32_t bad : {first, third}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(objectAt(bad)->metaObject(), nullptr);
        EXPECT_EQ(lineCount(testing::internal::GetCapturedStdout()), 1u);
        // The verdict is remembered: no second line.
        testing::internal::CaptureStdout();
        EXPECT_EQ(objectAt(bad)->metaObject(), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(Object::castTo(objectAt(bad), Object::staticMetaObject()), nullptr);
    }
    ASSERT_NE(objectAt(second)->metaObject(), nullptr);
    EXPECT_EQ(objectAt(second)->metaObject()->name(), KString("Test.Derived"));
    module->release();
    GC::requestCollection();
    GC::collect();
}

} // namespace
