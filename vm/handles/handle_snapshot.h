#pragma once

#include "vm/handles/khandle.h"
#include "vm/interpreter/binding_instance.h"

#include <cstdint>

// One captured cell: its binding when one was attached, else its value, and
// its state bits.
class HandleSnapshot {
public:
    virtual ~HandleSnapshot() = default;
    // True when a binding was captured, else the captured assigned bit.
    virtual bool isAssigned() const = 0;

    void* binding = nullptr;
    uint32_t stateBits =
        0; // state >> StateFlagsShift: valid, assigned, hasDefault, fromSnapshot, transition, batched, read, monitored, bool
};

template <class T>
class HandleSnapshotValue final : public HandleSnapshot {
public:
    bool isAssigned() const override { return binding || (stateBits & HandleBits::SnapshotAssigned); }

    static HandleSnapshotValue* capture(CellView& cell, Object* object)
    {
        if (!cell.state)
            return nullptr;
        auto* snapshot = new HandleSnapshotValue;
        snapshot->stateBits = (*cell.state >> HandleBits::StateFlagsShift) & HandleBits::SnapshotFlagsMask;
        snapshot->binding = cell.bindingInstance(object);
        if (!snapshot->binding)
            snapshot->value = KHandle<T>::read(cell, object, 0);
        return snapshot;
    }

    // Puts the captured value back: assigned values are written, unassigned
    // ones offered as defaults. A captured binding is attached again.
    void restore(CellView& cell, Object* object)
    {
        if (!cell.state)
            return;
        if (binding) {
            auto* instance = static_cast<BindingInstance*>(binding);
            if (!cell.handle) {
                // A cell without a binding word (compact, native) holds no binding: the value stays.
                BindingInstance::invalidate(instance);
                return;
            }
            const uint64_t offset =
                static_cast<uint64_t>(static_cast<char*>(binding) - reinterpret_cast<char*>(object));
            if ((cell.handle->binding & HandleBits::AddressMask) != offset) {
                HandleState::clearBinding(&cell.handle->binding, object);
                BindingInstance::invalidate(instance);
                const bool wasValid = *cell.state & HandleState::Valid;
                cell.handle->binding = (cell.handle->binding & HandleBits::TagMask) | offset;
                *cell.state &= ~HandleState::Valid;
                if (wasValid)
                    KHandle<T>::read(cell, object, 0);
            }
            return;
        }
        if (cell.handle)
            HandleState::clearBinding(&cell.handle->binding, object);
        if (stateBits & HandleBits::SnapshotAssigned) {
            KHandle<T>::write(cell, value, object, 0, nullptr, nullptr, 0);
        } else {
            *cell.state &= ~HandleState::Assigned;
            KHandle<T>::setDefault(cell, value, object, 0, nullptr, 0);
        }
    }

    T value{};
};
