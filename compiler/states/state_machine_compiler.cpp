/*
 * Turns the machine elements of a parsed program into state trees, checks them, and lays them out
 * as binary tables in the module data. The build step collects machines, states and transitions
 * and parses the trigger and condition texts; the compile step then resolves target ids, numbers
 * the states, assigns slots, derives one path per transition direction and writes the table. That
 * order matters, because targets may be declared later than their users and each layout step reads
 * the numbers of the one before. A compile can also run without a compiler; its machines then wait
 * until one is attached. Errors gather in one list, and most of them do not stop the work.
 */
#include "compiler/states/state_machine_compiler.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/script_globals.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_program_builder.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/resolve_type_names.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parse_context.h"
#include "compiler/parser/parser.h"
#include "vm/interpreter/binding_state_machine.h"
#include "vm/object/memory_pool.h"
#include "vm/object/type_registry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

using namespace Silver::AST;

namespace Vador {

namespace {

// ASCII only by intent of the ranges: accented and other Unicode letters are refused in state
// names.
bool isAsciiLetter(uint16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(uint16_t c)
{
    return c >= '0' && c <= '9';
}

// Finds the first property value of that name, so a second binding of the same name is not seen by
// the checks below.
const Helium::IR::PropertyValue* binding(const Helium::IR::Object* object, const char* name)
{
    const KString wanted = KString::fromLiteral(name);
    for (const Helium::IR::PropertyValue* value : object->propertyValues) {
        if (value->name.equals(wanted))
            return value;
    }
    return nullptr;
}

// The unconditional value of the binding named name, or null.
const Helium::IR::Value* bindingValue(const Helium::IR::Object* object, const char* name)
{
    const Helium::IR::PropertyValue* value = binding(object, name);
    return value ? value->value : nullptr;
}

bool isUInt(const Helium::IR::Value* value)
{
    return Helium::IR::isNonNegativeInteger(value);
}

// The sort key of compileMachines: "A" has 0 dots, "A.B" has 1.
int dotCount(const KString& text)
{
    int count = 0;
    for (int i = 0; i < text.length(); ++i)
        count += text.at(i).unicode() == '.';
    return count;
}

// Overwrites bytes that must already exist, since the vector is not grown here. memcpy writes in
// the byte order of the host.
void putU16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    std::memcpy(bytes.data() + at, &value, 2);
}

void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

void putU64(std::vector<uint8_t>& bytes, size_t at, uint64_t value)
{
    std::memcpy(bytes.data() + at, &value, 8);
}

// Appends size zero bytes at the next 8-byte boundary; their offset.
size_t appendAligned(std::vector<uint8_t>& bytes, size_t size)
{
    // Rounds up to a multiple of 8: with 50 bytes present the block starts at 56. The result is an
    // offset because the resize may move the bytes. The padding is zero as well.
    const size_t at = (bytes.size() + 7) & ~size_t(7);
    bytes.resize(at + size, 0);
    return at;
}

} // namespace

namespace {

// "State" followed by decimal digits whose value fits 32 bits, and that value.
bool stateNumber(KStringRef name, uint32_t* value)
{
    // "State" alone has no digits and is an ordinary name; "State12" gives 12.
    if (name.length() <= 5 || !name.startsWith(KString("State")))
        return false;
    uint64_t number = 0;
    for (int i = 5; i < name.length(); ++i) {
        const uint16_t c = name.at(i).unicode();
        if (!isDigit(c))
            return false;
        number = number * 10 + (c - '0');
        // Tested after every digit, so number stays far below the 64-bit limit however long the
        // name is. "State4294967295" passes and "State4294967296" does not.
        if (number > 0xFFFFFFFFull)
            return false;
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

} // namespace

// A name is a letter followed by letters, digits or underscores, and must not collide with a
// numbered state, a global namespace or a value type.
bool isValidStateName(KStringRef name)
{
    if (name.isEmpty() || !isAsciiLetter(name.at(0).unicode()))
        return false;
    for (int i = 1; i < name.length(); ++i) {
        const uint16_t c = name.at(i).unicode();
        if (!isAsciiLetter(c) && !isDigit(c) && c != '_')
            return false;
    }
    uint32_t number = 0;
    // findState reads "State" plus digits as a user id before it looks at names, so a state named
    // like that could be mistaken for another one. "State0" is refused too.
    if (stateNumber(name, &number))
        return false;
    const KString text = name.toString();
    return !Ruda::isGlobalNamespace(text) && TypeRegistry::valueTypeByName(text) == 0;
}

// 0 stands for a name that is not of the numbered form. "State0" gives 0 as well, which is
// harmless because buildState never enters 0 as a user id.
uint32_t stateIdFromName(KStringRef name)
{
    uint32_t number = 0;
    return stateNumber(name, &number) ? number : 0;
}

// The lexer and parser working area for trigger and condition texts, over
// the pool the parsed trees live in.
struct MachineCompiler::ParseEnvironment {
    // The context is declared before the lexer, as members are constructed in that order and the
    // lexer is given the context's address.
    explicit ParseEnvironment(MemoryPool* pool) : context(pool), lexer(&context) { }
    Silver::ParseContext context;
    Silver::Lexer lexer;
};

// The root is a state of its own above the machine elements. It is parallel, so several elements
// for the same component are active side by side, each in its own slots. Its machineIndex matches
// no real machine.
MachineCompiler::StateMachine::StateMachine(uint32_t index) : index(index)
{
    root.machineIndex = ~uint32_t(0);
    root.childMode = 1;
}

// Numbers the tree in pre-order, so a subtree occupies one unbroken range of ids. For a root with
// children A (holding A1 and A2) and B the ids are 0, 1, 2, 3 and 4, and A has count 3. The states
// vector is indexed by id.
void MachineCompiler::StateMachine::allocateIds()
{
    states.clear();
    statesByName = {};
    uint32_t counter = 0;
    // An explicit stack: a deep state tree must not overflow the call stack.
    struct Frame {
        State* state;
        size_t next;
    };
    std::vector<Frame> stack;
    auto enter = [&](State* state) {
        state->id = counter++;
        states.push_back(state);
        if (!state->name.isEmpty())
            statesByName.insert(state->name, state);
        stack.push_back({state, 0});
    };
    enter(&root);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.state->children.size()) {
            // next is advanced before enter, because enter pushes onto the stack and may leave the
            // reference frame dangling.
            State* child = frame.state->children[frame.next++].get();
            enter(child);
            continue;
        }
        // Each descendant has been numbered by now, so the difference is the size of the subtree
        // including the state itself.
        frame.state->count = counter - frame.state->id;
        stack.pop_back();
    }
}

uint32_t MachineCompiler::StateMachine::allocateOffsets()
{
    // Post-order over the tree: sizes first, then slots top down.
    std::vector<State*> order(states.rbegin(), states.rend());
    // The reversed pre-order reaches every child before its parent, so the sizes of the children
    // are final when the parent adds them up.
    for (State* state : order) {
        uint32_t size = 0;
        // Parallel children need their slots at the same time, exclusive ones can share them.
        // Children of sizes 1 and 3 make a parallel state of size 4 and an exclusive one of size
        // 3.
        for (const auto& child : state->children)
            size = state->childMode == 1 ? size + child->size : std::max(size, child->size);
        state->size = std::max<uint32_t>(size, 1);
        if (state->childMode == 1 && !state->children.empty())
            state->size = size;
    }
    root.slot = 0;
    // Pre-order again, so a state's slot is known before it is passed on to the children. Under a
    // parallel state at slot 2, children of sizes 1 and 3 get slots 2 and 3; under an exclusive
    // one both get slot 2.
    for (State* state : states) {
        uint32_t slot = state->slot;
        for (const auto& child : state->children) {
            child->slot = slot;
            if (state->childMode == 1)
                slot += child->size;
        }
    }
    slotCount = root.size;
    return root.size;
}

namespace {

// A leaf holds its own id; a parallel state its children's configurations
// one after the other; an exclusive state its first child's, padded with
// zeros to its size. Depth is bounded by the checked state count.
void appendDefault(const State* state, std::vector<uint16_t>& out)
{
    if (state->children.empty()) {
        // The narrowing fits: compileMachines turns away machines with too many states before it
        // builds configurations.
        out.push_back(static_cast<uint16_t>(state->id));
        return;
    }
    const size_t start = out.size();
    if (state->childMode == 1) {
        for (const auto& child : state->children)
            appendDefault(child.get(), out);
    } else {
        appendDefault(state->children.front().get(), out);
    }
    // Keeps the result exactly size words long, so that the next parallel sibling starts at its
    // own slot. An exclusive state of size 3 whose first child is a leaf with id 5 gives 5, 0, 0.
    out.resize(start + state->size, 0);
}

// As appendDefault, but along path (the states from state's child down to
// target) the path's state is entered instead of the first child.
void appendPath(const State* state, const State* target, const std::vector<const State*>& path, size_t depth,
    std::vector<uint16_t>& out)
{
    // The end of the path: below the target its default configuration applies.
    if (state == target || depth >= path.size()) {
        appendDefault(state, out);
        return;
    }
    const size_t start = out.size();
    const State* next = path[depth];
    if (state->childMode == 1) {
        // Siblings off the path must still be written, with their defaults, since the
        // configuration covers the slots of all parallel children.
        for (const auto& child : state->children) {
            if (child.get() == next)
                appendPath(next, target, path, depth + 1, out);
            else
                appendDefault(child.get(), out);
        }
    } else {
        appendPath(next, target, path, depth + 1, out);
    }
    out.resize(start + state->size, 0);
}

} // namespace

// The configuration that entering the state by default gives, with as many words as the state's
// size. Called on the root it yields the machine's default configuration.
std::vector<uint16_t> MachineCompiler::StateMachine::configurationOf(const State* state) const
{
    std::vector<uint16_t> result;
    appendDefault(state, result);
    return result;
}

// The configuration of ancestor's slots with target entered instead of the defaults on the way.
// target must be ancestor itself or lie below it.
std::vector<uint16_t> MachineCompiler::StateMachine::pathConfiguration(const State* ancestor, const State* target) const
{
    std::vector<const State*> path;
    // Collected upwards without ancestor and then reversed, so path[0] is ancestor's child. If
    // both are the same state the path is empty and the default configuration results.
    for (const State* at = target; at && at != ancestor; at = at->parent)
        path.push_back(at);
    std::reverse(path.begin(), path.end());
    std::vector<uint16_t> result;
    appendPath(ancestor, target, path, 0, result);
    return result;
}

// Derives one path per direction of a transition: the nearest common ancestor of the two states
// and the configuration to put into its slots. It needs the ids and slots already assigned.
void MachineCompiler::StateMachine::buildPaths()
{
    paths.clear();
    for (State* state : states) {
        for (Transition* transition : state->transitions) {
            // Skips the extra listing of an AutoReverse transition under its target, and
            // transitions whose target could not be resolved.
            if (transition->source != state || !transition->target)
                continue;
            for (int reverse = 0; reverse < ((transition->flags & Transition::AutoReverse) ? 2 : 1); ++reverse) {
                const State* from = reverse ? transition->target : transition->source;
                const State* to = reverse ? transition->source : transition->target;
                const State* a = from;
                const State* b = to;
                const State* common = nullptr;
                // A parent always has a smaller id than its children, so whichever state has the
                // larger id climbs. For A1 = 2 below A = 1 and B = 4 below the root, b climbs to
                // 0, then a goes 2, 1, 0 and both meet at the root. If one state contains the
                // other, the outer one is the result.
                while (!common) {
                    while (b->id > a->id)
                        b = b->parent;
                    if (b->id == a->id)
                        common = b;
                    else
                        a = a->parent;
                }
                TransitionPath path;
                path.ancestorId = common->id;
                path.ancestorSlot = static_cast<uint16_t>(common->slot);
                path.configuration = pathConfiguration(common, to);
                path.reverse = static_cast<uint8_t>(reverse);
                path.transition = transition;
                paths.push_back(std::move(path));
            }
        }
    }
}

// Lays the table out as a 32-byte header, one 24-byte record per state in id order, then a record
// for each path. Offsets inside it count from the start of the table, so it can be copied
// anywhere. The list of untriggered paths is returned apart; writeMachine places it and enters its
// position at 16.
void MachineCompiler::StateMachine::writeTable(std::vector<uint8_t>& table, std::vector<uint32_t>& untriggered)
{
    table.clear();
    untriggered.clear();
    appendAligned(table, 32 + 24 * states.size());
    putU16(table, 24, static_cast<uint16_t>(slotCount));
    for (const State* state : states) {
        const size_t at = 32 + 24 * size_t(state->id);
        uint8_t flags = 0;
        // Covers transitions listed here as the target of an AutoReverse as well, so the backward
        // direction marks the state as timed too.
        for (const Transition* transition : state->transitions) {
            if (transition->time != 0)
                flags |= StateEntry::Timed;
        }
        table[at] = flags;
        // The parent is linked only if it shares the state's slot. Under a parallel state at slot
        // 0, a child at slot 0 gets the link and one at slot 1 gets 0.
        const uint16_t parentLink =
            state->parent && state->parent->slot == state->slot ? static_cast<uint16_t>(state->parent->id) : 0;
        putU16(table, at + 2, parentLink);
    }
    for (TransitionPath& path : paths) {
        const Transition* transition = path.transition;
        const size_t n = path.configuration.size();
        // The configuration starts at offset 42, so its 2 * n bytes end within the 48 + 2 * n
        // reserved.
        const size_t at = appendAligned(table, 48 + 2 * n);
        // Remembered in the path itself: bindComponent finds the record again through it to enter
        // the condition and connect the event.
        path.tableOffset = static_cast<uint32_t>(at);
        const State* from = path.reverse ? transition->target : transition->source;
        const State* to = path.reverse ? transition->source : transition->target;
        putU32(table, at, transition->index);
        // The position part of this word and of the one at 16 stays zero here. bindComponent fills
        // in the condition later and preserves these low flag bits.
        putU64(table, at + 8, uint64_t(path.reverse ? 1 : 0) | (transition->behaviors.empty() ? 0 : 2));
        putU64(table, at + 16, (transition->flags & Transition::OnlyWhenFullyEntered) ? 1 : 0);
        putU32(table, at + 24, transition->time);
        putU32(table, at + 28, from->ref());
        putU32(table, at + 32, to->ref());
        putU16(table, at + 36, static_cast<uint16_t>(path.ancestorId));
        putU16(table, at + 38, path.ancestorSlot);
        putU16(table, at + 40, static_cast<uint16_t>(n));
        for (size_t i = 0; i < n; ++i)
            putU16(table, at + 42 + 2 * i, path.configuration[i]);
        // Both directions of an untriggered transition go into the list, each with its own offset.
        if (!transition->trigger)
            untriggered.push_back(path.tableOffset);
    }
    putU32(table, 8, static_cast<uint32_t>(untriggered.size()));
}

MachineCompiler::MachineCompiler() = default;

MachineCompiler::~MachineCompiler()
{
    // m_parse is an owning raw pointer. The compile functions normally free and null it first, and
    // deleting null does nothing.
    delete m_parse;
}

// Shared start of the compile entry points: stores the inputs, drops the resolver of an earlier
// run and makes a fresh parse area. The trees parsed later live in pool, so the pool must outlast
// their use in bindComponent.
void MachineCompiler::begin(const KString& path, uint16_t sourceFileId, MemoryPool* pool, Helium::Compiler* compiler,
    uint32_t options, bool dollar)
{
    m_path = path;
    m_sourceFileId = sourceFileId;
    m_compiler = compiler;
    m_options = options;
    m_pool = pool;
    // The resolver of trigger and condition code is made with the first
    // such code (resolver()).
    m_resolver.reset();
    m_resolverProgram = nullptr;
    m_resolverUnit = nullptr;
    // Frees a parse area left by an earlier begin, which the assignment below would otherwise
    // leak.
    delete m_parse;
    m_parse = new ParseEnvironment(pool);
    m_parse->lexer.setDollarIdentifiers(dollar);
}

// Compiles the machines of a source unit. Both unit and compiler may be null: without a unit there
// is nothing to build, without a compiler no table is written.
void MachineCompiler::compile(
    Helium::SourceUnit* unit, MemoryPool* pool, uint16_t sourceFileId, Helium::Compiler* compiler)
{
    const uint32_t options = compiler ? compiler->options() : 0;
    begin(unit ? unit->path : KString(), sourceFileId, pool, compiler, options,
        options & Helium::Compiler::EnumFromInteger);
    m_unit = unit;
    // Starts from a copy of the unit's errors, so the list holds those first and the machine
    // errors after them. The machines are built even if the unit has errors.
    m_errors = unit ? unit->errors : Helium::ErrorList();
    m_program = unit ? unit->program : nullptr;
    buildMachines();
    compileMachines();
    delete m_parse;
    m_parse = nullptr;
}

bool MachineCompiler::compilesApart(uint32_t options)
{
    return !(options & Helium::Compiler::RootMode);
}

// Does the checks and the layout without a compiler. The tables cannot be written yet, as they go
// into the compiler's image, so the machines are queued in m_waiting until attach supplies the
// compiler.
void MachineCompiler::compileApart(Helium::SourceUnit* unit, MemoryPool* pool, uint32_t options)
{
    // Set before anything is built, since resolver() and designerMode() take their options from
    // m_options only when there is a compiler or this flag.
    m_apart = true;
    begin(unit->path, 0, pool, nullptr, options, options & Helium::Compiler::EnumFromInteger);
    m_unit = unit;
    m_errors = unit->errors;
    m_program = unit->program;
    buildMachines();
    compileMachines();
    delete m_parse;
    m_parse = nullptr;
}

void MachineCompiler::attach(Helium::Compiler* compiler, uint16_t sourceFileId)
{
    m_apart = false;
    m_compiler = compiler;
    m_sourceFileId = sourceFileId;
    // If the compiler wants the tables held back, they stay queued and writeWaitingMachines has to
    // be called later.
    if (!compiler->machineTablesWait())
        writeWaitingMachines();
}

Helium::ResolveCompilerTypeNames* MachineCompiler::resolver()
{
    // Made with the first trigger or condition, as the compile began (its
    // compiler, or its options apart): most companions have none, and the
    // resolver, its program and its unit were some 900 bytes each held to
    // the end of the compile.
    if (m_resolver || !(m_compiler || m_apart))
        return m_resolver.get();
    // With a compiler the resolver works through it; apart from one it has only the options to go
    // by.
    if (m_compiler)
        m_resolver = std::make_unique<Helium::ResolveCompilerTypeNames>(m_compiler);
    else
        m_resolver = std::make_unique<Helium::ResolveCompilerTypeNames>(m_options);
    // Without a program or a pool the resolver is still returned, and m_resolverUnit stays null.
    if (!m_program || !m_pool)
        return m_resolver.get();
    // Trigger and condition code gets references of its own: the companion's
    // program may be shared through the compiler cache and stays unchanged.
    m_resolverProgram = m_pool->make<Helium::IR::Program>();
    // Source and root scope are shared with the companion's program, so names resolve as they do
    // there, while new type references are added to this program only.
    m_resolverProgram->source = m_program->source;
    m_resolverProgram->rootScope = m_program->rootScope;
    m_resolverUnit = m_pool->make<Helium::SourceUnit>(m_path, KStringRef());
    m_resolverUnit->program = m_resolverProgram;
    return m_resolver.get();
}

// The same compile from a program builder. Unlike the version for a source unit, it builds no
// machines when the parse already had errors.
void MachineCompiler::compile(
    Helium::IrProgramBuilder& parser, MemoryPool* pool, uint16_t sourceFileId, Helium::Compiler* compiler)
{
    begin(parser.path(), sourceFileId, pool, compiler, compiler ? compiler->options() : 0,
        parser.flags() & Helium::IrProgramBuilder::DollarIdentifiers);
    m_unit = nullptr;
    m_errors = parser.errors();
    m_program = parser.program();
    if (m_errors.empty())
        buildMachines();
    compileMachines();
    delete m_parse;
    m_parse = nullptr;
}

bool MachineCompiler::liveInstanceMode() const
{
    return m_compiler && m_compiler->liveInstanceMode();
}

// Apart from a compiler the options alone decide, so both ways of compiling drop the same
// transitions.
bool MachineCompiler::designerMode() const
{
    return (m_compiler || m_apart) && (m_options & (Helium::Compiler::NoBehaviours | Helium::Compiler::RootMode));
}

void MachineCompiler::error(const Helium::IR::Value* value, const char* message, const Helium::Error* note)
{
    Helium::Error error(m_path, value ? value->valueRange() : Helium::IR::SourceRange(), KString::fromLiteral(message));
    error.setSeverity(2);
    if (note)
        error.addNote(*note);
    m_errors.push_back(error);
}

void MachineCompiler::errorAt(const Helium::IR::Object* object, const char* message)
{
    Helium::Error error(m_path, object ? object->range : Helium::IR::SourceRange(), KString::fromLiteral(message));
    error.setSeverity(2);
    m_errors.push_back(error);
}

// Machine elements with the same element name share one machine and become siblings below its
// root.
MachineCompiler::StateMachine* MachineCompiler::machineFor(const KString& name)
{
    for (const auto& machine : m_machines) {
        if (machine->name == name)
            return machine.get();
    }
    // The index is the creation order and stays the position in m_machinesByIndex. compileMachines
    // sorts m_machines afterwards, so an index must not be used on that vector.
    auto made = std::make_unique<StateMachine>(static_cast<uint32_t>(m_machines.size()));
    made->name = name;
    StateMachine* machine = made.get();
    m_machines.push_back(std::move(made));
    m_machinesByIndex.push_back(machine);
    return machine;
}

void MachineCompiler::buildMachines()
{
    if (!m_program)
        return;
    // buildState dereferences the name check, so it has to exist before the first state is built.
    m_nameCheck = std::make_unique<NameCheck>();
    // Behaviors carrying an integer id are entered for writeMachine, which meets only those ids in
    // the transitions. If an id occurs twice, the later behavior takes its place.
    for (Helium::IR::Behavior* behavior : m_program->behaviors) {
        for (const Helium::IR::PropertyValue* setting : behavior->settings) {
            if (setting->name.equals(KString("System"), KString("Vador"), KString("id")) &&
                Helium::IR::isIntegerLiteral(setting->value))
                m_behaviorsById[Helium::IR::intValue(setting->value)] = behavior;
        }
    }
    // A machine element without children is passed over and makes no machine, so its element name
    // is not checked by linkComponents either.
    for (Helium::IR::Object* root : m_program->roots) {
        if (root->kind != Helium::IR::Object::Typed || root->typeName != KString("System.Vador.Machine") ||
            !root->firstChild)
            continue;
        const Helium::IR::Value* elementName = bindingValue(root, "elementName");
        const bool named = Helium::IR::isStringLiteral(elementName);
        const KString name = named ? Helium::IR::stringLiteralText(elementName).toString() : KString();
        StateMachine* machine = machineFor(name);
        auto state = std::make_unique<State>();
        state->machineIndex = machine->index;
        // The element itself becomes a state directly below the machine's root, and its states go
        // beneath it.
        state->object = root;
        state->parent = &machine->root;
        State* made = state.get();
        machine->root.children.push_back(std::move(state));
        m_machineElements.push_back({made, machine->index, name, named ? elementName : nullptr});
        for (Helium::IR::Object* child = root->firstChild; child; child = child->nextSibling)
            buildState(child, made, machine);
    }
    // Held to the end of the compile, beside every other companion's, it
    // would be read by nothing more.
    m_nameCheck.reset();
}

// Builds one state, then its children, then its transitions. Invalid values are reported but the
// state stays in the tree, so that the rest can still be checked.
void MachineCompiler::buildState(Helium::IR::Object* object, State* parent, StateMachine* machine)
{
    auto made = std::make_unique<State>();
    State* state = made.get();
    state->machineIndex = machine->index;
    state->object = object;
    state->parent = parent;
    parent->children.push_back(std::move(made));

    if (const Helium::IR::Value* id = bindingValue(object, "id"); isUInt(id)) {
        const uint32_t candidate = static_cast<uint32_t>(Helium::IR::intValue(id));
        // An id of 0 counts as none, because 0 means "no state" in the lookups.
        if (candidate != 0) {
            // The ids are unique across the whole file, not just one machine. After a duplicate
            // the map still leads to the first state.
            if (m_statesByUserId.find(candidate))
                error(id, "Duplicate state id");
            else
                m_statesByUserId.emplace(candidate, state);
            state->userId = candidate;
        }
    }

    if (const Helium::IR::Value* name = bindingValue(object, "name")) {
        // A name that is no string literal becomes empty, fails the validity check below and is
        // reported there.
        state->name = Helium::IR::isStringLiteral(name) ? Helium::IR::stringLiteralText(name).toString() : KString();
        state->nameValue = name;
        if (isValidStateName(KStringRef(state->name))) {
            NameCheck& check = *m_nameCheck;
            // Names need to be unique within one machine only, hence the machine index in the key.
            const auto [found, first] =
                check.firstValues.emplace(std::pair(machine->index, state->name.toStdString()), name);
            if (!first) {
                error(name, "Duplicate state name");
                check.reported.insert(name);
                // Points at both places but at the first one just once. With three states named A,
                // the second reports itself and the first, the third only itself.
                if (check.reported.insert(found->second).second)
                    error(found->second, "Duplicate state name");
            }
        } else {
            error(name, "Invalid state name");
        }
    }

    if (const Helium::IR::Value* mode = bindingValue(object, "childMode")) {
        // 0 is exclusive and 1 parallel; for other values the error is given and the mode stays at
        // its default.
        if (!isUInt(mode) || Helium::IR::intValue(mode) > 1)
            error(mode, "Invalid value");
        else
            state->childMode = static_cast<uint32_t>(Helium::IR::intValue(mode));
    }

    if (const Helium::IR::Value* behaviors = bindingValue(object, "behaviors"))
        error(behaviors, "Illegal state behavior");

    // The children come before the state's own transitions, so transitions of nested states get
    // the lower indexes.
    for (Helium::IR::Object* child = object->firstChild; child; child = child->nextSibling)
        buildState(child, state, machine);

    if (const Helium::IR::Value* transitions = bindingValue(object, "transitions")) {
        const Helium::IR::ObjectArrayValue* array = transitions->asObjectArrayValue();
        if (!array) {
            error(transitions, "Invalid value");
        } else {
            for (Helium::IR::Object* transition : array->objects)
                buildTransition(transition, state);
        }
    }
}

// Parses the text of a string literal as the construct startToken asks for. On success result
// holds the tree; otherwise it is null and, apart from a missing parse area, one error with the
// parser's first complaint as a note is added.
bool MachineCompiler::parseText(
    const Helium::IR::Value* value, int startToken, const char* message, Silver::AST::Node** result)
{
    *result = nullptr;
    if (!Helium::IR::isStringLiteral(value)) {
        error(value, "string value expected");
        return false;
    }
    if (!m_parse)
        return false;
    // The context is shared by all texts of the compile; left in place, old diagnostics would be
    // reported against this text.
    m_parse->context.diagnostics().clear();
    m_parse->lexer.setCode(Helium::IR::stringLiteralText(value).toString(), 1);
    Silver::Parser parser(&m_parse->context);
    if (parser.parse(startToken) && parser.ast()) {
        *result = parser.ast();
        return true;
    }
    Silver::DiagnosticMessage first;
    first.message = KString();
    bool found = false;
    // Takes the first diagnostic whose kind is not 0. If the parser failed without one, an empty
    // message of kind Error stands in.
    for (const Silver::DiagnosticMessage& diagnostic : parser.diagnosticMessages()) {
        if (diagnostic.kind != 0) {
            first = diagnostic;
            found = true;
            break;
        }
    }
    if (!found)
        first.kind = Silver::DiagnosticMessage::Error;
    const Helium::Error note = Helium::Error::fromDiagnostic(m_path, first);
    error(value, message, &note);
    return false;
}

// Reads one transition. Most faults are reported and the reading goes on, so that one compile
// shows several; a transition without a usable target is dropped at the end.
void MachineCompiler::buildTransition(Helium::IR::Object* object, State* source)
{
    // Live instance mode leaves the machines without transitions; compileMachines also zeroes
    // their default configurations.
    if (liveInstanceMode())
        return;
    if (object->typeName != KString("System.Vador.Transition")) {
        errorAt(object, "System.Vador.Transition object expected");
        return;
    }
    auto transition = std::make_unique<Transition>();
    transition->object = object;
    transition->source = source;

    const Helium::IR::Value* to = bindingValue(object, "to");
    if (!to) {
        errorAt(object, "Missing to state");
    } else if (!isUInt(to)) {
        error(to, "uint value expected");
    } else {
        transition->targetId = static_cast<uint32_t>(Helium::IR::intValue(to));
        transition->toValue = to;
    }

    if (const Helium::IR::Value* time = bindingValue(object, "time")) {
        // In designer mode a transition with a time is dropped altogether, whatever its value.
        if (designerMode())
            return;
        if (!Helium::IR::isStringLiteral(time)) {
            error(time, "string value expected");
        } else {
            bool ok = false;
            const double number = Helium::IR::stringLiteralText(time).toString().toDouble(&ok);
            // Requires a whole number from 0 to 4294967295, which makes the cast below exact.
            // "500" gives 500; "1.5" and "-1" are errors. The finiteness test comes first, as
            // floor says nothing useful about infinity.
            if (!ok || !std::isfinite(number) || number < 0 || number > 4294967295.0 || std::floor(number) != number) {
                error(time, "Error in transition time");
            } else {
                transition->time = static_cast<uint32_t>(number);
                transition->timeValue = time;
            }
        }
    }

    if (const Helium::IR::Value* reverse = bindingValue(object, "autoReverse")) {
        if (!Helium::IR::isBoolLiteral(reverse))
            error(reverse, "bool value expected");
        else if (Helium::IR::isTrueLiteral(reverse))
            transition->flags |= Transition::AutoReverse;
    }

    if (!designerMode()) {
        if (const Helium::IR::Value* entered = bindingValue(object, "onlyWhenFullyEntered")) {
            if (!Helium::IR::isBoolLiteral(entered))
                error(entered, "bool value expected");
            else if (Helium::IR::isTrueLiteral(entered))
                transition->flags |= Transition::OnlyWhenFullyEntered;
        }
        // Only the ids are stored; writeMachine looks them up in m_behaviorsById.
        if (const Helium::IR::Value* behaviors = bindingValue(object, "behaviors"))
            transition->behaviors = Helium::IR::integerArray(Helium::IR::scriptExpression(behaviors));
    }

    if (const Helium::IR::Value* trigger = bindingValue(object, "trigger")) {
        transition->triggerValue = trigger;
        Node* node = nullptr;
        if (parseText(trigger, Silver::Parser::StartTransitionTrigger, "Error in transition trigger", &node) &&
            node->kind == Node::Kind_UiTransitionTrigger) {
            auto* parsed = static_cast<UiTransitionTrigger*>(node);
            transition->trigger = parsed;
            // Type names in the trigger are resolved against m_resolverUnit, so the references
            // land in the resolver's program.
            if (Helium::ResolveCompilerTypeNames* names = resolver())
                names->run(parsed, m_resolverUnit, m_pool);
            Silver::Parser wrapper(&m_parse->context);
            // Only the event expression is wrapped as a program. The receivers stay on the trigger
            // node, where bindComponent reads them.
            transition->triggerProgram = wrapper.makeExpressionProgram(parsed->target);
        }
    }

    if (const Helium::IR::Value* condition = bindingValue(object, "condition")) {
        transition->conditionValue = condition;
        Node* node = nullptr;
        if (parseText(condition, Silver::Parser::StartExpression, "Error in transition condition", &node)) {
            Silver::Parser wrapper(&m_parse->context);
            // Wrapped before the names are resolved, since the resolver runs over the whole
            // program and this is the node later compiled.
            transition->condition = wrapper.makeExpressionProgram(node);
            if (Helium::ResolveCompilerTypeNames* names = resolver())
                names->run(transition->condition, m_resolverUnit, m_pool);
        }
    }

    // Dropping it only here lets faults in the trigger and the condition be reported even if the
    // target is missing.
    if (!transition->toValue)
        return;
    // The index equals the position in m_transitions, which owns the transition; the state keeps a
    // plain pointer.
    transition->index = static_cast<uint32_t>(m_transitions.size());
    source->transitions.push_back(transition.get());
    m_transitions.push_back(std::move(transition));
}

// Runs after all machines are built, because a transition may name a state that is declared
// further down.
void MachineCompiler::resolveTargets()
{
    for (const auto& transition : m_transitions) {
        State* const* found = m_statesByUserId.find(transition->targetId);
        if (!found || transition->targetId == 0) {
            error(transition->toValue, "Invalid to ref");
            continue;
        }
        // State ids count within one machine: a table cannot name a state of
        // another machine of the file.
        if ((*found)->machineIndex != transition->source->machineIndex) {
            error(transition->toValue, "Transition target belongs to another state machine");
            continue;
        }
        transition->target = *found;
        // Listed under the target too, so that the timed flag and startsRunning take the way back
        // into account. buildPaths ignores this second listing.
        if (transition->flags & Transition::AutoReverse)
            (*found)->transitions.push_back(transition.get());
    }
}

void MachineCompiler::compileMachines()
{
    resolveTargets();
    // The texts have been parsed and their trees live in the pool, so the parse area is no longer
    // needed.
    delete m_parse;
    m_parse = nullptr;
    // Machines of names with fewer dots are laid out first, and equal ones keep their order. Only
    // the owning pointers move; the machines and their indexes stay as they are.
    std::stable_sort(m_machines.begin(), m_machines.end(),
        [](const std::unique_ptr<StateMachine>& a, const std::unique_ptr<StateMachine>& b) {
            return dotCount(a->name) < dotCount(b->name);
        });
    for (const auto& machine : m_machines) {
        machine->allocateIds();
        machine->allocateOffsets();
        // Ids, subtree counts and slots are 10-bit fields of a state reference.
        if (machine->states.size() > MaxPackedField || machine->slotCount > MaxPackedField + 1) {
            const Helium::IR::Object* first =
                machine->root.children.empty() ? nullptr : machine->root.children.front()->object;
            errorAt(first, "Exceeded maximum state or slot count of 1023 in one state machine");
            continue;
        }
        machine->buildPaths();
        machine->defaultConfiguration = machine->configurationOf(&machine->root);
        if (liveInstanceMode())
            std::fill(machine->defaultConfiguration.begin(), machine->defaultConfiguration.end(), 0);
        // A queued machine is fully laid out; only the copy into the image is outstanding. With
        // neither a compiler nor a queue, no table is written.
        if (m_apart || (m_compiler && m_compiler->machineTablesWait()))
            m_waiting.push_back(machine.get());
        else if (m_compiler)
            writeMachine(machine.get());
    }
    if (m_statesByUserId.size() > 1024) {
        const Helium::IR::Object* first = m_program && !m_program->roots.empty() ? m_program->roots.front() : nullptr;
        errorAt(first, "Exceeded maximum state count of 1024");
    }
}

void MachineCompiler::writeWaitingMachines()
{
    for (StateMachine* machine : m_waiting)
        writeMachine(machine);
    // Emptied so that a second call does not write the tables again.
    m_waiting.clear();
}

// Copies the finished table into the module data and records its position, which marks the machine
// as usable for linkComponents and bindComponent.
void MachineCompiler::writeMachine(StateMachine* machine)
{
    std::vector<uint8_t> table;
    std::vector<uint32_t> untriggered;
    machine->writeTable(table, untriggered);
    FrozenImageWriter& image = m_compiler->image();
    uint64_t listOffset = 0;
    // The list goes first, because its position has to be in the table before the table is copied.
    // Without untriggered paths the position stays 0 and is not noted as an offset.
    if (!untriggered.empty()) {
        char* list = image.allocate(untriggered.size() * 4);
        std::memcpy(list, untriggered.data(), untriggered.size() * 4);
        listOffset = static_cast<uint64_t>(list - image.dataPointer());
    }
    putU64(table, 16, listOffset);
    char* block = image.allocate(table.size());
    std::memcpy(block, table.data(), table.size());
    machine->tablePosition = static_cast<uint64_t>(block - image.dataPointer());
    if (listOffset)
        image.noteOffsetWord(size_t(machine->tablePosition + 16));
    // Both paths of an AutoReverse transition are registered with the behavior. An id that belongs
    // to no known behavior is passed over.
    for (const TransitionPath& path : machine->paths) {
        for (int32_t id : path.transition->behaviors) {
            auto found = m_behaviorsById.find(id);
            if (found != m_behaviorsById.end())
                m_compiler->addBehaviorTransition(found->second, path.tableOffset);
        }
    }
}

// Accepts -1, the index of a compound without a machine, and answers null for it as for any index
// out of range.
MachineCompiler::StateMachine* MachineCompiler::machineAt(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_machinesByIndex.size())
        return nullptr;
    return m_machinesByIndex[size_t(index)];
}

