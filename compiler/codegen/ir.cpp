/*
 * Builds and prints the compiler's intermediate representation: functions made of basic blocks
 * whose statements point at expression trees, plus the environments that resolve names to
 * variables. A Module creates a Function, the Function makes blocks, temps and expression nodes
 * from a memory pool, and the block's builder methods place statements at an insertion index and
 * record control-flow edges in both directions. Once a block is terminated, those builders add
 * nothing and return null. Environments form a parent chain that lookup searches from the inside
 * out; a local is declared with an open scope, and its length is filled in when that scope is
 * closed. TempSet is a set of temp indices with the merge and subtract steps liveness needs.
 */
#include "compiler/codegen/ir.h"

#include "compiler/ast/ast.h"
#include "core/log/kdebug.h"
#include "vm/debug/debug_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace Ruda::IR {

namespace Names {
// Expands the list macro into one constant per entry, so a name added to the list is defined here
// without further edits.
#define KIVO_IR_DEFINE_NAME(name, text) const KString name = KString::fromLiteral(text);
KIVO_IR_FIXED_NAMES(KIVO_IR_DEFINE_NAME)
#undef KIVO_IR_DEFINE_NAME
} // namespace Names

namespace {

void writePointer(std::ostream& out, const void* p)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", p);
    out << buffer;
}

void writeLabel(std::ostream& out, const BasicBlock* block)
{
    // A missing target prints as L-1, so a half-built jump can still be dumped.
    out << 'L' << (block ? block->number : -1);
}

} // namespace

// TempSet

bool TempSet::contains(uint32_t index) const
{
    // Binary search relies on m_members being ascending and free of duplicates, which each
    // mutating method here preserves.
    return std::binary_search(m_members.begin(), m_members.end(), index);
}

void TempSet::insert(uint32_t index)
{
    // Liveness walks statements backwards over ascending temps, so most
    // inserts land at the end or near it.
    if (m_members.empty() || m_members.back() < index) {
        m_members.push_back(index);
        return;
    }
    auto at = std::lower_bound(m_members.begin(), m_members.end(), index);
    // The back is not smaller than index here, so the search finds either index itself, which is
    // left alone, or the first larger member, before which it goes.
    if (at == m_members.end() || *at != index)
        m_members.insert(at, index);
}

// Erasing an index that is not in the set does nothing.
void TempSet::erase(uint32_t index)
{
    auto at = std::lower_bound(m_members.begin(), m_members.end(), index);
    if (at != m_members.end() && *at == index)
        m_members.erase(at);
}

// Merges other into this set and reports whether anything was added, which lets a caller iterate
// until nothing changes. With {1, 4} and {4, 7} the result is {1, 4, 7} and true; uniting {1, 4}
// with {4} leaves the set as it was and returns false.
bool TempSet::unite(const TempSet& other)
{
    if (other.m_members.empty())
        return false;
    if (m_members.empty()) {
        m_members = other.m_members;
        return true;
    }
    std::vector<uint32_t> merged;
    merged.reserve(m_members.size() + other.m_members.size());
    std::set_union(
        m_members.begin(), m_members.end(), other.m_members.begin(), other.m_members.end(), std::back_inserter(merged));
    // A union holds at least the members already present, so a different size can only mean
    // growth.
    const bool grew = merged.size() != m_members.size();
    m_members.swap(merged);
    return grew;
}

// Keeps the members that other lacks: {1, 4, 7} minus {4} leaves {1, 7}. The result goes to a
// separate vector because set_difference must not write over its own input ranges.
void TempSet::subtract(const TempSet& other)
{
    if (m_members.empty() || other.m_members.empty())
        return;
    std::vector<uint32_t> rest;
    rest.reserve(m_members.size());
    std::set_difference(
        m_members.begin(), m_members.end(), other.m_members.begin(), other.m_members.end(), std::back_inserter(rest));
    m_members.swap(rest);
}

// Statement text

void Exp::dump(std::ostream& out, const CompilerContext* context, bool) const
{
    out << "(void) ";
    if (expression)
        expression->dump(out, context);
    out << ';';
}

