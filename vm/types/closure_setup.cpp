/*
 * Gives function values their text, debugger and garbage-collection operations. setUpClosure()
 * appends the two conversions to the intrinsic operator table and keeps the returned indexes in
 * the descriptor. Both conversions read a function's address from the operand cell and write the
 * address of a pooled result, sharing textOf() so that they show the same text.
 */
#include "vm/types/closure_setup.h"

#include "core/log/debugger_variant.h"
#include "core/string/kstring.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/scope_block.h"
#include "vm/object/gc.h"
#include "vm/types/type_descriptor.h"

namespace Ruda::VM {

namespace {

KString textOf(uint64_t cell)
{
    // A cell of 0 is a null function and reads as "null".
    const auto* function = reinterpret_cast<const FunctionObject*>(static_cast<uintptr_t>(cell));
    return KString::fromLiteral(function ? function->text() : "null");
}

void toText(JSContext* js, uint64_t* out, const uint64_t* operand)
{
    *out = reinterpret_cast<uintptr_t>(js->runtime->pool.make<KString>(textOf(*operand)));
}

void toVariant(JSContext* js, uint64_t* out, const uint64_t* operand)
{
    *out = reinterpret_cast<uintptr_t>(
        js->runtime->pool.make<DebuggerVariant>(DebuggerVariant::withText(idOf(ValueType::Closure), textOf(*operand))));
}

} // namespace

bool markFunctionValue(GC::Marker* marker, void* value)
{
    auto* function = static_cast<FunctionObject*>(value);
    if (!function)
        return true;
    // The scope is taken out while its chain is marked, so that a cycle back
    // through this value stops here.
    if (ScopeBlock* scope = function->scope) {
        function->scope = nullptr;
        ScopeBlock::markChain(scope, marker);
        function->scope = scope;
    }
    // Also reached on a nested visit, which finds no scope but still marks the object.
    GC::markObject(marker, function->object);
    return true;
}

void setUpClosure(TypeDescriptor* self)
{
    self->toStringOp = IntrinsicOperators::appendUnary({0, "(string)", &toText});
    self->toVariantOp = IntrinsicOperators::appendUnary({0, "(variant)", &toVariant});
    // Static, so the mark function is registered on the first call and later calls reuse its
    // index; the two conversions above are appended on every call.
    static const uint32_t markIndex = GC::registerMarkFunction({10, &markFunctionValue});
    self->markOp = markIndex;
}

} // namespace Ruda::VM
