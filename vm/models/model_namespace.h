#pragma once

class MetaObject;

// "Model": the namespace type through which programs name the data models
// ("Model.Json", "Model.Data", "Model.Datum", "Model.$Native"). No
// properties, no instances.
struct ModelNamespace {
    // The "Model" meta object with the nested names of the data models, in order.
    static MetaObject* staticMetaObject();
};
