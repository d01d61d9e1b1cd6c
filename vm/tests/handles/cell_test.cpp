/*
 * Drives value cells through HandleOps::dispatch and checks what is stored, which state bits are
 * set and which dependents are told. A cell is named by a MemberReference, an offset paired with a
 * dispatcher id from the TypeDescriptor, and the typed tests run once for each of fifteen value
 * types, in a full layout and often a compact one. Values supplies two differing values per type,
 * and the Cells fixture builds a fresh context for each test and collects it afterwards. Recorder
 * dependents write their names to a shared log, so the order of notifications can be compared as a
 * list. Handlers installed through setKind are shared beyond one test, so a test that replaces
 * them puts the saved ones back. The last tests leave the fixture to cover NaN, references between
 * contexts and the time taken by reads.
 */
#include "core/color/color.h"
#include "core/eventloop/opaque_id.h"
#include "core/fs/kurl.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "core/json/json_value.h"
#include "core/time/kdatetime.h"
#include "vm/handles/connection_kind.h"
#include "vm/handles/handle_batch.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_snapshot.h"
#include "vm/handles/khandle.h"
#include "vm/handles/packed_state.h"
#include "vm/interpreter/custom_program.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

using Ruda::VM::TypeDescriptor;

// An object with one full cell and room for anything.
struct Holder : Object {
    // Zeroed storage is an empty cell: no value, no state bits and no dependents. The tests find
    // it by its distance from the holder's address, so the array may move within the struct
    // without changing them.
    alignas(8) unsigned char cell[48] = {};
};

// A second object type, needed because the root object already serves as the first of the two
// values for object cells.
struct Plain : Object { };

// A dependent that records which cell notified it, by name.
struct Recorder : CustomProgram {
    // Must be set before the program can be notified, since hook dereferences it without a check.
    // It may stay null only for a program that never gets linked.
    std::vector<std::string>* log = nullptr;
    std::string name;
    // Optional action run inside the notification, after the name is logged. It lets a test change
    // the dependents while the cell is still going through them.
    std::function<void()> during;
    void hook(Context*, void*) override
    {
        log->push_back(name);
        if (during)
            during();
    }
};

// Per value type: its id and two distinct values.
template <class T>
struct Values;
// The id must match the one TypeDescriptor uses for the type, and a() and b() must differ under
// KHandle::equal. Here a() equals the zero value, so writing it to a fresh cell changes nothing;
// tests that count notifications therefore write a() first and clear the log.
template <>
struct Values<bool> {
    static constexpr uint32_t id = 1;
    static bool a(Context*) { return false; }
    static bool b(Context*) { return true; }
};
template <>
struct Values<int32_t> {
    static constexpr uint32_t id = 2;
    static int32_t a(Context*) { return 1; }
    static int32_t b(Context*) { return -7; }
};
template <>
struct Values<uint32_t> {
    static constexpr uint32_t id = 3;
    static uint32_t a(Context*) { return 1; }
    // Lies above INT32_MAX, so the value would not survive being handled as a signed number.
    static uint32_t b(Context*) { return 0xFFFFFFF0u; }
};
template <>
struct Values<float> {
    static constexpr uint32_t id = 4;
    static float a(Context*) { return 0.5f; }
    static float b(Context*) { return 2.25f; }
};
template <>
struct Values<double> {
    static constexpr uint32_t id = 5;
    static double a(Context*) { return 0.5; }
    // Far beyond the range of float, so a detour through single precision would lose it.
    static double b(Context*) { return 1e300; }
};
template <>
struct Values<KString> {
    static constexpr uint32_t id = 6;
    static KString a(Context*) { return KString("first"); }
    static KString b(Context*) { return KString("second value"); }
};
template <>
struct Values<Object*> {
    static constexpr uint32_t id = 8;
    static Object* a(Context* c) { return c->rootObject(); }
    static Object* b(Context* c)
    {
        // b() is called several times within a test and must answer the same object each time, or
        // comparing a cell with b() would fail. The object is therefore kept until a context with
        // another id asks. Since last starts at 0, this relies on no context having id 0.
        static uint32_t last = 0;
        static Object* other = nullptr;
        if (last != c->id) {
            last = c->id;
            other = Context::NewValueImpl<Plain, true, false>::New(c);
        }
        return other;
    }
};
template <>
struct Values<OpaqueId> {
    static constexpr uint32_t id = 29;
    static OpaqueId a(Context*) { return OpaqueId(2); }
    static OpaqueId b(Context*) { return OpaqueId(4); }
};

