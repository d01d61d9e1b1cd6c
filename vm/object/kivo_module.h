#pragma once

#include "core/eventloop/delegate.h"
#include "core/result/kresult.h"
#include "core/string/kstring.h"
#include "vm/object/context_record.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class Context;
class Localisation;
class MetaObject;
class Object;
namespace Ruda::VM {
struct ModuleTypes;
}
namespace FS {
class Drive;
}
namespace Helium::Debug {
class Data;
}

// A compiled program as the VM holds it: one data image (contexts,
// meta-objects, bytecode, strings, tables), a lazily created static context,
// and the bookkeeping that lets the collector keep it while its contexts live.
class ModuleFonts;

class KivoModule {
public:
    // flags
    static constexpr uint8_t Destroying = 0x1;
    static constexpr uint8_t MarkedFlag = 0x2;
    static constexpr uint8_t Collectable = 0x4;
    // options
    static constexpr uint32_t CopyBorrowedText = 0x1;

    static constexpr size_t HeaderSize = 104;

    // A module over the image, or Corrupt (the refusal line as message,
    // nothing logged) when its header is refused. The module keeps a
    // reference on the drive its files come from and the shared references it
    // is handed, and releases them when it goes.
    static KResult<KivoModule*> tryCreate(const KString& image, FS::Drive* drive = nullptr,
        std::vector<std::shared_ptr<void>> retained = {}, std::shared_ptr<Helium::Debug::Data> debugData = {});
    // The same; null with the refusal logged (one line).
    static KivoModule* create(const KString& image, FS::Drive* drive = nullptr,
        std::vector<std::shared_ptr<void>> retained = {}, std::shared_ptr<Helium::Debug::Data> debugData = {});
    static KivoModule* clone(KivoModule* module);
    static std::vector<KivoModule*> allModules(); // one more reference each; release them
    static size_t moduleCount();
    // How many modules have been destroyed so far: a memo of addresses in
    // module images holds while this count stays the same.
    static uint32_t destroyedCount() { return s_destroyed.load(std::memory_order_relaxed); }

    void retain();
    void release();
    uint32_t refCount() const { return m_refCount.load(); }

    char* imageBase() const { return m_imageBase; }
    size_t imageSize() const { return m_imageSize; }
    const KString& name() const { return m_name; }
    uint32_t id() const { return m_id; }
    uint8_t flags() const { return m_flags; }
    void setCollectable() { m_flags |= Collectable; }
    // Whether the module's function list names a function starting at this
    // image offset: the whole list was verified when the module loaded.
    bool isListedFunction(uint64_t offset) const;
    // What the module declares of its functions' types and what the
    // verifier found its call sites hand over (null for a module without
    // declarations).
    const Ruda::VM::ModuleTypes* types() const { return m_types.get(); }
    // The image is written as it runs only where dependency nodes laid out
    // in it are linked (their first word). Those words and the bytes
    // verified code reads in place (the verifier's extents, as (offset,
    // bytes)) must never meet, or a link would change checked code or data:
    // keepInPlace fails when an extent covers a word a node was found at,
    // and linkInPlace (as a node at the 8-aligned offset is found) when the
    // word is kept.
    bool keepInPlace(const std::vector<std::pair<uint64_t, uint64_t>>& extents);
    bool linkInPlace(uint64_t offset) const;

    CompiledContextRecord rootRecord() const;
    CompiledContextRecord staticRecord() const;
    Object* staticObject();
    Context* staticContext();
    void dropStatic();
    // The meta-object of a component's root object, without creating it; null
    // when the record is refused.
    MetaObject* componentMetaObject(const CompiledContextRecord& record);
    KString fontFile(const KString& name) const;
    // The font lists its contexts bring to font lookups: the font table's
    // text styles, and the folders and flags the host gives (made on first
    // use; main thread).
    ModuleFonts* fonts();
    KString relativePath(const KString& path) const;
    // The source of the compiled unit a context record's first word names,
    // as contexts made from its record told it (noteUnitSource); empty when
    // none was.
    void noteUnitSource(uint32_t recordWord, uint32_t sourceText);
    KString unitSource(uint32_t recordWord) const;

    uint32_t options() const { return m_options; }
    void setOption(uint32_t bits, bool on);
    void clearOptions(uint32_t bits) { m_options &= ~bits; }
    void setOptions(uint32_t word) { m_options = word; }
    static bool optionEnabled(const Object* object, uint32_t bits);

