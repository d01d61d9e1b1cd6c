#pragma once

#include "core/log/debugger_variant.h"

#include <cstdint>
#include <typeinfo>
#include <vector>

class Object;
class MetaObject;
struct ChangeFrame;

// Where a member's storage is and which dispatcher serves it (16 bytes; the
// first 16 bytes of a MetaObject::PropertyData have this form).
struct MemberReference {
    uint64_t offset = 0;
    uint32_t dispatcher = 0;
    uint32_t unused = 0;
};
static_assert(sizeof(MemberReference) == 16);

// Generic access to members: one dispatcher per (value type, cell layout),
// performing numbered operations on the member's storage.
class HandleOps {
public:
    enum Op : uint32_t {
        CellAddress = 0,
        Owner = 1,
        CopyReference = 2,
        AddDependent = 3,
        SameMember = 4,
        SameMemberOfClass = 5,
        Read = 6,
        ReadTracked = 7,
        Write = 8,
        WriteIfLocation = 9,
        RunBinding = 10,
        WriteFull = 11,
        BindingInstance = 13,
        ApplySnapshot = 14,
        DebuggerValue = 15,
        NewSnapshot = 16,
        RestoreSnapshot = 17,
        SetBinding = 18,
        SetDependents = 19,
        Call = 21,
        CallFromScript = 22,
        // An expression member's value type id (the answer is the id itself, 0 for none).
        ExpressionValueType = 24,
        Pack = 25,
        Reset = 26,
        // A number cell checked once for a run of plain writes (a tween's
        // frames): fills a FrameWriter (khandle.h); the object when filled.
        FrameWriter = 27,
        // The address of the cell's 32-bit state word (null for a cell
        // without one): where a compiler notes the debug location Reset
        // left there.
        StateAddress = 28,
    };

    // Argument records of the operations.
    struct MemberArgs {
        Object* object;
        const MemberReference* reference;
    };
    struct ClassMemberArgs {
        const MetaObject* meta;
        const MemberReference* reference;
    };
    struct WriteArgs {
        const void* value;
        const uint32_t* flags;
    };
    struct WriteIfLocationArgs {
        const void* value;
        uint32_t location;
    };
    struct WriteFullArgs {
        const void* value;
        const void* unused;
        const uint32_t* flags;
        ChangeFrame* frame;
        void* animator;
        const uint32_t* location;
    };
    struct ReadTrackedArgs {
        uint64_t* slot;
        void* callContext;
    };
    struct SnapshotArgs {
        const void* packed;
        const uint32_t* flags;
        void* animator;
    };
    struct ResetArgs {
        const void* value;
        uint16_t location;
    };
    // What op 15 fills in: the cell's location, the attached binding's
    // current entry word (0 when none), the binding instance (null when
    // none), and the current value with its source location.
    struct DebuggerValueRecord {
        uint32_t location = 0;
        uint64_t currentEntry = 0;
        void* binding = nullptr;
        DebuggerVariant value;
    };

    using Dispatcher = void* (*)(uint32_t op, Object* object, const MemberReference* reference, void* argument);

