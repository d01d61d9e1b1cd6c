#pragma once

// Property cells of the value types whose values live in context boxes and
// that have no cell family of their own: the markable types (closures,
// tasks, arrays, dictionaries, for-each expressions, navigation events),
// whose box is a HandleMarkableImpl<T>::Mark that keeps what the value
// references alive while the context lives, and the other boxed types
// (debugger values, regular expressions, HTTP records, ranges and the event
// records), whose box is a plain context value. The cell's slot holds the
// box's offset from the owning context (0: the default value).

#include "vm/containers/element_traits.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/context.h"

namespace Ruda::VM {

template <class T>
struct HandleMarkableImpl {
    class Mark final : public Context::Mark {
    public:
        Mark(Context* context, const T& initial) : Context::Mark(context), value(initial) { }
        // Marks what the value references; the record stays linked.
        bool mark(GC::Marker* marker) override
        {
            ElementKind<T>::mark(marker, value);
            return true;
        }
        T value;
    };
};

// Full, item and compact cell dispatchers of a boxed value type (type id Id).
template <class T, uint32_t Id, int Layout>
void* boxedCellDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument);

} // namespace Ruda::VM
