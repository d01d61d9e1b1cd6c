/*
 * Decides whether a write to a bound property is animated, and with what duration and easing. The
 * binding engine calls lookUp, which settles the state-machine transition the change belongs to;
 * findBehavior then walks the compiled list in the module image for the first fitting entry, and
 * makeAnimatorSpec copies the chosen behaviour's settings into the animator. Offsets and counts
 * taken from the image are checked against its size before use when the context has a module.
 */
#include "vm/handles/behavior.h"

#include "core/string/kstring.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/transition_animator.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/binding_state_machine.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/types/type_descriptor.h"

#include <cstring>

namespace {

// Whether bytes at an image offset lie inside the context's module image
// (contexts without a module run test images, which are not checked).
bool inImage(const Context* context, uint64_t offset, size_t bytes)
{
    if (!context || !context->imageBase)
        return false;
    const KivoModule* module = context->module;
    if (!module)
        return true;
    const uint64_t size = module->imageSize();
    // Subtracting after the first test avoids the sum offset + bytes, which could wrap. With size
    // 100 and offset 98, a request for 4 bytes fails because just 2 remain.
    return offset <= size && size - offset >= bytes;
}

const MemberReference* memberOf(const char* name)
{
    const MetaObject::PropertyData* data = Behavior::staticMetaObject()->findProperty(KString::fromLiteral(name));
    return reinterpret_cast<const MemberReference*>(data);
}

uint64_t offsetIn(const Behavior* behavior, const void* field)
{
    return static_cast<uint64_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(behavior));
}

bool applies(const BehaviorListEntry& entry, Object* object)
{
    // One shared bit is enough: mask 6 matches device flags 2, but not flags 1.
    if (entry.deviceMask && !(entry.deviceMask & BindingInstance::deviceFlags()))
        return false;
    if (!entry.stateTest)
        return true;
    // A state test whose machine cannot be resolved counts as not met.
    const Vador::Machine* machine = Vador::Machine::resolve(object, entry.machinePath);
    return machine && machine->isActive(entry.stateTest);
}

bool lookUp(BindingInstance* evaluated, BindingInstance* collector, Context* context, Object* object, AnimatorSpec* out)
{
    // A transition handed over by the collector takes precedence over the flush scope. Within a
    // scope, finding nothing ends the lookup: the write is not tried again as one without a
    // transition.
    const auto* transition = static_cast<const BehaviorTransition*>(BindingInstance::extraData(collector));
    if (!transition) {
        if (const Vador::TransitionScope* scope = Vador::TransitionScope::current()) {
            // A change a state-machine flush makes: the first animated
            // transition of the microstep with a behaviour for the property
            // animates it, and its animator joins the machine's running ones.
            for (size_t i = 0; i < scope->count; ++i) {
                if (scope->animated[i] < scope->table)
                    continue;
                // The id is the transition's index in the table, so a pointer to table + 3 gives
                // id 3. Pointers below the table have no such index, hence the skip above.
                const uint32_t id = uint32_t(scope->animated[i] - scope->table);
                Behavior* behavior = Behaviors::findBehavior(evaluated, context, object, id);
                if (!behavior)
                    continue;
                BehaviorTransition made;
                // The address of the scope's animations serves as the key, and progress stays
                // null, so time drives this animator.
                made.key = reinterpret_cast<uintptr_t>(scope->animations);
                made.id = id;
                Behaviors::makeAnimatorSpec(out, behavior, &made);
                return true;
            }
            return false;
        }
    }
    Behavior* behavior = Behaviors::findBehavior(
        evaluated, context, object, transition ? std::optional<uint32_t>(transition->id) : std::nullopt);
    if (!behavior)
        return false;
    Behaviors::makeAnimatorSpec(out, behavior, transition);
    return true;
}

} // namespace

Behavior::Behavior()
{
    // The duration holds its default until something assigns it.
    const int32_t duration = DefaultDuration;
    std::memcpy(durationCell, &duration, sizeof duration);
    // The cell's state word sits at byte 8, after the value. The easing cell gets no such flag and
    // stays zeroed.
    reinterpret_cast<HandleState*>(durationCell + 8)->state |= HandleState::HasDefault;
}