// Tries the ids upwards from 1. The last one is tested apart, because a loop up to and including
// it would wrap to 0. The answer 0 means that no id is free.
uint32_t MachineCompiler::nextFreeStateId() const
{
    for (uint32_t id = 1; id != 0xFFFFFFFFu; ++id) {
        if (!m_statesByUserId.find(id))
            return id;
    }
    return m_statesByUserId.find(0xFFFFFFFFu) ? 0 : 0xFFFFFFFFu;
}

namespace {

const State* findState(const MachineCompiler& compiler, const Helium::SmallMap<uint32_t, State*>& byUserId,
    int32_t machineIndex, KStringRef name)
{
    const MachineCompiler::StateMachine* machine = compiler.machineAt(machineIndex);
    if (!machine)
        return nullptr;
    if (const uint32_t userId = stateIdFromName(name)) {
        State* const* found = byUserId.find(userId);
        // User ids are shared by the whole file, so a hit in another machine does not count and
        // the search goes on by name.
        if (found && (*found)->machineIndex == machine->index)
            return *found;
    }
    return machine->statesByName.find(name.toString());
}

} // namespace

StateRef MachineCompiler::stateRef(int32_t machineIndex, KStringRef name) const
{
    const State* state = findState(*this, m_statesByUserId, machineIndex, name);
    return state ? state->ref() : 0;
}

