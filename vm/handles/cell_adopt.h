#pragma once

// The first write of a full-layout cell that was never written, read or
// bound, with no one told (as KHandle<T>::write with NoNotify), for a value
// already made where its object's context owns it (one of a run of values,
// vm/object/value_run.h): the cell comes to designate place without a lookup
// or an allocation. For the types held outside their cells: KString, KUrl
// and JsonValue.

#include "vm/handles/khandle.h"

template <class T>
void adoptFirstValue(CellView& cell, T* place, Object* object);
