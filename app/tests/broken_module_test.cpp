// Compiled modules with one word changed: each is refused with one log line,
// and what the changed word names never runs. (An object whose type's
// instance runs past its block is a row of BadImages.ContextRecords: in a
// compiled block the binding instances follow the objects.)
#include "app/tests/support/project_runner.h"
#include "fuzz/support/portable_code.h"

#include "runtime/animation/tween_animation.h"
#include "runtime/items/gradient.h"
#include "runtime/items/item.h"

#include "vm/containers/list_cell.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/reference_watcher.h"
#include "vm/interpreter/vme.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_image.h"
#include "vm/object/context_record.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/frozen_string.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/link_record.h"
#include "vm/object/meta_object.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* Source = R"(Item as app {
    Item { }
    property Int a: 1
    property Int b: a + 1
    property String name: "Kivo"
    on a changed {
        System.log("changed", a)
    }
    function never() -> Int { return 31337 }
    function title() -> String { return name }
}

on start {
    app.a = 2
    app.b = 10
    System.log("b", app.b, app.name.toUpperCase(), app.children.length)
}
)";

constexpr const char* GoodOutput = "b 10 KIVO 1\nchanged 2\n"; // changed handlers run at the polish flush

template <class T>
T readAt(const std::string& bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}
template <class T>
void writeAt(std::string& bytes, size_t offset, T value)
{
    std::memcpy(&bytes[offset], &value, sizeof value);
}

// The module compiled from Source, its root context re-laid as a raw image at
// its end (the same block, byte for byte), and where the words the rows
// change lie in it.
struct GoodModule {
    std::string bytes;
    size_t block = 0; // the raw root image's offset in the module
    size_t blockSize = 0;
    size_t root = 0; // the root object's offset in the block
    size_t cellA = 0, cellB = 0; // the Int cells of a and b (from the block)
    size_t children = 0; // the root's children list cell (from the block)
    size_t childStorage = 0; // its storage block in the module image
};

// A full Int cell: the 8-byte value slot, then dependents, binding, state.
constexpr size_t DependentsWord = 8;
constexpr size_t BindingWord = 16;
// A list cell: binding, storage, state and seal, dependents, element slots.
constexpr size_t ListStorageWord = 8;
constexpr size_t ElementSlotsWord = 32;
using ChildList = Ruda::VM::List<Object*, Ruda::VM::ItemChildrenList>;
static_assert(offsetof(ChildList, storage) == ListStorageWord && offsetof(ChildList, elementSlots) == ElementSlotsWord);

// The module compiled from a one-file project of the source (empty when it
// does not compile).
std::string compiledModule(const char* source, const char* tag)
{
    const auto dir = std::filesystem::temp_directory_path() / (std::string(tag) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "App.kivo") << source;
    const KString image = KivoTest::compileProject(KString((dir / "App.kivo").string().c_str()), stderr);
    std::filesystem::remove_all(dir);
    return image.isEmpty() ? std::string() : std::string(image.constData(), static_cast<size_t>(image.size()));
}

bool prepare(GoodModule* out)
{
    std::string& bytes = out->bytes;
    bytes = compiledModule(Source, "kivo-broken");
    if (bytes.empty())
        return false;
    auto record = readAt<CompiledContextRecord>(bytes, 8);
    if (record.isRaw())
        return false;
    const size_t encoded = record.imageOffset & ~uint64_t(3);
    const KResult<int64_t> words = ContextImage::checkedDecodedWords(bytes.data() + encoded, record.size);
    if (!words)
        return false;
    std::string block(static_cast<size_t>(words.value()) * 4, '\0');
    if (!ContextImage::decode(
            bytes.data() + encoded, record.size, block.data(), block.size(), &ComponentTypeRegistry::vtableOf))
        return false;
    bytes.resize((bytes.size() + 7) & ~size_t(7));
    out->block = bytes.size();
    out->blockSize = block.size();
    bytes += block;
    record.imageOffset = out->block;
    record.size = static_cast<uint32_t>(block.size());
    record.flags |= CompiledContextRecord::Raw;
    writeAt(bytes, 8, record);

    out->root = static_cast<size_t>(readAt<int64_t>(block, offsetof(Context, rootOffset)));
    KivoModule* module = KivoModule::create(KString(bytes.data(), static_cast<int>(bytes.size())));
    if (!module)
        return false;
    MetaObject* meta = module->componentMetaObject(record);
    const MetaObject::PropertyData* a = meta ? meta->findProperty(KString("a")) : nullptr;
    const MetaObject::PropertyData* b = meta ? meta->findProperty(KString("b")) : nullptr;
    const MetaObject::PropertyData* children = meta ? meta->findProperty(KString("children")) : nullptr;
    if (a && b && children) {
        out->cellA = out->root + a->offset;
        out->cellB = out->root + b->offset;
        out->children = out->root + children->offset;
        out->childStorage = readAt<uint64_t>(block, out->children + ListStorageWord) & ~3ull;
    }
    module->release();
    return a && b && children && out->childStorage != 0;
}

struct Outcome {
    int status = 0;
    std::string out;
};

Outcome run(const std::string& bytes)
{
    testing::internal::CaptureStdout();
    KivoTest::RunOptions options;
    options.timeLimitMs = 2000;
    Outcome result;
    result.status =
        KivoTest::runModule(KString(bytes.data(), static_cast<int>(bytes.size())), nullptr, options, stderr);
    result.out = testing::internal::GetCapturedStdout();
    return result;
}

