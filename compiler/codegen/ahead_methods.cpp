#include "compiler/codegen/ahead_methods.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/direct_method.h"
#include "vm/types/type_descriptor.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Ruda {

namespace AST = Silver::AST;

namespace {

// Deeper object nesting than this is left to the compile.
constexpr int MostNesting = 64;

// Which shapes a binding's body gets: for an Int property, a Float one or
// both.
enum ShapeKinds : uint8_t {
    AsInt = 1,
    AsFloat = 2
};

struct FoundBinding {
    AST::Node* program = nullptr;
    uint8_t kinds = AsInt;
};

// The function declarations and the bindings' bodies found in a tree.
struct Found {
    std::vector<AST::Node*> functions;
    std::vector<FoundBinding> bindings;
};

// The shapes a property declaration's value gets: its declared type's
// (a name the compile may still resolve otherwise, which then selects the
// binding as before).
uint8_t declaredKinds(const AST::UiPropertyDeclaration* declaration)
{
    const AST::DeclarationKind* type = declaration->memberType;
    return type && type->typeNameText() == "Float" ? AsFloat : AsInt;
}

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
            found.bindings.push_back({program, uint8_t(AsInt | AsFloat)});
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
            found.bindings.push_back({declaration->valueProgram, declaredKinds(declaration)});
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

// The numbers of the names of one compound's shapes: one for each text (in
// its width), so that the compile's thread finds an answer it has by its
// number instead of comparing texts. An open-addressed table of the few
// texts of a compound, kept by the worker for the next compound's (its
// slots of an earlier compound are told apart by their round).
class NameNumbers {
public:
    // Starts the numbers of another compound.
    void restart()
    {
        m_next = 0;
        if (++m_round == 0) {
            // The rounds wrapped: no slot may keep an old one.
            std::fill(m_slots.begin(), m_slots.end(), Slot{});
            m_round = 1;
        }
        if (m_slots.empty())
            m_slots.resize(64);
    }

    uint16_t numberOf(KStringRef name)
    {
        const bool wide = name.isUtf16();
        const char* units = wide ? reinterpret_cast<const char*>(name.utf16Data()) : name.latin1Data();
        const size_t bytes = size_t(name.length()) * (wide ? 2 : 1);
        if (!units || !bytes || bytes > UINT32_MAX)
            return DirectBindingName::NoNumber;
        // FNV-1a over the units' bytes, and the width.
        uint32_t hash = wide ? 0x811c9dc5u ^ 0x9e3779b9u : 0x811c9dc5u;
        for (size_t i = 0; i < bytes; ++i)
            hash = (hash ^ uint8_t(units[i])) * 0x01000193u;
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = m_slots[at];
            if (slot.round != m_round) {
                if (m_next == DirectBindingName::NoNumber)
                    return DirectBindingName::NoNumber;
                slot = {units, uint32_t(bytes), hash, m_round, m_next, wide};
                const uint16_t number = m_next++;
                // At most half full: the probes stay short.
                if (size_t(m_next) * 2 > m_slots.size())
                    grow();
                return number;
            }
            if (slot.hash == hash && slot.bytes == bytes && slot.wide == wide && sameUnits(slot.units, units, bytes))
                return slot.number;
        }
    }

private:
    // Most names are a few bytes, compared here without a call.
    static bool sameUnits(const char* a, const char* b, size_t bytes)
    {
        if (bytes > 16)
            return std::memcmp(a, b, bytes) == 0;
        for (size_t i = 0; i < bytes; ++i) {
            if (a[i] != b[i])
                return false;
        }
        return true;
    }

    struct Slot {
        const char* units = nullptr;
        uint32_t bytes = 0;
        uint32_t hash = 0;
        uint32_t round = 0;
        uint16_t number = 0;
        bool wide = false;
    };

    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.round != m_round)
                continue;
            size_t at = slot.hash & mask;
            while (m_slots[at].round == m_round)
                at = (at + 1) & mask;
            m_slots[at] = slot;
        }
    }

    std::vector<Slot> m_slots;
    uint32_t m_round = 0;
    uint16_t m_next = 0;
};

std::atomic<uint64_t> g_numberings{0};

// Whether two shapes of one body asked the same names in the same order.
bool sameNames(const DirectBindingName* a, const DirectBindingName* b, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (a[i].identifier != b[i].identifier || a[i].call != b[i].call)
            return false;
    }
    return true;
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
    methods->m_numbering = g_numberings.fetch_add(1, std::memory_order_relaxed) + 1;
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
    thread_local NameNumbers t_numbers;
    NameNumbers& numbers = t_numbers;
    numbers.restart();
    // The names a second shape of a body asks, compared with the first's.
    std::vector<DirectBindingName> again;
    for (const FoundBinding& item : found.bindings) {
        AST::Node* body = item.program;
        if (isNumber(body))
            continue;
        const size_t namesAt = methods->m_names.size();
        Binding binding;
        binding.body = body;
        bool named = false;
        for (const bool converted : {false, true}) {
            if (!(item.kinds & (converted ? AsFloat : AsInt)))
                continue;
            Binding::Shape& shape = converted ? binding.asFloat : binding.asInt;
            const size_t openAt = methods->m_open.size();
            again.clear();
            std::vector<DirectBindingName>& names = named ? again : methods->m_names;
            selection.restart();
            if (!shapeDirectBinding(body, converted, selection, names, methods->m_open))
                continue;
            const size_t nameCount = methods->m_names.size() - namesAt;
            if ((named &&
                    (again.size() != nameCount ||
                        !sameNames(again.data(), methods->m_names.data() + namesAt, nameCount))) ||
                methods->m_names.size() > UINT32_MAX || methods->m_open.size() > UINT32_MAX ||
                !selection.keepDirectFunction(methods->m_records, methods->m_notes, shape.kept)) {
                if (!named)
                    methods->m_names.resize(namesAt);
                methods->m_open.resize(openAt);
                continue;
            }
            shape.made = true;
            shape.openAt = uint32_t(openAt);
            shape.openCount = uint32_t(methods->m_open.size() - openAt);
            named = true;
        }
        if (!named)
            continue;
        binding.namesAt = uint32_t(namesAt);
        binding.nameCount = uint32_t(methods->m_names.size() - namesAt);
        for (size_t i = namesAt; i < methods->m_names.size(); ++i) {
            DirectBindingName& name = methods->m_names[i];
            name.number = numbers.numberOf(name.identifier->name);
        }
        methods->m_bindings.push_back(binding);
    }
    // Found in the tree's order, which the trees' pools mostly lay out by
    // rising address: sorted only when they are not.
    const auto byBody = [](const Binding& a, const Binding& b) { return a.body < b.body; };
    if (!std::is_sorted(methods->m_bindings.begin(), methods->m_bindings.end(), byBody))
        std::sort(methods->m_bindings.begin(), methods->m_bindings.end(), byBody);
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

KeptDirectBinding AheadMethods::keptBinding(const Binding& binding, bool converted) const
{
    const Binding::Shape& shape = binding.shape(converted);
    return {.converted = converted,
        .numbering = m_numbering,
        .records = m_records.data() + shape.kept.codeAt,
        .notes = m_notes.data() + shape.kept.notedAt,
        .kept = shape.kept,
        .names = m_names.data() + binding.namesAt,
        .nameCount = binding.nameCount,
        .open = m_open.data() + shape.openAt,
        .openCount = shape.openCount};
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