    static uint32_t registerDispatcher(Dispatcher dispatcher);
    // The same, marking the form a read through it leaves (markForm).
    static uint32_t registerDispatcher(Dispatcher dispatcher, uint8_t form);
    // Puts the working dispatcher behind an id registered with a placeholder
    // (families whose cells are set up after the value-type table is built).
    static void replaceDispatcher(uint32_t id, Dispatcher dispatcher);
    static uint32_t dispatcherCount();
    static Dispatcher dispatcher(uint32_t id);
    // Runs op through the table; null for an id outside it.
    static void* dispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument = nullptr)
    {
        if (!reference || reference->dispatcher >= s_dispatcherCount)
            return nullptr;
        return s_dispatchers[reference->dispatcher](op, object, reference, argument);
    }
    // Dispatchers whose values are held behind their address in a register
    // cell (strings, URLs, JSON, ...): a writer passes the address the cell
    // holds instead of the cell's own. Marked by their registrar.
    static void markBoxedValues(uint32_t id);
    static bool holdsBoxedValues(uint32_t id) { return id < s_boxedCount && s_boxed[id]; }
    // Dispatchers of float cells registered outside the value-type table
    // (native classes' cells): their values travel as doubles in registers.
    static void markFloatValues(uint32_t id);
    static bool holdsFloatValues(uint32_t id);
    // What a read through a dispatcher leaves in a register, for the module
    // verifier: a register form (vm/interpreter/register_types.h) given by
    // the registrar, or the native type of its cells, matched with the value
    // types' cell types. A dispatcher given neither reads values the
    // verifier does not type.
    static void markForm(uint32_t id, uint8_t form);
    static void markCellType(uint32_t id, const std::type_info& type);
    // The form marked (0 for none) and the cell type marked (null for none).
    static uint8_t markedForm(uint32_t id);
    static const std::type_info* markedCellType(uint32_t id);
    // A dispatcher that implements nothing.
    static void* nullDispatcher(uint32_t op, Object* object, const MemberReference* reference, void* argument);

    // Alias members (dispatcher AliasDispatcherId). An alias's storage is 24
    // bytes: the offset from the alias's instance to the aliased instance
    // (tag bit 0 set), then the aliased member's reference, or zeros for an
    // alias of the whole object. followAlias moves object and reference to
    // the member an alias (or a chain of them) stands for; an alias of a
    // whole object stays as it is. False for storage never filled in or a
    // chain longer than MaxAliasSteps.
    static constexpr uint32_t AliasDispatcherId = 8;
    static constexpr int MaxAliasSteps = 16;
    static bool followAlias(Object*& object, const MemberReference*& reference);
    // Whether the bytes [begin, end) of a cell that a member reference of
    // compiled data places may be used: inside the blocks of the object's
    // context chain (or, for an object made as a value of its context,
    // inside that value) and, unless compact, not over the object's header.
    // A cell over the object's native part (its registered type's instance)
    // must be a member the object's class declares there, with the
    // reference's dispatcher: a compiled cell there would write over the
    // native object's own words.
    // Logs the refusal. Contexts without a module hold no compiled data.
    static bool cellPlaced(
        Object* object, const char* begin, const char* end, bool compact, const MemberReference* reference);
    // Storage a class keeps for an object outside the object and its
    // context's block (a record made on first use, held as a value of the
    // context): a dispatcher that finds the record itself, from a member
    // compiled data names by index, opens a scope around its dispatch to
    // the record's cells, and cells of that object inside [begin, begin +
    // bytes) are then placed. Scopes nest; each is for its thread.
    class NativeRecordScope {
    public:
        NativeRecordScope(const Object* object, const void* begin, size_t bytes);
        ~NativeRecordScope();
        NativeRecordScope(const NativeRecordScope&) = delete;
        NativeRecordScope& operator=(const NativeRecordScope&) = delete;

        // Whether [begin, end) of object lies in a record of an open scope.
        static bool holds(const Object* object, const char* begin, const char* end);

    private:
        const Object* m_object;
        const char* m_begin;
        const char* m_end;
        NativeRecordScope* m_previous;
    };
    // The object an alias of a whole object stands for (null for any other
    // member, or storage never filled in).
    static Object* aliasedObject(Object* object, const MemberReference* reference);
    static void* aliasDispatcher(uint32_t op, Object* object, const MemberReference* reference, void* argument);

    // The tables as the hot paths read them, republished by every
    // registration (the vectors behind them may move when they grow).
    // Constant-initialised, so valid whatever order static initialisers run in.
    static inline Dispatcher* s_dispatchers = nullptr;
    static inline uint32_t s_dispatcherCount = 0;
    static inline const uint8_t* s_boxed = nullptr;
    static inline uint32_t s_boxedCount = 0;
};