size_t refusalLines(const std::string& text)
{
    size_t n = 0;
    for (size_t at = text.find("refused compiled data"); at != std::string::npos;
         at = text.find("refused compiled data", at + 1))
        ++n;
    return n;
}

// The first CallCallable instruction of the module's code (its handler word
// is what the image holds in an instruction's first word).
size_t firstCallCallable(const std::string& bytes, size_t end)
{
    const int64_t handler = Ruda::VM::VME::handlerTable()[static_cast<uint32_t>(Ruda::VM::Opcode::CallCallable)];
    for (size_t at = 104; at + 48 <= end; at += 8) {
        if (readAt<int64_t>(bytes, at) == handler)
            return at;
    }
    return 0;
}

// A frozen string of the module at a tagged offset: its bytes.
const char* frozenBytes(const std::string& bytes, uint64_t word)
{
    const size_t at = static_cast<size_t>(word & ~3ull);
    if (at < 104 || at + 24 > bytes.size())
        return nullptr;
    return reinterpret_cast<const KString*>(bytes.data() + at)->constData();
}

// The start of the listed function (the function list is an entry of the
// header's type-hook table: a frozen string of a count and the functions'
// offsets) whose code holds the 32-bit value.
size_t listedFunctionHolding(const std::string& bytes, int32_t value, size_t end)
{
    const char* hooks = frozenBytes(bytes, readAt<uint64_t>(bytes, FrozenImageWriter::TypeHooksOffset));
    if (!hooks)
        return 0;
    uint64_t entries = 0, index = 0, list = 0;
    std::memcpy(&entries, hooks, 8);
    for (uint64_t i = 0; i < entries && index != FrozenImageWriter::FunctionListEntry; ++i) {
        std::memcpy(&index, hooks + 8 + i * 16, 8);
        std::memcpy(&list, hooks + 16 + i * 16, 8);
    }
    const char* table = index == FrozenImageWriter::FunctionListEntry ? frozenBytes(bytes, list) : nullptr;
    if (!table)
        return 0;
    uint64_t count = 0;
    std::memcpy(&count, table, 8);
    size_t at = 104;
    for (; at + 4 <= end; at += 4) {
        if (readAt<int32_t>(bytes, at) == value)
            break;
    }
    size_t best = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t start = 0;
        std::memcpy(&start, table + 8 + i * 8, 8);
        if (start <= at && start > best)
            best = static_cast<size_t>(start);
    }
    return best;
}

// The index of the first native member of the receiver type with the name
// (any name when null), or -1.
int32_t memberIndex(Ruda::ValueType receiver, const char* name)
{
    const Ruda::VM::StdlibTable<Ruda::VM::NativeMember>& table = Ruda::VM::nativeMemberTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
        const Ruda::VM::NativeMember& member = table[int32_t(i)];
        if (member.receiverKind == 0 && member.receiverType == Ruda::idOf(receiver) && member.implementation &&
            (!name || member.name == name))
            return int32_t(i);
    }
    return -1;
}

// The CallCallable instruction of the module's code that calls the member.
size_t callOf(const std::string& bytes, size_t end, int32_t member)
{
    const int64_t handler = Ruda::VM::VME::handlerTable()[static_cast<uint32_t>(Ruda::VM::Opcode::CallCallable)];
    for (size_t at = 104; at + 48 <= end; at += 8) {
        if (readAt<int64_t>(bytes, at) == handler && readAt<int32_t>(bytes, at + 24) == member)
            return at;
    }
    return 0;
}

// The first instruction of the opcode in the module's code that matches.
size_t firstOf(
    const std::string& bytes, size_t end, Ruda::VM::Opcode opcode, const std::function<bool(size_t)>& matches)
{
    const int64_t handler = Ruda::VM::VME::handlerTable()[static_cast<uint32_t>(opcode)];
    for (size_t at = 104; at + 64 <= end; at += 8) {
        if (readAt<int64_t>(bytes, at) == handler && matches(at))
            return at;
    }
    return 0;
}

