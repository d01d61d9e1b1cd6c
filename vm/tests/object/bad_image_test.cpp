/*
 * Damages module images, context records and frozen class records, and checks that the VM turns
 * them down with a null result and a log line instead of following bad offsets. The usual path is
 * that a FrozenImageWriter gathers class records and lists, a ContextImageWriter lays out a block
 * and returns its CompiledContextRecord from finish(), and the module is created from the finished
 * image. The damage is then met in module creation, in context creation or only in a later
 * metaObject() query. The allocation counters, the root context list and TestNative::log() outlive
 * a single test, so tests compare against values read beforehand or clear the log first.
 */
#include "support/test_module.h"

#include "core/log/klog.h"
#include "core/tests/support/string_bytes.h"
#include "vm/handles/connection_kind.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_image.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The length is passed explicitly because an image holds zero bytes, which would end a plain C
// string early.
KString imageOf(const std::string& bytes)
{
    return KString(bytes.data(), static_cast<int>(bytes.size()));
}

// Overwrites eight bytes in host byte order. memcpy is used because the offset need not be aligned
// for a 64-bit store. Nothing checks the range, so offset + 8 must not exceed the string's size.
void putWord(std::string& bytes, size_t offset, uint64_t value)
{
    std::memcpy(&bytes[offset], &value, 8);
}
// The counterpart of putWord for memory that a live module already owns, where there is no string
// to index.
void putWord64InPlace(char* at, uint64_t value)
{
    std::memcpy(at, &value, 8);
}
void putWord32(std::string& bytes, size_t offset, uint32_t value)
{
    std::memcpy(&bytes[offset], &value, 4);
}