MetaObject* Behavior::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Behavior::staticMetaObject()
{
    // Built once, on first use. The probe is constructed while meta is still being initialized, so
    // Behavior's constructor must not call staticMetaObject, which would re-enter this
    // initializer.
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("System.Behavior"));
        // The offsets are measured on a real object (member access through a
        // pointer to raw bytes is undefined); it is kept for the process.
        static const Behavior* const probe = new Behavior();
        MetaObject::PropertyData duration;
        duration.offset = offsetIn(probe, probe->durationCell);
        duration.handleOps = Ruda::VM::TypeDescriptor::at(Ruda::ValueType::Int).fullCellOps;
        duration.typeWord = Ruda::VM::TypeDescriptor::typeWord(Ruda::ValueType::Int);
        duration.flags = MetaObject::PropertyData::ValueProperty;
        m->addProperty(KString::fromLiteral("duration"), duration);
        MetaObject::PropertyData easing;
        easing.offset = offsetIn(probe, probe->easingCell);
        easing.handleOps = Ruda::VM::TypeDescriptor::at(Ruda::ValueType::Object).fullCellOps;
        easing.typeWord = 8; // an object of any class
        easing.flags = MetaObject::PropertyData::ValueProperty | MetaObject::PropertyData::ObjectValue;
        m->addProperty(KString::fromLiteral("easing"), easing);
        return m;
    }();
    return meta;
}

Behavior* Behavior::of(Object* object)
{
    return static_cast<Behavior*>(Object::castTo(object, staticMetaObject()));
}

int32_t Behavior::duration()
{
    int32_t value = DefaultDuration;
    HandleOps::dispatch(HandleOps::Read, this, memberOf("duration"), &value);
    return value;
}

Object* Behavior::easing()
{
    Object* value = nullptr;
    HandleOps::dispatch(HandleOps::Read, this, memberOf("easing"), &value);
    return value;
}

bool Behavior::allowsTransition(uint32_t transitionId) const
{
    if (isUnrestricted())
        return true;
    const Context* owner = context();
    // The low two bits are a tag, so a word of 0x1002 means offset 0x1000.
    const uint64_t offset = restriction & ~uint64_t(3);
    if (!inImage(owner, offset, 4))
        return false;
    uint32_t count;
    std::memcpy(&count, owner->imageBase + offset, 4);
    // Widening count before multiplying matters: 0x40000000 ids times 4 would be 0 in 32-bit
    // arithmetic and pass the check.
    if (!inImage(owner, offset + 4, uint64_t(count) * 4))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id;
        std::memcpy(&id, owner->imageBase + offset + 4 + uint64_t(i) * 4, 4);
        if (id == transitionId)
            return true;
    }
    return false;
}

namespace Behaviors {

Behavior* findBehavior(
    const BindingInstance* owner, Context* context, Object* object, std::optional<uint32_t> transitionId)
{
    if (!owner || owner->behaviors < 4 || !object)
        return nullptr;
    const uint64_t offset = owner->behaviors & ~uint64_t(3);
    if (!inImage(context, offset, 8))
        return nullptr;
    uint32_t count;
    std::memcpy(&count, context->imageBase + offset, 4);
    const uint64_t first = offset + 8;
    if (!inImage(context, first, uint64_t(count) * sizeof(BehaviorListEntry)))
        return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        BehaviorListEntry entry;
        // Entries start 8 bytes into the list and are 32 bytes long, so entry 2 lies 72 bytes from
        // the list's start. Copying the bytes out puts no alignment demand on the image.
        std::memcpy(&entry, context->imageBase + first + uint64_t(i) * sizeof entry, sizeof entry);
        if (!applies(entry, object))
            continue;
        Behavior* behavior = Behavior::of(BindingInstance::resolvePath(object, entry.behaviorPath));
        if (!behavior)
            continue;
        // List order is priority, as the first entry that passes is returned. A flagged entry is
        // accepted for any transition id without consulting the behaviour's own restriction, and
        // is passed over when there is no id.
        const bool inTransition = entry.flags & BehaviorListEntry::InTransition;
        if (!transitionId) {
            if (!inTransition && behavior->isUnrestricted())
                return behavior;
        } else if (inTransition || behavior->allowsTransition(*transitionId)) {
            return behavior;
        }
    }
    return nullptr;
}

void makeAnimatorSpec(AnimatorSpec* out, Behavior* behavior, const BehaviorTransition* transition)
{
    if (!out || !behavior)
        return;
    const int32_t duration = behavior->duration();
    // Negative durations become 0; a plain cast would turn -1 into 4294967295.
    out->duration = duration > 0 ? static_cast<uint32_t>(duration) : 0;
    out->easing = behavior->easing();
    // Without a transition these fields keep what the caller put there.
    if (transition) {
        out->transitionKey = transition->key;
        out->transitionId = transition->id;
        out->progress = transition->progress;
    }
}

void installBehaviorLookup()
{
    BindingInstance::setBehaviorLookup(&lookUp);
}

} // namespace Behaviors