TEST(BrokenModules, EachOneChangeIsRefusedWithOneLine)
{
    GoodModule good;
    ASSERT_TRUE(prepare(&good));
    // The raw re-laying changes nothing the program does.
    const Outcome control = run(good.bytes);
    ASSERT_EQ(control.status, 0) << control.out;
    ASSERT_EQ(control.out, GoodOutput);

    const size_t callCallable = firstCallCallable(good.bytes, good.block);
    ASSERT_NE(callCallable, 0u);
    const size_t never = listedFunctionHolding(good.bytes, 31337, good.block);
    ASSERT_NE(never, 0u);
    // app.name.toUpperCase(), and a member of Json values to put in its place.
    const size_t upperCase = callOf(good.bytes, good.block, memberIndex(Ruda::ValueType::String, "toUpperCase"));
    const int32_t jsonMember = memberIndex(Ruda::ValueType::Json, nullptr);
    ASSERT_NE(upperCase, 0u);
    ASSERT_GE(jsonMember, 0);
    // A member read of the program (app.b) and the dispatcher of a native
    // class's own cell, which serves only that class's objects.
    const size_t memberRead = firstOf(good.bytes, good.block, Ruda::VM::Opcode::LoadKivoObjMember,
        [&](size_t at) { return readAt<uint64_t>(good.bytes, at + 32) == good.cellB - good.root; });
    const MetaObject::PropertyData* tweenTarget = TweenAnimation::staticMetaObject()->findProperty(KString("target"));
    ASSERT_NE(memberRead, 0u);
    ASSERT_NE(tweenTarget, nullptr);
    // Native members of other classes, each served only to objects whose
    // class declares it: a gradient's stop list, a gradient stop's colour
    // cell, and a native event placed over the item's Int cell a.
    const MetaObject::PropertyData* gradientStops =
        Gradient::Linear::staticMetaObject()->findProperty(KString("stops"));
    const MetaObject::PropertyData* stopColor = Gradient::Stop::staticMetaObject()->findProperty(KString("color"));
    ASSERT_NE(gradientStops, nullptr);
    ASSERT_NE(stopColor, nullptr);
    const uint64_t offsetOfA = good.cellA - good.root;
    // title()'s return copies a String through its copy operator; Json's
    // copy operator in its place would read the text as a Json value.
    const uint32_t textCopy = Ruda::VM::TypeDescriptor::at(Ruda::ValueType::String).assignOp[0];
    const uint32_t jsonCopy = Ruda::VM::TypeDescriptor::at(Ruda::ValueType::Json).assignOp[0];
    const size_t textReturn = firstOf(good.bytes, good.block, Ruda::VM::Opcode::Ret,
        [&](size_t at) { return readAt<uint32_t>(good.bytes, at + 12) == textCopy; });
    ASSERT_NE(textReturn, 0u);
    ASSERT_NE(jsonCopy, textCopy);
    // The conversions of the values System.log is given (to debugger
    // variants, the form its arguments take) and an operation that sets a
    // value up in raw storage, which no default may name.
    const auto unopOf = [&](uint32_t op) {
        return firstOf(good.bytes, good.block, Ruda::VM::Opcode::Unop,
            [&](size_t at) { return readAt<uint32_t>(good.bytes, at + 16) == op; });
    };
    const size_t textToVariant = unopOf(Ruda::VM::TypeDescriptor::at(Ruda::ValueType::String).toVariantOp);
    const size_t intToVariant = unopOf(Ruda::VM::TypeDescriptor::at(Ruda::ValueType::Int).toVariantOp);
    ASSERT_NE(textToVariant, 0u);
    ASSERT_NE(intToVariant, 0u);
    const Ruda::VM::NullaryRole* roles = Ruda::VM::IntrinsicOperators::nullaryRoles();
    const auto setUp = static_cast<int32_t>(
        std::find(roles, roles + Ruda::VM::IntrinsicOperators::nullaryCount(), Ruda::VM::NullaryRole::SetsUp) - roles);
    ASSERT_LT(setUp, static_cast<int32_t>(Ruda::VM::IntrinsicOperators::nullaryCount()));
    // A binding word holds the instance's offset from the cell's owner.
    const size_t instanceB =
        good.root + static_cast<size_t>(readAt<uint64_t>(good.bytes, good.block + good.cellB + BindingWord) & ~3ull);

    struct Row {
        const char* what;
        std::function<void(std::string&)> change;
        const char* neverPrinted; // what the changed word leads to, or null
        size_t refusals = 1; // one for each time the changed word is met
    };
    const size_t block = good.block;
    const Row rows[] = {
        {"a handle word with the run-time bit",
            [&](std::string& m) { writeAt<uint64_t>(m, block + good.cellA + DependentsWord, 0x7f0000001001); },
            "changed"},
        {"a dependency head outside the image",
            [&](std::string& m) { writeAt<uint64_t>(m, block + good.cellA + DependentsWord, (m.size() + 64) & ~7ull); },
            "changed"},
        {"a dependency head on image bytes that are no node",
            [&](std::string& m) { writeAt<uint64_t>(m, block + good.cellA + DependentsWord, 8); }, "changed"},
        {"a binding word past its block",
            [&](std::string& m) {
                writeAt<uint64_t>(m, block + good.cellB + BindingWord, (good.blockSize * 2) & ~7ull);
            },
            nullptr},
        // A watched reference's holder takes a property reference's address:
        // b's Int result written through its dispatcher would be followed
        // as one.
        {"a binding's number written into a watched reference",
            [&](std::string& m) {
                const size_t record = static_cast<size_t>(
                    readAt<uint64_t>(m, block + instanceB + offsetof(BindingInstance, link)) & ~3ull);
                const size_t dispatcher =
                    record + offsetof(CompiledBindingRecord, target) + offsetof(MemberReference, dispatcher);
                ASSERT_LT(dispatcher + 4, m.size());
                writeAt<uint32_t>(m, dispatcher, Ruda::VM::WatchedReferenceDispatcherId);
            },
            nullptr, 2}, // at creation, and when a's change runs the binding again
        {"a binding instance claiming a native program",
            [&](std::string& m) {
                const size_t flags = block + instanceB + offsetof(BindingInstance, flags);
                writeAt<uint32_t>(m, flags, readAt<uint32_t>(m, flags) | BindingInstance::Custom);
            },
            "changed"},
        // An item's virtual members run whatever its flags say: the child
        // item with its flag cleared would run them on words never checked.
        {"an item without its item flag",
            [&](std::string& m) {
                const uint64_t itemVtable = readAt<uint64_t>(m, block + good.root);
                size_t child = Context::HeaderSize;
                while (child + 32 <= good.blockSize &&
                    (child == good.root || readAt<uint64_t>(m, block + child) != itemVtable))
                    child += 8;
                ASSERT_LT(child + 32, good.blockSize);
                const size_t flags = block + child + 24;
                writeAt<uint64_t>(m, flags, readAt<uint64_t>(m, flags) & ~Object::IsItem);
            },
            "changed"},
        {"a block cut short inside its objects",
            [&](std::string& m) {
                auto record = readAt<CompiledContextRecord>(m, 8);
                record.size = static_cast<uint32_t>(good.root + 64);
                writeAt(m, 8, record);
            },
            "changed"},
        {"a function's source text on bytes that are no string",
            [&](std::string& m) {
                // InitFrame's handler word is 0: the frame is told by its
                // source word naming a string and a whole code length.
                const size_t frame = firstOf(m, block, Ruda::VM::Opcode::InitFrame, [&](size_t at) {
                    const uint64_t source = readAt<uint64_t>(m, at + 32);
                    const uint32_t code = readAt<uint32_t>(m, at + 12);
                    return code >= 40 && code % 8 == 0 && source >= 104 &&
                        FrozenString::tryRead(m.data(), m.size(), source).ok();
                });
                ASSERT_NE(frame, 0u);
                writeAt<uint64_t>(m, frame + 32, 8);
            },
            "changed"},
        {"a record's source text outside the image",
            [&](std::string& m) {
                auto record = readAt<CompiledContextRecord>(m, 8);
                record.sourceText = static_cast<uint32_t>(m.size() + 64);
                writeAt(m, 8, record);
            },
            "changed"},
        {"a link record of another build",
            [&](std::string& m) { writeAt<uint32_t>(m, 44, readAt<uint32_t>(m, 44) ^ 0x5a5a5a5a); }, "changed"},
        {"a native index beyond the table", [&](std::string& m) { writeAt<int32_t>(m, callCallable + 24, 1 << 20); },
            "changed"}, // the changed handler's System.log comes first
        // Every listed function is verified when the module loads: a bad one
        // that would never run still keeps the whole program from running.
        {"an unknown handler word in a function never called",
            [&](std::string& m) { writeAt<int64_t>(m, never, 0x1234); }, "KIVO"},
        // never()'s code length cut before its return (16 bytes): control
        // would run on into bytes no one checked as its code.
        {"a function whose code ends before its return",
            [&](std::string& m) { writeAt<uint32_t>(m, never + 12, readAt<uint32_t>(m, never + 12) - 16); }, "KIVO"},
        // The verifier follows what registers hold: a String handed to a
        // member that reads a Json value is refused before anything runs.
        {"a native member of another type on a text",
            [&](std::string& m) { writeAt<int32_t>(m, upperCase + 24, jsonMember); }, "KIVO"},
        {"a native class's cell dispatcher on another object",
            [&](std::string& m) {
                writeAt<uint32_t>(m, memberRead + 40, tweenTarget->handleOps);
                writeAt<uint64_t>(m, memberRead + 32, uint64_t(1) << 30);
            },
            nullptr},
        // A read of a compiled function binds a function value into the
        // default it reads over: a text's is none.
        {"a compiled function read over a text's default",
            [&](std::string& m) {
                writeAt<uint32_t>(m, memberRead + 40, CompiledFunctionDispatcherId);
                writeAt<uint32_t>(m, memberRead + 16, Ruda::VM::TypeDescriptor::at(Ruda::ValueType::String).newOp[0]);
            },
            nullptr},
        // Binding instances lie among the cells of the block: a cell placed
        // over one would overwrite its record and dependency words.
        {"a cell over a binding instance",
            [&](std::string& m) { writeAt<uint64_t>(m, memberRead + 32, instanceB - good.root); }, nullptr},
        // An item's own words lie in its native part: only the members its
        // class declares there are cells.
        {"a compiled cell over the item's native words",
            [&](std::string& m) { writeAt<uint64_t>(m, memberRead + 32, 128); }, nullptr},
        {"a gradient's stop list on an item",
            [&](std::string& m) {
                writeAt<uint32_t>(m, memberRead + 40, gradientStops->handleOps);
                writeAt<uint64_t>(m, memberRead + 32, gradientStops->offset);
            },
            nullptr},
        {"a gradient stop's native colour cell on an item",
            [&](std::string& m) {
                writeAt<uint32_t>(m, memberRead + 40, stopColor->handleOps);
                writeAt<uint64_t>(m, memberRead + 32, stopColor->offset);
            },
            nullptr},
        {"a native event over a cell of the item",
            [&](std::string& m) {
                writeAt<uint32_t>(m, memberRead + 40, NativeMembers::eventDispatcherId());
                writeAt<uint64_t>(m, memberRead + 32, offsetOfA);
            },
            nullptr},
        // A value type's own operators read their operands as values of
        // the type: a text handed to Json's copy is refused before anything runs.
        {"a return copying a text with another type's copy operator",
            [&](std::string& m) { writeAt<uint32_t>(m, textReturn + 12, jsonCopy); }, "KIVO"},
        // A conversion makes a new temporary of the callee, gone when it leaves.
        {"a return converting a text into a new one",
            [&](std::string& m) {
                writeAt<uint32_t>(m, textReturn + 12, Ruda::VM::TypeDescriptor::at(Ruda::ValueType::String).toStringOp);
            },
            "KIVO"},
        // A member read's default is made into the register: an operation
        // that sets a value up in the storage a cell names would write
        // through the register's word.
        {"a member read whose default sets a value up in place",
            [&](std::string& m) { writeAt<int32_t>(m, memberRead + 16, setUp); }, "KIVO"},
        // System.log takes debugger variants: a text made by the "(url)"
        // conversion in place of one is refused, and so is the conversion of
        // a text given the Int that was to be logged.
        {"a log argument that is no debugger variant",
            [&](std::string& m) { writeAt<uint32_t>(m, textToVariant + 16, 20); }, "KIVO"},
        {"a text's conversion given a number", [&](std::string& m) { writeAt<uint32_t>(m, intToVariant + 16, 18); },
            "KIVO"},
        // The children list's words are checked at their first use: the list
        // is dropped (it shows no child), and the program runs on without it.
        {"a child list element outside the context",
            [&](std::string& m) { writeAt<int64_t>(m, good.childStorage + 8, int64_t(1) << 40); }, "KIVO 1"},
        {"a child list element on bytes that are no object",
            [&](std::string& m) { writeAt<int64_t>(m, good.childStorage + 8, 8); }, "KIVO 1"},
        {"a child list storage word outside the image",
            [&](std::string& m) {
                writeAt<uint64_t>(m, block + good.children + ListStorageWord, ((m.size() + 64) & ~7ull) | 2);
            },
            "KIVO 1"},
        {"a child list count past the image",
            [&](std::string& m) { writeAt<uint32_t>(m, good.childStorage, 0x10000000); }, "KIVO 1"},
        {"a child list storage word naming a heap block",
            [&](std::string& m) { writeAt<uint64_t>(m, block + good.children + ListStorageWord, 0x1000); }, "KIVO 1"},
        {"an element-slot word naming a heap table",
            [&](std::string& m) { writeAt<uint64_t>(m, block + good.children + ElementSlotsWord, 0x1000); }, "KIVO 1"},
    };
    for (const Row& row : rows) {
        std::string module = good.bytes;
        row.change(module);
        const Outcome broken = run(module);
        EXPECT_EQ(refusalLines(broken.out), row.refusals) << row.what << "\n" << broken.out;
        if (row.neverPrinted) {
            EXPECT_EQ(broken.out.find(row.neverPrinted), std::string::npos) << row.what << "\n" << broken.out;
        }
    }
}

