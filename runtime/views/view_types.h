#pragma once

// Type records the views share: their enum types and the type of a
// "model" member that holds a model of items.

#include "core/string/kstring.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace ViewTypes {

// The enum type fullName with the given values, under key (an address kept
// for the life of the process). A name that starts with '$' is hidden.
inline EnumType* makeEnum(
    const void* key, const char* fullName, std::initializer_list<std::pair<const char*, int32_t>> values)
{
    EnumType* e = TypeRegistry::createEnum(key, KString::fromLiteral(fullName));
    for (const auto& [name, value] : values)
        e->addValue(KString(name), value, name[0] == '$' ? EnumType::Hidden : 0);
    return e;
}

// The same with the values 0, 1, 2, ... in the order of the names.
inline EnumType* makeEnum(const void* key, const char* fullName, std::initializer_list<const char*> names)
{
    EnumType* e = TypeRegistry::createEnum(key, KString::fromLiteral(fullName));
    int32_t value = 0;
    for (const char* name : names)
        e->addValue(KString(name), value++, name[0] == '$' ? EnumType::Hidden : 0);
    return e;
}

// Gives model, a member that holds a model of items, its type: the sequence
// (model class, row class, end) in sequence, named relative to the member's
// record. Written once every member is in: the records do not move then.
inline void setModelOfItems(
    MetaObject::PropertyData* model, uint64_t (&sequence)[3], uint64_t modelType, uint64_t rowType)
{
    sequence[0] = modelType;
    sequence[1] = rowType;
    sequence[2] = 0;
    model->typeWord = uint64_t(reinterpret_cast<char*>(sequence) - reinterpret_cast<char*>(model)) + 1;
}

} // namespace ViewTypes

// Defines EnumType* Class::function(), the enum type made once by
// ViewTypes::makeEnum from the rest of the arguments.
#define KIVO_VIEW_ENUM_TYPE(Class, function, fullName, ...)                                                            \
    EnumType* Class::function()                                                                                        \
    {                                                                                                                  \
        static const char key = 0;                                                                                     \
        static EnumType* type = ViewTypes::makeEnum(&key, fullName, {__VA_ARGS__});                                    \
        return type;                                                                                                   \
    }
