#pragma once

// Native data kept per script context: one object of each native type,
// found again by the context and the type, and deleted with the context.

#include "vm/object/context.h"

#include <typeinfo>

class KivoContextData {
public:
    class DataCommon {
    public:
        virtual ~DataCommon() = default;
    };

    // Runs when the context is destroyed: deletes its stored objects.
    class Cleanup : public Context::Cleanup {
    public:
        explicit Cleanup(Context* context) : Context::Cleanup(context) { }
        void run() override;
    };

    // Takes ownership of the object; a second object of the same type is
    // stored after the first.
    static void setData(Context* context, const std::type_info& type, DataCommon* object);
    static DataCommon* data(Context* context, const std::type_info& type);

    template <class T>
    static T* data(Context* context)
    {
        return static_cast<T*>(data(context, typeid(T)));
    }
    // For checks: how many contexts hold data.
    static size_t contextCount();
};
