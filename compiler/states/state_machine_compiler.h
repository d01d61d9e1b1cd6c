#pragma once

#include "compiler/common/error.h"
#include "compiler/components/name_table.h"
#include "compiler/components/small_map.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"
#include "vm/interpreter/state_ref.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class MemoryPool;

namespace Silver {
class ParseContext;
class Lexer;
} // namespace Silver
namespace Silver::AST {
class IdentifierList;
class Node;
class Program;
class UiTransitionTrigger;
} // namespace Silver::AST

namespace Helium {
class Compiler;
class CompoundUnit;
class IrProgramBuilder;
class ResolveCompilerTypeNames;
struct SourceUnit;
struct TypeReference;
namespace IR {
class Object;
class Value;
struct Behavior;
struct Program;
} // namespace IR
namespace Debug {
struct Machine;
} // namespace Debug
} // namespace Helium

namespace Vador {

// Non-empty, an ASCII letter first, then letters, digits and '_'; not
// "State" followed by a number (those name user ids), not "Math", "System"
// or the script name of a value type.
bool isValidStateName(KStringRef name);
// N for "State" followed by the decimal digits of N (up to 4294967295); else 0.
uint32_t stateIdFromName(KStringRef name);

class MachineCompiler;
struct Transition;

// One state of a machine: its place in the pre-order numbering, its slots in
// the configuration, its children and its outgoing transitions.
struct State {
    uint32_t machineIndex = 0;
    Helium::IR::Object* object = nullptr;
    State* parent = nullptr;
    uint32_t id = 0;
    uint32_t count = 0;
    uint32_t slot = 0;
    uint32_t size = 0;
    KString name;
    const Helium::IR::Value* nameValue = nullptr;
    uint32_t childMode = 0; // 0 exclusive, 1 parallel
    std::vector<std::unique_ptr<State>> children;
    uint32_t userId = 0;
    // Own transitions in source order, then the autoReverse ones targeting it.
    std::vector<Transition*> transitions;

    StateRef ref() const { return packStateRef(id, count, slot); }
};

struct Transition {
    static constexpr uint8_t AutoReverse = 0x1;
    static constexpr uint8_t OnlyWhenFullyEntered = 0x2;

    Helium::IR::Object* object = nullptr;
    uint32_t index = 0;
    State* source = nullptr;
    State* target = nullptr;
    const Helium::IR::Value* triggerValue = nullptr;
    const Helium::IR::Value* conditionValue = nullptr;
    const Helium::IR::Value* timeValue = nullptr;
    Silver::AST::UiTransitionTrigger* trigger = nullptr;
    // The trigger's event name wrapped as a program of one expression statement.
    Silver::AST::Program* triggerProgram = nullptr;
    Silver::AST::Program* condition = nullptr;
    uint32_t time = 0;
    uint8_t flags = 0;
    uint32_t targetId = 0;
    const Helium::IR::Value* toValue = nullptr;
    std::vector<int32_t> behaviors;
};

// One direction of a transition: the slots of the common ancestor and what
// they hold after the transition fired.
struct TransitionPath {
    uint32_t ancestorId = 0;
    uint16_t ancestorSlot = 0;
    std::vector<uint16_t> configuration;
    uint8_t reverse = 0;
    Transition* transition = nullptr;
    uint32_t tableOffset = 0;
};

// Compiles the state machines of one states companion file: numbers the
// states, assigns configuration slots, checks every binding, parses trigger
// and condition texts, computes what firing each transition writes, and
// writes one machine table per machine into the compiler's module data.
// Every problem is an error of severity 2 in errors().
class MachineCompiler {
public:
    struct MachineElement {
        State* state = nullptr;
        uint32_t machineIndex = 0;
        KString machineName;
        const Helium::IR::Value* elementName = nullptr;
    };

    class StateMachine {
    public:
        explicit StateMachine(uint32_t index);

