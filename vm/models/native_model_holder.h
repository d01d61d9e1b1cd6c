#pragma once

#include "vm/models/native_model.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"

#include <memory>
#include <utility>

// Held by a native model's context for the provider installed in the model's
// record: keeps the provider alive as long as that context, marks its row
// information objects while the context is marked, and on the way out
// detaches it from the record, which may outlive this within the context's
// destruction and must not keep pointing at a provider about to go.
// Provider has `model`, `infos` (id value to Info) and `observers`.
template <class Provider>
class NativeModelHolder final : public Context::Cleanup, public Context::Mark {
public:
    NativeModelHolder(Context* context, std::shared_ptr<Provider> p)
        : Context::Cleanup(context), Context::Mark(context), provider(std::move(p))
    {
    }
    ~NativeModelHolder() override
    {
        NativeModel* model = provider->model;
        if (model && model->d && model->d->interface == provider.get())
            model->d->interface = nullptr;
        provider->model = nullptr;
        provider->observers.clear();
    }
    bool mark(GC::Marker* marker) override
    {
        for (auto& [value, info] : provider->infos)
            GC::markObject(marker, info);
        return true;
    }

private:
    std::shared_ptr<Provider> provider;
};
