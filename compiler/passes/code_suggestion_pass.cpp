/*
 * Compiles the script at one position of a compound while leaving the rest of it alone. The
 * constructor of CodeSuggestionPass does the whole job: it fixes the cursor span, makes the
 * compound the compiler's current one, walks the root objects, then looks at the file's handlers
 * and the separate completion target. Objects whose range misses the position are cut off with
 * their children. The steps that compile through a context of their own set up path and file id,
 * reserve image space, then call the code generator with an error list that nobody reads. Bindings
 * and object handlers also need an instance from the compound's instance map.
 */
#include "compiler/passes/code_suggestion_pass.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/compile_driver.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/script_name_services.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/anchor_constraint_pass.h"
#include "compiler/passes/object_layout_pass.h"
#include "vm/object/context_image_writer.h"

namespace Helium {

namespace {

TextSpan spanOf(const IR::SourceRange& range)
{
    return TextSpan{range.offset, range.length};
}

// The span runs from the start of the first token to the end of the last: a first token at offset
// 10 and a last one at 25 with length 4 give start 10 and length 19. A null node gives start -1
// and length 0.
TextSpan spanOf(const Silver::AST::Node* node)
{
    if (!node)
        return TextSpan{-1, 0};
    const Silver::SourceLocation first = node->firstLocation();
    const Silver::SourceLocation last = node->lastLocation();
    return TextSpan{int32_t(first.offset), int32_t(last.offset + last.length - first.offset)};
}

// A separately parsed program wins over the statement of a script binding, and that over the bare
// expression. The result can be null, which bindingStep takes as nothing to compile.
Silver::AST::Node* scriptBody(const IR::ScriptValue& value)
{
    if (value.program())
        return value.program();
    if (value.binding && value.binding->kind == Silver::AST::Node::Kind_UiScriptBinding)
        return static_cast<Silver::AST::UiScriptBinding*>(value.binding)->statement;
    return value.expression;
}

} // namespace

void CodeSuggestionLayoutPass::run(Compiler* compiler, CompoundUnit* compound)
{
    // The local object exists for its constructor's effect and holds no result to read afterwards.
    CodeSuggestionLayoutPass pass(compound, compiler);
}

CodeSuggestionLayoutPass::CodeSuggestionLayoutPass(CompoundUnit* compound, Compiler* compiler)
{
    ObjectLayoutPass::run(compiler, compound);
}

void CodeSuggestionPass::run(Compiler* compiler, CompoundUnit* compound)
{
    CodeSuggestionPass pass(compound, compiler);
}

CodeSuggestionPass::CodeSuggestionPass(CompoundUnit* compound, Compiler* compiler)
    : m_compiler(compiler), m_compound(compound)
{
    // A compound without a source, or a source without a completion span, falls back to the empty
    // span at offset 0.
    const TextSpan* cursor = compound->source ? compiler->completionSpan(compound->source->path) : nullptr;
    m_position = cursor ? *cursor : TextSpan{0, 0};
    // The compiler's current compound is shared state, so it is put back at the end. A return
    // added between here and there would leave the caller working in this compound.
    CompoundUnit* const saved = compiler->currentCompound();
    compiler->setCurrentCompound(compound);
    for (IR::Object* root : compound->roots)
        root->accept(this);
    compileUnitHandlers();
    compileCompletionTarget();
    compiler->setCurrentCompound(saved);
}

void CodeSuggestionPass::compileUnitHandlers()
{
    // A definition's handlers are its root's own (visited with it); a file's
    // top-level handlers belong to the compound.
    if (m_compound->asComponent())
        return;
    for (void* entry : m_compound->handlers) {
        // The list holds untyped pointers. CompileScriptPass fills it from the program's
        // IR::EventHandler list, which is what makes this cast valid.
        auto* handler = static_cast<IR::EventHandler*>(entry);
        if (handler && handler->node && atPosition(spanOf(handler->node)))
            m_compiler->compileGlobalHandler(handler);
    }
}

bool CodeSuggestionPass::atPosition(const TextSpan& span) const
{
    if (span.covers(m_position))
        return true;
    // Both option bits must be set before the symbol span counts. With one of them alone, the
    // cursor decides by itself.
    constexpr uint32_t both = Compiler::SuggestionMode | Compiler::SymbolInformation;
    return (m_compiler->options() & both) == both && span.covers(m_compiler->symbolSpan());
}

// Returning false keeps the walk out of the object's children, so a nested object is reached only
// if each object around it holds the position too.
bool CodeSuggestionPass::visit(IR::Object* object)
{
    if (!atPosition(spanOf(object->range)))
        return false;
    const auto found = m_compound->instances.find(object);
    // Zero means that the object has no instance. Static initialisers and functions are still
    // compiled then, but bindings and handlers, which are resolved against the instance's
    // meta-object, are passed over.
    const uint64_t instance = found == m_compound->instances.end() ? 0 : found->second;
    compileStaticInitialisersAtPosition(object);
    compileFunctionsAtPosition(object, instance);
    if (instance) {
        for (IR::PropertyValue* assignment : object->propertyValues) {
            reportBindingName(object, instance, assignment);
            if (assignment->value)
                bindingStep(object, instance, assignment, assignment->value);
            for (IR::Value* value : assignment->conditionalValues)
                bindingStep(object, instance, assignment, value);
        }
        for (IR::EventHandler* handler : object->eventHandlers)
            handlerStep(instance, handler);
    }
    for (const IR::Constraint* constraint : object->constraints)
        reportConstraintObject(object, constraint);
    // The children of a component definition are not walked from here, since a definition is a
    // compound of its own with its own run of the pass.
    return !object->isComponentDefinition();
}

void CodeSuggestionPass::compileCompletionTarget()
{
    const int32_t mode = m_compiler->typeNameRequestMode();
    Silver::AST::Node* program = m_compiler->typeNameRequestNode();
    // Several compounds can come from the main unit, so the request's text must also equal this
    // compound's name. The check for empty roots guards the front() call below.
    if ((mode != 1 && mode != 2) || !program || !m_compound->source || m_compound->source != m_compiler->mainUnit() ||
        m_compound->name != m_compiler->typeNameRequestText() || m_compound->roots.empty())
        return;
    IR::Object* root = m_compound->roots.front();
    // The two lowest bits are cleared before the value is used as the object: 0x1043 becomes
    // 0x1040.
    const uint64_t rootObject = Compiler::frozenObjectOf(m_compound, root) & ~uint64_t(3);
    ScriptNameServices services(*m_compiler, root->nameScope(), root, rootObject);
    Ruda::CompileContext context(m_compiler);
    context.sourcePath = m_compound->source->path;
    context.sourceFileId = m_compiler->unitRecord(m_compound->source).sourceFileId;
    context.services = &services;
    m_compiler->image().reserve(2 * Ruda::CompileHeadroom);
    static const Ruda::Codegen::FormalList noParameters;
    ErrorList errors;
    (void)Ruda::compileCondition(context, rootObject, false, noParameters, program, errors);
}

void CodeSuggestionPass::compileStaticInitialisersAtPosition(IR::Object* object)
{
    // Without a laid-out, frozen meta-object there is nothing the initialisers could be compiled
    // against, so the object is skipped.
    Compiler::MetaObjectData* data = m_compiler->laidOutMetaObjectData(object);
    if (!data || data->frozenMetaObject.isNull())
        return;
    // The code generator is given the offset with its lowest bit set: offset 0x80 is passed as
    // 0x81.
    const uint64_t metaReference = data->frozenMetaObject.offset() | 1;
    for (const Compiler::MetaObjectData::StaticInitialiser& entry : data->staticInitialisers) {
        IR::PropertyDeclaration* declaration = entry.declaration;
        Silver::AST::UiPropertyDeclaration* node = declaration ? declaration->node : nullptr;
        if (!node || !atPosition(spanOf(node)))
            continue;
        // The separately parsed program is preferred to the statement in the tree. A declaration
        // with neither has no initial value and is skipped.
        Silver::AST::Node* initialiser =
            node->valueProgram ? static_cast<Silver::AST::Node*>(node->valueProgram) : node->statement;
        if (!initialiser)
            continue;
        // Compiled as the meta-object resolve pass does, without an owner.
        Ruda::CompileContext context(m_compiler);
        context.sourcePath = declaration->source ? declaration->source->path : KString();
        context.sourceFileId = m_compiler->unitRecord(declaration->source).sourceFileId;
        // The member index from the declaration's record tells the code generator which property
        // the initialiser belongs to.
        const uint32_t memberIndex = m_compiler->memberRecord(declaration).index;
        m_compiler->image().reserve(2 * Ruda::CompileHeadroom);
        ErrorList errors;
        (void)Ruda::compileInitialiser(context, metaReference, memberIndex, initialiser, {}, errors);
    }
}

void CodeSuggestionPass::compileFunctionsAtPosition(IR::Object* object, uint64_t instance)
{
    Compiler::MetaObjectData* data = m_compiler->laidOutMetaObjectData(object);
    if (!data || data->frozenMetaObject.isNull())
        return;
    const uint64_t metaReference = data->frozenMetaObject.offset() | 1;
    for (const Compiler::MetaObjectData::FunctionEntry& entry : data->functions) {
        IR::FunctionDeclaration* declaration = entry.declaration;
        Silver::AST::FunctionDeclaration* node = declaration ? declaration->functionNode() : nullptr;
        // Only the function whose own declaration holds the position.
        if (!node || !atPosition(spanOf(declaration->node)))
            continue;
        // A static function has no instance to run on, so its owner is 0 even if the object has
        // one. The name services are told the same through the static context, and both must
        // agree.
        const uint64_t owner = declaration->isStatic() ? 0 : instance;
        ScriptNameServices services(*m_compiler, object->nameScope(), object, owner);
        services.setStaticContext(declaration->isStatic());
        Ruda::CompileContext context(m_compiler);
        context.sourcePath = declaration->source ? declaration->source->path : KString();
        context.sourceFileId = m_compiler->unitRecord(declaration->source).sourceFileId;
        context.services = &services;
        m_compiler->image().reserve(2 * Ruda::CompileHeadroom);
        // A slot of 4 or more already holds a cell, with its two lowest bits masked away here:
        // 0x2002 gives cell 0x2000. Slots 0 to 3 hold none, so a new cell is allocated.
        const uint64_t cell = entry.slot >= 4 ? entry.slot & ~uint64_t(3) : Ruda::allocateFunctionCell(context);
        ErrorList errors;
        (void)Ruda::compileMethod(context, cell, owner, metaReference, node, errors);
    }
}

void CodeSuggestionPass::handlerStep(uint64_t instance, IR::EventHandler* handler)
{
    if (!handler || !handler->node || !handler->name.id || !atPosition(spanOf(handler->node)))
        return;
    // The handler's name is looked up on the instance's meta-object. If it leads to no member, the
    // handler is left uncompiled, since compileEventHandler needs the member's record.
    const MetaObject* meta = m_compiler->instanceMetaObject(instance);
    const Compiler::QualifiedProperty resolved = m_compiler->resolveTypeFromSourceNode(meta, handler->name.id, nullptr);
    const MetaObject::PropertyData* member =
        resolved.metaObject ? Compiler::propertyAt(resolved.metaObject, resolved.index) : nullptr;
    if (!member)
        return;
    // The record may lie in the image, which compiling the body moves.
    const MetaObject::PropertyData found = *member;
    (void)m_compiler->compileEventHandler(instance, instance, found, handler);
}

void CodeSuggestionPass::reportConstraintObject(IR::Object* object, const IR::Constraint* constraint)
{
    const Silver::AST::ConstraintExpression* expression =
        constraint && constraint->node ? constraint->node->expression : nullptr;
    const Silver::AST::UiQualifiedId* reference =
        expression && expression->value ? expression->value->reference : nullptr;
    if (!reference)
        return;
    // Just the first part of the name is compared, because that part names the object. In
    // `label.width` the span covers `label`.
    const TextSpan name{int32_t(reference->identifierLocation.offset), int32_t(reference->identifierLocation.length)};
    if (!m_compiler->reportsSymbolAt(name))
        return;
    // The constraint pass's own lookup, without running that pass.
    const ConstraintPass lookup(m_compound, m_compiler, ConstraintPass::LookupOnly{});
    if (const IR::Object* target = lookup.lookupTarget(object, reference->name))
        m_compiler->symbolInfoCallback()->foundObject(name, target);
}

void CodeSuggestionPass::reportBindingName(IR::Object* object, uint64_t instance, IR::PropertyValue* assignment)
{
    Silver::AST::UiQualifiedId* id = assignment->name.id;
    if (!id)
        return;
    const TextSpan name = spanOf(id);
    if (!m_compiler->reportsSymbolAt(name))
        return;
    // The number of dots between the name's start and the end of the symbol
    // span (cut to the unit's text) says which part is asked about.
    const SourceUnit* source = m_compound->source;
    const KStringRef text = source ? source->source : KStringRef();
    const TextSpan symbol = m_compiler->symbolSpan().clampedTo(int32_t(text.length()));
    // Counting stops at the end of the name or of the symbol span, whichever comes first, so dots
    // in the bound script are not counted.
    const int64_t end = std::min<int64_t>(symbol.end(), name.end());
    int dots = 0;
    for (int64_t i = name.start; i < end && i < int64_t(text.length()); ++i) {
        if (text.at(int(i)).ucs == '.')
            ++dots;
    }
    // For `font.pixelSize` starting at 100, a symbol span of 105 to 114 has the dot at 104 before
    // its end, which selects `pixelSize`. A span of 100 to 104 has no dot before its end and
    // selects `font`.
    Silver::AST::UiQualifiedId* part = id;
    for (int i = 0; i < dots && part->next; ++i)
        part = part->next;
    const MetaObject* meta = m_compiler->instanceMetaObject(instance);
    // The third argument is the part after the chosen one: asked about `font` in `font.pixelSize`
    // it is `pixelSize`, and for the last part it is null.
    const Compiler::QualifiedProperty resolved = m_compiler->resolveTypeFromSourceNode(meta, id, part->next);
    const MetaObject::PropertyData* property =
        resolved.metaObject ? Compiler::propertyAt(resolved.metaObject, resolved.index) : nullptr;
    (void)object;
    if (property) {
        m_compiler->symbolInfoCallback()->foundProperty(
            name, m_compiler->metaObjectReference(resolved.metaObject), *property);
    }
}

void CodeSuggestionPass::bindingStep(
    IR::Object* object, uint64_t instance, IR::PropertyValue* assignment, IR::Value* value)
{
    IR::ScriptValue* script = value->asScriptValue();
    Silver::AST::Node* body = script ? scriptBody(*script) : nullptr;
    // The range of the whole binding is used when it is set, so a cursor beside the value but
    // inside the binding counts too. Otherwise the value's own range decides.
    if (!body || !atPosition(spanOf(value->bindingRange().isSet() ? value->bindingRange() : value->valueRange())))
        return;
    const MetaObject* meta = m_compiler->instanceMetaObject(instance);
    const MetaObject::PropertyData* property =
        meta && assignment->name.id ? m_compiler->propertyForQualifiedId(meta, assignment->name.id) : nullptr;
    // A value may come from another source than its assignment, so its own source is asked first.
    const SourceUnit* source = value->source() ? value->source() : assignment->source;
    ScriptNameServices services(*m_compiler, object->nameScope(), object, instance);
    Ruda::CompileContext context(m_compiler);
    context.sourcePath = source ? source->path : KString();
    context.sourceFileId = m_compiler->unitRecord(source).sourceFileId;
    context.services = &services;
    // A binding of a property the owner has compiles against that property's
    // type; one whose name does not resolve is still compiled, expecting
    // nothing, so the cursor in it gets its proposals. The property record
    // lives in the image, which the reserve below may move: read it first.
    const bool owned =
        property && !(property->flags & MetaObject::PropertyData::Expression) && assignment->name.count == 1;
    // The index is copied before the reserve because the property pointer may not be valid after
    // it. A grouped name such as `font.pixelSize` has two parts, is not owned, and passes 0.
    const auto propertyIndex = owned ? property->index : 0;
    m_compiler->image().reserve(2 * Ruda::CompileHeadroom);
    const uint64_t cell = Ruda::allocateFunctionCell(context);
    ErrorList errors;
    if (owned) {
        m_compound->instanceImage->basePointers();
        // The owner's address is fetched after the reserve and the cell allocation, and goes
        // straight into the call below as an integer.
        Object* owner = m_compiler->instanceAt(instance);
        (void)Ruda::compileFunction(context, int32_t(Ruda::FunctionKind::Binding), cell,
            uint64_t(reinterpret_cast<uintptr_t>(owner)), 0, propertyIndex, Silver::SourceLocation(), 0, body,
            Ruda::IR::Typed(), nullptr, {}, errors);
    } else {
        (void)Ruda::compileFunction(context, int32_t(Ruda::FunctionKind::TypedValue), cell, 0, 0, 0,
            Silver::SourceLocation(), 0, body, Ruda::IR::Typed(), nullptr, {}, errors);
    }
}

} // namespace Helium
