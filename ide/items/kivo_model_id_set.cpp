/*
 * Keeps a list of ids on a script object and turns it back into objects for a drop target.
 * acceptModelIdSet reads the list through ids(), which also registers releaseIds with the object's
 * context. Resolution is all or nothing: one unknown id discards the objects found so far.
 */
#include "ide/items/kivo_model_id_set.h"

#include "vm/object/context.h"
#include "vm/object/meta_object.h"

MetaObject* KivoModelIdSet::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoModelIdSet::staticMetaObject()
{
    static MetaObject* meta = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("ModelIdSet"));
    return meta;
}

std::vector<OpaqueId>& KivoModelIdSet::ids()
{
    // The context frees the object without its destructor: the list's
    // storage goes with the context.
    if (!m_releaseRegistered && context()) {
        // Done once per object. Without a context the flag stays false, so a later call tries
        // again.
        Context::registerCleanup<KivoModelIdSet, &KivoModelIdSet::releaseIds>(context(), this);
        m_releaseRegistered = true;
    }
    return m_ids;
}

void KivoModelIdSet::releaseIds()
{
    // Swapping with a temporary gives up the capacity too, which clear() would keep.
    std::vector<OpaqueId>().swap(m_ids);
}

ModelIdSelection acceptModelIdSet(
    Object* payload, OpaqueId modelId, const std::function<Object*(OpaqueId)>& sourceObjectOf)
{
    auto* set = static_cast<KivoModelIdSet*>(Object::castTo(payload, KivoModelIdSet::staticMetaObject()));
    if (!set)
        return {};
    // Ids equal only when they are equal and not null.
    if (set->modelId() != modelId)
        return {false, {}};
    ModelIdSelection selection;
    for (const OpaqueId& id : set->ids()) {
        Object* object = sourceObjectOf ? sourceObjectOf(id) : nullptr;
        if (!object)
            return {false, {}};
        selection.objects.push_back(object);
    }
    return selection;
}