template <>
struct Values<KUrl> {
    static constexpr uint32_t id = 7;
    static KUrl a(Context*) { return KUrl(KString("https://example.org/a")); }
    // A relative URL next to an absolute one, so the pair differs in form as well as in text.
    static KUrl b(Context*) { return KUrl(KString("images/b.png")); }
};
template <>
struct Values<KDateTime> {
    static constexpr uint32_t id = 16;
    static KDateTime a(Context*) { return KDateTime(2020, 2, 29); }
    // The half second makes a loss of the fractional part visible as an unequal value.
    static KDateTime b(Context*) { return KDateTime(1999, 12, 31, 23, 59, 58.5); }
};
template <>
struct Values<KDateTime::Date> {
    static constexpr uint32_t id = 17;
    static KDateTime::Date a(Context*) { return KDateTime::Date(2020, 2, 29); }
    static KDateTime::Date b(Context*) { return KDateTime::Date(1970, 1, 2); }
};
template <>
struct Values<JsonValue> {
    static constexpr uint32_t id = 19;
    static JsonValue a(Context*) { return JsonValue(1); }
    // Text against the number in a(), so going from one value to the other also changes the kind
    // of JSON value held.
    static JsonValue b(Context*) { return JsonValue(KString("text")); }
};
template <>
struct Values<Color> {
    static constexpr uint32_t id = 23;
    static Color a(Context*) { return Color(0x11223344); }
    static Color b(Context*) { return Color(0xFF00FF00); }
};
template <>
struct Values<_Vector2<float>> {
    static constexpr uint32_t id = 24;
    static _Vector2<float> a(Context*) { return {1.0f, 2.0f}; }
    static _Vector2<float> b(Context*) { return {-3.0f, 0.5f}; }
};
template <>
struct Values<KRect> {
    static constexpr uint32_t id = 25;
    static KRect a(Context*)
    {
        KRect r;
        r.x1 = 10;
        return r;
    }
    static KRect b(Context*)
    {
        KRect r;
        r.x0 = -5;
        r.x1 = 3;
        return r;
    }
};

Context* holderContext()
{
    // The 512 bytes asked for beyond the holder are where tests place cells that do not live in
    // the holder: the compact one and the three of the batch test. The callback constructs the
    // Holder in memory the context provides.
    return Context::createNative(
        nullptr, nullptr, sizeof(Holder), 512, 0, [](void* at) -> Object* { return new (at) Holder; });
}

// Each test gets its own context with a rooted Holder, so no state or dependent carries over from
// one to the next. The helpers wrap the argument records of the dispatcher operations, whose
// pointers refer to locals and so need to hold only for the duration of the call.
template <class T>
class Cells : public testing::Test {
protected:
    void SetUp() override
    {
        context = holderContext();
        // The root is taken before anything else is done with the context, since it is what keeps
        // the context and the holder in it alive through a collection.
        root = GC::Root<Object>(context->rootObject());
        holder = static_cast<Holder*>(context->rootObject());
        const TypeDescriptor& d = TypeDescriptor::at(Values<T>::id);
        // The full cell is the holder's own array, so its offset is a difference of two addresses
        // rather than a fixed number.
        full = {static_cast<uint64_t>(reinterpret_cast<char*>(holder->cell) - reinterpret_cast<char*>(holder)),
            d.fullCellOps, 0};
        // The cell starts 64 bytes past the 136 + sizeof(Holder) base. The batch test puts its
        // first cell at 96 past the same base, which leaves 32 bytes for this one; moving either
        // means checking the other.
        compact = {136 + sizeof(Holder) + 64, d.compactCellOps, 0};
    }
    void TearDown() override
    {
        // Clearing the root has to come first, as a collection made while it is set would keep the
        // context.
        root = nullptr;
        GC::requestCollection();
        GC::collect();
    }

    // Values come from functions taking the context rather than from constants, because an object
    // value has to belong to a context.
    T a() { return Values<T>::a(context); }
    T b() { return Values<T>::b(context); }
    T read(const MemberReference& r)
    {
        T out{};
        HandleOps::dispatch(HandleOps::Read, holder, &r, &out);
        return out;
    }
    void write(const MemberReference& r, const T& value, uint32_t flags = 0)
    {
        HandleOps::WriteArgs args{&value, &flags};
        HandleOps::dispatch(HandleOps::Write, holder, &r, &args);
    }
    // Tells whether the dispatcher answered non-null. The fifth field is where an AnimatorSpec
    // would go; with null there the value is stored at once instead of through a transition.
    bool writeFull(const MemberReference& r, const T& value, uint32_t flags, uint32_t location)
    {
        HandleOps::WriteFullArgs args{&value, nullptr, &flags, nullptr, nullptr, &location};
        return HandleOps::dispatch(HandleOps::WriteFull, holder, &r, &args) != nullptr;
    }
    // The operation takes the node as a tagged word, passed by address. A program may be destroyed
    // while still connected, as the test that deletes one during notification relies on.
    void connect(const MemberReference& r, CustomProgram& program)
    {
        uint64_t word = program.nodeWord();
        HandleOps::dispatch(HandleOps::AddDependent, holder, &r, &word);
    }
    uint32_t state(const MemberReference& r)
    {
        // The layout is told from the dispatcher id, and any id other than the type's compact one
        // is viewed as full. A reference to a cell of another type must not be passed here.
        const bool isCompact = r.dispatcher == TypeDescriptor::at(Values<T>::id).compactCellOps;
        return *typedCellView<T>(holder, &r, isCompact ? CellLayout::Compact : CellLayout::Full).state;
    }

    Context* context = nullptr;
    // Keeps the context alive; the plain pointers beside it are borrowed and valid only until this
    // is cleared.
    GC::Root<Object> root;
    Holder* holder = nullptr;
    MemberReference full;
    MemberReference compact;
    std::vector<std::string> log;
};

using CellTypes = testing::Types<bool, int32_t, uint32_t, float, double, KString, Object*, OpaqueId, KUrl, KDateTime,
    KDateTime::Date, JsonValue, Color, _Vector2<float>, KRect>;
// Adding a type to the list needs a Values specialisation with its id and two unequal values, or
// the suite does not compile.
TYPED_TEST_SUITE(Cells, CellTypes);

