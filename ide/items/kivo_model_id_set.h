#pragma once

#include "core/eventloop/opaque_id.h"
#include "vm/object/object.h"

#include <functional>
#include <vector>

// "ModelIdSet": the rows of one native model carried through a drag as its
// payload. The code outline fills one when a drag of its rows starts and
// turns it back into the rows' source objects where it is dropped; the
// interface modules only pass it along. No members of its own.
class KivoModelIdSet : public Object {
public:
    KivoModelIdSet() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    // The model the ids belong to; null at first.
    OpaqueId modelId() const { return m_modelId; }
    void setModelId(OpaqueId id) { m_modelId = id; }
    // The dragged rows' ids, in the order the drag collected them. The list
    // is freed with the object's context.
    std::vector<OpaqueId>& ids();

private:
    void releaseIds();
    OpaqueId m_modelId;
    std::vector<OpaqueId> m_ids;
    bool m_releaseRegistered = false;
};

// What a drop target of a model's rows makes of a payload: valid and empty
// without a set; invalid and empty for a set of another model (or a null
// model id) or one holding an id the model no longer has; else the rows'
// source objects in the set's order.
struct ModelIdSelection {
    bool valid = true;
    std::vector<Object*> objects;
};
// sourceObjectOf answers a row's source object by id, null for an unknown id.
ModelIdSelection acceptModelIdSet(
    Object* payload, OpaqueId modelId, const std::function<Object*(OpaqueId)>& sourceObjectOf);
