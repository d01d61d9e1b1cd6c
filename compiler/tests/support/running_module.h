#pragma once

#include "core/string/kstring.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/meta_object.h"

#include <memory>
#include <string>

class Context;
class KivoModule;
class Object;

namespace GC {
template <class T>
class Root;
}

namespace Helium {
class Compiler;
}

// The compiler's errors, one per line.
std::string errorText(const Helium::Compiler& compiler);

// The root context of a compiled module, with reads and writes of members by
// name. The root is kept from collection; at the end the context is destroyed
// explicitly, the module released and the collector run.
class RunningModule {
public:
    explicit RunningModule(const KString& image);
    ~RunningModule();
    RunningModule(const RunningModule&) = delete;
    RunningModule& operator=(const RunningModule&) = delete;

    Object* root() const;
    Context* context() const { return m_context; }
    KivoModule* module() const { return m_module; }

    // The member of object's meta-object named so; null when it has none.
    static const MetaObject::PropertyData* property(Object* object, const char* name);
    static MemberReference member(Object* object, const char* name);
    MemberReference member(const char* name) const { return member(root(), name); }

    template <class T>
    static T read(Object* object, const char* name)
    {
        const MemberReference reference = member(object, name);
        T value{};
        if (reference.dispatcher)
            HandleOps::dispatch(HandleOps::Read, object, &reference, &value);
        return value;
    }
    template <class T>
    T read(const char* name) const
    {
        return read<T>(root(), name);
    }
    template <class T>
    static void write(Object* object, const char* name, T value)
    {
        const MemberReference reference = member(object, name);
        HandleOps::WriteArgs args{&value, nullptr};
        if (reference.dispatcher)
            HandleOps::dispatch(HandleOps::Write, object, &reference, &args);
    }
    template <class T>
    void write(const char* name, T value) const
    {
        write<T>(root(), name, value);
    }
    bool hasBinding(const char* name) const;

    // Destroys the context now (the module stays until the end).
    void destroyContext();

private:
    KivoModule* m_module = nullptr;
    Context* m_context = nullptr;
    std::unique_ptr<GC::Root<Object>> m_keep;
};