void Move::dump(std::ostream& out, const CompilerContext* context, bool) const
{
    if (target)
        target->dump(out, context);
    out << ' ';
    // A nonzero op marks a compound assignment; its operator name is written directly in front of
    // the equals sign. Zero is a plain move.
    if (op != 0)
        out << binopName(op);
    out << "= ";
    if (source)
        source->dump(out, context);
    out << ';';
}

void Copy::dump(std::ostream& out, const CompilerContext* context, bool) const
{
    out << "*(";
    if (destination)
        destination->dump(out, context);
    out << ") = *(";
    if (source)
        source->dump(out, context);
    out << ");";
}

void Jump::dump(std::ostream& out, const CompilerContext*, bool) const
{
    out << "goto ";
    writeLabel(out, target);
    out << ';';
}

void CJump::dump(std::ostream& out, const CompilerContext* context, bool shortForm) const
{
    out << "if (";
    if (condition)
        condition->dump(out, context);
    out << ") goto ";
    writeLabel(out, ifTrue);
    // The short form leaves out the false target, for output where that block is understood to
    // follow.
    if (!shortForm) {
        out << "; else goto ";
        writeLabel(out, ifFalse);
    }
    out << ';';
}

void Ret::dump(std::ostream& out, const CompilerContext* context, bool) const
{
    out << "return";
    if (value) {
        out << ' ';
        value->dump(out, context);
    }
    out << ';';
}

// Blocks

MemoryPool* BasicBlock::pool() const
{
    // Statements come from the owning function's pool, so function must be set before anything is
    // inserted; Function::newBlock does that.
    return function->pool;
}

template <class T>
T* BasicBlock::insert()
{
    // Nothing may follow a terminator, so the request is dropped and the builder methods must cope
    // with null.
    if (isTerminated())
        return nullptr;
    T* stmt = pool()->make<T>();
    if (insertIndex >= statements.size()) {
        // The common case, at the end: a block's first statement makes room
        // for a few, which most blocks never outgrow.
        insertIndex = uint32_t(statements.size());
        if (statements.empty())
            statements.reserve(4);
        statements.push_back(stmt);
    } else {
        // Inserting in the middle shifts later statements along. With three statements and
        // insertIndex 1, the new one lands at position 1 and insertIndex becomes 2, so successive
        // inserts keep their order.
        statements.insert(statements.begin() + insertIndex, stmt);
    }
    ++insertIndex;
    return stmt;
}

Exp* BasicBlock::exp(Expr* expression)
{
    Exp* s = insert<Exp>();
    if (s)
        s->expression = expression;
    return s;
}

Move* BasicBlock::move(Expr* target, Expr* source, uint32_t op)
{
    Move* s = insert<Move>();
    if (s) {
        s->target = target;
        s->source = source;
        s->op = op;
    }
    return s;
}

Copy* BasicBlock::copy(Expr* destination, Expr* source, const Typed& type)
{
    Copy* s = insert<Copy>();
    if (s) {
        s->destination = destination;
        s->source = source;
        s->typeKind = type.kind;
        s->typeWord = type.a;
    }
    return s;
}

// Ends the block with an unconditional edge. The edge is entered in both blocks' lists, and only
// if the statement was really added, so successors and predecessors stay in step. The target must
// not be null.
Jump* BasicBlock::jump(BasicBlock* target)
{
    Jump* s = insert<Jump>();
    if (s) {
        s->target = target;
        successors.push_back(target);
        target->predecessors.push_back(this);
    }
    return s;
}

Stmt* BasicBlock::cjump(Expr* condition, BasicBlock* ifTrue, BasicBlock* ifFalse)
{
    // Checked before anything else so that a terminated block causes no unused temp to be made,
    // and so that the insert further down cannot return null.
    if (isTerminated())
        return nullptr;
    // With both targets equal, a plain jump is enough and gives one edge instead of two identical
    // ones. The condition is first moved into a fresh Bool temp so that it is still evaluated. The
    // result is then a Jump, which is why the return type is Stmt.
    if (ifTrue == ifFalse) {
        Temp* t = function->newTempExpr(Typed::value(ValueType::Bool), false);
        move(t, condition);
        return jump(ifTrue);
    }
    CJump* s = insert<CJump>();
    s->condition = condition;
    s->ifTrue = ifTrue;
    s->ifFalse = ifFalse;
    successors.push_back(ifTrue);
    ifTrue->predecessors.push_back(this);
    successors.push_back(ifFalse);
    ifFalse->predecessors.push_back(this);
    return s;
}

