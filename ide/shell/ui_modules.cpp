#include "ide/shell/ui_modules.h"

#include "compiler/components/compiler.h"
#include "core/fs/path.h"
#include "core/log/kdebug.h"
#include "ide/items/ide_item_module.h"
#include "ide/shell/resources.h"
#include "ide/shell/shell_item_module.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/debug/debug_data.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/module_fonts.h"

#include <memory>
#include <unordered_map>

namespace {

const UIModuleRow kRows[] = {
    {"IDE", 0, "App.kivo", false},
    {"HelpData", 1, "helpdata.data", true},
};

// Module id -> its context, filled by the first load and never emptied.
std::unordered_map<int, Context*>& moduleCache()
{
    static auto* cache = new std::unordered_map<int, Context*>();
    return *cache;
}

KError unableToLoad(const UIModuleRow& row)
{
    return KError(KErrorCode::NotFound, KString("Unable to load ") + KString(row.name) + KString(" Module"));
}

// The compiled module data of a row: compiled from the checkout, or read
// from the bundle. Empty when there is none.
KString moduleData(const UIModuleRow& row, FS::Drive* drive, std::shared_ptr<Helium::Debug::Data>& debugData)
{
    if (!runningFromSourceTree()) {
        const PackFile::Content content =
            FS::Path(drive, KString("/lab/") + KString(row.name) + KString(".x86.obj")).file();
        return content.entry(0).toString();
    }
    debugData = std::make_shared<Helium::Debug::Data>(KString::createUuid(KString::UuidForm::Hex));
    Helium::Compiler compiler;
    // The environment's item types, then its shell items.
    compiler.addNativeLibrary(registerIdeItemTypes());
    compiler.addNativeLibrary(shellItemModule());
    compiler.setOption(Helium::CompileOptionBits::EnumFromInteger, true);
    const KString data = compiler.compile(FS::Path(drive, resourcePath(1) + KString(row.mainFile)), debugData.get());
    compiler.printErrors();
    return data;
}

KResult<void> loadAll()
{
    // The types the modules were compiled over, first: a module records the
    // tables it was compiled against and loads only where they are the same.
    // The shell's items are made at the environment's start, its item types
    // at their first use; the bundle builder registers them in this order too.
    BuiltinComponentTypes::registerAll();
    shellItemModule();
    registerIdeItemTypes();
    FS::Drive* drive = bundlePackDrive();
    for (const UIModuleRow& row : kRows) {
        if (row.needsHelpEngine) {
            KDebug() << "UI modules: " << row.name << " is not loaded: it needs the help engine\n";
            continue;
        }
        std::shared_ptr<Helium::Debug::Data> debugData;
        const KString data = moduleData(row, drive, debugData);
        if (data.isEmpty())
            return unableToLoad(row);
        KResult<KivoModule*> module = KivoModule::tryCreate(data, drive, {}, debugData);
        if (!module) {
            KDebug::errorFormat("UI modules: %s: %s", row.name, module.error().message().toStdString().c_str());
            return unableToLoad(row);
        }
        const CompiledContextRecord record = module.value()->rootRecord();
        // The environment's own texts may name Avenir Next (San Francisco
        // faces) and the internal '$' fonts.
        module.value()->fonts()->setFlags(
            TextGlyphCache::LookupContext::AvenirSubstitution | TextGlyphCache::LookupContext::InternalNames);
        // The module's reference stays with the cache, as the context does.
        KResult<Context*> context = Context::tryCreate(module.value(), &record);
        if (!context) {
            KDebug::errorFormat("UI modules: %s: %s", row.name, context.error().message().toStdString().c_str());
            return unableToLoad(row);
        }
        // The environment's own modules edit text and take input the
        // desktop way.
        if (row.id == 0)
            context.value()->flags |= Context::DesktopTextEditing;
        moduleCache()[row.id] = context.value();
    }
    return {};
}

} // namespace

const UIModuleRow* uiModuleTable(uint32_t* count)
{
    *count = uint32_t(std::size(kRows));
    return kRows;
}

KResult<Context*> loadUIModule(int id)
{
    std::unordered_map<int, Context*>& cache = moduleCache();
    if (cache.empty()) {
        if (KResult<void> loaded = loadAll(); !loaded)
            return loaded.error();
    }
    const auto found = cache.find(id);
    if (found != cache.end())
        return found->second;
    for (const UIModuleRow& row : kRows) {
        if (row.id == id)
            return unableToLoad(row);
    }
    return KError(KErrorCode::InvalidArgument, KString("No UI module has the id ") + KString::number(id));
}

std::shared_ptr<Helium::Debug::Data> moduleDebugData(const KString& source, Context* context)
{
    if (source.isEmpty())
        return nullptr;
    auto naming = [&](Context* c) -> std::shared_ptr<Helium::Debug::Data> {
        if (!c || !c->module)
            return nullptr;
        const std::shared_ptr<Helium::Debug::Data>& data = c->module->debugData();
        return data && data->sourceFileId(source) != 0 ? data : nullptr;
    };
    // In the order of the module table, so the first module wins.
    for (const UIModuleRow& row : kRows) {
        const auto found = moduleCache().find(row.id);
        if (found == moduleCache().end())
            continue;
        if (std::shared_ptr<Helium::Debug::Data> data = naming(found->second))
            return data;
    }
    return naming(context);
}