TYPED_TEST(Cells, ReadWriteThroughTheDispatcherTable)
{
    for (const MemberReference* r : {&this->full, &this->compact}) {
        this->write(*r, this->a());
        // Compared through KHandle::equal, so one test body serves all the types whether or not
        // they have an == of their own.
        EXPECT_TRUE(KHandle<TypeParam>::equal(this->read(*r), this->a()));
        this->write(*r, this->b());
        EXPECT_TRUE(KHandle<TypeParam>::equal(this->read(*r), this->b()));
        EXPECT_TRUE(this->state(*r) & HandleState::Assigned);
        EXPECT_EQ(HandleOps::dispatch(HandleOps::Owner, this->holder, r), this->holder);
    }
    // Codes the compact layout does not implement answer null and change nothing.
    Recorder program;
    // This program has no log, which is harmless because the compact cell refuses the link and the
    // hook cannot run. The null back pointer checked below shows that the node was left untouched.
    uint64_t word = program.nodeWord();
    EXPECT_EQ(HandleOps::dispatch(HandleOps::AddDependent, this->holder, &this->compact, &word), nullptr);
    EXPECT_EQ(program.node.back, nullptr);
    // The full layout also answers null for codes it does not handle, and does so without looking
    // at the arguments, which are null here.
    EXPECT_EQ(HandleOps::dispatch(12, this->holder, &this->full, nullptr), nullptr);
    EXPECT_EQ(HandleOps::dispatch(99, this->holder, &this->full, nullptr), nullptr);
}

// A batch prepares the dependents of its cells newest first, each cell
// nested in the previous one's first event, so that all group-1 work is done
// before anything runs; native callbacks then run from the late list.
TYPED_TEST(Cells, BatchNotifiesEachCellOnceNewestFirst)
{
    // Static so that the handler below can reach it without a capture. It is pointed at a new
    // local vector on each run, which is why the old handlers must be back before the test ends.
    static std::vector<std::string>* prepared;
    std::vector<std::string> preparedLog;
    prepared = &preparedLog;
    const ConnectionKind saved = HandleNotification::kind(HandleBits::BindingStatic);
    // Only a prepare function is installed and no run function, so the binding nodes record the
    // first phase alone while the Recorder programs show the second.
    HandleNotification::setKind(
        HandleBits::BindingStatic,
        [](DependencyNode* node, Context*, Object*, void*) { prepared->push_back(std::to_string(node->reserved)); },
        nullptr);
    // Plain nodes standing for bindings. Each carries its cell's index in the reserved field, and
    // the prepare handler logs that number.
    DependencyNode bindings[3];
    // Three cells of the type in three holders' worth of room.
    MemberReference cells[3];
    Recorder programs[3];
    const char* names[3] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        cells[i] = this->full;
        // The cells lie at 96, 144 and 192 past the base, 48 bytes each as in Holder, and end at
        // 240, within the 512 spare bytes of the context.
        cells[i].offset = 136 + sizeof(Holder) + 96 + i * 48; // full cells in the context block, past the compact one
        // The offset above counts from the start of the context, while a full cell is found from
        // its object, so the holder's distance from the context is taken off.
        cells[i].offset -=
            static_cast<uint64_t>(reinterpret_cast<char*>(this->holder) - reinterpret_cast<char*>(this->context));
        programs[i].log = &this->log;
        programs[i].name = names[i];
        this->write(cells[i], this->a());
        this->connect(cells[i], programs[i]);
        bindings[i].kind = (2u << 16) | DependencyNode::RunTime;
        bindings[i].reserved = static_cast<uint32_t>(i);
        uint64_t word = bindings[i].word();
        HandleOps::dispatch(HandleOps::AddDependent, this->holder, &cells[i], &word);
    }
    {
        // The inner block matters: the notifications go out when the batch is destroyed at its
        // closing brace. The check at the end of the block shows that nothing has run until then.
        HandleBatch batch;
        for (int i = 0; i < 3; ++i) {
            CellView view = typedCellView<TypeParam>(this->holder, &cells[i], CellLayout::Full);
            HandleBatch::setAndNotify(&batch, this->holder, view, this->b(), 0);
            // A second write of the same cell queues nothing more.
            HandleBatch::setAndNotify(&batch, this->holder, view, this->a(), 0);
            // Ends on b(), so each cell leaves the batch with a value other than the a() it held
            // before, although it was written three times.
            HandleBatch::setAndNotify(&batch, this->holder, view, this->b(), 0);
        }
        EXPECT_TRUE(this->log.empty());
    }
    // Cell 2 was queued last and is prepared first, giving 2, 1, 0. The programs still run in the
    // order in which the cells were written.
    EXPECT_EQ(preparedLog, (std::vector<std::string>{"2", "1", "0"}));
    EXPECT_EQ(this->log, (std::vector<std::string>{"first", "second", "third"}));
    for (int i = 0; i < 3; ++i) {
        // A Batched bit left behind would make a later batch take the cell as queued already. The
        // binding nodes live on this stack frame and the cells outlive it, so they are unlinked by
        // hand.
        EXPECT_FALSE(this->state(cells[i]) & HandleState::Batched);
        bindings[i].unlink();
    }
    HandleNotification::setKind(HandleBits::BindingStatic, saved.prepare, saved.run);
}

