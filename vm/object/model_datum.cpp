/*
 * Builds data-model objects of mixed types inside one context block and answers their class. One
 * pass over the entries adds up the size, a second places the objects with the same stride, so the
 * two formulas must change together. The finished block is then adopted as a context. A single
 * datum is simply a block of one.
 */
#include "vm/object/model_datum.h"

#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <cstring>
#include <new>

MetaObject* ModelDatum::classMetaObject() const
{
    MetaObject* compiled = (flags & Compiled) ? compiledMetaObject() : nullptr;
    return compiled ? compiled : staticMetaObject();
}

MetaObject* ModelDatum::staticMetaObject()
{
    static MetaObject* meta = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("Model.Datum"));
    return meta;
}

std::vector<ModelDatum*> ModelDatum::createBlock(
    const std::vector<std::pair<const Type*, uint32_t>>& entries, const Context* templateContext)
{
    std::vector<ModelDatum*> out;
    size_t size = Context::HeaderSize;
    for (const auto& [type, count] : entries) {
        // One bad entry makes the whole request come back empty, before anything is allocated. A
        // prefix under 8 has no room for the header word, which would overwrite whatever lies
        // before the object.
        if (!type || type->prefixBytes < 8)
            return out;
        size += size_t(count) * ((type->prefixBytes + sizeof(Object) + 7) & ~size_t(7));
    }
    char* block = static_cast<char*>(Context::allocateZeroed(size));
    if (!block)
        return out;
    Context* context = reinterpret_cast<Context*>(block);
    size_t at = Context::HeaderSize;
    for (const auto& [type, count] : entries) {
        // With a prefix of 12 the stride is 51 rounded down to 48: the object starts at 16, takes
        // 32 bytes and ends where the next prefix begins.
        const size_t stride = (type->prefixBytes + sizeof(Object) + 7) & ~size_t(7);
        for (uint32_t i = 0; i < count; ++i, at += stride) {
            // The object keeps its 8-byte alignment: the prefix is rounded up,
            // the header word stays just before the object.
            char* objectAt = block + at + ((type->prefixBytes + 7) & ~size_t(7));
            const uint64_t marker = Object::UninitialisedMarker;
            std::memcpy(objectAt + 24, &marker, 8);
            ModelDatum* datum = new (objectAt) ModelDatum;
            std::memcpy(objectAt - 8, &type->headerWord, 8);
            // Set after construction, because the Object constructor zeroes flags and
            // contextOffset. The offset is negative, so context() leads back to the block's start.
            datum->flags |= Compiled;
            datum->contextOffset = block - objectAt;
            if (out.empty())
                context->rootOffset = objectAt - block;
            out.push_back(datum);
        }
    }
    // Header words are resolved through these two fields.
    if (templateContext) {
        context->imageBase = templateContext->imageBase;
        context->module = templateContext->module;
    }
    Context::adoptBlock(context, static_cast<uint32_t>(size));
    GC::requestCollection();
    return out;
}

ModelDatum* ModelDatum::create(const Type* type, const Context* templateContext)
{
    std::vector<ModelDatum*> one = createBlock({{type, 1}}, templateContext);
    return one.empty() ? nullptr : one.front();
}