// Adds no successor edge. A null value is allowed and dumps as a bare return.
Ret* BasicBlock::ret(Expr* value)
{
    Ret* s = insert<Ret>();
    if (s)
        s->value = value;
    return s;
}

// Variables and environments

SourceLocation declarationLocation(const Variable* variable)
{
    // The conditional has the type of the declaration pointer, so this calls the node overload,
    // which also deals with null.
    return declarationLocation(variable ? variable->declaration : nullptr);
}

void recordDeclaration(Helium::Debug::Data* collector, uint16_t fileId, const Silver::AST::Node* node,
    const Typed& type, const CompilerContext* context)
{
    // Without a collector no debug data is wanted, and a declaration whose type is an error has
    // nothing useful to record.
    if (!collector || !node || type.kind == TypeKind::Error)
        return;
    const SourceLocation at = declarationLocation(node);
    Helium::Debug::VarDeclaration* record = collector->newVarDeclaration();
    record->fileId = fileId;
    record->offset = at.offset;
    record->length = at.length;
    record->typeText = type.text(context);
}

// Picks the source range that stands for a declaration, usually its identifier. Null and node
// kinds outside the switch are logged as internal errors and give an empty location, so callers
// get a value in every case.
SourceLocation declarationLocation(const Silver::AST::Node* node)
{
    using namespace Silver::AST;
    if (!node) {
        KDebug() << "Internal error: No declaration location for null node";
        return {};
    }
    switch (node->kind) {
    case Node::Kind_FormalParameterList:
        return static_cast<const FormalParameterList*>(node)->identifierLocation;
    // These three kinds share one cast, since the identifier location is read through
    // FunctionExpression for each of them.
    case Node::Kind_FunctionExpression:
    case Node::Kind_FunctionDeclaration:
    case Node::Kind_EventHandlerExpression:
        return static_cast<const FunctionExpression*>(node)->identifierLocation;
    case Node::Kind_ForEachStatement:
        return static_cast<const ForEachStatement*>(node)->forLocation; // the loop's hidden iterable
    case Node::Kind_LocalForEachStatement:
        return static_cast<const LocalForEachStatement*>(node)->forLocation;
    case Node::Kind_IdentifierList:
        return static_cast<const IdentifierList*>(node)->identifierLocation;
    case Node::Kind_VariableDeclaration:
        return static_cast<const VariableDeclaration*>(node)->identifierLocation;
    default:
        KDebug() << "Internal error: No declaration location for node type";
        return {};
    }
}

Environment* Environment::create(MemoryPool* pool, Environment* parent)
{
    Environment* e = pool->make<Environment>();
    e->pool = pool;
    e->parent = parent;
    return e;
}

// Adds a local and returns its index in locals, which closeScope later takes to end the scope.
int Environment::declareLocal(Silver::AST::Node* node, const KString* name, SourceLocation at, const Typed& type)
{
    Variable* v = static_cast<Variable*>(pool->allocate(sizeof(Variable)));
    // The pool hands back raw storage, so the constructor has to run in place before any field is
    // assigned.
    new (v) Variable();
    v->environment = this;
    v->declaration = node;
    v->storage = 1;
    v->name = name;
    v->type = type;
    // The scope begins just after the declaring text: a name at offset 10 with length 3 is in
    // scope from 13.
    v->scopeStart = at.offset + at.length;
    // Zero length means the scope is still open; hasOpenLocal tests for exactly this.
    v->scopeLength = 0;
    locals.push_back(v);
    return int(locals.size()) - 1;
}