// Counts newline characters, so a last line without one is not counted, and one log record spread
// over two lines would count as two.
size_t lineCount(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Image headers that KivoModule::create refuses.
TEST(BadImages, ModuleHeaders)
{
    const std::string good = bytesOf(TestModule::buildImage(true));
    const size_t size = good.size();
    struct Case {
        const char* what;
        // Receives a private copy of the sound image and changes it in place, so a case needs to
        // touch only the words it is about.
        std::function<void(std::string&)> damage;
    };
    // The offsets are positions in the module header. The root record starts at 8 and the static
    // one at 56; within a record the size is at +4, the image offset at +16 and the member list
    // offset at +24, so the root's member list word is at 8 + 24 = 32. The last header word used
    // here is at 96 and ends at 104, which is why 103 bytes are one too few.
    const Case cases[] = {
        {"shorter than the header", [](std::string& b) { b.resize(103); }},
        {"name outside the image", [&](std::string& b) { putWord(b, 88, (size + 64) | 2); }},
        {"name running past the image", [&](std::string& b) { putWord(b, 88, (size - 24) | 2); }},
        {"font table outside",
            [&](std::string& b) {
                putWord32(b, 40, 1);
                putWord(b, 48, (size - 16) | 2);
            }},
        {"font count without a table", [](std::string& b) { putWord32(b, 40, 3); }},
        {"font count too large",
            [](std::string& b) {
                // The table word is set along with the count, so this case does not fall together
                // with the one above, where a count stands without a table.
                putWord32(b, 40, 0x10000000);
                putWord(b, 48, 104 | 2);
            }},
        {"type hooks outside", [&](std::string& b) { putWord(b, 96, size + 8); }},
        {"root record image outside", [&](std::string& b) { putWord(b, 8 + 16, size + 8); }},
        {"root record size past the end", [&](std::string& b) { putWord32(b, 8 + 4, static_cast<uint32_t>(size)); }},
        {"root member list outside", [&](std::string& b) { putWord(b, 8 + 24, size + 8); }},
        {"static record image outside",
            [&](std::string& b) {
                putWord(b, 56 + 16, size * 2);
                putWord32(b, 56 + 4, 8);
            }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps damage from piling up, so a refusal can be put down to
        // one case alone.
        std::string bytes = good;
        c.damage(bytes);
        // The capture ends before the checks run, because gtest prints failures to stdout as well
        // and they would be counted as log lines. Only one stdout capture may be open at a time,
        // so each is closed before the next begins.
        testing::internal::CaptureStdout();
        KivoModule* module = KivoModule::create(imageOf(bytes));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(module, nullptr) << c.what;
        EXPECT_EQ(lineCount(log), 1u) << c.what << ": " << log;
        // The result form gives that line as its error and prints nothing.
        testing::internal::CaptureStdout();
        const KResult<KivoModule*> refused = KivoModule::tryCreate(imageOf(bytes));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
        // Stops the test here when the call succeeded, since the lines below read an error that
        // would not exist.
        ASSERT_FALSE(refused.ok()) << c.what;
        EXPECT_EQ(refused.error().code(), KErrorCode::Corrupt) << c.what;
        // The error message carries no line end while the printed record does, hence the added
        // newline. Comparing whole texts keeps the two forms of creation from drifting apart.
        EXPECT_EQ(refused.error().message().toStdString() + "\n", log) << c.what;
    }
    // The loop only compares the two forms with each other, so a wording changed in both would
    // pass there. This pins the full text for one case.
    EXPECT_EQ(KivoModule::tryCreate(imageOf(good.substr(0, 103))).error().message().toStdString(),
        "Kivo VM: refused compiled data: module image shorter than its header");
    // The control for the whole table: the same bytes without damage are accepted, so the refusals
    // above come from the damage. A successful result hands over a module that the caller has to
    // release.
    const KResult<KivoModule*> sound = KivoModule::tryCreate(imageOf(good));
    ASSERT_TRUE(sound.ok());
    sound.value()->release();
}

TEST(BadImages, TypeHookNamingAnUnknownType)
{
    FrozenImageWriter writer;
    // The index lies far above the number of registered component types, so the hook names
    // nothing.
    writer.addTypeHook(1000000, KString("text"));
    writer.writeTypeHooks();
    testing::internal::CaptureStdout();
    EXPECT_EQ(KivoModule::create(writer.image()), nullptr);
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lineCount(line), 1u);
    EXPECT_NE(line.find("unknown component type"), std::string::npos) << line;
    // The line is a log record: with console output off nothing is printed anywhere.
    KLog::setConsoleOutput(false);
    // Both streams are captured, so a line that merely moved from stdout to stderr would still
    // fail the test.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(KivoModule::create(writer.image()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The switch applies to the whole process and later tests count printed lines, so it has to be
    // turned on again. The checks above are EXPECTs, which do not leave the function, so this line
    // is reached even when they fail.
    KLog::setConsoleOutput(true);
}

// Context records that Context::create refuses, over a module whose own header is sound.
TEST(BadImages, ContextRecords)
{
    // Static because the registry is given the address and nothing here takes the type out again;
    // a local would leave a dangling pointer once the test returns.
    static ComponentType abstractType;
    abstractType.name = KString("TestAbstract");
    ComponentTypeRegistry::instance()->add(&abstractType);
    static ComponentType unknownType;
    // This type is never added to the registry. Only its forced index matters, which the fixup
    // below carries into the image.
    unknownType.index = 1000000;

    FrozenImageWriter writer;
    const uint64_t derived = TestModule::writeDerivedClass(writer);
    ContextImageWriter context(&writer);
    const uint32_t object = TestModule::placeObject(context, derived, 1);
    // finish(false) gives a raw image and finish(true) an encoded one. Both put the bytes into the
    // shared writer and return a record that names them, so reset() can start the next context
    // while earlier records stay usable.
    CompiledContextRecord raw = context.finish(false);

    context.reset();
    TestModule::placeObject(context, derived, 1);
    // The fixup takes the size before allocate(), which is the offset at which the 32 bytes
    // reserved next begin. Swapping the two calls would point it past them.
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

    // Binding instances whose bytes say more than image data may: one with a
    // dependency head, one scheduled and claiming to be a native (custom) one.
    context.reset();
    // Copies the instance's bytes as they are and returns their offset in the block, read before
    // the allocation so that it names the first byte.
    auto placeInstance = [&](const BindingInstance& instance) {
        const uint64_t at = context.size();
        std::memcpy(context.allocate(sizeof instance), &instance, sizeof instance);
        return at;
    };
    BindingInstance withHead;
    // The address is made up. The record has to be refused for holding a non-null head, without
    // the pointer being followed.
    withHead.dependencies = reinterpret_cast<BindingDependencyNode*>(uintptr_t(0x1000));
    BindingInstance custom;
    custom.link = BindingInstance::Scheduled;
    custom.flags = BindingInstance::Custom;
    const uint64_t headAt = placeInstance(withHead);
    const uint64_t customAt = placeInstance(custom);
    // Two sound instances side by side, for records that overlap them.
    const uint64_t plainAt = placeInstance(BindingInstance());
    placeInstance(BindingInstance());
    CompiledContextRecord instances = context.finish(false);

    // Member lists laid out by hand: a target outside the block, a target that
    // is no object, and a list that runs to the end of the image unterminated.
    auto list = [&](std::vector<ContextMemberRecord> records) {
        records.push_back({});
        char* at = writer.allocate(records.size() * 16);
        std::memcpy(at, records.data(), records.size() * 16);
        return static_cast<uint64_t>(at - writer.dataPointer());
    };
    const uint64_t outside = list({{uint64_t(1) << 20, 2, 0}});
    // Eight bytes before the object is still inside the block, so a range check alone would let
    // this target through.
    const uint64_t notAnObject = list({{object - 8, 3, 0}});
    const uint64_t bindingOutside = list({{uint64_t(raw.size) + 64, 4, 0}});
    // The target starts inside the block with only eight bytes left. A BindingInstance holds a
    // pointer as well as its link and flags, so its end falls outside; checking the start alone is
    // not enough.
    const uint64_t bindingPastEnd = list({{uint64_t(raw.size) - 8, 4, 0}});
    const uint64_t propertyBindingPastEnd = list({{uint64_t(raw.size) - 16, 6, 0}});
    const uint64_t bindingWithHead = list({{headAt, 4, 0}});
    const uint64_t customBinding = list({{customAt, 6, 0}});
    // Records written as they run may not share bytes: a binding eight bytes
    // into another, a state machine over a binding. The same binding listed
    // twice is one record.
    const uint64_t bindingsOverlapping = list({{plainAt, 4, 0}, {plainAt + 8, 6, 0}});
    const uint64_t machineOverBinding = list({{plainAt, 5, 0}, {plainAt, 4, 0}});
    const uint64_t bindingTwice = list({{plainAt, 4, 0}, {plainAt, 6, 0}});
    const uint64_t codeOutside = list({{uint64_t(1) << 30, 1, 0}});
    const uint64_t fine = list({{object, 2, 0}, {object, 9, 0}});
    // This has to stay the last thing allocated from the writer. Bytes added after it could supply
    // the zero word whose absence the case depends on.
    char* tail = writer.allocate(16);
    const ContextMemberRecord unterminatedRecord{object, 2, 0};
    std::memcpy(tail, &unterminatedRecord, 16);
    const uint64_t unterminated = static_cast<uint64_t>(tail - writer.dataPointer());
    // Read once the writer has its final size, because the cases below form offsets just past the
    // end from it.
    const uint64_t imageSize = writer.size();

    KivoModule* module = KivoModule::create(writer.image());
    ASSERT_NE(module, nullptr);

    // A sound record with an ignored kind of member record works.
    CompiledContextRecord good = raw;
    good.memberListOffset = fine;
    // The log is shared by all TestNative objects, so it is cleared to leave only what this
    // creation runs. One "init 1" then shows that the object was initialized once and that the
    // record of kind 9 added nothing.
    TestNative::log().clear();
    Context* made = Context::create(module, &good);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(TestNative::log(), std::vector<std::string>{"init 1"});
    CompiledContextRecord twice = instances;
    // The two entries name the same offset under kinds 4 and 6. The overlap check must let an
    // identical range pass, or sound contexts would be refused.
    twice.memberListOffset = bindingTwice;
    EXPECT_NE(Context::create(module, &twice), nullptr);

    struct Case {
        const char* what;
        CompiledContextRecord record;
    };
    // Takes the record by value, changes the copy and returns it, so raw, instances and encoded
    // stay sound for the next case.
    auto with = [](CompiledContextRecord r, std::function<void(CompiledContextRecord&)> f) {
        f(r);
        return r;
    };
    // Each case spoils one property of a record that is otherwise sound. Setting the size to
    // imageSize, for example, is too much only because the image offset is above zero: offset plus
    // size then passes the end. For the encoded image, a size of 4 leaves just the leading word
    // and no data behind it.
    const Case cases[] = {
        {"image offset outside", with(raw, [&](auto& r) { r.imageOffset = imageSize + 8; })},
        {"image offset below 4", with(raw, [&](auto& r) { r.imageOffset = 0; })},
        {"image plus size outside", with(raw, [&](auto& r) { r.size = static_cast<uint32_t>(imageSize); })},
        {"raw image smaller than its header", with(raw, [&](auto& r) { r.size = 128; })},
        {"member list outside", with(raw, [&](auto& r) { r.memberListOffset = imageSize + 16; })},
        {"member target outside the block", with(raw, [&](auto& r) { r.memberListOffset = outside; })},
        {"member target not an object", with(raw, [&](auto& r) { r.memberListOffset = notAnObject; })},
        {"binding target outside the block", with(raw, [&](auto& r) { r.memberListOffset = bindingOutside; })},
        {"binding instance running past the block", with(raw, [&](auto& r) { r.memberListOffset = bindingPastEnd; })},
        {"property binding running past the block",
            with(raw, [&](auto& r) { r.memberListOffset = propertyBindingPastEnd; })},
        {"binding with a dependency head", with(instances, [&](auto& r) { r.memberListOffset = bindingWithHead; })},
        {"binding claiming to be native", with(instances, [&](auto& r) { r.memberListOffset = customBinding; })},
        {"bindings sharing bytes", with(instances, [&](auto& r) { r.memberListOffset = bindingsOverlapping; })},
        {"state machine over a binding", with(instances, [&](auto& r) { r.memberListOffset = machineOverBinding; })},
        // The block ends inside the object: an Object's bytes fit, the type's instance does not.
        {"native object running past the block",
            with(raw,
                [&](auto& r) {
                    // The sound list is needed so that creation reaches the object named in it;
                    // the shortened size then cuts that object off after its base part.
                    r.memberListOffset = fine;
                    r.size = object + static_cast<uint32_t>(sizeof(Object));
                })},
        {"construction code outside the image", with(raw, [&](auto& r) { r.memberListOffset = codeOutside; })},
        {"member list without its zero word", with(raw, [&](auto& r) { r.memberListOffset = unterminated; })},
        {"type index at or above the count", unknownIndex},
        {"abstract type", abstractIndex},
        {"encoded image shorter than its header", with(encoded, [&](auto& r) { r.size = 4; })},
        {"encoded image cut inside a run", with(encoded, [&](auto& r) { r.size -= 8; })},
    };
    // Taken after the two accepted contexts were made, so that those do not show up in the
    // differences below.
    const size_t rootsBefore = Context::rootContexts().size();
    const uint64_t allocatedBefore = Context::allocationCount();
    const uint64_t freedBefore = Context::freeCount();
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        Context* context = Context::create(module, &c.record);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(context, nullptr) << c.what;
        EXPECT_EQ(lineCount(log), 1u) << c.what << ": " << log;
        testing::internal::CaptureStdout();
        // The same record is offered a second time, so this also shows that a first refusal does
        // not make a later attempt succeed.
        const KResult<Context*> refused = Context::tryCreate(module, &c.record);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
        ASSERT_FALSE(refused.ok()) << c.what;
        EXPECT_EQ(refused.error().code(), KErrorCode::Corrupt) << c.what;
        EXPECT_EQ(refused.error().message().toStdString() + "\n", log) << c.what;
    }
    // Nothing was left behind: every block taken was given back, nothing linked.
    EXPECT_EQ(Context::rootContexts().size(), rootsBefore);
    // Compares differences rather than totals. Some cases are refused before a block is taken and
    // others after, so neither number is fixed, but the two must match.
    EXPECT_EQ(Context::allocationCount() - allocatedBefore, Context::freeCount() - freedBefore);
    module->release();
    GC::requestCollection();
    GC::collect();
}

