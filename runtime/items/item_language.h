#pragma once

// Native access to script members by name: the look-up through a per-call-site
// cache, the checked write, and kivoConnect, which runs a native member
// function whenever a property changes. Misuse prints one line on standard
// error ("Unknown:0: ...") and does nothing.

#include "vm/interpreter/native_bridge.h"
#include "vm/object/context.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <cstdint>

namespace Kivo::I {

// "Unknown:0: <function>(): null object" on standard error.
void reportNullObject(const char* function);

// The object holding the last name of a dotted path and its member record.
struct Connectable {
    Object* object = nullptr;
    const MetaObject::PropertyData* member = nullptr;
};

// The look-up of kivoConnect: the member must exist and be a property or an
// event (flags 0x401). Otherwise one line and an empty result.
Connectable kivoFindConnectable(CallSiteCache* cache, Object* object, const char* name);

// Connects a member function of receiver, without arguments, to the member
// at the end of a dotted path; the connection is the bridge's counted one
// (disconnect() ends it). Null after the diagnostic.
template <class R>
ConnectionImpl* kivoConnect(CallSiteCache* cache, Object* object, const char* name, R* receiver, void (R::*function)())
{
    if (!object) {
        reportNullObject("kivoConnect");
        return nullptr;
    }
    const Connectable target = kivoFindConnectable(cache, object, name);
    if (!target.object)
        return nullptr;
    return attachConnection(
        new ConnectCustomProgramVoid<R>(target.object, receiver, function, 0), target.object, target.member);
}

// Writes a float, int, bool or string member by name (write flags 0): a
// missing member gives "' not found", a read-only one "' is readonly", one
// of another type "' of incompatible type".
bool kivoWrite(CallSiteCache* cache, Object* object, const char* name, float value);
bool kivoWrite(CallSiteCache* cache, Object* object, const char* name, bool value);
bool kivoWrite(CallSiteCache* cache, Object* object, const char* name, int32_t value);

} // namespace Kivo::I