// Function values whose types the module declares: the verifier types each
// function's arguments and returns by its declaration and each call's
// result by the type its site expects; a call through a function value
// compares the callee's declaration with what its site hands over.
constexpr const char* TypedSource = R"(Object as app {
    function shout(String s) -> String { return s.toUpperCase() }
}

on start {
    var lower = function(String s) -> String { return s.toLowerCase() }
    var show = function(Json j) { System.log("show", Json.stringify(j)) }
    var greeting = "hi"
    var greet = function() { System.log(greeting) }
    System.log(lower("A").toUpperCase(), app.shout("b"))
    show(Json.parse("[1]"))
    greet()
}
)";

constexpr const char* TypedOutput = "A B\nshow [1]\nhi\n";

// The declarations of a module: where each one's result and first
// parameter words lie, with the function's parameter count.
struct Declaration {
    uint64_t function = 0; // the function's offset
    size_t result = 0; // offset of the result's default operation
    size_t firstParameter = 0;
    uint32_t parameters = 0;
};

std::vector<Declaration> declarations(const std::string& bytes)
{
    std::vector<Declaration> out;
    const char* hooks = frozenBytes(bytes, readAt<uint64_t>(bytes, FrozenImageWriter::TypeHooksOffset));
    if (!hooks)
        return out;
    uint64_t entries = 0;
    std::memcpy(&entries, hooks, 8);
    for (uint64_t i = 0; i < entries; ++i) {
        uint64_t index = 0, text = 0;
        std::memcpy(&index, hooks + 8 + i * 16, 8);
        std::memcpy(&text, hooks + 16 + i * 16, 8);
        if (index != FrozenImageWriter::FunctionTypesEntry)
            continue;
        const char* table = frozenBytes(bytes, text);
        const size_t base = static_cast<size_t>(table - bytes.data());
        uint64_t count = 0;
        std::memcpy(&count, table, 8);
        size_t at = base + 8;
        for (uint64_t f = 0; f < count; ++f) {
            Declaration d;
            d.function = readAt<uint64_t>(bytes, at);
            d.parameters = readAt<uint32_t>(bytes, at + 8);
            d.result = at + 12;
            d.firstParameter = at + 16;
            out.push_back(d);
            at += 16 + ((size_t(d.parameters) * 4 + 7) & ~size_t(7));
        }
    }
    return out;
}