        uint32_t index = 0;
        State root;
        uint32_t slotCount = 0;
        std::vector<uint16_t> defaultConfiguration;
        std::vector<TransitionPath> paths;
        std::vector<State*> states; // in id order
        Helium::NameTable<State> statesByName;
        KString name;
        uint64_t tablePosition = 0; // module-data offset of the machine table; 0 when none

        void allocateIds();
        uint32_t allocateOffsets();
        void buildPaths();
        std::vector<uint16_t> configurationOf(const State* state) const;
        std::vector<uint16_t> pathConfiguration(const State* ancestor, const State* target) const;
        // The table bytes as they go into the module data, and the table
        // offsets of the untriggered entries.
        void writeTable(std::vector<uint8_t>& table, std::vector<uint32_t>& untriggered);
    };

    MachineCompiler();
    ~MachineCompiler();
    MachineCompiler(const MachineCompiler&) = delete;
    MachineCompiler& operator=(const MachineCompiler&) = delete;

    // Compiles a companion loaded as a unit of compiler (which may be null).
    void compile(Helium::SourceUnit* unit, MemoryPool* pool, uint16_t sourceFileId, Helium::Compiler* compiler);
    // Compiles the program a parser built; with parse errors no machine is built.
    void compile(Helium::IrProgramBuilder& parser, MemoryPool* pool, uint16_t sourceFileId, Helium::Compiler* compiler);
    // Whether a compiler with these options may have its companions compiled
    // apart: a live instance's machine depends on the compound the compiler
    // is at, which only the compiler knows.
    static bool compilesApart(uint32_t options);
    // Compiles unit as compile does for a compiler with these options, but
    // reads and writes nothing of a compiler, so it may run on a thread other
    // than the compiler's (in a pool that thread alone uses). Every table
    // waits for attach.
    void compileApart(Helium::SourceUnit* unit, MemoryPool* pool, uint32_t options);
    // Gives a machine compiled apart its compiler and its companion's source
    // id, on the compiler's thread; its tables are written now unless the
    // compiler's wait for the compile order (as compile would have).
    void attach(Helium::Compiler* compiler, uint16_t sourceFileId);

    const Helium::ErrorList& errors() const { return m_errors; }
    const std::vector<MachineElement>& machineElements() const { return m_machineElements; }
    const std::vector<std::unique_ptr<Transition>>& transitions() const { return m_transitions; }
    // In compile order (fewest '.' in the name first).
    const std::vector<std::unique_ptr<StateMachine>>& machines() const { return m_machines; }
    StateMachine* machineAt(int32_t index) const;
    const KString& path() const { return m_path; }
    uint16_t sourceFileId() const { return m_sourceFileId; }
    Helium::SourceUnit* unit() const { return m_unit; }

    uint32_t nextFreeStateId() const;
    StateRef stateRef(int32_t machineIndex, KStringRef name) const;
    StateRef stateRef(int32_t machineIndex, const KString& name) const;
    uint16_t stateId(int32_t machineIndex, KStringRef name) const;
    // The named states' names, in id order.
    std::vector<KString> stateNames(int32_t machineIndex) const;
    int32_t machineIndex(const KString& name) const;
    Helium::TypeReference* typeReferenceFor(const Silver::AST::Node* node) const;
    // The program's type references but the System.Vador element names, then
    // those of the trigger and condition code.
    std::vector<Helium::TypeReference*> referencedTypes() const;
    void dump(std::ostream& out) const;
    static void dumpState(std::ostream& out, const State& state, int depth);

