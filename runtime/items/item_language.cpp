#include "runtime/items/item_language.h"

#include "core/log/kdebug.h"
#include "core/string/kstring.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/kivo_module.h"
#include "vm/object/object.h"

#include <cstring>
#include <string>

namespace Kivo::I {

namespace {

constexpr uint32_t ValueProperty = MetaObject::PropertyData::ValueProperty;
constexpr uint32_t Event = MetaObject::PropertyData::Event;
constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly;
// A member that holds an object (the dots of a path walk through these).
constexpr uint32_t HoldsObject = 0x80;

void report(const char* function, const char* name, const char* what)
{
    KDebug::error(std::string("Unknown:0: ") + function + "(): property '" + name + what);
}

uint32_t imageKeyOf(Object* object)
{
    Context* context = object ? object->context() : nullptr;
    return context && context->module ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context->module)) : 0;
}

bool cacheHits(const CallSiteCache* cache, Object* object, const char* name, const MetaObject* meta)
{
    if (!cache || cache->name != name || cache->metaObject != meta || !cache->member)
        return false;
    return !meta->isFrozen() || cache->imageKey == imageKeyOf(object);
}

// The object holding the last segment and that segment's member; reports
// (with function) and answers nothing on the way.
Connectable resolve(CallSiteCache* cache, Object* object, const char* name, const char* function)
{
    MetaObject* meta = object->metaObject();
    if (meta && cacheHits(cache, object, name, meta))
        return {object, cache->member};
    const char* segment = name;
    for (;;) {
        if (!meta)
            return {};
        const char* dot = std::strchr(segment, '.');
        const KString key(segment, static_cast<int>(dot ? dot - segment : std::strlen(segment)));
        const MetaObject::PropertyData* member = meta->findProperty(key);
        if (!dot) {
            if (!member) {
                report(function, name, "' not found");
                return {};
            }
            if (cache && segment == name) {
                cache->imageKey = imageKeyOf(object);
                cache->name = name;
                cache->metaObject = meta;
                cache->member = member;
            }
            return {object, member};
        }
        if (!member || !(member->flags & HoldsObject)) {
            report(function, name, member ? "' of incompatible type" : "' not found");
            return {};
        }
        Object* next = nullptr;
        HandleOps::dispatch(HandleOps::Read, object, reinterpret_cast<const MemberReference*>(member), &next);
        if (!next) {
            reportNullObject(function);
            return {};
        }
        object = next;
        meta = object->metaObject();
        segment = dot + 1;
    }
}

template <class T>
bool typeMatches(const MetaObject::PropertyData* member)
{
    if (!(member->flags & ValueProperty) || member->isPlainObject())
        return false;
    const uint32_t id = member->typeId();
    if constexpr (std::is_same_v<T, bool>)
        return id == 1;
    else if constexpr (std::is_same_v<T, int32_t>)
        return id == 2;
    else
        return id == 4;
}

template <class T>
bool writeByName(CallSiteCache* cache, Object* object, const char* name, T value)
{
    if (!object) {
        reportNullObject("kivoWrite");
        return false;
    }
    const Connectable target = resolve(cache, object, name, "kivoWrite");
    if (!target.object)
        return false;
    if (target.member->flags & ReadOnly) {
        report("kivoWrite", name, "' is readonly");
        return false;
    }
    if (!typeMatches<T>(target.member)) {
        report("kivoWrite", name, "' of incompatible type");
        return false;
    }
    const uint32_t flags = 0;
    HandleOps::WriteArgs args{&value, &flags};
    HandleOps::dispatch(
        HandleOps::Write, target.object, reinterpret_cast<const MemberReference*>(target.member), &args);
    return true;
}

} // namespace

void reportNullObject(const char* function)
{
    KDebug::error(std::string("Unknown:0: ") + function + "(): null object");
}

Connectable kivoFindConnectable(CallSiteCache* cache, Object* object, const char* name)
{
    if (!object) {
        reportNullObject("kivoConnect");
        return {};
    }
    const Connectable target = resolve(cache, object, name, "kivoConnect");
    if (!target.object)
        return {};
    if (!(target.member->flags & (ValueProperty | Event))) {
        report("kivoConnect", name, "' is not connectable");
        return {};
    }
    return target;
}

bool kivoWrite(CallSiteCache* cache, Object* object, const char* name, float value)
{
    return writeByName(cache, object, name, value);
}

bool kivoWrite(CallSiteCache* cache, Object* object, const char* name, bool value)
{
    return writeByName(cache, object, name, value);
}

bool kivoWrite(CallSiteCache* cache, Object* object, const char* name, int32_t value)
{
    return writeByName(cache, object, name, value);
}

} // namespace Kivo::I