TEST(BrokenModules, DeclaredTypesAreCheckedAtLoadAndAtTheCall)
{
    const std::string good = compiledModule(TypedSource, "kivo-typed");
    ASSERT_FALSE(good.empty());
    const Outcome control = run(good);
    ASSERT_EQ(control.status, 0) << control.out;
    ASSERT_EQ(control.out, TypedOutput);

    const int32_t textDefault = Ruda::VM::TypeDescriptor::at(Ruda::ValueType::String).newOp[0];
    const int32_t jsonDefault = Ruda::VM::TypeDescriptor::at(Ruda::ValueType::Json).newOp[0];
    ASSERT_NE(textDefault, jsonDefault);
    // The two functions of a text that give a text (shout and lower) and
    // the one of a Json value (show).
    const std::vector<Declaration> declared = declarations(good);
    std::vector<Declaration> textToText, ofJson;
    for (const Declaration& d : declared) {
        if (d.parameters != 1)
            continue;
        if (readAt<int32_t>(good, d.firstParameter) == jsonDefault)
            ofJson.push_back(d);
        else if (readAt<int32_t>(good, d.firstParameter) == textDefault &&
            readAt<int32_t>(good, d.result) == textDefault)
            textToText.push_back(d);
    }
    ASSERT_EQ(textToText.size(), 2u);
    ASSERT_EQ(ofJson.size(), 1u);
    // The function record that lower's value is made from: the one whose
    // code is not show's and that a LoadClosure names.
    size_t lowerRecord = 0;
    for (size_t at = 104; at + 24 <= good.size() && !lowerRecord; at += 8) {
        if (readAt<int64_t>(good, at) != Ruda::VM::VME::handlerTable()[uint32_t(Ruda::VM::Opcode::LoadClosure)])
            continue;
        const size_t record = static_cast<size_t>(readAt<uint64_t>(good, at + 16) & ~3ull);
        const uint64_t code = readAt<uint64_t>(good, record) & ~3ull;
        if (code == textToText[0].function || code == textToText[1].function)
            lowerRecord = record;
    }
    ASSERT_NE(lowerRecord, 0u);
    // The scope slot of greeting, captured by greet: the layout entry of
    // the start handler's scope that sets up a text.
    const int32_t textInit = Ruda::VM::TypeDescriptor::at(Ruda::ValueType::String).initOp[0];
    const int32_t jsonInit = Ruda::VM::TypeDescriptor::at(Ruda::ValueType::Json).initOp[0];
    ASSERT_NE(textInit, jsonInit);
    size_t textSlot = 0;
    for (size_t at = 104; at + 40 <= good.size() && !textSlot; at += 8) {
        if (readAt<int64_t>(good, at) != Ruda::VM::VME::handlerTable()[uint32_t(Ruda::VM::Opcode::InitFrame)])
            continue;
        const size_t layout = static_cast<size_t>(readAt<uint64_t>(good, at + 24) & ~3ull);
        if (layout < 104 || layout + 8 > good.size())
            continue;
        const uint32_t entries = readAt<uint32_t>(good, layout + 4);
        for (uint32_t e = 0; e < entries && !textSlot; ++e) {
            const size_t entry = layout + 8 + 16 * size_t(e);
            if (readAt<int32_t>(good, entry + 4) == textInit)
                textSlot = entry;
        }
    }
    ASSERT_NE(textSlot, 0u);
    // The call of lower: the only call through a function value whose
    // result's default is a text's.
    const size_t lowerCall = firstOf(good, good.size() - 64, Ruda::VM::Opcode::CallFunction,
        [&](size_t at) { return readAt<int32_t>(good, at + 24) == textDefault; });
    ASSERT_NE(lowerCall, 0u);

    struct Row {
        const char* what;
        std::function<void(std::string&)> change;
        const char* neverPrinted; // null: the program runs on, printing printed
        const char* printed = nullptr;
    };
    const Row rows[] = {
        // Refused when the module loads: the function's own code reads its
        // argument as a text.
        {"a parameter declared as another type than its code reads",
            [&](std::string& m) { writeAt<int32_t>(m, textToText[0].firstParameter, jsonDefault); }, "show"},
        {"a result declared as another type than the function returns",
            [&](std::string& m) { writeAt<int32_t>(m, textToText[1].result, jsonDefault); }, "show"},
        {"a scope slot stored with another type than its layout sets up",
            [&](std::string& m) { writeAt<int32_t>(m, textSlot + 4, jsonInit); }, "show"},
        {"a call result used as another type",
            [&](std::string& m) { writeAt<int32_t>(m, lowerCall + 24, jsonDefault); }, "show"},
        // A value the code does not type is not taken for a text: shout's
        // parameter declared without a type, and greeting's text slot laid
        // out as a plain word, which a text's copy would overrun.
        {"a parameter declared without a type read as a text",
            [&](std::string& m) { writeAt<int32_t>(m, textToText[1].firstParameter, 0); }, "show"},
        {"a text slot laid out as a plain word",
            [&](std::string& m) {
                writeAt<int32_t>(m, textSlot + 4, -1);
                writeAt<int32_t>(m, textSlot + 8, -1);
            },
            "show"},
        {"a parameter type beyond the operator table",
            [&](std::string& m) { writeAt<int32_t>(m, ofJson[0].firstParameter, 1 << 24); }, "show"},
        {"declarations that do not follow the function list",
            [&](std::string& m) { writeAt<uint64_t>(m, ofJson[0].result - 12, 104); }, "show"},
        // Refused at the call: lower's value made from show's code, which
        // reads its argument as a Json value, is handed a text. Each
        // function is sound on its own; the call is not made (the program
        // runs on, the result keeps its default).
        {"an argument of another type than the callee declares",
            [&](std::string& m) { writeAt<uint64_t>(m, lowerRecord, ofJson[0].function); }, nullptr,
            "\nB\nshow [1]\nhi\n"}, // the result keeps its default, the empty text
    };
    for (const Row& row : rows) {
        std::string module = good;
        row.change(module);
        const Outcome broken = run(module);
        EXPECT_EQ(refusalLines(broken.out), 1u) << row.what << "\n" << broken.out;
        if (row.neverPrinted)
            EXPECT_EQ(broken.out.find(row.neverPrinted), std::string::npos) << row.what << "\n" << broken.out;
        else
            EXPECT_NE(broken.out.find(row.printed), std::string::npos) << row.what << "\n" << broken.out;
    }
}