// A context's member list is read in place as its members run, and a
// dependency node laid out in the image is written where it is linked: the
// two may not share words, whichever is met first.
TEST(BadImages, AMemberListAndADependencyNodeNeverShareWords)
{
    // Each order gets a module of its own, because the first use of the words decides what the
    // second may do with them.
    for (const bool nodeFirst : {true, false}) {
        SCOPED_TRACE(nodeFirst ? "node first" : "member list first");
        FrozenImageWriter writer;
        const uint64_t derived = TestModule::writeDerivedClass(writer);
        ContextImageWriter context(&writer);
        const uint32_t object = TestModule::placeObject(context, derived, 1);
        const CompiledContextRecord plain = context.finish(false);
        // An object's initialize record, then a record of a kind creation
        // ignores whose words also read as a changed handler's node (its
        // next word 1: the end of a list).
        const ContextMemberRecord records[] = {{object, ContextImageWriter::Initialize, 0},
            {1, uint32_t(HandleBits::PropertyChangeHandler) << HandleBits::ConnectionKindShift, 0}, {}};
        char* at = writer.allocate(sizeof records);
        std::memcpy(at, records, sizeof records);
        const uint64_t list = static_cast<uint64_t>(at - writer.dataPointer());
        KivoModule* module = KivoModule::create(writer.image());
        ASSERT_NE(module, nullptr);
        Context* other = Context::create(module, &plain);
        ASSERT_NE(other, nullptr);
        CompiledContextRecord listed = plain;
        listed.memberListOffset = list;

        // One capture spans both calls. A single line holding the refusal text therefore also
        // shows that the first, accepted use printed nothing.
        testing::internal::CaptureStdout();
        if (nodeFirst) {
            EXPECT_NE(HandleState::nodeOf(list + 16, other), nullptr);
            EXPECT_EQ(Context::create(module, &listed), nullptr);
        } else {
            EXPECT_NE(Context::create(module, &listed), nullptr);
            EXPECT_EQ(HandleState::nodeOf(list + 16, other), nullptr);
        }
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(lineCount(log), 1u) << log;
        EXPECT_NE(log.find(nodeFirst ? "context member list lies over dependency nodes"
                                     : "dependency node over verified code or data"),
            std::string::npos)
            << log;
        module->release();
        GC::requestCollection();
        GC::collect();
    }
}