    const KString& storageBuffer() const { return m_storage; }
    static bool debugMemory();
    void protectImage();
    void unprotectImage();

    // Checks a context record against the image: its image and member list lie
    // inside. On success gives the image bytes and their count.
    KResult<void> tryCheckRecord(const CompiledContextRecord& record, const char** image, size_t* bytes,
        const char** memberList, size_t* memberCount) const;
    // The same, logging a refusal.
    bool checkRecord(const CompiledContextRecord& record, const char** image, size_t* bytes, const char** memberList,
        size_t* memberCount) const;
    // The frozen class record at offset of the image, checked once; null when refused.
    MetaObject* frozenMetaObject(uint64_t offset);

    // The compilation's debug data (source locations), or null.
    const std::shared_ptr<Helium::Debug::Data>& debugData() const { return m_debugData; }
    // The compile serial in the image's first word ties the image to its debug
    // data; 0 when the image says it was compiled without (bit 0 of byte 4).
    uint32_t debugId() const
    {
        uint32_t serial = 0, compileFlags = 0;
        if (m_imageSize < 8)
            return 0;
        __builtin_memcpy(&serial, m_imageBase, 4);
        __builtin_memcpy(&compileFlags, m_imageBase + 4, 4);
        return (compileFlags & 1) ? 0 : serial;
    }

    DelegateReceiver& receiver() { return m_receiver; }
    FS::Drive* drive() const { return m_drive; }

    // Translations: the tables of the file "__kivo_l10n" beside the main file,
    // read through the module's drive and followed while the module lives.
    // Created on first use.
    Localisation* localization();
    // The text's translation in the table (empty name: "Localizable"), or the
    // text itself.
    KString translate(const KString& text, const KString& tableName = KString());
    // The same, and while a binding is being evaluated the binding comes to
    // depend on the language handle, so that it runs again when the language
    // or the tables change. object is the object whose binding reads the
    // translation (the static object when null).
    KString translateInBinding(Object* object, const KString& text, const KString& tableName = KString());
    // An empty language creates no translations that do not exist yet.
    void setLanguage(const KString& language);
    // The current language; the null string without translations.
    KString language() const;
    // The dependents word that translated texts depend on; notified on every
    // change of the translations.
    uint64_t* languageHandle() { return &m_languageHandle; }

    // Collector access.
    static void markAll();
    static void sweep();
    void markModule();

    // The process the VM runs in.
    enum class HostMode {
        None,
        Environment,
        PreviewProgram
    };
    static HostMode hostMode();
    static void setHostMode(HostMode mode);
    static bool isEnvironmentProcess() { return hostMode() == HostMode::Environment; }
    static bool isPreviewProgram() { return hostMode() == HostMode::PreviewProgram; }

private:
    KivoModule() = default;
    ~KivoModule();
    static inline std::atomic<uint32_t> s_destroyed{0};
    KResult<void> readHeader();
    KResult<void> readFunctionList(uint64_t word, uint64_t typesWord);
    KResult<void> readFunctionTypes(uint64_t word, const std::vector<uint64_t>& functions);
    void runTypeHooks();
    void notifyLanguageChanged();
    friend class KivoModuleLanguageConnection;

    char* m_imageBase = nullptr;
    DelegateReceiver m_receiver;
    std::atomic<uint32_t> m_refCount{1};
    KString m_name;
    char* m_header = nullptr;
    uint8_t m_flags = 0;
    uint32_t m_id = 0;
    uint32_t m_options = 0;
    uint64_t m_languageHandle = 0; // a dependents word, as HandleState::dependents
    Localisation* m_localization = nullptr;
    Object* m_staticObject = nullptr;
    std::vector<std::shared_ptr<void>> m_retained;
    KString m_storage;
    FS::Drive* m_drive = nullptr;
    std::shared_ptr<Helium::Debug::Data> m_debugData;
    std::unique_ptr<ModuleFonts> m_fonts;
    void* m_debugBlock = nullptr; // the read-only copy in explicit memory debugging
    size_t m_imageSize = 0;
    std::unordered_map<uint64_t, bool> m_checkedClasses;
    std::vector<uint64_t> m_functions; // the verified function list, sorted
    // By 8-byte word of the image: 0, KeptWord or LinkedWord (keepInPlace).
    mutable std::vector<uint8_t> m_wordUse;
    std::unordered_map<uint32_t, uint32_t> m_unitSources; // record word -> checked source text offset
    std::shared_ptr<Ruda::VM::ModuleTypes> m_types;
};