// A list cell stored through the dispatcher of a list of another element
// type (a member reference of compiled data may pair any cell with any
// dispatcher): the other kind leaves the words, and the block they lead to,
// to the kind that made them, which frees it when the context goes.
TEST(BrokenModules, AListCellIsNeverTakenForAListOfAnotherType)
{
    constexpr const char* lists = R"(Item as app {
    property Int[] numbers: [1, 2]
    property String[] words: ["x"]
}

on start {
    app.numbers = [3, 4, 5]
    app.words = ["y", "z"]
    System.log(app.numbers.length, app.words.length)
}
)";
    const std::string good = compiledModule(lists, "kivo-lists");
    ASSERT_FALSE(good.empty());
    EXPECT_EQ(run(good).out, "3 2\n");

    // The two stores of the start handler, in source order.
    std::vector<size_t> stores;
    const int64_t handler = Ruda::VM::VME::handlerTable()[static_cast<uint32_t>(Ruda::VM::Opcode::StoreKivoObjMember)];
    for (size_t at = 104; at + 48 <= good.size(); at += 8) {
        if (readAt<int64_t>(good, at) == handler)
            stores.push_back(at);
    }
    ASSERT_EQ(stores.size(), 2u);
    std::string broken = good;
    writeAt<uint64_t>(broken, stores[1] + 32, readAt<uint64_t>(good, stores[0] + 32));
    const Outcome outcome = run(broken);
    EXPECT_EQ(refusalLines(outcome.out), 1u) << outcome.out;
    EXPECT_NE(outcome.out.find("a list cell used as a list of another element type"), std::string::npos) << outcome.out;
    // Each list holds what its own kind left in it.
    EXPECT_NE(outcome.out.find("\n3 1\n"), std::string::npos) << outcome.out;
}