StateRef MachineCompiler::stateRef(int32_t machineIndex, const KString& name) const
{
    return stateRef(machineIndex, KStringRef(name));
}

// 0 means not found; it is also the id of the root, which has no name and so cannot be asked for.
uint16_t MachineCompiler::stateId(int32_t machineIndex, KStringRef name) const
{
    const State* state = findState(*this, m_statesByUserId, machineIndex, name);
    return state ? static_cast<uint16_t>(state->id) : 0;
}

std::vector<KString> MachineCompiler::stateNames(int32_t machineIndex) const
{
    std::vector<KString> names;
    const StateMachine* machine = machineAt(machineIndex);
    if (!machine)
        return names;
    for (const State* state : machine->states) {
        // Lists a name once even if several states carry it: only the state that the lookup by
        // name returns passes.
        if (!state->name.isEmpty() && machine->statesByName.find(state->name) == state)
            names.push_back(state->name);
    }
    return names;
}

int32_t MachineCompiler::machineIndex(const KString& name) const
{
    for (const StateMachine* machine : m_machinesByIndex) {
        if (machine->name == name)
            return static_cast<int32_t>(machine->index);
    }
    return -1;
}

// Null as well when no trigger or condition made a resolver.
Helium::TypeReference* MachineCompiler::typeReferenceFor(const Node* node) const
{
    return m_resolver ? m_resolver->referenceOf(node) : nullptr;
}

