// Every typed array, its shared empty instance and its slot operations, from
// the container type list; plus the Url key arrays that Url-keyed
// dictionaries hand out.

#include "vm/containers/container_ops_impl.h"
#include "vm/containers/container_types.h"
#include "vm/containers/list_cell_impl.h"
#include "vm/containers/typed_array_impl.h"

namespace Ruda::VM {

#define KIVO_INSTANTIATE_ARRAY(Type, T, label)                                                                         \
    template class ArrayInterfaceT<T>;                                                                                 \
    template struct List<T, 0>;                                                                                        \
    template class ArrayInterfaceListPtr<List<T, 0>, ArrayInterface>;                                                  \
    template class ArrayInterfaceListPtr<List<T, 0>, ArrayInterfaceT<T>>;                                              \
    template class ArrayInterfaceListPtrRefCounted<List<T, 0>, ArrayInterfaceT<T>>;                                    \
    template void* listDispatch<T>(uint32_t, Object*, const MemberReference*, void*);
KIVO_CONTAINER_VALUE_TYPES(KIVO_INSTANTIATE_ARRAY)
template class ArrayInterfaceT<KUrl>;
#undef KIVO_INSTANTIATE_ARRAY

// An item's children list.
template struct List<Object*, ItemChildrenList>;
template class ArrayInterfaceListPtr<List<Object*, ItemChildrenList>, ArrayInterface>;
template class ArrayInterfaceListPtr<List<Object*, ItemChildrenList>, ArrayInterfaceT<Object*>>;
template class ArrayInterfaceListPtrRefCounted<List<Object*, ItemChildrenList>, ArrayInterfaceT<Object*>>;

template void* listDispatch<Object*, ItemChildrenList>(uint32_t, Object*, const MemberReference*, void*);

static_assert(sizeof(List<int32_t, 0>) == 32, "a list cell without element slots keeps its 32 bytes");
static_assert(sizeof(List<Object*, ItemChildrenList>) == 40);

void ContainerTables::enterArrays()
{
#define KIVO_REGISTER_ARRAY(Type, T, label)                                                                            \
    {                                                                                                                  \
        static const ArrayCellFunctions row{"Array<" label ">", &ArrayCellOps<T>::newPooledArray,                      \
            &ArrayCellOps<T>::initArrayCell, &ArrayCellOps<T>::destroyArrayCell, &ArrayCellOps<T>::empty,              \
            ValueType::Type == ValueType::Continuation ? nullptr : &listDispatch<T>, elementTagOf<T>()};               \
        ContainerTables::setArrayFunctions(idOf(ValueType::Type), &row);                                               \
    }
    KIVO_CONTAINER_VALUE_TYPES(KIVO_REGISTER_ARRAY)
#undef KIVO_REGISTER_ARRAY
}

} // namespace Ruda::VM