// Named arguments handed to native members: each is an option the member
// lists, of the option's type. A standard-library member's are checked when
// the module loads; a native method's (called through an object's member
// reference) at the call.
TEST(BrokenModules, NamedArgumentsOfNativeMembersAreTheirOptions)
{
    constexpr const char* named = R"(Item as app {
    Item as inner { }
}

on start {
    var parts = ["a", "b"]
    System.log("join", String.join(parts, separator: "-"))
    System.log("ancestor", inner.isAncestorOfMe(app, proper: true))
}
)";
    const std::string good = compiledModule(named, "kivo-named");
    ASSERT_FALSE(good.empty());
    ASSERT_EQ(run(good).out, "join a-b\nancestor true\n");

    // The call whose named-argument list starts with the name id, and where
    // its list and argument base lie (the call opcodes place them apart).
    struct Call {
        size_t at = 0, list = 0, args = 0;
    };
    auto callNaming = [&](uint32_t nameId) {
        const std::pair<Ruda::VM::Opcode, std::pair<size_t, size_t>> calls[] = {
            {Ruda::VM::Opcode::CallCallable, {40, 32}}, {Ruda::VM::Opcode::CallKivoMember, {56, 48}},
            {Ruda::VM::Opcode::CallKivoObjMember, {64, 56}}};
        for (const auto& [opcode, fields] : calls) {
            const int64_t handler = Ruda::VM::VME::handlerTable()[static_cast<uint32_t>(opcode)];
            for (size_t at = 104; at + 72 <= good.size(); at += 8) {
                const uint64_t list = readAt<uint64_t>(good, at + fields.first) & ~3ull;
                if (readAt<int64_t>(good, at) == handler && list >= 8 && list + 12 <= good.size() &&
                    readAt<uint32_t>(good, list) == 1 && readAt<uint32_t>(good, list + 4) == nameId)
                    return Call{at, list, static_cast<size_t>(readAt<uint32_t>(good, at + fields.second))};
            }
        }
        return Call{};
    };
    const Call join = callNaming(8); // "separator"
    const Call ancestor = callNaming(0); // "proper"
    ASSERT_NE(join.list, 0u);
    ASSERT_NE(ancestor.list, 0u);

    struct Row {
        const char* what;
        size_t entry; // the named-argument entry changed
        uint32_t nameId; // its new name id
        uint32_t reg; // its new register (0: left)
        const char* neverPrinted;
    };
    const Row rows[] = {
        {"an option the library member does not list", join.list + 4, 77, 0, "join"},
        {"an array handed as the library member's text option", join.list + 4, 8, uint32_t(join.args + 1), "join"},
        {"an option the native method does not list", ancestor.list + 4, 77, 0, "ancestor true"},
        {"an object handed as the native method's Bool option", ancestor.list + 4, 0, uint32_t(ancestor.args + 1),
            "ancestor true"},
    };
    for (const Row& row : rows) {
        std::string broken = good;
        writeAt<uint32_t>(broken, row.entry, row.nameId);
        if (row.reg)
            writeAt<uint32_t>(broken, row.entry + 4, row.reg);
        const Outcome outcome = run(broken);
        EXPECT_EQ(refusalLines(outcome.out), 1u) << row.what << "\n" << outcome.out;
        EXPECT_EQ(outcome.out.find(row.neverPrinted), std::string::npos) << row.what << "\n" << outcome.out;
    }

    // The method's Bool result where the site's default is a text: the call
    // is refused, the text left as it was.
    const Ruda::VM::Opcode objectCall = Ruda::VM::Opcode::CallKivoObjMember;
    ASSERT_EQ(readAt<int64_t>(good, ancestor.at), Ruda::VM::VME::handlerTable()[static_cast<uint32_t>(objectCall)]);
    std::string broken = good;
    writeAt<uint32_t>(broken, ancestor.at + 48, Ruda::VM::TypeDescriptor::at(Ruda::ValueType::String).newOp[0]);
    const Outcome outcome = run(broken);
    EXPECT_EQ(refusalLines(outcome.out), 1u) << outcome.out;
    EXPECT_NE(
        outcome.out.find("does not agree with the native method's parameters, options and result"), std::string::npos)
        << outcome.out;
    EXPECT_EQ(outcome.out.find("ancestor true"), std::string::npos) << outcome.out;
}

