/*
 * Builds the "Model" meta object once and hangs the meta objects of the four data model types
 * under it as nested names.
 */
#include "vm/models/model_namespace.h"

#include "vm/models/json_model.h"
#include "vm/models/native_model.h"
#include "vm/models/user_model.h"
#include "vm/object/meta_object.h"
#include "vm/object/model_datum.h"

MetaObject* ModelNamespace::staticMetaObject()
{
    // The initialiser runs on the first call only; later calls return the same object, so the
    // names are not added twice.
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("Model"));
        m->addNestedName({KString::fromLiteral("Json"), 8, JsonModel::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("Data"), 8, UserModel::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("Datum"), 8, ModelDatum::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("$Native"), 8, NativeModel::staticMetaObject()});
        return m;
    }();
    return meta;
}
