/*
 * Registers a script type whose three type-level functions accept a call and do nothing, together
 * with the two enums that type their parameters. staticMetaObject hands rowMetaObject a callback
 * that adds the enums first and then the functions. Each enum is made on first use and kept in a
 * function-local static, so later calls return the same object.
 */
#include "runtime/controls/apple_feedback.h"

#include "runtime/input/input_language.h"
#include "runtime/items/row_meta_object.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <initializer_list>
#include <utility>

using PropertyData = MetaObject::PropertyData;
using InputLanguage::methodRecord;

namespace {

// Every call of the three functions: taken, with no effect on a desktop.
void callAccepted(Object*, Ruda::VM::JSContext*)
{
}

// Each caller passes the address of its own static char, so the two enums have distinct keys that
// stay valid for the whole process.
EnumType* makeEnum(const char* name, std::initializer_list<std::pair<const char*, int32_t>> values, const char* key)
{
    EnumType* type = TypeRegistry::createEnum(key, KString(name));
    for (const auto& [valueName, value] : values)
        type->addValue(KString(valueName), value);
    return type;
}

} // namespace

MetaObject* AppleFeedback::classMetaObject() const
{
    return staticMetaObject();
}

EnumType* AppleFeedback::notificationTypeEnum()
{
    static const char key = 0;
    static EnumType* type = makeEnum(
        "Apple.Feedback.NotificationType", {{"Error", Error}, {"Success", Success}, {"Warning", Warning}}, &key);
    return type;
}

EnumType* AppleFeedback::impactStyleEnum()
{
    static const char key = 0;
    static EnumType* type = makeEnum("Apple.Feedback.ImpactStyle",
        {{"Light", Light}, {"Medium", Medium}, {"Heavy", Heavy}, {"$Rigid", Rigid}, {"$Soft", Soft}}, &key);
    return type;
}

MetaObject* AppleFeedback::staticMetaObject()
{
    return rowMetaObject<AppleFeedback>([](MetaObject* meta) {
        meta->addEnum(notificationTypeEnum());
        meta->addEnum(impactStyleEnum());
        // Parameter types are given as ids derived from the enum's registry index, so the enum has
        // to exist by now; the accessor creates it if needed.
        const uint64_t style = MetaObject::enumTypeId(impactStyleEnum()->index());
        const uint64_t notification = MetaObject::enumTypeId(notificationTypeEnum()->index());
        // One dispatcher serves all three functions, since they share the empty body; their
        // records differ only in the parameters they declare.
        const uint32_t accepted = NativeMethod<&callAccepted>::dispatcherId();
        constexpr uint32_t typeMethod = PropertyData::TypeLevel | PropertyData::Method;
        meta->addStaticProperty(KString::fromLiteral("selectionChanged"), methodRecord(accepted, 0, 0, {}, typeMethod));
        meta->addStaticProperty(
            KString::fromLiteral("impact"), methodRecord(accepted, 0, 1, {{"style", style}}, typeMethod));
        meta->addStaticProperty(
            KString::fromLiteral("notification"), methodRecord(accepted, 0, 1, {{"type", notification}}, typeMethod));
    });
}