TYPED_TEST(Cells, FiveDependentsRunInConnectionOrder)
{
    Recorder programs[5];
    for (int i = 0; i < 5; ++i) {
        programs[i].log = &this->log;
        programs[i].name = std::to_string(i);
        this->connect(this->full, programs[i]);
    }
    // Brings the cell to a known value. For some types this write notifies and for bool it does
    // not, so the log is cleared to give all types the same start.
    this->write(this->full, this->a());
    this->log.clear();
    this->write(this->full, this->b());
    EXPECT_EQ(this->log, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    // Writing the current value again tells nobody.
    this->log.clear();
    this->write(this->full, this->b());
    EXPECT_TRUE(this->log.empty());
}

// Op 27 answers number cells only, and its write leaves what op 11 with no
// flags at location 0 leaves: the value, the state word and the dependents
// told, for a watched cell and an unwatched one, full and compact.
TYPED_TEST(Cells, FrameWriterWritesAsWriteFullDoes)
{
    using T = TypeParam;
    // bool counts as arithmetic in C++ but is not a number cell here, so it is excluded by name.
    constexpr bool number = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;
    Recorder program;
    program.log = &this->log;
    program.name = "dependent";
    for (const bool watched : {false, true}) {
        for (const MemberReference* r : {&this->full, &this->compact}) {
            // Made anew for each cell, so that a null write function after a refused request shows
            // that the operation left the record alone.
            FrameWriter writer;
            void* answer = HandleOps::dispatch(HandleOps::FrameWriter, this->holder, r, &writer);
            if constexpr (!number) {
                EXPECT_EQ(answer, nullptr);
                EXPECT_EQ(writer.write, nullptr);
                continue;
            } else {
                ASSERT_EQ(answer, this->holder);
                ASSERT_NE(writer.write, nullptr);
                // Compact cells take no dependents, so with watched set the compact round repeats
                // the unwatched one.
                if (watched && r == &this->full)
                    this->connect(*r, program);
                // The two writes take turns from the same state: a value at a
                // location, then the other value, then the same again.
                std::vector<uint32_t> states[2];
                std::vector<std::string> logs[2];
                for (int side = 0; side < 2; ++side) {
                    // Gives both sides the same start, value a() at location 7. The first write of
                    // each side then has to change the location to 0 as well as the value.
                    this->writeFull(*r, this->a(), 0, 7);
                    this->log.clear();
                    // The three writes are a change, a repetition and a change back. A watched
                    // cell therefore logs two entries, and the repetition must add none.
                    for (const T& value : {this->b(), this->b(), this->a()}) {
                        if (side == 0) {
                            this->writeFull(*r, value, 0, 0);
                        } else {
                            // Cleared first because the value fills only sizeof(T) bytes, 4 of the
                            // 8 for a float, and the writer is handed the whole word.
                            uint64_t box = 0;
                            std::memcpy(&box, &value, sizeof(T));
                            // The writer carries the cell it was made for, so this write goes
                            // straight to it, with no reference and no dispatch.
                            writer.write(writer.cell, this->holder, box);
                        }
                        EXPECT_EQ(this->read(*r), value);
                        states[side].push_back(this->state(*r));
                    }
                    logs[side] = this->log;
                }
                EXPECT_EQ(states[0], states[1]);
                EXPECT_EQ(logs[0], logs[1]);
                if (watched && r == &this->full) {
                    EXPECT_EQ(logs[1].size(), 2u);
                }
            }
        }
    }
}

TYPED_TEST(Cells, DependentUnlinkedDuringNotificationIsSkipped)
{
    // On the heap so that they can be destroyed at chosen moments: the second in the middle of a
    // notification, the first once it is over.
    auto* first = new Recorder;
    auto* second = new Recorder;
    Recorder third;
    for (Recorder* p : {first, second, &third})
        p->log = &this->log;
    first->name = "first";
    second->name = "second";
    third.name = "third";
    // The first unlinks itself and frees the second, which must not run.
    first->during = [&] {
        // The second is next in line when it is freed, so the walk over the dependents must not
        // hold on to a pointer to it. The first merely unlinks itself, as its own hook is still
        // running, and is deleted after the write has returned.
        delete second;
        first->node.unlink();
    };
    this->write(this->full, this->a());
    this->connect(this->full, *first);
    this->connect(this->full, *second);
    this->connect(this->full, third);
    this->write(this->full, this->b());
    EXPECT_EQ(this->log, (std::vector<std::string>{"first", "third"}));
    delete first;
    this->log.clear();
    // With the first unlinked and the second gone, one more change shows that the list was left
    // intact and still reaches the third.
    this->write(this->full, this->a());
    EXPECT_EQ(this->log, std::vector<std::string>{"third"});
}

TYPED_TEST(Cells, InitialWriteSkipsChangedHandlers)
{
    static int handlerRuns;
    // The counter is static so that the handler can reach it without a capture, and a static keeps
    // its value if the test is run again, hence the reset.
    handlerRuns = 0;
    const ConnectionKind savedHandler = HandleNotification::kind(HandleBits::EventHandler);
    HandleNotification::setKind(
        HandleBits::EventHandler, nullptr, [](DependencyNode*, Context*, Object*, void*) { ++handlerRuns; });
    DependencyNode handler;
    // The upper half of kind selects the handlers registered for EventHandler; the batch test uses
    // 2 there to reach those for BindingStatic.
    handler.kind = (0u << 16) | DependencyNode::RunTime;
    Recorder program;
    program.log = &this->log;
    program.name = "native";
    uint64_t word = handler.word();
    HandleOps::dispatch(HandleOps::AddDependent, this->holder, &this->full, &word);
    this->connect(this->full, program);
    // Make sure the initial write changes the stored value.
    this->writeFull(this->full, this->a(), HandleState::Initial | HandleState::NoNotify, 0);
    // The view is needed to clear the Read bit by hand. With that bit set, an Initial write counts
    // as an ordinary change and the handler would run.
    CellView view = typedCellView<TypeParam>(this->holder, &this->full, CellLayout::Full);
    *view.state &= ~HandleState::Read;
    // The same write tells the native program and passes over the changed handler, so Initial
    // silences one sort of dependent and not the whole cell.
    EXPECT_TRUE(this->writeFull(this->full, this->b(), HandleState::Initial, 0));
    EXPECT_EQ(handlerRuns, 0);
    EXPECT_EQ(this->log, std::vector<std::string>{"native"});
    // Once the cell was read, initial is dropped and the handler runs.
    this->writeFull(this->full, this->a(), HandleState::Initial, 0);
    EXPECT_EQ(handlerRuns, 1);
    handler.unlink();
    HandleNotification::setKind(HandleBits::EventHandler, savedHandler.prepare, savedHandler.run);
}

TYPED_TEST(Cells, DefaultsAndAssignedCells)
{
    CellView view = typedCellView<TypeParam>(this->holder, &this->full, CellLayout::Full);
    // A default is stored and can be read, but it leaves the cell unassigned. Once a plain write
    // has assigned the cell, a further default no longer shows, as the last lines check.
    EXPECT_FALSE(KHandle<TypeParam>::setDefault(view, this->b(), this->holder, 0, nullptr, 0));
    EXPECT_TRUE(*view.state & HandleState::HasDefault);
    EXPECT_FALSE(*view.state & HandleState::Assigned);
    EXPECT_TRUE(KHandle<TypeParam>::equal(this->read(this->full), this->b()));
    this->write(this->full, this->a());
    KHandle<TypeParam>::setDefault(view, this->b(), this->holder, 0, nullptr, 0);
    EXPECT_TRUE(KHandle<TypeParam>::equal(this->read(this->full), this->a()));
}

TYPED_TEST(Cells, SnapshotWordsPackAndApply)
{
    if constexpr (std::is_same_v<TypeParam, Object*>) {
        GTEST_SKIP() << "object cells have no snapshot words";
    } else {
        // The types fall into three groups with different rules: trivially copyable values are
        // packed by their bytes, texts by a slot word, and the rest are not packed at all.
        constexpr bool text = std::is_same_v<TypeParam, KString> || std::is_same_v<TypeParam, KUrl>;
        constexpr bool plain = std::is_trivially_copyable_v<TypeParam>;
        this->writeFull(this->full, this->b(), 0, 0x12345);
        this->read(this->full);
        // The packed form compiled data holds (bit 0 of the word is the caller's).
        struct alignas(8) Packed {
            // Starts at 1 so that the test can see Pack leave bit 0 as it found it.
            uint32_t word = 1;
            uint32_t pad = 0;
            unsigned char value[PackedState::PackedBytes - 8] = {};
        } packed;
        // Pack writes PackedBytes through a bare pointer, so the struct has to be exactly that
        // size.
        static_assert(sizeof(Packed) == PackedState::PackedBytes);
        uint32_t flags = 0;
        HandleOps::SnapshotArgs args{&packed, &flags, nullptr};
        const void* done = HandleOps::dispatch(HandleOps::Pack, this->holder, &this->full, &packed);
        if constexpr (!plain && !text) {
            // A live value object never goes into compiled data, and none is
            // taken from it: the apply is refused with one line.
            EXPECT_EQ(done, nullptr);
            testing::internal::CaptureStdout();
            HandleOps::dispatch(HandleOps::ApplySnapshot, this->holder, &this->full, &args);
            EXPECT_NE(testing::internal::GetCapturedStdout().find("refused compiled data"), std::string::npos);
            EXPECT_TRUE(KHandle<TypeParam>::equal(this->read(this->full), this->b()));
        } else if constexpr (text) {
            // A text travels as its slot word: a value the context holds
            // cannot; the default packs as 0 and applies as the empty text; a
            // word that names no constant of the image is refused.
            EXPECT_EQ(done, nullptr);
            // The compact cell has not been written in this test and so still holds the default
            // text, the one text value here that can be packed.
            EXPECT_EQ(HandleOps::dispatch(HandleOps::Pack, this->holder, &this->compact, &packed), &packed);
            uint64_t slot = ~uint64_t(0);
            std::memcpy(&slot, packed.value, 8);
            EXPECT_EQ(slot, 0u);
            packed.word |= 4; // assigned
            HandleOps::dispatch(HandleOps::ApplySnapshot, this->holder, &this->full, &args);
            EXPECT_TRUE(KHandle<TypeParam>::equal(this->read(this->full), TypeParam()));
            this->write(this->full, this->a());
            // One word lacks the constant mark and the other has it, so the second shows that the
            // mark alone is not enough. The cell was set to a() beforehand, which is what a
            // refusal must leave in place.
            for (const uint64_t word : {uint64_t(0x1000), uint64_t(0x1000 | HandleBits::SlotConstant)}) {
                std::memcpy(packed.value, &word, 8);
                testing::internal::CaptureStdout();
                HandleOps::dispatch(HandleOps::ApplySnapshot, this->holder, &this->full, &args);
                EXPECT_NE(testing::internal::GetCapturedStdout().find("refused compiled data"), std::string::npos)
                    << word;
                EXPECT_TRUE(KHandle<TypeParam>::equal(this->read(this->full), this->a()));
            }
        } else {
            EXPECT_EQ(done, &packed);
            const uint32_t st = this->state(this->full);
            EXPECT_EQ(packed.word & 1, 1u);
            // The word holds the caller's bit at 0, state bits 22 to 29 at 1 to 8, and the
            // location from bit 9 up. Location 0x12345 thus adds 0x2468A00, and the assigned flag,
            // bit 2 here, is bit 23 of the state.
            EXPECT_EQ((packed.word >> 1) & 0xFF, (st >> 22) & 0xFF);
            EXPECT_EQ(packed.word >> 9, 0x12345u);
            EXPECT_EQ(packed.word & 0x80000000u, 0u);
            EXPECT_TRUE(packed.word & 4); // assigned
            TypeParam value;
            std::memcpy(static_cast<void*>(&value), packed.value, sizeof value);
            EXPECT_TRUE(KHandle<TypeParam>::equal(value, this->b()));

            // An assigned snapshot writes; an unassigned one is offered as a
            // default. The value may lie at any offset of compiled data.
            this->write(this->full, this->a());
            // Besides the value, the apply brings back the packed location, replacing the one left
            // by the plain write just before.
            HandleOps::dispatch(HandleOps::ApplySnapshot, this->holder, &this->full, &args);
            EXPECT_TRUE(KHandle<TypeParam>::equal(this->read(this->full), this->b()));
            EXPECT_EQ(this->state(this->full) & HandleState::LocationMask, 0x12345u);
            // With the assigned bit cleared, the same data is applied as a default. Unlike
            // setDefault, which gives way to an assigned value, this takes the cell back to
            // unassigned and shows the snapshot's value over the a() just written.
            packed.word &= ~uint32_t(4);
            this->write(this->full, this->a());
            HandleOps::dispatch(HandleOps::ApplySnapshot, this->holder, &this->full, &args);
            EXPECT_FALSE(this->state(this->full) & HandleState::Assigned);
            EXPECT_TRUE(this->state(this->full) & HandleState::FromSnapshot);
            EXPECT_TRUE(KHandle<TypeParam>::equal(this->read(this->full), this->b()));
            if constexpr (std::is_same_v<TypeParam, KDateTime>) {
                // A date and time holds its zone by the zone's address in
                // this process (after its valid flag): a packed value naming
                // an address no loaded zone has is refused, the cell kept.
                static_assert(sizeof(KDateTime) == 24);
                const uint64_t stray = 0x7f0000001000;
                uint64_t zone = 0;
                // The zone word is saved before being overwritten, so that the same packed value
                // can be applied again afterwards and be accepted.
                std::memcpy(&zone, packed.value + 8, 8);
                std::memcpy(packed.value + 8, &stray, 8);
                this->write(this->full, this->a());
                testing::internal::CaptureStdout();
                HandleOps::dispatch(HandleOps::ApplySnapshot, this->holder, &this->full, &args);
                EXPECT_NE(testing::internal::GetCapturedStdout().find("naming no time zone"), std::string::npos);
                EXPECT_TRUE(KHandle<TypeParam>::equal(this->read(this->full), this->a()));
                // The value's own zone applies again, as a default.
                std::memcpy(packed.value + 8, &zone, 8);
                HandleOps::dispatch(HandleOps::ApplySnapshot, this->holder, &this->full, &args);
                EXPECT_TRUE(KHandle<TypeParam>::equal(this->read(this->full), this->b()));
            }
        }

        // Snapshot objects (kept in memory, for every type): an unassigned
        // capture restored onto an assigned cell becomes a default.
        const MemberReference& r = plain ? this->full : this->compact;
        // The capture must come from an unassigned cell holding b(). For plain types the last
        // apply left the full cell that way; for the others the full cell has been assigned, so
        // the untouched compact cell is given b() as its default.
        if constexpr (!plain) {
            CellView view = typedCellView<TypeParam>(this->holder, &this->compact, CellLayout::Compact);
            KHandle<TypeParam>::setDefault(view, this->b(), this->holder, 0, nullptr, 0);
        }
        // The snapshot is a heap object that passes to the caller, hence the delete at the end of
        // the block.
        auto* snapshot = static_cast<HandleSnapshot*>(HandleOps::dispatch(HandleOps::NewSnapshot, this->holder, &r));
        ASSERT_NE(snapshot, nullptr);
        EXPECT_FALSE(snapshot->isAssigned());
        this->write(r, this->a());
        HandleOps::dispatch(HandleOps::RestoreSnapshot, this->holder, &r, snapshot);
        EXPECT_FALSE(this->state(r) & HandleState::Assigned);
        EXPECT_TRUE(KHandle<TypeParam>::equal(this->read(r), this->b()));
        delete snapshot;
    }
}

TYPED_TEST(Cells, WriteIfLocationAndReset)
{
    this->writeFull(this->full, this->a(), 0, 5);
    TypeParam value = this->b();
    // Location 6 does not match the stored 5, so the write is dropped without a trace. The same
    // value sent with 5 goes through.
    HandleOps::WriteIfLocationArgs other{&value, 6};
    HandleOps::dispatch(HandleOps::WriteIfLocation, this->holder, &this->full, &other);
    EXPECT_TRUE(KHandle<TypeParam>::equal(this->read(this->full), this->a()));
    HandleOps::WriteIfLocationArgs same{&value, 5};
    HandleOps::dispatch(HandleOps::WriteIfLocation, this->holder, &this->full, &same);
    EXPECT_TRUE(KHandle<TypeParam>::equal(this->read(this->full), this->b()));
    TypeParam back = this->a();
    // Reset stores its value whatever location the cell has, takes 9 as the new one and leaves the
    // cell assigned.
    HandleOps::ResetArgs reset{&back, 9};
    HandleOps::dispatch(HandleOps::Reset, this->holder, &this->full, &reset);
    EXPECT_EQ(this->state(this->full) & HandleState::LocationMask, 9u);
    EXPECT_TRUE(this->state(this->full) & HandleState::Assigned);
    EXPECT_TRUE(KHandle<TypeParam>::equal(this->read(this->full), this->a()));
}

// Op 15 gives every cell type's value in the debugger's form, under its type
// id, and watches the cell until it is asked with null.
TYPED_TEST(Cells, DebuggerValueOfEveryType)
{
    for (const MemberReference* r : {&this->full, &this->compact}) {
        this->writeFull(*r, this->b(), 0, 77);
        HandleOps::DebuggerValueRecord record;
        // The answer is the address of the cell's storage, the same that the CellAddress operation
        // gives, while the value goes into the record.
        void* storage = HandleOps::dispatch(HandleOps::DebuggerValue, this->holder, r, &record);
        EXPECT_EQ(storage, HandleOps::dispatch(HandleOps::CellAddress, this->holder, r));
        EXPECT_EQ(record.value.kind(), Values<TypeParam>::id);
        EXPECT_EQ(record.location, 77u);
        EXPECT_EQ(record.binding, nullptr);
        EXPECT_TRUE(this->state(*r) & HandleState::Monitored);
        HandleOps::DebuggerValueRecord again;
        // A second value at another location shows that a new request reads the cell afresh while
        // it is being watched.
        this->writeFull(*r, this->a(), 0, 78);
        HandleOps::dispatch(HandleOps::DebuggerValue, this->holder, r, &again);
        if constexpr (!std::is_same_v<TypeParam, Object*>) { // objects show their class name, the same for both
            EXPECT_NE(record.value, again.value) << "the two values must differ in the debugger's form";
        }
        // A null record asks for no value; it ends the watch and clears the Monitored bit.
        HandleOps::dispatch(HandleOps::DebuggerValue, this->holder, r, nullptr);
        EXPECT_FALSE(this->state(*r) & HandleState::Monitored);
    }
}

// NaN compares unequal to itself, so a plain == check would take each repeated write of NaN for a
// change and notify again.
TEST(FloatCells, NaNOverNaNNotifiesNobody)
{
    Context* context = holderContext();
    GC::Root<Object> root(context->rootObject());
    Holder* holder = static_cast<Holder*>(context->rootObject());
    for (uint32_t id : {4u, 5u}) {
        MemberReference r{
            static_cast<uint64_t>(reinterpret_cast<char*>(holder->cell) - reinterpret_cast<char*>(holder)),
            TypeDescriptor::at(id).fullCellOps, 0};
        // Both rounds use the same bytes under different types, so the second must not inherit the
        // value, state or dependent link of the first.
        std::memset(holder->cell, 0, sizeof holder->cell);
        std::vector<std::string> log;
        Recorder program;
        program.log = &log;
        program.name = "dep";
        uint64_t word = program.nodeWord();
        HandleOps::dispatch(HandleOps::AddDependent, holder, &r, &word);
        uint32_t flags = 0;
        if (id == 4) {
            float nan = std::numeric_limits<float>::quiet_NaN();
            HandleOps::WriteArgs args{&nan, &flags};
            HandleOps::dispatch(HandleOps::Write, holder, &r, &args);
            // The first NaN replaces zero and counts as a change; the second must leave the count
            // at 1.
            EXPECT_EQ(log.size(), 1u);
            HandleOps::dispatch(HandleOps::Write, holder, &r, &args);
        } else {
            double nan = std::nan("");
            HandleOps::WriteArgs args{&nan, &flags};
            HandleOps::dispatch(HandleOps::Write, holder, &r, &args);
            EXPECT_EQ(log.size(), 1u);
            HandleOps::dispatch(HandleOps::Write, holder, &r, &args);
        }
        EXPECT_EQ(log.size(), 1u) << id;
    }
    root = nullptr;
    GC::requestCollection();
    GC::collect();
}

TEST(ObjectCells, ForeignObjectsAreTracedAndKeepTheirContext)
{
    Context* owner = holderContext();
    Context* foreign = holderContext();
    // Only the owner is rooted. The foreign context has no root of its own, so whether it survives
    // depends on the cell alone.
    GC::Root<Object> root(owner->rootObject());
    Holder* holder = static_cast<Holder*>(owner->rootObject());
    MemberReference r{static_cast<uint64_t>(reinterpret_cast<char*>(holder->cell) - reinterpret_cast<char*>(holder)),
        TypeDescriptor::at(8).fullCellOps, 0};
    Object* target = foreign->rootObject();
    uint32_t flags = 0;
    HandleOps::WriteArgs args{&target, &flags};
    HandleOps::dispatch(HandleOps::Write, holder, &r, &args);
    // The first 8 bytes of a full object cell are its value word, whose low two bits serve as
    // marks beside the pointer.
    uint64_t word;
    std::memcpy(&word, holder->cell, 8);
    EXPECT_EQ(word & 3, 3u); // foreign, registered
    EXPECT_TRUE(owner->tracesCell(holder->cell));
    GC::collect();
    // The collection has just run, so finding the foreign context in this list shows that the
    // cell's reference was followed across contexts.
    auto roots = Context::rootContexts();
    EXPECT_NE(std::find(roots.begin(), roots.end(), foreign), roots.end());
    // Clearing the cell lets the foreign context go at the next collection.
    Object* none = nullptr;
    HandleOps::WriteArgs clear{&none, &flags};
    HandleOps::dispatch(HandleOps::Write, holder, &r, &clear);
    GC::collect();
    roots = Context::rootContexts();
    // The pointer is now used purely as a value to search for; the context it named is gone and
    // must not be dereferenced.
    EXPECT_EQ(std::find(roots.begin(), roots.end(), foreign), roots.end());
    root = nullptr;
    GC::requestCollection();
    GC::collect();
}

// CPU time of the calling thread rather than elapsed time, so a busy machine that takes the
// processor away does not lengthen the measurement.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Fills count compact cells of type T in one context with distinct values
// (each a value of the context), reads every cell once and answers the
// thread CPU time the reads took. The values read back are checked.
template <class T>
double secondsToReadEachCell(uint32_t typeId, int count, T (*make)(Context*, int))
{
    constexpr uint64_t Stride = 16; // value slot and state word
    // The context is given room for all the cells behind the holder: 40000 cells of 16 bytes come
    // to 640000 bytes.
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(Holder), count * Stride, 0, [](void* at) -> Object* { return new (at) Holder; });
    GC::Root<Object> root(context->rootObject());
    Object* holder = context->rootObject();
    const uint32_t ops = TypeDescriptor::at(typeId).compactCellOps;
    auto cell = [&](int i) { return MemberReference{136 + sizeof(Holder) + uint64_t(i) * Stride, ops, 0}; };
    std::vector<T> expected;
    for (int i = 0; i < count; ++i) {
        // The vector may move its elements as it grows, so the address of the newest one is used
        // within this pass and not kept.
        expected.push_back(make(context, i));
        uint32_t flags = 0;
        HandleOps::WriteArgs args{&expected.back(), &flags};
        const MemberReference r = cell(i);
        HandleOps::dispatch(HandleOps::Write, holder, &r, &args);
    }
    // Built in full before the clock starts, so that allocating the results is not counted as
    // reading.
    std::vector<T> read(static_cast<size_t>(count));
    const double start = threadSeconds();
    for (int i = 0; i < count; ++i) {
        const MemberReference r = cell(i);
        HandleOps::dispatch(HandleOps::Read, holder, &r, &read[static_cast<size_t>(i)]);
    }
    const double seconds = threadSeconds() - start;
    // Checks a sample, spread over the whole range and outside the timed part: with 40000 cells,
    // 41 of them from 0 to 39880.
    for (int i = 0; i < count; i += 997)
        EXPECT_TRUE(KHandle<T>::equal(read[static_cast<size_t>(i)], expected[static_cast<size_t>(i)])) << i;
    // The context goes before the function returns, so the values of one row do not add to the
    // work measured for the next.
    root = nullptr;
    GC::requestCollection();
    GC::collect();
    return seconds;
}