TEST(BadImages, FrozenClassNamesRunningPastTheRecord)
{
    FrozenImageWriter writer;
    const uint64_t derived = TestModule::writeDerivedClass(writer);
    // Claim fewer name bytes than the entries' lengths add up to.
    uint32_t nameBytes = 3;
    // Patches the record already written, at byte 28, so the two class records written after it
    // are not affected.
    std::memcpy(writer.dataPointer() + derived + 28, &nameBytes, 4);
    const uint64_t sound = TestModule::writeDerivedClass(writer);
    // A record whose class name runs past the image.
    const uint64_t longName = TestModule::writeDerivedClass(writer);
    // At 2147483647 bytes the name ends far beyond the image wherever the record lies.
    uint32_t huge = 0x7FFFFFFF;
    std::memcpy(writer.dataPointer() + longName + 32, &huge, 4);
    ContextImageWriter context(&writer);
    const uint32_t first = TestModule::placeObject(context, derived, 1);
    const uint32_t second = TestModule::placeObject(context, sound, 2);
    const uint32_t third = TestModule::placeObject(context, longName, 3);
    CompiledContextRecord record = context.finish(true);
    KivoModule* module = KivoModule::create(writer.image());
    ASSERT_NE(module, nullptr);
    // Creation succeeds although two of the class records are bad: those are checked when an
    // object's meta-object is first asked for, not here.
    Context* made = Context::create(module, &record);
    ASSERT_NE(made, nullptr);
    // The offsets returned by placeObject count from the start of the context block, header
    // included, so they are added to the context's own address.
    auto objectAt = [&](uint32_t offset) { return reinterpret_cast<Object*>(reinterpret_cast<char*>(made) + offset); };
    for (uint32_t bad : {first, third}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(objectAt(bad)->metaObject(), nullptr);
        EXPECT_EQ(lineCount(testing::internal::GetCapturedStdout()), 1u);
        // The verdict is remembered: no second line.
        testing::internal::CaptureStdout();
        EXPECT_EQ(objectAt(bad)->metaObject(), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // Without a meta-object even a cast to the base class Object gives null, so callers cannot
        // mistake such an object for a plain one.
        EXPECT_EQ(Object::castTo(objectAt(bad), Object::staticMetaObject()), nullptr);
    }
    // The sound object sits between the two bad ones in the same context, which shows that a
    // verdict belongs to one class record and does not spread.
    ASSERT_NE(objectAt(second)->metaObject(), nullptr);
    EXPECT_EQ(objectAt(second)->metaObject()->name(), KString("Test.Derived"));
    module->release();
    GC::requestCollection();
    GC::collect();
}

// One word changed in a good image: an object's contextOffset that does not
// lead back to its own context header. Object::context() adds it unchecked,
// so creation refuses the context, and the meta-object query refuses the record.
TEST(BadImages, ContextOffsetsThatLeadElsewhere)
{
    // Positions of the two objects in the block. A contextOffset is the distance from an object
    // back to the block's start, so the right value is the negated position. With -(second -
    // first), the second object would take the first one for its context; with -second + 8 it
    // would land one word into the header.
    const int64_t first = Context::HeaderSize + 8;
    const int64_t second = first + static_cast<int64_t>(sizeof(TestNative)) + 8;
    struct Case {
        const char* what;
        int64_t object;
        int64_t contextOffset;
    };
    const Case cases[] = {
        {"root before the block", first, -first - 4096},
        {"root past the block", first, 4096},
        {"second object at the first", second, -(second - first)},
        {"second object one word off", second, -second + 8},
    };
    for (bool encoded : {false, true}) {
        CompiledContextRecord root;
        const std::string good = bytesOf(TestModule::buildImage(encoded, &root));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (encoded ? ", encoded" : ", raw"));
            std::string bytes = good;
            // The right offset differs for each object, so its eight bytes serve as a search
            // pattern for the word to change, in raw and encoded images alike.
            const int64_t home = -c.object;
            const std::string pattern(reinterpret_cast<const char*>(&home), 8);
            const size_t at = bytes.find(pattern, root.imageOffset);
            // A failed search gives npos, which is larger than any image position, so this catches
            // it too. The next check makes sure that the pattern occurs once, otherwise some other
            // word might be the one changed.
            ASSERT_LT(at, root.imageOffset + root.size);
            ASSERT_EQ(bytes.find(pattern, at + 1), std::string::npos);
            putWord(bytes, at, static_cast<uint64_t>(c.contextOffset));
            KivoModule* module = KivoModule::create(imageOf(bytes));
            // The module itself is accepted, since the changed word belongs to a context image
            // that is looked at only on creation or on a meta-object query.
            ASSERT_NE(module, nullptr);
            const uint64_t allocatedBefore = Context::allocationCount();
            const uint64_t freedBefore = Context::freeCount();
            TestNative::log().clear();
            testing::internal::CaptureStdout();
            EXPECT_EQ(Context::create(module, &root), nullptr);
            std::string log = testing::internal::GetCapturedStdout();
            EXPECT_EQ(lineCount(log), 1u) << log;
            EXPECT_NE(log.find("context offset"), std::string::npos) << log;
            // The refusal must come before any member runs; an initialize entry here would mean
            // code had worked with a wrong context pointer.
            EXPECT_TRUE(TestNative::log().empty());
            testing::internal::CaptureStdout();
            // This query reads the record without making a context, so it needs a check of its own
            // and prints its own line.
            EXPECT_EQ(module->componentMetaObject(root), nullptr);
            log = testing::internal::GetCapturedStdout();
            EXPECT_EQ(lineCount(log), 1u) << log;
            EXPECT_EQ(Context::allocationCount() - allocatedBefore, Context::freeCount() - freedBefore);
            module->release();
        }
    }
    GC::requestCollection();
    GC::collect();
}

