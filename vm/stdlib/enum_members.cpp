// The format member of enum values. The receiver is the enum value itself;
// the code generator passes the value's enum type as a hidden first
// argument (a registered enum index << 1 | 1, or an image reference).

#include "vm/interpreter/js_context.h"
#include "vm/interpreter/native_call.h"
#include "vm/object/enum_type.h"
#include "vm/stdlib/stdlib_support.h"

namespace Ruda::VM::Stdlib {

namespace {

void formatMember(JSContext* call)
{
    const int32_t value = static_cast<int32_t>(reinterpret_cast<uintptr_t>(call->self));
    const EnumType* type = call->argumentCount ? NativeCall::enumType(call, call->arguments[0]) : nullptr;
    returnString(call, type ? type->format(value, stringAt(call, 1)) : KString());
}

} // namespace

void registerEnumMembers()
{
    NativeMember record;
    record.receiverKind = EnumKind;
    record.owner = StdlibOwner::TypeMembers;
    record.name = "format";
    record.flags = NativeMember::Const | NativeMember::PassesEnumType;
    record.signature = signature({{typeWord(StringType), 0}, {typeWord(StringType), 0}});
    record.implementation = formatMember;
    nativeMemberTable().append(record);
}

} // namespace Ruda::VM::Stdlib
