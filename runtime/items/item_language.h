#pragma once

// Native access to script members by name: the look-up through a per-call-site
// cache, the checked write, and kivoConnect, which runs a native member
// function whenever a property changes. Misuse prints one line on standard
// error ("Unknown:0: ...") and does nothing.

#include "vm/interpreter/custom_program.h"
#include "vm/object/context.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <cstdint>

namespace Kivo::I {

// "Unknown:0: <function>(): null object" on standard error.
void reportNullObject(const char* function);

// One static record per call site, zero-initialised; filled by the first look-up.
struct CallSiteCache {
    uint32_t imageKey = 0;
    const char* name = nullptr;
    const MetaObject* metaObject = nullptr;
    MetaObject::PropertyData* member = nullptr;
};

// The object holding the last name of a dotted path and its member record.
struct Connectable {
    Object* object = nullptr;
    MetaObject::PropertyData* member = nullptr;
};

// A native connection to a property or event: a custom program linked as a
// dependent of the member, and a cleanup of the object's context, so that it
// ends with that context. release() ends it earlier.
class ConnectionImpl : public CustomProgram, public Context::Cleanup {
public:
    explicit ConnectionImpl(Context* context) : Context::Cleanup(context) { }
    void release() { delete this; }
};

template <class R>
class ConnectCustomProgramVoid final : public ConnectionImpl {
public:
    ConnectCustomProgramVoid(Context* context, Object* object, R* receiver, void (R::*function)())
        : ConnectionImpl(context), m_object(object), m_receiver(receiver), m_function(function)
    {
    }
    void hook(Context*, void*) override
    {
        if (m_receiver && m_function)
            (m_receiver->*m_function)();
    }
    Object* object() const { return m_object; }

private:
    Object* m_object;
    R* m_receiver;
    void (R::*m_function)();
};

// The look-up of kivoConnect: the member must exist and be a property or an
// event (flags 0x401). Otherwise one line and an empty result.
Connectable kivoFindConnectable(CallSiteCache* cache, Object* object, const char* name);

// Reads the member once and links the connection as its dependent.
bool linkConnection(ConnectionImpl* connection, const Connectable& target);

template <class R>
ConnectCustomProgramVoid<R>* kivoConnect(
    CallSiteCache* cache, Object* object, const char* name, R* receiver, void (R::*function)())
{
    if (!object) {
        reportNullObject("kivoConnect");
        return nullptr;
    }
    const Connectable target = kivoFindConnectable(cache, object, name);
    if (!target.object)
        return nullptr;
    auto* connection = new ConnectCustomProgramVoid<R>(target.object->context(), target.object, receiver, function);
    linkConnection(connection, target);
    return connection;
}

// Writes a float, int, bool or string member by name (write flags 0): a
// missing member gives "' not found", a read-only one "' is readonly", one
// of another type "' of incompatible type".
bool kivoWrite(CallSiteCache* cache, Object* object, const char* name, float value);
bool kivoWrite(CallSiteCache* cache, Object* object, const char* name, bool value);
bool kivoWrite(CallSiteCache* cache, Object* object, const char* name, int32_t value);

} // namespace Kivo::I