// A record made again is copied from the block its first creation checked,
// but only while the module's image bytes are those it was checked with: an
// image changed in place between two creations is checked again and refused,
// and the sound bytes put back make the context again.
TEST(BadImages, ARecordMadeAgainIsCheckedAgainWhenItsImageChanged)
{
    for (bool encoded : {false, true}) {
        SCOPED_TRACE(encoded ? "encoded" : "raw");
        CompiledContextRecord root;
        const std::string good = bytesOf(TestModule::buildImage(encoded, &root));
        KivoModule* module = KivoModule::create(imageOf(good));
        ASSERT_NE(module, nullptr);
        const int64_t home = -static_cast<int64_t>(Context::HeaderSize + 8);
        const std::string pattern(reinterpret_cast<const char*>(&home), 8);
        const size_t at = good.find(pattern, root.imageOffset);
        ASSERT_LT(at, root.imageOffset + root.size);
        // The first round takes the checked path and the second the copying one. Both have to work
        // before the image is changed, or the refusal below would say nothing about the copy.
        for (int round = 0; round < 2; ++round) {
            Context* made = Context::create(module, &root);
            ASSERT_NE(made, nullptr);
            Context::destroy(made);
        }
        // Writes into the module's own memory at the position found in the string, since changing
        // the string would not reach the live module.
        putWord64InPlace(module->imageBase() + at, static_cast<uint64_t>(home - 4096));
        testing::internal::CaptureStdout();
        EXPECT_EQ(Context::create(module, &root), nullptr);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("context offset"), std::string::npos) << log;
        putWord64InPlace(module->imageBase() + at, static_cast<uint64_t>(home));
        Context* again = Context::create(module, &root);
        ASSERT_NE(again, nullptr);
        Context::destroy(again);
        module->release();
    }
    GC::requestCollection();
    GC::collect();
}