// Unlike a local, a formal gets its full scope at once. Optional formals differ in both storage
// and flag; Function::argument reads the flag.
int Environment::declareFormal(Silver::AST::Node* node, const KString* name, uint32_t scopeStart, uint32_t scopeLength,
    bool optional, const Typed& type)
{
    Variable* v = static_cast<Variable*>(pool->allocate(sizeof(Variable)));
    new (v) Variable();
    v->environment = this;
    v->declaration = node;
    v->storage = optional ? 4 : 3;
    v->flags = optional ? Variable::OptionalFormal : 0;
    v->name = name;
    v->type = type;
    v->scopeStart = scopeStart;
    v->scopeLength = scopeLength;
    formals.push_back(v);
    return int(formals.size()) - 1;
}

int Environment::declareCodegenLocal(Silver::AST::Node* node, const Typed& type, SourceLocation location)
{
    // A null name keeps the variable out of all name lookups; it can still be found through its
    // declaring node.
    return declareLocal(node, nullptr, location, type);
}

// Ends the scope of the given locals at the end of the closing range. A local starting at 13,
// closed by a token at offset 40 with length 1, gets length 40 + 1 - 13 = 28.
void Environment::closeScope(const std::vector<int>& indices, SourceLocation end)
{
    for (int i : indices) {
        Variable* v = locals[size_t(i)];
        v->scopeLength = end.offset + end.length - v->scopeStart;
    }
}

namespace {
// Below this many locals a scan is cheaper than an index.
constexpr size_t IndexedLocals = 16;
} // namespace

// Brings both maps up to date with locals added since the last call, so repeated lookups do not
// rescan old entries. This relies on locals only being appended to, and on a variable's name and
// declaration staying as they were when indexed.
void Environment::indexLocals() const
{
    for (; m_indexed < locals.size(); ++m_indexed) {
        Variable* v = locals[m_indexed];
        if (v->name)
            m_byName[*v->name].push_back(v);
        // emplace keeps the first variable for a node, matching the linear scan in findLocal.
        if (v->declaration)
            m_byDeclaration.emplace(v->declaration, v);
    }
}

const std::vector<Variable*>* Environment::localsNamed(const KString& name) const
{
    indexLocals();
    auto found = m_byName.find(name);
    return found == m_byName.end() ? nullptr : &found->second;
}

// Tells whether a local of this name has been declared here and not yet closed. Parents and
// formals are not consulted.
bool Environment::hasOpenLocal(const KString& name) const
{
    if (locals.size() < IndexedLocals) {
        for (const Variable* v : locals) {
            if (v->scopeLength == 0 && v->name && *v->name == name)
                return true;
        }
        return false;
    }
    if (const std::vector<Variable*>* named = localsNamed(name)) {
        for (const Variable* v : *named) {
            if (v->scopeLength == 0)
                return true;
        }
    }
    return false;
}

// Returns the first local declared under the name, whatever its scope; use lookup when the
// position matters.
Variable* Environment::findLocal(const KString& name) const
{
    if (locals.size() < IndexedLocals) {
        for (Variable* v : locals) {
            if (v->name && *v->name == name)
                return v;
        }
        return nullptr;
    }
    const std::vector<Variable*>* named = localsNamed(name);
    return named && !named->empty() ? named->front() : nullptr;
}

Variable* Environment::findLocal(const Silver::AST::Node* node) const
{
    if (locals.size() < IndexedLocals) {
        for (Variable* v : locals) {
            if (v->declaration == node)
                return v;
        }
        return nullptr;
    }
    indexLocals();
    auto found = m_byDeclaration.find(node);
    return found == m_byDeclaration.end() ? nullptr : found->second;
}

// Resolves a name as seen from a source offset, one environment at a time going outward. A local
// visible at the offset wins; failing that, the last declared local of that name is taken even
// though it is not visible, and only then the formals. So any local of the name hides a formal of
// the same environment and everything in the parents.
Variable* Environment::lookup(const KString& name, uint32_t offset) const
{
    for (const Environment* e = this; e; e = e->parent) {
        Variable* last = nullptr;
        if (e->locals.size() < IndexedLocals) {
            for (Variable* v : e->locals) {
                if (!v->name || *v->name != name)
                    continue;
                if (v->isVisibleAt(offset))
                    return v;
                last = v;
            }
        } else if (const std::vector<Variable*>* named = e->localsNamed(name)) {
            for (Variable* v : *named) {
                if (v->isVisibleAt(offset))
                    return v;
                last = v;
            }
        }
        if (last)
            return last;
        for (Variable* v : e->formals) {
            if (v->name && *v->name == name)
                return v;
        }
    }
    return nullptr;
}

