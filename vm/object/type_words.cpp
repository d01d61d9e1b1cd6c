/*
 * Builds a class's type word from its registry index: index 3 gives 3 * 16 + 8 = 56.
 */
#include "vm/object/type_words.h"

#include "vm/object/meta_object.h"

namespace NativeMembers {

uint64_t objectTypeWordOf(const MetaObject* meta)
{
    return uint64_t(meta->typeIndex()) * 16 + 8;
}

} // namespace NativeMembers