// An encoded image claims N words in its first word; each word after it
// expands to at most MaxZeros words, so a claim beyond that is refused before
// a block of 4N bytes is taken.
TEST(BadImages, EncodedSizeBeyondWhatTheBytesExpandTo)
{
    // The size word and 24 control words make 25 * 4 = 100 bytes, the record size used below.
    constexpr uint32_t Controls = 24; // 100 bytes with the size word
    const uint32_t most = Controls * ContextImage::MaxZeros;
    EXPECT_EQ(ContextImage::maxDecodedWords(100), most);
    // Seven bytes hold the size word and three more, which is no whole control word, so nothing
    // can be expanded.
    EXPECT_EQ(ContextImage::maxDecodedWords(7), 0u);
    struct Case {
        uint32_t claimed;
        bool accepted;
    };
    // The last two claims sit on either side of the limit. Of the large ones, 0x3FFFFFFF words
    // make 0xFFFFFFFC bytes, which just fits in 32 bits, while 0xFFFFFFFF words would overflow a
    // 32-bit byte count.
    const Case cases[] = {{0x3FFFFFFF, false}, {0xFFFFFFFF, false}, {most + 1, false}, {most, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claimed);
        FrozenImageWriter writer;
        std::vector<uint32_t> encoded{c.claimed};
        // resize() fills only the new entries, so the claim in the first word stays. Each control
        // word has MaxZeros in its upper half and expands to that many words, so 24 of them give
        // exactly the largest size allowed.
        encoded.resize(1 + Controls, ContextImage::MaxZeros << 16);
        const uint64_t start = writer.size();
        writer.appendRaw(encoded.data(), encoded.size() * 4);
        CompiledContextRecord record;
        record.size = 100;
        record.imageOffset = start;
        // The record is stored in the header's root slot as well, so the module describes the same
        // context as the one passed to create().
        std::memcpy(writer.dataPointer() + FrozenImageWriter::RootRecordOffset, &record, sizeof record);
        KivoModule* module = KivoModule::create(writer.image());
        ASSERT_NE(module, nullptr);
        const uint64_t allocatedBefore = Context::allocationCount();
        testing::internal::CaptureStdout();
        Context* context = Context::create(module, &record);
        const std::string log = testing::internal::GetCapturedStdout();
        if (c.accepted) {
            ASSERT_NE(context, nullptr);
            EXPECT_EQ(context->blockSize(), size_t(most) * 4);
            EXPECT_EQ(log, "");
        } else {
            EXPECT_EQ(context, nullptr);
            EXPECT_EQ(lineCount(log), 1u) << log;
            EXPECT_NE(log.find("more words than its bytes"), std::string::npos) << log;
            // Refused before any block was taken.
            EXPECT_EQ(Context::allocationCount(), allocatedBefore);
            testing::internal::CaptureStdout();
            EXPECT_EQ(module->componentMetaObject(record), nullptr);
            EXPECT_EQ(lineCount(testing::internal::GetCapturedStdout()), 1u);
            EXPECT_EQ(Context::allocationCount(), allocatedBefore);
        }
        module->release();
    }
    GC::requestCollection();
    GC::collect();
}

