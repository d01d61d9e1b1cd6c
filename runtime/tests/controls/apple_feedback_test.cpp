// "Apple.Feedback": its record as the compiler reads it (the two enums with
// their names and values, the three functions of the type in order with
// their parameters) and calls that return at once with no result.
#include "runtime/controls/apple_feedback.h"

#include "vm/handles/handle_ops.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using PropertyData = MetaObject::PropertyData;

// Copies the entries into standard pairs, in the enum's own order, so that a single comparison
// checks names, values and order together.
std::vector<std::pair<std::string, int>> entriesOf(const EnumType* type)
{
    std::vector<std::pair<std::string, int>> out;
    for (const auto& [name, value] : type->entries())
        out.emplace_back(name.toStdString(), value);
    return out;
}

TEST(AppleFeedback, EnumsNameTheirValues)
{
    MetaObject* meta = AppleFeedback::staticMetaObject();
    EXPECT_EQ(meta->name().toStdString(), "Apple.Feedback");
    EXPECT_EQ(meta->parent(), Object::staticMetaObject());
    ASSERT_EQ(meta->enums().size(), 2u);
    EXPECT_EQ(meta->enums()[0]->fullName().toStdString(), "Apple.Feedback.NotificationType");
    EXPECT_EQ(entriesOf(meta->enums()[0]),
        (std::vector<std::pair<std::string, int>>{{"Error", 0}, {"Success", 1}, {"Warning", 2}}));
    EXPECT_EQ(meta->enums()[1]->fullName().toStdString(), "Apple.Feedback.ImpactStyle");
    // The internal names are there, though lists of names leave them out.
    const EnumType* style = meta->enums()[1];
    EXPECT_EQ(entriesOf(style), (std::vector<std::pair<std::string, int>>{{"Light", 0}, {"Medium", 1}, {"Heavy", 2}}));
    bool found = false;
    // The lookup reports success through the flag as well as the value. The number alone could not
    // tell a missing name from an entry that has that number.
    EXPECT_EQ(style->valueForName(KString::fromLiteral("$Rigid"), &found), 3);
    EXPECT_TRUE(found);
    EXPECT_EQ(style->valueForName(KString::fromLiteral("$Soft"), &found), 4);
    EXPECT_TRUE(found);
}

TEST(AppleFeedback, FunctionsOfTheTypeAcceptEveryCall)
{
    Ruda::VM::Runtime::instance();
    MetaObject* meta = AppleFeedback::staticMetaObject();
    EXPECT_EQ(meta->staticMembers().size(), 3u);
    const char* const names[] = {"selectionChanged", "impact", "notification"};
    // Runs parallel to names: the same index gives a function and the enum of its one parameter,
    // and null marks a function that takes none. So index 1 pairs "impact" with the ImpactStyle
    // enum.
    const EnumType* const parameters[] = {
        nullptr, AppleFeedback::impactStyleEnum(), AppleFeedback::notificationTypeEnum()};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const PropertyData* data = meta->findStatic(KString(names[i]));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->flags, PropertyData::TypeLevel | PropertyData::Method);
        // For a method the member's type word carries the address of its signature, so it is cast
        // back to a pointer before the parameters can be read.
        const auto* signature = reinterpret_cast<const MetaObject::MethodData*>(data->typeWord);
        ASSERT_NE(signature, nullptr);
        EXPECT_EQ(signature->parameterCount, parameters[i] ? 1u : 0u);
        if (parameters[i]) {
            // An enum parameter is typed by the id made from the enum's index, so this ties the
            // parameter to that very enum and not just to some enum.
            EXPECT_EQ(signature->parameters()[0].typeWord, MetaObject::enumTypeId(parameters[i]->index()));
        }
        // Heavy, Warning: the call returns with nothing written.
        uint64_t argument = 2;
        // Seeded with a pattern, because a zero could not be told from a call that wrote zero as
        // its result.
        uint64_t result = 0x5a5a;
        Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
        call.arguments = parameters[i] ? &argument : nullptr;
        call.argumentCount = parameters[i] ? 1 : 0;
        call.result = &result;
        // The receiver is null since these members belong to the type and have no instance. The
        // member record itself serves as the reference that dispatch resolves.
        HandleOps::dispatch(HandleOps::Call, nullptr, reinterpret_cast<const MemberReference*>(data), &call);
        EXPECT_EQ(result, 0x5a5au);
    }
}

} // namespace
