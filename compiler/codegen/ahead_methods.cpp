#include "compiler/codegen/ahead_methods.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/direct_method.h"
#include "vm/types/type_descriptor.h"

#include <algorithm>

namespace Ruda {

namespace AST = Silver::AST;

namespace {

// Deeper object nesting than this is left to the compile.
constexpr int MostNesting = 64;

// The function declarations and the bindings' bodies found in a tree.
struct Found {
    std::vector<AST::Node*> functions;
    std::vector<AST::Node*> bindings;
};

void findFunctions(AST::UiObjectMemberList* members, Found& found, int depth);

// The function declarations and the bindings' programs (of script
// bindings, handlers among them, and property declarations) that are
// members of an object (an object definition, or an object or array of
// objects bound to a property), in its nested objects too; script bodies
// and for-each bodies are not entered. A walk of the members alone, not of
// every node.
void findInMember(AST::Node* member, Found& found, int depth)
{
    if (!member || depth > MostNesting)
        return;
    switch (member->kind) {
    case AST::Node::Kind_UiFunctionDeclaration:
        if (AST::Node* function = static_cast<AST::UiFunctionDeclaration*>(member)->functionDeclaration)
            found.functions.push_back(function);
        return;
    case AST::Node::Kind_UiScriptBinding:
        if (AST::Node* program = static_cast<AST::UiScriptBinding*>(member)->program)
            found.bindings.push_back(program);
        return;
    case AST::Node::Kind_UiObjectDefinition:
        if (AST::UiObjectInitializer* initializer = static_cast<AST::UiObjectDefinition*>(member)->initializer)
            findFunctions(initializer->members, found, depth + 1);
        return;
    case AST::Node::Kind_UiObjectBinding:
        findInMember(static_cast<AST::UiObjectBinding*>(member)->object, found, depth + 1);
        return;
    case AST::Node::Kind_UiArrayBinding:
        for (AST::UiArrayMemberList* list = static_cast<AST::UiArrayBinding*>(member)->members; list; list = list->next)
            findInMember(list->member, found, depth + 1);
        return;
    case AST::Node::Kind_UiPropertyDeclaration: {
        auto* declaration = static_cast<AST::UiPropertyDeclaration*>(member);
        if (declaration->valueProgram)
            found.bindings.push_back(declaration->valueProgram);
        findInMember(declaration->binding, found, depth + 1);
        return;
    }
    case AST::Node::Kind_UiProgram:
        findFunctions(static_cast<AST::UiProgram*>(member)->members, found, depth + 1);
        return;
    default:
        return;
    }
}

void findFunctions(AST::UiObjectMemberList* members, Found& found, int depth)
{
    for (AST::UiObjectMemberList* list = members; list; list = list->next)
        findInMember(list->member, found, depth);
}

// Whether body is one number (in parentheses or not): the compile stores
// such a value as a literal instead of compiling it.
bool isNumber(AST::Node* body)
{
    if (!body || body->kind != AST::Node::Kind_Program)
        return false;
    AST::StatementList* list = static_cast<AST::Program*>(body)->statements;
    if (!list || (list->next && list->next != list) || !list->statement ||
        list->statement->kind != AST::Node::Kind_ExpressionStatement)
        return false;
    AST::Node* expression = static_cast<AST::ExpressionStatement*>(list->statement)->expression;
    for (int depth = 0; expression && expression->kind == AST::Node::Kind_NestedExpression && depth < MostNesting;
         ++depth)
        expression = static_cast<AST::NestedExpression*>(expression)->expression;
    return expression && expression->kind == AST::Node::Kind_NumericLiteral;
}

} // namespace

void AheadMethods::prepare()
{
    VM::TypeDescriptor::setUpAll();
}

std::unique_ptr<const AheadMethods> AheadMethods::select(AST::Node* const* roots, size_t count)
{
    Found found;
    for (size_t i = 0; i < count; ++i)
        findInMember(roots[i], found, 0);
    if (found.functions.empty() && found.bindings.empty())
        return nullptr;
    auto methods = std::make_unique<AheadMethods>();
    methods->m_entries.reserve(found.functions.size());
    // No module data: the records name no source until they are placed.
    InstructionSelection selection{SelectionContext{}};
    for (AST::Node* function : found.functions) {
        Entry& entry = methods->m_entries.emplace_back();
        entry.function = function;
        selection.restart();
        if (!selectDirectMethod(function, selection))
            continue;
        // A method the direct path takes but whose selection reports an
        // error is left to the compile, which reports it with its path.
        if (selection.keepDirectFunction(methods->m_records, methods->m_notes, entry.kept))
            entry.taken = true;
        else
            methods->m_entries.pop_back();
    }
    std::sort(methods->m_entries.begin(), methods->m_entries.end(),
        [](const Entry& a, const Entry& b) { return a.function < b.function; });
    // A body the direct path does not take whatever its names are gets no
    // entry: the compile tries it as before; nor does one number, which the
    // compile stores as a literal (or, where it does compile it, selects it
    // as before). Room for the common small binding's records and names.
    methods->m_bindings.reserve(found.bindings.size());
    methods->m_records.reserve(methods->m_records.size() + found.bindings.size() * 256);
    methods->m_notes.reserve(methods->m_notes.size() + found.bindings.size() * 2);
    methods->m_names.reserve(found.bindings.size() * 3);
    methods->m_open.reserve(found.bindings.size() * 3);
    for (AST::Node* body : found.bindings) {
        if (isNumber(body))
            continue;
        const size_t namesAt = methods->m_names.size();
        const size_t openAt = methods->m_open.size();
        selection.restart();
        if (!shapeDirectBinding(body, selection, methods->m_names, methods->m_open))
            continue;
        Binding binding;
        binding.body = body;
        if (methods->m_names.size() > UINT32_MAX || methods->m_open.size() > UINT32_MAX ||
            !selection.keepDirectFunction(methods->m_records, methods->m_notes, binding.kept)) {
            methods->m_names.resize(namesAt);
            methods->m_open.resize(openAt);
            continue;
        }
        binding.namesAt = uint32_t(namesAt);
        binding.nameCount = uint32_t(methods->m_names.size() - namesAt);
        binding.openAt = uint32_t(openAt);
        binding.openCount = uint32_t(methods->m_open.size() - openAt);
        methods->m_bindings.push_back(binding);
    }
    std::sort(methods->m_bindings.begin(), methods->m_bindings.end(),
        [](const Binding& a, const Binding& b) { return a.body < b.body; });
    return methods;
}

const AheadMethods::Entry* AheadMethods::find(const AST::Node* function) const
{
    const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), function,
        [](const Entry& entry, const AST::Node* node) { return entry.function < node; });
    return found != m_entries.end() && found->function == function ? &*found : nullptr;
}