// A block the allocator cannot give is refused with one line, never written through.
TEST(BadImages, AllocationFailureGivesNull)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer stops the process on an impossible allocation";
#else
    const uint64_t allocatedBefore = Context::allocationCount();
    for (bool zeroed : {false, true}) {
        testing::internal::CaptureStdout();
        // Both ways of allocating are tried with a size close to the top of the range, which no
        // allocator can serve.
        void* block = zeroed ? Context::allocateZeroed(SIZE_MAX - 4096) : Context::allocate(SIZE_MAX - 4096);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(lineCount(log), 1u) << log;
    }
    // Requests that failed must not be counted, or the comparisons of taken and freed blocks in
    // the other tests would no longer balance.
    EXPECT_EQ(Context::allocationCount(), allocatedBefore);
    testing::internal::CaptureStdout();
    // Half the range leaves room to add a header without wrapping round to a small size that could
    // be served.
    EXPECT_EQ(
        Context::createNative(nullptr, nullptr, SIZE_MAX / 2, 0, 0, [](void*) -> Object* { return nullptr; }), nullptr);
    EXPECT_EQ(lineCount(testing::internal::GetCapturedStdout()), 1u);
#endif
}

// Frozen class records whose parent chain never reaches a native class: the
// whole chain is checked before any record of it counts as valid, so
// inherits(), propertyCount() and findProperty() never walk a cycle.
TEST(BadImages, FrozenClassParentChains)
{
    FrozenImageWriter writer;
    const uint32_t native = TestNative::componentType()->index;
    // Makes a frozen class without properties of its own over the given parent. A parent of 0 puts
    // it directly over the native class, as the accepted chains below rely on.
    auto plain = [&](uint64_t parent) {
        return TestModule::writeFrozenClass(writer, native, parent, 7, {}, "Test.Chain");
    };
    // The parent is stored as a distance from the record itself, with the two low bits set. A
    // record that is its own parent has distance 0 and thus the word 3. The subtraction is
    // unsigned, so a parent lying earlier wraps round and still resolves. Loops have to be closed
    // this way because a record can be named only after it was written.
    auto setParent = [&](uint64_t record, uint64_t parent) {
        const uint64_t word = (parent - record) | 3;
        std::memcpy(writer.dataPointer() + record, &word, 8);
    };
    const uint64_t self = plain(0);
    setParent(self, self);
    const uint64_t pairA = plain(0);
    const uint64_t pairB = plain(pairA);
    setParent(pairA, pairB);
    // A sound-looking start whose grandparent and great-grandparent form a loop.
    const uint64_t loopEnd = plain(0);
    const uint64_t loopStart = plain(loopEnd);
    setParent(loopEnd, loopStart);
    const uint64_t intoLoop = plain(plain(loopStart));
    // A chain whose fifth ancestor is no frozen record.
    const uint64_t broken = plain(0);
    // Clears the first word, the one holding the parent reference. The loop below then stacks five
    // sound records on top, so the damage is met only at the fifth step from the start.
    std::memset(writer.dataPointer() + broken, 0, 8);
    uint64_t overBroken = broken;
    for (int i = 0; i < 5; ++i)
        overBroken = plain(overBroken);
    // A chain deeper than the readers may recurse; a record far along it is fine.
    uint64_t deep = 0, middle = 0;
    for (int i = 0; i < 300; ++i) {
        deep = plain(deep);
        if (i == 99)
            middle = deep;
    }
    const uint64_t sound = plain(plain(TestModule::writeDerivedClass(writer)));

    ContextImageWriter context(&writer);
    struct Case {
        const char* what;
        uint64_t record;
        bool valid;
        uint32_t offset = 0;
    };
    // Not const, because the loop below fills in each object's offset. The order matters: the
    // meta-objects are asked for in this order, and the last case depends on coming after the deep
    // chain.
    Case cases[] = {
        {"its own parent", self, false},
        {"a pair naming each other", pairA, false},
        {"a chain running into a loop", intoLoop, false},
        {"a broken fifth ancestor", overBroken, false},
        {"300 frozen ancestors", deep, false},
        {"100 frozen ancestors", middle, true},
        {"three frozen records over the native class", sound, true},
        // Checked after the deep chain: its verdict stands for the start only.
        {"100 frozen ancestors, again", middle, true},
    };
    for (Case& c : cases)
        c.offset = TestModule::placeObject(context, c.record, 1);
    const CompiledContextRecord record = context.finish(true);
    KivoModule* module = KivoModule::create(writer.image());
    ASSERT_NE(module, nullptr);
    Context* made = Context::create(module, &record);
    // Creation has to succeed with broken class chains in the image, since the verdict on each
    // falls in the loop below.
    ASSERT_NE(made, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object* object = reinterpret_cast<Object*>(reinterpret_cast<char*>(made) + c.offset);
        testing::internal::CaptureStdout();
        MetaObject* meta = object->metaObject();
        const std::string log = testing::internal::GetCapturedStdout();
        if (!c.valid) {
            EXPECT_EQ(meta, nullptr);
            EXPECT_EQ(lineCount(log), 1u) << log;
            EXPECT_EQ(Object::castTo(object, TestNative::staticMetaObject()), nullptr);
            continue;
        }
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(log, "");
        EXPECT_TRUE(meta->inherits(TestNative::staticMetaObject()));
        // The count includes inherited properties. Of the accepted chains only the sound one
        // contains the derived class, which adds four; the others consist of records without
        // properties and must match the native class.
        EXPECT_EQ(meta->propertyCount(), TestNative::staticMetaObject()->propertyCount() + (c.record == sound ? 4 : 0));
        // The long chain has no properties in its frozen records, so finding "label" there means
        // walking down to the native class. The name "absent" makes the search run through the
        // whole chain and still come to an end.
        EXPECT_NE(meta->findProperty(KString("label")), nullptr);
        EXPECT_EQ(meta->findProperty(KString("absent")), nullptr);
    }
    module->release();
    GC::requestCollection();
    GC::collect();
}

} // namespace