Variable* Environment::lookup(const Silver::AST::IdentifierExpression* identifier) const
{
    if (!identifier)
        return nullptr;
    // The identifier's own offset is used, so visibility is judged at the place of use.
    return lookup(identifier->name.toString(), identifier->identifierLocation.offset);
}

// Counts the parent steps up to ancestor: 0 for this environment itself, 1 for its parent. If
// ancestor is not on the chain, the result is the length of the whole chain, so the caller must
// know that it is.
int Environment::depthTo(const Environment* ancestor) const
{
    int depth = 0;
    for (const Environment* e = this; e && e != ancestor; e = e->parent)
        ++depth;
    return depth;
}

// Functions

Function::Function(MemoryPool* listPool)
    : pool(listPool), blocks(PoolAllocator<BasicBlock*>(listPool)), temps(PoolAllocator<TempRecord>(listPool)),
      strings(PoolAllocator<KString*>(listPool)), receiveNames(PoolAllocator<const KString*>(listPool))
{
    // Room for what a method of a few lines makes, taken once: growing from
    // nothing would take the pool's memory four or five times per list.
    blocks.reserve(8);
    temps.reserve(16);
}

Function::~Function()
{
    // Names made in the pool go with it; those of a function without one
    // were made on the heap.
    if (!strings.get_allocator().pool()) {
        for (KString* s : strings)
            delete s;
    }
}

BasicBlock* Function::newBlock(SourceLocation location, bool detached)
{
    BasicBlock* block = pool->make<BasicBlock>(blocks.get_allocator().pool());
    block->function = this;
    block->location = location;
    // A detached block belongs to the function but is not in its block list, so dump does not show
    // it until someone adds it.
    if (!detached)
        blocks.push_back(block);
    return block;
}

uint32_t Function::newTemp(const Typed& type, uint32_t isLocation)
{
    temps.push_back({type, isLocation});
    // Temps are numbered from 1: the size after the push is the new number, and temp n has its
    // record at temps[n - 1].
    return uint32_t(temps.size());
}

// Returns one shared string per distinct text, so equal names in a function reuse the same
// pointer. The search is linear over the names kept so far.
const KString* Function::intern(const KString& text)
{
    for (const KString* s : strings) {
        if (*s == text)
            return s;
    }
    MemoryPool* namePool = strings.get_allocator().pool();
    // A raw view of a narrowed code is kept in the UTF-16 form the tree's
    // texts have.
    const KString kept = text.viewsTakeUtf16() && !text.isUtf16() ? text.toUtf16() : text;
    // The choice between pool and heap must match the test in the destructor, which deletes the
    // strings only when the list has no pool.
    strings.push_back(namePool ? namePool->make<KString>(kept) : new KString(kept));
    return strings.back();
}

void Function::addReceiveFormal(const KString* formalName, const Typed& type)
{
    receiveNames.push_back(formalName);
    formals.push_back(type);
    // Every formal added so far counts as required, so the count follows the list's size.
    requiredCount = uint32_t(formals.size());
}

FunctionSignature* Function::newSignature() const
{
    return pool->make<FunctionSignature>();
}

Temp* Function::temp(uint32_t n, bool assignable) const
{
    Temp* t = make<Temp>();
    t->number = n;
    t->assignable = assignable;
    // A number outside 1 to temps.size() still yields a node, only with its default type.
    if (n >= 1 && n <= temps.size())
        t->setType(temps[n - 1].type);
    return t;
}

Temp* Function::newTempExpr(const Typed& type, bool assignable)
{
    return temp(newTemp(type), assignable);
}

