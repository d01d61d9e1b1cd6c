#include "compiler/codegen/compile_driver.h"
#include "compiler/codegen/compile_constructor.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/ahead_methods.h"
#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/bytecode_printer.h"
#include "compiler/codegen/direct_binding.h"
#include "compiler/codegen/direct_binding_shape.h"
#include "compiler/codegen/direct_method.h"
#include "compiler/codegen/function_scan.h"
#include "compiler/codegen/instruction_selection.h"
#include "compiler/codegen/type_words.h"
#include "compiler/common/compile_options.h"
#include "core/log/kdebug.h"
#include "core/log/klog.h"
#include "vm/debug/debug_data.h"
#include "vm/interpreter/anchor_hook.h"
#include "vm/interpreter/runtime.h"
#include "vm/models/native_model.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>

namespace Ruda {

using namespace IR;
namespace AST = Silver::AST;

namespace {

// Compiler option words read here.
constexpr uint32_t DebugIRText = 0x2;
constexpr uint32_t CheckOnly = 0x4;
constexpr uint32_t ExpressionProperty = MetaObject::PropertyData::Expression;

Helium::Error internalError(const CompileContext& context, const AST::Node* node, const char* what)
{
    KString text = KString::fromLiteral("Internal error: ");
    text += KString::fromUtf8(std::string(what));
    return node ? Helium::Error::atNode(context.unitName(), node, text)
                : Helium::Error(context.unitName(), 0, 0, -1, -1, text);
}

// A tagged word: bit 0 set is an offset into the module data, else a
// direct pointer.
template <class T>
T* resolveWord(CompileContext& context, uint64_t word)
{
    if (!word)
        return nullptr;
    if (word & 1) {
        FrozenImageWriter& image = context.compiler->image();
        const uint64_t offset = word & ~uint64_t(3);
        if (offset >= image.size())
            return nullptr;
        return reinterpret_cast<T*>(image.dataPointer() + offset);
    }
    return reinterpret_cast<T*>(uintptr_t(word));
}

// The declared type of a meta-object property, its parts made in pool;
// Error when it cannot be read.
Typed propertyTypeOf(CompileContext& context, MemoryPool* pool, const IR::CompilerContext& irContext,
    const MetaObject::PropertyData* property)
{
    FrozenImageWriter& image = context.compiler->image();
    // Read only: the image's bytes in place.
    const Helium::TypeWords::ImageView view{image.image().constData(), image.size()};
    KResult<Typed> type = Helium::TypeWords::propertyType(pool, irContext, view, property);
    return type ? type.value() : Typed(TypeKind::Error);
}

Typed propertyTypeOf(CompileContext& context, CodegenUnit& unit, const MetaObject::PropertyData* property)
{
    return propertyTypeOf(context, unit.pool, unit.irContext, property);
}

void setUpUnit(const CompileContext& context, CodegenUnit& unit)
{
    CodegenHost* compiler = context.compiler;
    unit.compiler = compiler;
    unit.pool = compiler->pool();
    unit.sourcePath = context.unitName();
    unit.fileId = context.fileIndex();
    unit.debugData = compiler->debugData();
    unit.irContext.image = &compiler->image();
    unit.irContext.modelBase = compiler->modelBase();
    unit.options = compiler->options();
    unit.listings = int32_t(compiler->listings());
    unit.services = context.services;
    if (unit.options & CodegenUnit::SuggestionMode)
        unit.suggestions = &compiler->suggestionList();
}

SelectionContext selectionContextOf(const CompileContext& context)
{
    CodegenHost* compiler = context.compiler;
    SelectionContext selectionContext;
    selectionContext.image = &compiler->image();
    selectionContext.debug = compiler->debugData();
    selectionContext.sourcePath = context.unitName();
    selectionContext.sourceFileId = context.fileIndex();
    selectionContext.modelClass = compiler->modelBase();
    selectionContext.nativeModelClass = NativeModel::staticMetaObject();
    selectionContext.staticWords = compiler->staticWords();
    return selectionContext;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif

// The selection a directly selected function (a binding's, an anchor's)
// goes through. One per thread is kept and restarted for each function of the
// same unit, so that a compound's bindings and anchors do not each make and
// tear down a selection and its context; a function of another unit or
// compiler makes it anew. A compile started while it is in use, and every
// compile of a sanitized build (which must see the memory freed), gets a
// selection of its own.
class DirectSelection {
public:
    explicit DirectSelection(const CompileContext& context)
    {
        if (!SanitizedBuild && !t_busy) {
            t_busy = true;
            m_kept = true;
            if (t_selection && sameContext(t_selection->context(), context))
                t_selection->restart();
            else {
                t_selection.emplace(selectionContextOf(context));
                t_selection->setKeptForTheThread();
            }
            m_selection = &*t_selection;
        } else {
            m_own = std::make_unique<InstructionSelection>(selectionContextOf(context));
            m_selection = m_own.get();
        }
    }
    ~DirectSelection()
    {
        if (m_kept)
            t_busy = false;
    }
    DirectSelection(const DirectSelection&) = delete;
    DirectSelection& operator=(const DirectSelection&) = delete;

    InstructionSelection& get() const { return *m_selection; }

private:
    // Whether context would make the selection context kept: the same
    // compiler's data, unit and file (a unit's path is one shared text).
    static bool sameContext(const SelectionContext& kept, const CompileContext& context)
    {
        CodegenHost* compiler = context.compiler;
        const KString& path = context.sourcePath;
        return kept.image == &compiler->image() && kept.debug == compiler->debugData() &&
            kept.sourceFileId == context.sourceFileId && kept.modelClass == compiler->modelBase() &&
            kept.staticWords == compiler->staticWords() && kept.sourcePath.length() == path.length() &&
            kept.sourcePath.isUtf16() == path.isUtf16() &&
            (kept.sourcePath.constData() == path.constData() || kept.sourcePath == path);
    }

    static thread_local std::optional<InstructionSelection> t_selection;
    static thread_local bool t_busy;
    InstructionSelection* m_selection = nullptr;
    std::unique_ptr<InstructionSelection> m_own;
    bool m_kept = false;
};

thread_local std::optional<InstructionSelection> DirectSelection::t_selection;
thread_local bool DirectSelection::t_busy = false;

// Adds the time from its making to its end to the compiler's code
// generation time.
class CodegenClock {
public:
    explicit CodegenClock(CodegenHost* compiler) : m_compiler(compiler), m_start(std::chrono::steady_clock::now()) { }
    ~CodegenClock()
    {
        if (m_compiler)
            m_compiler->addCodegenSeconds(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count());
    }
    CodegenClock(const CodegenClock&) = delete;
    CodegenClock& operator=(const CodegenClock&) = delete;

private:
    CodegenHost* m_compiler;
    std::chrono::steady_clock::time_point m_start;
};

// The pool a function's IR is made in, emptied when the function is emitted.
// The functions of a compile come one after another, so one pool per thread
// serves them all and keeps its blocks for the next function instead of
// taking them from the heap again; a compile started while another one holds
// that pool, and every compile of a sanitized build (which must see the
// memory freed), gets a pool of its own.
class ScratchPool {
public:
    ScratchPool()
    {
        if (!SanitizedBuild && !t_busy) {
            t_busy = true;
            m_pool = &t_pool;
        } else {
            m_own = std::make_unique<MemoryPool>();
            m_pool = m_own.get();
        }
    }
    ~ScratchPool()
    {
        if (m_own)
            return;
        // Back to empty: the holders made since are destroyed and every
        // block becomes a spare.
        t_pool.rewindTo(MemoryPool::Mark{&t_pool, nullptr, nullptr, nullptr});
        t_busy = false;
    }
    ScratchPool(const ScratchPool&) = delete;
    ScratchPool& operator=(const ScratchPool&) = delete;

    MemoryPool* get() const { return m_pool; }

private:
    static thread_local MemoryPool t_pool;
    static thread_local bool t_busy;
    MemoryPool* m_pool = nullptr;
    std::unique_ptr<MemoryPool> m_own;
};

thread_local MemoryPool ScratchPool::t_pool;
thread_local bool ScratchPool::t_busy = false;

// A copy of type whose element types, signatures and library records live in
// pool: a function's IR (and the types it made) goes with its scratch pool
// when the function is emitted, and a result type handed to the caller must
// outlive it. Model signatures are shared records, compared by address, and
// stay as they are.
Typed copyTypeInto(MemoryPool* pool, const Typed& type)
{
    auto copyOf = [pool](const Typed& inner) {
        Typed* copy = static_cast<Typed*>(pool->allocate(sizeof(Typed)));
        *copy = copyTypeInto(pool, inner);
        return reinterpret_cast<uintptr_t>(copy);
    };
    Typed copy = type;
    switch (type.kind) {
    case TypeKind::Task:
    case TypeKind::Array:
    case TypeKind::PropRef:
        if (type.a)
            copy.a = copyOf(type.elementType());
        break;
    case TypeKind::Dictionary:
        if (type.a)
            copy.a = copyOf(type.valueType());
        if (type.b)
            copy.b = copyOf(type.keyType());
        break;
    case TypeKind::Closure:
    case TypeKind::Element:
        if (const FunctionSignature* signature = type.signature()) {
            FunctionSignature* own = pool->make<FunctionSignature>(*signature);
            own->result = copyTypeInto(pool, signature->result);
            for (Typed& formal : own->formals)
                formal = copyTypeInto(pool, formal);
            for (FunctionSignature::Optional& optional : own->optionals)
                optional.type = copyTypeInto(pool, optional.type);
            copy.a = reinterpret_cast<uintptr_t>(own);
        }
        break;
    case TypeKind::Callable:
        if (type.a)
            copy.a =
                reinterpret_cast<uintptr_t>(pool->make<LibraryRecord>(*reinterpret_cast<const LibraryRecord*>(type.a)));
        break;
    default:
        break;
    }
    return copy;
}

// Whether a binding or method compile may take the direct path: it makes no debug
// records, listings, suggestions or symbol reports (whose records name the
// IR's variables and temps), and it emits code.
bool mayCompileDirectly(const CompileContext& context, const CodegenUnit& unit)
{
    constexpr uint32_t Excluded =
        DebugIRText | CheckOnly | CodegenUnit::SuggestionMode | Helium::CompileOptionBits::SymbolInformation;
    return directBindingMode() != DirectBindingMode::Off && context.services && !unit.debugData &&
        !(unit.options & Excluded) && unit.listings == 0;
}

// Whether a generated function may be selected directly: no debug records,
// listings or checks read its IR. Asked of the compiler as setUpUnit would
// give it to the function's unit.
bool mayCompileGeneratedDirectly(const CompileContext& context)
{
    constexpr uint32_t Excluded =
        DebugIRText | CheckOnly | CodegenUnit::SuggestionMode | Helium::CompileOptionBits::SymbolInformation;
    const CodegenHost* compiler = context.compiler;
    return directBindingMode() != DirectBindingMode::Off && !compiler->debugData() &&
        !(compiler->options() & Excluded) && compiler->listings() == 0;
}

// The location a generated function's code carries for its source range.
Silver::SourceLocation locationOfRange(const Helium::IR::SourceRange& range)
{
    return Silver::SourceLocation(uint32_t(range.offset), uint32_t(range.length),
        uint32_t(std::max(range.startLine, 0)), uint32_t(std::max(range.startColumn, 0)));
}

// Places a directly selected binding's code, as finishFunction does for the
// general path's one function.
void noteFinished(CompileContext& context, const InstructionSelection::Result& result)
{
    context.lastCodeOffset = result.codeOffset;
    context.lastCodeLength = result.codeLength;
    context.emittedFunctions.push_back(result.codeOffset);
}

bool finishDirectBinding(CompileContext& context, uint64_t cell, InstructionSelection& selection)
{
    if (!selection.errors().empty())
        return false;
    noteFinished(context, selection.finish(cell | 2, nullptr));
    return true;
}

// Where a function a worker selected ahead is placed without a selection:
// the module data of the compile (which has no debug data when it places
// them), as a direct selection of context would name them.
InstructionSelection::KeptTarget keptTargetOf(const CompileContext& context)
{
    return {.image = &context.compiler->image(),
        .sourcePath = &context.sourcePath,
        .staticWords = context.compiler->staticWords()};
}

} // namespace

int32_t codegenModeOf(FunctionKind kind)
{
    switch (kind) {
    case FunctionKind::Binding:
    case FunctionKind::PropertyInitialiser:
    case FunctionKind::PropertyReference:
        return IR::BodyKind::Binding;
    case FunctionKind::TypedValue:
        return IR::BodyKind::TypedValue;
    case FunctionKind::Condition:
        return IR::BodyKind::Condition;
    case FunctionKind::EventCondition:
        return IR::BodyKind::EventCondition;
    case FunctionKind::EventHandler:
        return IR::BodyKind::RootHandler;
    case FunctionKind::EventHandlerTask:
        return IR::BodyKind::AwaitingRootHandler;
    case FunctionKind::MemberHandlerTask:
        return IR::BodyKind::Task;
    case FunctionKind::MemberHandler:
        return IR::BodyKind::MemberHandler;
    case FunctionKind::Method:
        return IR::BodyKind::Declaration;
    }
    return -1;
}

bool selectsMethodsAhead(const CodegenHost& compiler)
{
    constexpr uint32_t Excluded =
        DebugIRText | CheckOnly | CodegenUnit::SuggestionMode | Helium::CompileOptionBits::SymbolInformation;
    return directBindingMode() != DirectBindingMode::Off && !compiler.debugData() && !(compiler.options() & Excluded) &&
        compiler.listings() == 0;
}

uint64_t allocateFunctionCell(CompileContext& context)
{
    FrozenImageWriter& image = context.compiler->image();
    char* cell = image.allocate(8);
    // The allocation leaves the buffer the writer's own: read in place.
    return uint64_t(cell - image.image().constData());
}

bool compileFunction(CompileContext& context, int32_t kind, uint64_t cell, uint64_t ownerObject, uint64_t scopeObject,
    uint32_t propertyIndex, Silver::SourceLocation locationOverride, uint64_t typeScope, AST::Node* body,
    const Typed& expectedType, Typed* resultType, const Codegen::FormalList& formals, Helium::ErrorList& errors)
{
    errors.clear();
    if (kind < 0 || kind >= FunctionKindCount) {
        errors.push_back(internalError(context, body, "unknown function kind"));
        return false;
    }
    if (!body) {
        errors.push_back(internalError(context, nullptr, "no body to compile"));
        return false;
    }
    if (!context.compiler) {
        errors.push_back(internalError(context, body, "no compiler for the compilation"));
        return false;
    }
    CodegenHost* compiler = context.compiler;
    const CodegenClock clock(compiler);
    // Types and member records of the IR point into the module data while
    // the function compiles and emits; room made first keeps the data from
    // moving under them.
    compiler->image().reserve(CompileHeadroom);
    context.scopeObject = scopeObject;
    // The process's runtime record: made on first use, it fills the standard
    // library's tables that code generation looks members up in.
    (void)VM::Runtime::instance();
    MemoryPool* pool = compiler->pool();
    // The function's IR lives in a pool of its own, released once the
    // function is emitted: what the IR leaves behind is the code in the
    // module image, so the compiler's pool does not grow with every
    // function's blocks, temps and statements.
    const ScratchPool scratch;

    const FunctionKind functionKind = FunctionKind(kind);
    // A binding's scan environments and types are read only while it
    // compiles (its name services keep none), so they go with the function's
    // pool instead of staying in the compiler's to the end. With debug data
    // (its records name the binding's variables) or code suggestions (their
    // proposals may name the scan's types) they stay.
    const bool bindingInScratch = functionKind == FunctionKind::Binding && !compiler->debugData() &&
        !(compiler->options() & CodegenUnit::SuggestionMode);
    int32_t mode = codegenModeOf(functionKind);
    Typed expected = expectedType;
    Object* owner = nullptr;
    const MetaObject::PropertyData* property = nullptr;
    // A binding selected directly; in the checked mode it is compared with
    // the general path's selection below.
    std::optional<DirectSelection> directSelection;
    InstructionSelection* direct = nullptr;
    // A binding is tried on the direct path before the code generator's unit
    // is set up: only the general path reads it.
    if (functionKind == FunctionKind::Binding) {
        owner = resolveWord<Object>(context, ownerObject);
        const MetaObject* meta = owner ? owner->metaObject() : nullptr;
        property = meta ? meta->property(int(propertyIndex)) : nullptr;
        if (!property) {
            errors.push_back(internalError(context, body, "a binding without its owner's property"));
            return false;
        }
        if (property->flags & ExpressionProperty) {
            errors.push_back(internalError(context, body, "expression properties are not compiled yet"));
            return false;
        }
        // The pool and type context the unit below is given.
        MemoryPool* typePool = bindingInScratch ? scratch.get() : pool;
        IR::CompilerContext irContext;
        irContext.image = &compiler->image();
        irContext.modelBase = compiler->modelBase();
        expected = propertyTypeOf(context, typePool, irContext, property);
        if (context.services && mayCompileGeneratedDirectly(context)) {
            DirectBindingRequest request;
            request.services = context.services;
            request.body = body;
            request.expected = expected;
            request.pool = typePool;
            request.irContext = irContext;
            request.image = &compiler->image();
            request.names = context.directNames;
            // A worker may have made the binding's records for the bound
            // property's type, its names' words left open. Outside the
            // checked mode (which compares a selection) they go straight
            // into the module data.
            const bool converted =
                expected.kind == TypeKind::Value && expected.valueTypeId() == idOf(ValueType::Double);
            const AheadMethods::Binding* ahead =
                context.aheadMethods ? context.aheadMethods->findBinding(body) : nullptr;
            if (ahead && !ahead->shape(converted).made)
                ahead = nullptr;
            DirectPlacing placing = DirectPlacing::Unfit;
            if (ahead && directBindingMode() != DirectBindingMode::Checked) {
                const KeptDirectBinding kept = context.aheadMethods->keptBinding(*ahead, converted);
                DirectBindingAnswers answers;
                placing = answerDirectBinding(request, kept, answers);
                InstructionSelection::Result result;
                if (placing == DirectPlacing::Placed &&
                    InstructionSelection::finishKeptFunction(keptTargetOf(context), kept.records, kept.notes, kept.kept,
                        kept.open, kept.openCount, answers.objects, answers.words, answers.dispatchers, cell | 2,
                        result)) {
                    noteDirectBindingAhead();
                    noteDirectBinding();
                    noteFinished(context, result);
                    return true;
                }
                if (placing == DirectPlacing::Placed)
                    placing = DirectPlacing::Refused;
                // An unfit shape is selected as before.
                ahead = nullptr;
            }
            if (placing != DirectPlacing::Refused) {
                directSelection.emplace(context);
                direct = &directSelection->get();
                direct->setOwner(ownerObject, uint64_t(uintptr_t(property)), propertyIndex);
            }
            if (ahead)
                placing = placeDirectBinding(request, context.aheadMethods->keptBinding(*ahead, converted), *direct);
            if (placing == DirectPlacing::Placed)
                noteDirectBindingAhead();
            if (placing == DirectPlacing::Refused ||
                (placing == DirectPlacing::Unfit && !selectDirectBinding(request, *direct))) {
                direct = nullptr;
                directSelection.reset();
            } else {
                noteDirectBinding();
                if (directBindingMode() != DirectBindingMode::Checked)
                    return finishDirectBinding(context, cell, *direct);
            }
        }
    }

    CodegenUnit unit;
    setUpUnit(context, unit);
    if (bindingInScratch)
        unit.pool = scratch.get();
    switch (functionKind) {
    case FunctionKind::Binding:
        break;
    case FunctionKind::PropertyInitialiser: {
        const MetaObject* meta = resolveWord<MetaObject>(context, typeScope);
        property = meta ? meta->property(int(propertyIndex)) : nullptr;
        if (!property) {
            errors.push_back(internalError(context, body, "a property initialiser without its property"));
            return false;
        }
        expected = propertyTypeOf(context, unit, property);
        break;
    }
    case FunctionKind::PropertyReference:
        expected = Typed::propRef(pool, Typed(), 0);
        break;
    case FunctionKind::Condition:
    case FunctionKind::EventCondition:
        expected = Typed::value(ValueType::Bool);
        break;
    case FunctionKind::Method:
        expected = Typed();
        if (mayCompileDirectly(context, unit)) {
            // A worker may have selected it already, or found that the
            // direct path does not take it.
            const AheadMethods::Entry* ahead = context.aheadMethods ? context.aheadMethods->find(body) : nullptr;
            if (ahead && !ahead->taken)
                break;
            if (ahead && directBindingMode() != DirectBindingMode::Checked && !compiler->debugData()) {
                InstructionSelection::Result result;
                if (context.aheadMethods->finish(*ahead, keptTargetOf(context), cell | 2, result)) {
                    noteDirectMethod();
                    noteDirectMethodAhead();
                    noteFinished(context, result);
                    return true;
                }
            }
            directSelection.emplace(context);
            direct = &directSelection->get();
            if (ahead) {
                context.aheadMethods->place(*ahead, *direct);
                noteDirectMethod();
                noteDirectMethodAhead();
                if (directBindingMode() != DirectBindingMode::Checked)
                    return finishDirectBinding(context, cell, *direct);
            } else if (!selectDirectMethod(body, *direct)) {
                direct = nullptr;
                directSelection.reset();
            } else {
                noteDirectMethod();
                if (directBindingMode() != DirectBindingMode::Checked)
                    return finishDirectBinding(context, cell, *direct);
            }
        }
        break;
    default:
        break;
    }
    // The checked mode's outcome for the function selected directly.
    auto noteChecked = [functionKind](bool same) {
        if (functionKind == FunctionKind::Method)
            noteDirectMethodChecked(same);
        else
            noteDirectBindingChecked(same);
    };

    // The function scan: every environment of the body before translation.
    // A function declaration brings its own formals; a program body takes
    // the caller's.
    std::vector<ScanFunctions::OutsideFormal> outside;
    if (body->kind != AST::Node::Kind_FunctionDeclaration) {
        outside.reserve(formals.size());
        for (const Codegen::Formal& formal : formals)
            outside.push_back({formal.name, formal.syntax});
    }
    const int32_t scanMode = context.services ? 0 : ScanFunctions::NoComponentContext;
    ScanFunctions::scanFunction(scanMode, body, outside, unit);
    // Made only now: a binding selected directly needs no IR module.
    Module* module = scratch.get()->make<Module>(scratch.get());

    Codegen codegen(0, uintptr_t(scopeObject), &unit);
    const Silver::SourceLocation* location = locationOverride.length != 0 ? &locationOverride : nullptr;
    Function* main = codegen.compileBody(&expected, formals, body, location, module, mode);

    if (functionKind == FunctionKind::Binding && main && main->result.kind == TypeKind::PropRef && owner) {
        const Typed referenced = main->result.a ? main->result.elementType() : Typed();
        if (!owner->acceptValueType(referenced.valueTypeId())) {
            KString text = KString::fromLiteral("Invalid property reference type '");
            text += referenced.text(&unit.irContext);
            text += KString::fromLiteral("'");
            errors.push_back(Helium::Error(context.unitName(), body->firstLocation(), text));
        }
    }
    if (functionKind == FunctionKind::PropertyReference && main && resultType)
        *resultType = copyTypeInto(pool, main->result);

    if (!errors.empty() || codegen.failed() || !main || !unit.errors.empty()) {
        if (direct)
            noteChecked(false);
        errors.insert(errors.end(), unit.errors.begin(), unit.errors.end());
        const Helium::ErrorList own = codegen.takeDiagnostics();
        errors.insert(errors.end(), own.begin(), own.end());
        // A tree the parser recovered from fails without a message of its
        // own (the parser reported it); the caller still gets one.
        if (errors.empty())
            errors.push_back(Helium::Error::atNode(
                context.unitName(), body, KString::fromLiteral("The script could not be compiled")));
        return false;
    }
    if (compiler->options() & CheckOnly) {
        errors.clear();
        return false;
    }

    InstructionSelection selection(selectionContextOf(context));
    if (functionKind == FunctionKind::Binding)
        selection.setOwner(ownerObject, uint64_t(uintptr_t(property)), propertyIndex);
    else if (functionKind == FunctionKind::PropertyInitialiser)
        selection.setOwner(0, uint64_t(uintptr_t(property)), propertyIndex);
    const Helium::IR::SourceRange range = Helium::IR::SourceRange::between(body->firstLocation(), body->lastLocation());
    if (direct) {
        for (Function* f : module->functions)
            selection.selectFunction(f);
        const bool same = selection.selectsTheSameAs(*direct);
        noteChecked(same);
        if (!same)
            KLog() << "The direct selection of the " << (functionKind == FunctionKind::Method ? "method" : "binding")
                   << " at " << context.unitName() << ":" << range.startLine << ":" << range.startColumn
                   << " differs from the general one";
        if (!selection.errors().empty()) {
            for (const SelectionError& e : selection.errors())
                errors.push_back(Helium::Error(e.path, e.location, e.message));
            return false;
        }
        return finishDirectBinding(context, cell, selection);
    }
    return finishFunction(context, cell, range, selection, module, main, errors);
}

bool finishFunction(CompileContext& context, uint64_t cell, const Helium::IR::SourceRange& range,
    InstructionSelection& selection, Module* module, Function* main, Helium::ErrorList& errors)
{
    for (Function* f : module->functions)
        selection.selectFunction(f);
    if (!selection.errors().empty()) {
        for (const SelectionError& e : selection.errors())
            errors.push_back(Helium::Error(e.path, e.location, e.message));
        return false;
    }
    const InstructionSelection::Result result = selection.finish(cell | 2, main);
    FrozenImageWriter& image = context.compiler->image();
    context.lastCodeOffset = result.codeOffset;
    context.lastCodeLength = result.codeLength;
    // Every function of the block, for the verifier.
    for (Function* f : module->functions)
        context.emittedFunctions.push_back(result.codeOffset + f->codeOffset);

    if (Helium::Debug::Data* debug = context.compiler->debugData()) {
        Helium::Debug::Function record;
        record.fileId = context.fileIndex();
        record.offset = uint32_t(range.offset);
        record.length = uint32_t(range.length);
        record.codeOffset = result.codeOffset;
        record.codeSize = result.codeLength;
        if (context.compiler->options() & DebugIRText) {
            std::ostringstream text;
            for (Function* f : module->functions)
                f->dump(text, nullptr);
            record.listing = KString::fromUtf8(text.str());
        }
        debug->functions().push_back(record);
    }
    if (context.compiler->listings() & CodegenHost::ListsAssembly) {
        KDebug out(KDebug::Channel::Error);
        assemblyDump(out, context.unitName(), uint32_t(range.startLine), uint32_t(range.startColumn),
            reinterpret_cast<const uint8_t*>(image.dataPointer() + result.codeOffset), uint32_t(result.codeLength));
    }
    return true;
}

uint64_t compileBinding(CompileContext& context, uint64_t ownerObject, uint32_t propertyIndex, uint64_t scopeObject,
    uint64_t typeScope, AST::Node* body, Silver::SourceLocation locationOverride, Helium::ErrorList& errors)
{
    const uint64_t cell = context.compiler ? allocateFunctionCell(context) : 0;
    return compileFunction(context, int32_t(FunctionKind::Binding), cell, ownerObject, scopeObject, propertyIndex,
               locationOverride, typeScope, body, Typed(), nullptr, {}, errors)
        ? cell
        : 0;
}

uint64_t compileInitialiser(CompileContext& context, uint64_t typeScope, uint32_t propertyIndex, AST::Node* body,
    Silver::SourceLocation locationOverride, Helium::ErrorList& errors)
{
    const uint64_t cell = context.compiler ? allocateFunctionCell(context) : 0;
    return compileFunction(context, int32_t(FunctionKind::PropertyInitialiser), cell, 0, 0, propertyIndex,
               locationOverride, typeScope, body, Typed(), nullptr, {}, errors)
        ? cell
        : 0;
}

uint64_t compilePropertyReference(
    CompileContext& context, uint64_t scopeObject, AST::Node* body, Typed* resultType, Helium::ErrorList& errors)
{
    const uint64_t cell = context.compiler ? allocateFunctionCell(context) : 0;
    return compileFunction(context, int32_t(FunctionKind::PropertyReference), cell, 0, scopeObject, 0, {}, 0, body,
               Typed(), resultType, {}, errors)
        ? cell
        : 0;
}

uint64_t compileTypedValue(CompileContext& context, uint64_t scopeObject, uint64_t typeScope, const Typed& expectedType,
    AST::Node* body, Helium::ErrorList& errors)
{
    const uint64_t cell = context.compiler ? allocateFunctionCell(context) : 0;
    return compileFunction(context, int32_t(FunctionKind::TypedValue), cell, 0, scopeObject, 0, {}, typeScope, body,
               expectedType, nullptr, {}, errors)
        ? cell
        : 0;
}

uint64_t compileCondition(CompileContext& context, uint64_t scopeObject, bool hasEvent,
    const Codegen::FormalList& formals, AST::Node* body, Helium::ErrorList& errors)
{
    const uint64_t cell = context.compiler ? allocateFunctionCell(context) : 0;
    const FunctionKind kind = hasEvent ? FunctionKind::EventCondition : FunctionKind::Condition;
    return compileFunction(
               context, int32_t(kind), cell, 0, scopeObject, 0, {}, 0, body, Typed(), nullptr, formals, errors)
        ? cell
        : 0;
}

uint64_t compileEventHandler(CompileContext& context, uint64_t scopeObject, bool task, const Typed& expectedType,
    const Codegen::FormalList& formals, AST::Node* body, Helium::ErrorList& errors)
{
    const uint64_t cell = context.compiler ? allocateFunctionCell(context) : 0;
    const FunctionKind kind = task ? FunctionKind::EventHandlerTask : FunctionKind::EventHandler;
    return compileFunction(
               context, int32_t(kind), cell, 0, scopeObject, 0, {}, 0, body, expectedType, nullptr, formals, errors)
        ? cell
        : 0;
}

uint64_t compileMemberHandler(CompileContext& context, uint64_t scopeObject, uint64_t typeScope, bool bothEventBits,
    const Typed& expectedType, const Codegen::FormalList& formals, AST::Node* body, Helium::ErrorList& errors)
{
    const uint64_t cell = context.compiler ? allocateFunctionCell(context) : 0;
    const FunctionKind kind = bothEventBits ? FunctionKind::MemberHandlerTask : FunctionKind::MemberHandler;
    return compileFunction(context, int32_t(kind), cell, 0, scopeObject, 0, {}, typeScope, body, expectedType, nullptr,
               formals, errors)
        ? cell
        : 0;
}

bool compileMethod(CompileContext& context, uint64_t cell, uint64_t scopeObject, uint64_t typeScope, AST::Node* body,
    Helium::ErrorList& errors)
{
    return compileFunction(context, int32_t(FunctionKind::Method), cell, 0, scopeObject, 0, {}, typeScope, body,
        Typed(), nullptr, {}, errors);
}

namespace {

// Compiles one generated function (an anchor's or a constructor's) into a
// fresh function cell: make is the code generator's entry for it, failing
// the message when the generator fails without saying why.
template <class Make>
uint64_t compileGenerated(CompileContext& context, uint64_t scopeObject, const Helium::IR::SourceRange& range,
    const char* failing, Helium::ErrorList& errors, Make make)
{
    CodegenHost* compiler = context.compiler;
    const CodegenClock clock(compiler);
    const uint64_t cell = allocateFunctionCell(context);
    context.scopeObject = scopeObject;
    (void)VM::Runtime::instance();
    // The function's IR goes with its own pool once it is emitted.
    const ScratchPool scratch;
    Module* module = scratch.get()->make<Module>(scratch.get());
    CodegenUnit unit;
    setUpUnit(context, unit);
    Codegen codegen(0, uintptr_t(scopeObject), &unit);
    const Silver::SourceLocation location = locationOfRange(range);
    Function* main = make(codegen, location, module);
    if (codegen.failed() || !main) {
        errors = codegen.takeDiagnostics();
        if (errors.empty())
            errors.push_back(internalError(context, nullptr, failing));
        return 0;
    }
    errors.clear();
    if (compiler->options() & CheckOnly)
        return 0;
    InstructionSelection selection(selectionContextOf(context));
    return finishFunction(context, cell, range, selection, module, main, errors) ? cell : 0;
}

} // namespace

namespace {

// The records of an anchor's function made once per thread without module
// data: every anchor's function is these with its record's word, axis and
// value kind in the load (no location without debug data), placed as a
// kept function.
struct AnchorRecords {
    std::vector<uint8_t> records;
    std::vector<InstructionSelection::NotedInstruction> notes;
    InstructionSelection::KeptFunction kept;
    bool made = false;
};

constexpr size_t AnchorLoadAt = sizeof(VM::InitFrameInstruction);

const AnchorRecords& anchorRecords()
{
    thread_local AnchorRecords made = [] {
        AnchorRecords records;
        InstructionSelection selection(SelectionContext{});
        selectDirectAnchor(0, 0, 0, {}, selection);
        records.made = selection.keepDirectFunction(records.records, records.notes, records.kept) &&
            records.kept.codeLength >= AnchorLoadAt + sizeof(VM::Op::LoadAnchor) &&
            opcodeOf(records.records.data() + AnchorLoadAt) == int(VM::Opcode::LoadAnchor);
        return records;
    }();
    return made;
}

// Places the anchor function of request straight into the module data, its
// entry word at cell, as a direct selection and its finish would; false,
// with nothing written, when the records could not be made.
bool finishAnchorFunction(CompileContext& context, const AnchorRequest& request, uint64_t cell)
{
    const AnchorRecords& made = anchorRecords();
    constexpr size_t MostBytes = 128;
    if (!made.made || made.kept.codeLength > MostBytes)
        return false;
    uint8_t records[MostBytes];
    std::memcpy(records, made.records.data(), made.kept.codeLength);
    const uint64_t spec = request.specOffset | 2;
    const auto axis = uint8_t(request.axis);
    const auto valueKind = uint8_t(request.valueKind);
    std::memcpy(records + AnchorLoadAt + offsetof(VM::Op::LoadAnchor, anchor), &spec, sizeof spec);
    std::memcpy(records + AnchorLoadAt + offsetof(VM::Op::LoadAnchor, axis), &axis, 1);
    std::memcpy(records + AnchorLoadAt + offsetof(VM::Op::LoadAnchor, valueKind), &valueKind, 1);
    InstructionSelection::Result result;
    if (!InstructionSelection::finishKeptFunction(keptTargetOf(context), records, made.notes.data(), made.kept, nullptr,
            0, nullptr, nullptr, nullptr, cell | 2, result))
        return false;
    noteFinished(context, result);
    return true;
}

} // namespace

uint64_t compileAnchorFunction(CompileContext& context, const AnchorRequest& request, Helium::ErrorList& errors)
{
    if (!context.compiler) {
        errors.clear();
        errors.push_back(internalError(context, nullptr, "no compiler for the compilation"));
        return 0;
    }
    FrozenImageWriter& image = context.compiler->image();
    if (request.specOffset == 0 || request.specOffset % 8 != 0 || request.specOffset > image.size() ||
        image.size() - request.specOffset < VM::AnchorRecordBytes) {
        errors.clear();
        errors.push_back(internalError(context, nullptr, "an anchor record outside the module data"));
        return 0;
    }
    auto make = [&](Codegen& codegen, const Silver::SourceLocation& location, Module* module) {
        return codegen.compileAnchorFunction(request.axis, request.valueKind, request.specOffset | 2, location, module);
    };
    // The function is always the same load and return: selected directly
    // when no debug records, listings or checks need its IR.
    if (!mayCompileGeneratedDirectly(context))
        return compileGenerated(
            context, request.scopeObject, request.range, "the anchor function could not be compiled", errors, make);
    errors.clear();
    const CodegenClock clock(context.compiler);
    // The cell first, as the general path places it.
    const uint64_t cell = allocateFunctionCell(context);
    context.scopeObject = request.scopeObject;
    const Silver::SourceLocation location = locationOfRange(request.range);
    if (directBindingMode() != DirectBindingMode::Checked && finishAnchorFunction(context, request, cell)) {
        noteDirectAnchor();
        return cell;
    }
    const DirectSelection directSelection(context);
    InstructionSelection& direct = directSelection.get();
    selectDirectAnchor(request.specOffset | 2, request.axis, request.valueKind, location, direct);
    noteDirectAnchor();
    if (directBindingMode() == DirectBindingMode::Checked) {
        // The general path's selection of the same function, compared.
        const ScratchPool scratch;
        Module* module = scratch.get()->make<Module>(scratch.get());
        CodegenUnit unit;
        setUpUnit(context, unit);
        Codegen codegen(0, uintptr_t(request.scopeObject), &unit);
        bool same = false;
        if (make(codegen, location, module) && !codegen.failed()) {
            InstructionSelection general(selectionContextOf(context));
            for (Function* f : module->functions)
                general.selectFunction(f);
            same = general.errors().empty() && general.selectsTheSameAs(direct);
        }
        noteDirectAnchorChecked(same);
        if (!same)
            KLog() << "The direct selection of the anchor at " << context.unitName() << ":" << request.range.startLine
                   << ":" << request.range.startColumn << " differs from the general one";
    }
    if (!finishDirectBinding(context, cell, direct)) {
        for (const SelectionError& e : direct.errors())
            errors.push_back(Helium::Error(e.path, e.location, e.message));
        return 0;
    }
    return cell;
}

uint64_t compileConstructor(CompileContext& context, const ConstructorRequest& request, Helium::ErrorList& errors)
{
    errors.clear();
    CodegenHost* compiler = context.compiler;
    if (!compiler) {
        errors.push_back(internalError(context, nullptr, "no compiler for the compilation"));
        return 0;
    }
    if (!request.scopeObject) {
        errors.push_back(internalError(context, nullptr, "constructor code without the definition's root object"));
        return 0;
    }
    compiler->image().reserve(CompileHeadroom);
    return compileGenerated(context, request.scopeObject, request.range, "the constructor code could not be compiled",
        errors, [&](Codegen& codegen, const Silver::SourceLocation& location, Module* module) {
            return codegen.compileConstructor(
                request.parameters, request.stores, request.rootMetaObject, location, module);
        });
}

} // namespace Ruda