// A read checks that the word of its cell designates a value of the context;
// that check is one lookup, not a walk over all the context's values, so
// reading every one of many cells stays linear.
TEST(CellOwnership, ReadingManyCellsOfOneContextIsLinear)
{
    // Large enough to tell the two costs apart: 40000 lookups on one side, up to 40000 times
    // 40000, or 1.6 billion, steps on the other.
    constexpr int Count = 40000;
    constexpr double Budget = 0.5; // CPU seconds for the reads; a walk per read takes seconds
    struct Row {
        const char* type;
        double seconds;
    };
    // Each row is measured while the array is being built, one type after another, before any is
    // compared with the budget. The dates stay valid because the day never passes 28: i = 400
    // gives year 2001, month 5, day 9.
    const Row rows[] = {
        {"String", secondsToReadEachCell<KString>(6, Count, [](Context*, int i) { return KString::number(i); })},
        {"Url",
            secondsToReadEachCell<KUrl>(
                7, Count, [](Context*, int i) { return KUrl(KString("https://example.org/") + KString::number(i)); })},
        {"Json", secondsToReadEachCell<JsonValue>(19, Count, [](Context*, int i) { return JsonValue(i); })},
        {"Date",
            secondsToReadEachCell<KDateTime::Date>(
                17, Count, [](Context*, int i) { return KDateTime::Date(2000 + i / 365, 1 + i % 12, 1 + i % 28); })},
        {"Object",
            secondsToReadEachCell<Object*>(8, Count,
                [](Context* c, int) -> Object* { return Context::NewValueImpl<Plain, true, false>::New(c); })},
    };
    for (const Row& row : rows)
        EXPECT_LT(row.seconds, Budget) << row.type;
}

} // namespace