Const* Function::number(double value, SourceLocation location) const
{
    Const* c = make<Const>();
    c->setType(Typed::value(ValueType::Double));
    // Copies the double's bytes unchanged, so negative zero and NaN payloads survive.
    std::memcpy(&c->bits, &value, sizeof value);
    c->loc = location;
    return c;
}

Const* Function::constant(int32_t k) const
{
    Const* c = make<Const>();
    c->kind = k;
    return c;
}

String* Function::string(const KString& text, SourceLocation location)
{
    String* s = make<String>();
    s->setType(Typed::value(ValueType::String));
    s->text = intern(text);
    s->loc = location;
    return s;
}

Loc* Function::loc(
    Variable* variable, uint32_t depth, uint64_t frameOffset, const Typed& type, SourceLocation location) const
{
    Loc* l = make<Loc>();
    l->variable = variable;
    l->depth = depth;
    l->frameOffset = frameOffset;
    l->setType(type);
    l->loc = location;
    return l;
}

Argument* Function::argument(uint32_t index, Variable* formal, const Typed& type) const
{
    Argument* a = make<Argument>();
    a->index = index;
    a->formal = formal;
    // A null formal is allowed and makes the argument non-optional.
    a->optional = formal && (formal->flags & Variable::OptionalFormal) ? 1 : 0;
    a->setType(type);
    return a;
}

// No type is set on the node here, nor in binop, call, member or subscript; whoever needs one must
// set it afterwards.
Unop* Function::unop(uint32_t op, Expr* operand, SourceLocation location) const
{
    Unop* u = make<Unop>();
    u->op = op;
    u->operand = operand;
    u->loc = location;
    return u;
}

Binop* Function::binop(uint32_t op, Expr* left, Expr* right, SourceLocation location) const
{
    Binop* b = make<Binop>();
    b->op = op;
    b->left = left;
    b->right = right;
    b->loc = location;
    return b;
}

Call* Function::call(Expr* callee, ArgumentList* arguments, ArgumentList* named, SourceLocation location) const
{
    Call* c = make<Call>();
    c->callee = callee;
    c->arguments = arguments;
    c->namedArguments = named;
    c->loc = location;
    return c;
}

Member* Function::member(Expr* base, const KString& memberName, bool assignable, SourceLocation location)
{
    Member* m = make<Member>();
    m->base = base;
    // Interning may add to the function's string list, which is why this builder is not const.
    m->name = intern(memberName);
    m->assignable = assignable;
    m->loc = location;
    return m;
}

Subscript* Function::subscript(Expr* base, Expr* index, SourceLocation location) const
{
    Subscript* s = make<Subscript>();
    s->base = base;
    s->index = index;
    s->loc = location;
    return s;
}

// Puts one argument in front of an existing list, so a list is built from its last argument
// backwards: for (a, b), make b with a null next, then a with b as next.
ArgumentList* Function::argumentList(Expr* value, Silver::AST::Node* syntax, ArgumentList* next) const
{
    ArgumentList* a = pool->make<ArgumentList>();
    a->value = value;
    a->syntax = syntax;
    a->next = next;
    return a;
}

void Function::dump(std::ostream& out, const CompilerContext* context) const
{
    out << "function ";
    // An unnamed function is identified by its address, so that part of the text can differ
    // between runs.
    if (name.isEmpty())
        writePointer(out, this);
    else
        out << name;
    out << "() {\n";
    for (const KString* r : receiveNames)
        out << "\treceive " << (r ? *r : KString()) << ";\n";
    for (const BasicBlock* block : blocks) {
        out << 'L' << block->number << ":\n";
        for (const Stmt* s : block->statements) {
            out << '\t';
            s->dump(out, context, false);
            out << '\n';
        }
    }
    out << "}\n";
}

// The function is made in the module's pool, which also serves its lists, and is appended to
// functions, so it stays listed in creation order. It starts without blocks.
Function* Module::newFunction(const KString& functionName, SourceLocation functionLocation, SourceLocation bodyLocation)
{
    Function* f = pool->make<Function>(pool);
    f->module = this;
    f->name = functionName;
    f->functionLocation = functionLocation;
    f->bodyLocation = bodyLocation;
    functions.push_back(f);
    return f;
}

} // namespace Ruda::IR