// The types whose references the machine code holds: those of the program without the machine's
// own kinds, then those met in triggers and conditions. A type used in both may appear twice.
std::vector<Helium::TypeReference*> MachineCompiler::referencedTypes() const
{
    std::vector<Helium::TypeReference*> result;
    if (m_program) {
        // The machine's own kinds, made once rather than per entry.
        static const KString machine = KString::fromLiteral("System.Vador.Machine");
        static const KString state = KString::fromLiteral("System.Vador.State");
        static const KString transition = KString::fromLiteral("System.Vador.Transition");
        for (const Helium::IR::ProgramTypeReference& entry : m_program->typeReferences) {
            if (!entry.reference)
                continue;
            const KString& name = entry.reference->name;
            if (name == machine || name == state || name == transition)
                continue;
            result.push_back(entry.reference);
        }
    }
    if (m_resolverProgram) {
        for (const Helium::IR::ProgramTypeReference& entry : m_resolverProgram->typeReferences)
            result.push_back(entry.reference);
    }
    return result;
}

// Prints ids and slots as inclusive ranges: id 1, count 3, slot 0 and size 2 give
// "State(1-3:0-1):".
void MachineCompiler::dumpState(std::ostream& out, const State& state, int depth)
{
    out << std::string(size_t(depth) * 4, ' ') << "State(" << state.id << "-" << (state.id + state.count - 1) << ":"
        << state.slot << "-" << (state.slot + state.size - 1) << "):";
    if (!state.name.isEmpty())
        out << " name: " << state.name.toStdString();
    if (state.childMode != 0)
        out << " childMode: " << state.childMode;
    out << std::endl;
    for (const auto& child : state.children)
        dumpState(out, *child, depth + 1);
}

void MachineCompiler::dump(std::ostream& out) const
{
    // Follows the sorted order of the machines, while the transitions are printed in the order of
    // their indexes. A target that did not resolve shows as "Invalid".
    for (const auto& machine : m_machines)
        dumpState(out, machine->root, 0);
    out << "Transitions:" << std::endl;
    for (const auto& transition : m_transitions) {
        out << "    ";
        if (transition->source)
            out << transition->source->id;
        else
            out << "Invalid";
        out << " -> ";
        if (transition->target)
            out << transition->target->id;
        else
            out << "Invalid";
        out << std::endl;
    }
}

} // namespace Vador