// An array's member reads the values it takes as elements as the array's
// element type: a number handed to a list of texts as one is refused at
// the call, and the list is left as it was.
TEST(BrokenModules, ElementArgumentsAreOfTheArraysElementType)
{
    constexpr const char* source = R"(Item as app { }

on start {
    var words = ["x"]
    words.append("z")
    System.log("words", words.length)
}
)";
    const std::string good = compiledModule(source, "kivo-elements");
    ASSERT_FALSE(good.empty());
    ASSERT_EQ(run(good).out, "words 2\n");
    // The append call, and the text loaded into its argument register.
    const auto handler = [](Ruda::VM::Opcode opcode) {
        return Ruda::VM::VME::handlerTable()[static_cast<uint32_t>(opcode)];
    };
    const Ruda::VM::StdlibTable<Ruda::VM::NativeMember>& table = Ruda::VM::nativeMemberTable();
    size_t append = 0, text = 0;
    for (size_t at = 104; at + 48 <= good.size() && !append; at += 8) {
        const auto member = readAt<uint32_t>(good, at + 24);
        if (readAt<int64_t>(good, at) == handler(Ruda::VM::Opcode::CallCallable) && member < table.size() &&
            table[int32_t(member)].name == "append")
            append = at;
    }
    ASSERT_NE(append, 0u);
    const uint32_t argument = readAt<uint32_t>(good, append + 32) + 1;
    for (size_t at = 104; at + 24 <= append; at += 8) {
        if (readAt<int64_t>(good, at) == handler(Ruda::VM::Opcode::LoadString) &&
            readAt<uint32_t>(good, at + 8) == argument)
            text = at;
    }
    ASSERT_NE(text, 0u);
    std::string broken = good;
    writeAt<int64_t>(broken, text, handler(Ruda::VM::Opcode::LoadUIntPtr));
    writeAt<uint64_t>(broken, text + 16, 0x7f0000001000);
    const Outcome outcome = run(broken);
    EXPECT_EQ(refusalLines(outcome.out), 1u) << outcome.out;
    EXPECT_NE(outcome.out.find("as an element or key of another type"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("words 1\n"), std::string::npos) << outcome.out;
}

// Flags a module's image gives its objects: the run-time bits ("destroy
// callback registered", "polish queued") are the process's own, so an image
// that sets them makes the same objects as one that does not; otherwise the
// objects' cleanups are never registered and their private parts leak.
TEST(BrokenModules, RunTimeFlagsInTheImageAreCleared)
{
    GoodModule good;
    ASSERT_TRUE(prepare(&good));
    constexpr uint64_t RunTime = Object::DestroyCallbackRegistered | Object::PolishQueued;
    constexpr size_t FlagsWord = 24;
    std::string flagged = good.bytes;
    const uint64_t rootFlags = readAt<uint64_t>(flagged, good.block + good.root + FlagsWord);
    writeAt<uint64_t>(flagged, good.block + good.root + FlagsWord, rootFlags | RunTime);

    // The run-time bits each object has once its context is made.
    auto madeFlags = [](const std::string& bytes) {
        std::vector<uint64_t> flags;
        KivoModule* module = KivoModule::create(KString(bytes.data(), static_cast<int>(bytes.size())));
        if (!module)
            return flags;
        const CompiledContextRecord record = module->rootRecord();
        if (Context* context = Context::create(module, &record)) {
            auto* root = context->rootObject();
            flags.push_back(root->flags & RunTime);
            if (Item* child = (root->flags & Object::IsItem) ? static_cast<Item*>(root)->childAt(0) : nullptr)
                flags.push_back(child->flags & RunTime);
            Context::destroyExplicitly(context);
        }
        module->release();
        GC::requestCollection();
        GC::collect();
        return flags;
    };
    const std::vector<uint64_t> expected = madeFlags(good.bytes);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(madeFlags(flagged), expected);
    const Outcome outcome = run(flagged);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, GoodOutput);
}

// The fuzz target's findings (fuzz/findings/vm_module), replayed as the
// target runs them (the link record set to this build's): each runs to its
// end, and the process goes on.
TEST(BrokenModules, FuzzFindingsRunThrough)
{
    const auto folder = std::filesystem::path(KIVO_FIXTURES_DIR) / ".." / "fuzz" / "findings" / "vm_module";
    // Findings not fixed yet (fuzz/findings/open.txt) are left out.
    std::string open;
    {
        std::ifstream list(folder / ".." / "open.txt");
        open.assign((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    }
    std::vector<std::filesystem::path> findings;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (open.find("vm_module " + entry.path().filename().string()) == std::string::npos)
            findings.push_back(entry.path());
    }
    std::sort(findings.begin(), findings.end());
    ASSERT_FALSE(findings.empty()) << folder;
    for (const auto& path : findings) {
        std::ifstream in(path, std::ios::binary);
        std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(module.size(), FrozenImageWriter::HeaderSize) << path;
        writeAt<uint32_t>(module, FrozenImageWriter::LinkDigestOffset, LinkRecord::digest());
        KivoFuzz::fromPortableCode(module);
        // Each runs to its end in this process; the sanitized build checks
        // that nothing undefined happens on the way. Whether a line is logged
        // depends on where the changed word leads (addresses differ per run).
        SCOPED_TRACE(path.filename().string());
        (void)run(module);
    }
}

} // namespace
