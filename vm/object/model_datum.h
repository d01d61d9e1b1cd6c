#pragma once

#include "vm/object/object.h"

#include <cstdint>
#include <utility>
#include <vector>

class Context;

// The object class of data-model entries. A datum's class is compiled into a
// module; its header word (the word before the object) leads to it.
class ModelDatum : public Object {
public:
    // "Model.Datum": the parent of compiled datum types. A compiled datum
    // answers its own type (its header word), one made at run time this one.
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    // A datum type: the bytes laid out in front of each object (its fields,
    // then last the header word) and the header word itself.
    struct Type {
        uint32_t prefixBytes = 8;
        uint64_t headerWord = 0;
    };

    // Datums of the given types and counts, laid out one after the other in
    // one block after a context header; the block becomes a root context with
    // the template context's module and image base.
    static std::vector<ModelDatum*> createBlock(
        const std::vector<std::pair<const Type*, uint32_t>>& entries, const Context* templateContext);
    static ModelDatum* create(const Type* type, const Context* templateContext);
};