    // Binding machines to the components of their unit
    // Gives each compound the index and table reference of the machine its
    // component name owns (-1 and 0 when none); a machine element naming no
    // compound gets "Unknown element name". True when nothing was reported.
    bool linkComponents(
        const std::vector<Helium::CompoundUnit*>& compounds, Helium::Compiler& compiler, Helium::ErrorList& errors);
    // Writes the tables of the machines compiled while the compiler's machine
    // tables waited for the compile order (Compiler::machineTablesWait).
    void writeWaitingMachines();
    // Hands the trigger and condition code of the compound's machine to
    // scan, each program once: a trigger's event program without receivers,
    // a condition with its trigger's receivers (null without a trigger).
    void scanScripts(const Helium::CompoundUnit* compound,
        const std::function<void(Silver::AST::Node*, Silver::AST::IdentifierList*)>& scan) const;
    // The machine instance record (56 + 2 x slot count bytes) in the
    // compound's instance image: table reference, offset to the owner's data
    // and the default configuration. Its position, 0 when none was made.
    uint64_t allocateInstance(
        int32_t machineIndex, Helium::CompoundUnit* compound, uint64_t ownerPosition, uint64_t tableReference) const;
    // Slot count and the states with user ids of the debug machine record.
    void fillDebugMachine(int32_t machineIndex, Helium::Debug::Machine& debug) const;
    // Resolves the triggers, checks the receivers, compiles the conditions
    // and writes the event connections, condition cells and the machine
    // member of the compound (the current compound of compiler). Nothing
    // is connected when errors were reported; true when there were none.
    bool bindComponent(Helium::Compiler& compiler, Helium::CompoundUnit* compound, Helium::ErrorList& errors);
    // Whether a machine must start with every instance: some state of the
    // default configuration has an untriggered or a timed transition.
    static bool startsRunning(const State& state);

private:
    struct ParseEnvironment;
    // The duplicate state name check's, made for buildMachines only: each
    // machine's first value of each valid name, and the values reported.
    struct NameCheck {
        std::map<std::pair<uint32_t, std::string>, const Helium::IR::Value*> firstValues;
        std::unordered_set<const Helium::IR::Value*> reported;
    };

    void begin(const KString& path, uint16_t sourceFileId, MemoryPool* pool, Helium::Compiler* compiler,
        uint32_t options, bool dollar);
    Helium::ResolveCompilerTypeNames* resolver();
    void buildMachines();
    StateMachine* machineFor(const KString& name);
    void buildState(Helium::IR::Object* object, State* parent, StateMachine* machine);
    void buildTransition(Helium::IR::Object* object, State* source);
    bool parseText(const Helium::IR::Value* value, int startToken, const char* message, Silver::AST::Node** result);
    void compileMachines();
    void resolveTargets();
    void writeMachine(StateMachine* machine);
    void error(const Helium::IR::Value* value, const char* message, const Helium::Error* note = nullptr);
    void errorAt(const Helium::IR::Object* object, const char* message);
    bool liveInstanceMode() const;
    bool designerMode() const;

    KString m_path;
    uint16_t m_sourceFileId = 0;
    Helium::IR::Program* m_program = nullptr;
    Helium::SourceUnit* m_unit = nullptr;
    Helium::Compiler* m_compiler = nullptr;
    // The compiler's options as the compile began (or those given apart).
    uint32_t m_options = 0;
    // Compiled apart and not attached yet: no compiler to write to.
    bool m_apart = false;
    MemoryPool* m_pool = nullptr;
    std::vector<std::unique_ptr<StateMachine>> m_machines;
    std::vector<StateMachine*> m_waiting; // compiled, their tables not yet written
    std::vector<StateMachine*> m_machinesByIndex;
    std::vector<MachineElement> m_machineElements;
    std::unordered_map<int32_t, Helium::IR::Behavior*> m_behaviorsById;
    Helium::ErrorList m_errors;
    std::vector<std::unique_ptr<Transition>> m_transitions;
    Helium::SmallMap<uint32_t, State*> m_statesByUserId;
    std::unique_ptr<Helium::ResolveCompilerTypeNames> m_resolver;
    // What the resolver runs over: the companion's scopes with a program of
    // its own, so the shared companion program is never changed.
    Helium::IR::Program* m_resolverProgram = nullptr;
    Helium::SourceUnit* m_resolverUnit = nullptr;
    ParseEnvironment* m_parse = nullptr;
    std::unique_ptr<NameCheck> m_nameCheck;
};

} // namespace Vador