void AheadMethods::place(const Entry& entry, InstructionSelection& selection) const
{
    selection.placeKeptFunction(m_records.data() + entry.kept.codeAt, m_notes.data() + entry.kept.notedAt, entry.kept);
}

bool AheadMethods::finish(const Entry& entry, const InstructionSelection::KeptTarget& target, uint64_t entryWord,
    InstructionSelection::Result& result) const
{
    return InstructionSelection::finishKeptFunction(target, m_records.data() + entry.kept.codeAt,
        m_notes.data() + entry.kept.notedAt, entry.kept, nullptr, 0, nullptr, nullptr, nullptr, entryWord, result);
}

const AheadMethods::Binding* AheadMethods::findBinding(const AST::Node* body) const
{
    const auto found = std::lower_bound(m_bindings.begin(), m_bindings.end(), body,
        [](const Binding& binding, const AST::Node* node) { return binding.body < node; });
    return found != m_bindings.end() && found->body == body ? &*found : nullptr;
}

KeptDirectBinding AheadMethods::keptBinding(const Binding& binding) const
{
    return {.records = m_records.data() + binding.kept.codeAt,
        .notes = m_notes.data() + binding.kept.notedAt,
        .kept = binding.kept,
        .names = m_names.data() + binding.namesAt,
        .nameCount = binding.nameCount,
        .open = m_open.data() + binding.openAt,
        .openCount = binding.openCount};
}

AheadMethodWindow::AheadMethodWindow(std::vector<AST::Node*> roots, std::vector<uint32_t> starts, uint32_t depth)
    : m_roots(std::move(roots)), m_starts(std::move(starts)), m_depth(std::max<uint32_t>(depth, 1))
{
    // Starts that do not rise within the list are taken as no compounds.
    bool valid = !m_starts.empty() && m_starts.size() - 1 < UINT32_MAX && m_starts.back() <= m_roots.size();
    for (size_t i = 1; valid && i < m_starts.size(); ++i)
        valid = m_starts[i - 1] <= m_starts[i];
    m_count = valid ? uint32_t(m_starts.size() - 1) : 0;
    m_slots = std::make_unique<Slot[]>(m_count);
    if (m_count == 0)
        return;
    AheadMethods::prepare();
    m_limit.store(std::min(m_count, m_depth));
    m_worker = std::thread([this] { work(); });
}

AheadMethodWindow::~AheadMethodWindow()
{
    if (!m_worker.joinable())
        return;
    m_stopping.store(true);
    m_limit.store(m_count + 1);
    m_limit.notify_all();
    m_worker.join();
}

void AheadMethodWindow::work()
{
    for (;;) {
        const uint32_t limit = m_limit.load();
        if (m_stopping.load())
            return;
        if (m_next >= limit) {
            m_limit.wait(limit);
            continue;
        }
        const uint32_t place = m_next++;
        Slot& slot = m_slots[place];
        int state = Queued;
        if (!slot.state.compare_exchange_strong(state, Running))
            continue; // the compile's thread got there first
        slot.methods = AheadMethods::select(m_roots.data() + m_starts[place], m_starts[place + 1] - m_starts[place]);
        slot.state.store(Done);
        slot.state.notify_one();
    }
}

const AheadMethods* AheadMethodWindow::take(size_t place)
{
    if (place >= m_count)
        return nullptr;
    // The window moves by half its depth at a time, so that a waiting
    // worker is woken once for several compounds.
    const uint32_t wanted = uint32_t(std::min<size_t>(m_count, place + 1 + m_depth));
    const uint32_t limit = m_limit.load(std::memory_order_relaxed);
    if (wanted > limit && (wanted - limit >= (m_depth + 1) / 2 || wanted == m_count)) {
        m_limit.store(wanted);
        m_limit.notify_one();
    }
    Slot& slot = m_slots[place];
    int state = Queued;
    if (slot.state.compare_exchange_strong(state, Claimed))
        return nullptr;
    while (state == Running) {
        slot.state.wait(Running);
        state = slot.state.load();
    }
    ++m_served;
    return slot.methods.get();
}

void AheadMethodWindow::release(size_t place)
{
    if (place < m_count && m_slots[place].state.load(std::memory_order_relaxed) == Done)
        m_slots[place].methods.reset();
}

} // namespace Ruda
