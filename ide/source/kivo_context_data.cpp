#include "ide/source/kivo_context_data.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

struct Entry {
    const std::type_info* type = nullptr;
    std::unique_ptr<KivoContextData::DataCommon> object;
};

std::unordered_map<Context*, std::vector<Entry>>& table()
{
    static std::unordered_map<Context*, std::vector<Entry>> map = [] {
        std::unordered_map<Context*, std::vector<Entry>> m;
        m.max_load_factor(1.0f);
        return m;
    }();
    return map;
}

} // namespace

void KivoContextData::setData(Context* context, const std::type_info& type, DataCommon* object)
{
    if (!context || !object)
        return;
    auto [at, added] = table().try_emplace(context);
    if (added)
        new Cleanup(context);
    at->second.push_back({&type, std::unique_ptr<DataCommon>(object)});
}

KivoContextData::DataCommon* KivoContextData::data(Context* context, const std::type_info& type)
{
    auto found = table().find(context);
    if (found == table().end())
        return nullptr;
    for (const Entry& entry : found->second) {
        // Types compare by their mangled names, as across shared objects.
        if (entry.type == &type || std::strcmp(entry.type->name(), type.name()) == 0)
            return entry.object.get();
    }
    return nullptr;
}

size_t KivoContextData::contextCount()
{
    return table().size();
}

void KivoContextData::Cleanup::run()
{
    // The entry leaves the map before the objects go, so that a destructor
    // that asks for its context's data finds none.
    auto found = table().find(context());
    if (found != table().end()) {
        std::vector<Entry> entries = std::move(found->second);
        table().erase(found);
        entries.clear();
    }
    delete this;
}
