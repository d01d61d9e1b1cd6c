#pragma once

#include "compiler/common/compile_options.h"
#include "core/string/kstring.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

struct ComponentType;
using ComponentTypeNameTable = std::map<KString, ComponentType*>;

namespace Helium {

class CompilerCache;

// What the caller sets up before a compile: the option bits, the
// cancellation token, texts standing in for files, extra units, the project
// root, the help text, the native type tables and the shared cache. Part of
// Helium::Compiler.
class CompileSession : public CompileOptionBits {
public:
    void setOption(uint32_t bits, bool on);
    void setOptions(uint32_t options) { m_options = options; }

    uint32_t options() const { return m_options; }

    // Cancellation: bit 0 of the shared flag byte, set from any thread,
    // abandons the compilation at its next check. Null: not cancellable.
    using CancelToken = std::shared_ptr<std::atomic<uint8_t>>;
    void setCancelToken(CancelToken token) { m_cancelToken = std::move(token); }
    CancelToken cancelToken() const { return m_cancelToken; }
    bool isCancelled() const { return m_cancelToken && (m_cancelToken->load(std::memory_order_relaxed) & 1); }

    // Texts that replace files' contents, searched by exact path, newest
    // first; and paths loaded after the main file though nothing imports them.
    void addSourceOverride(const KString& path, const KString& text) { m_sourceOverrides.emplace_back(path, text); }
    void removeLastSourceOverride()
    {
        if (!m_sourceOverrides.empty())
            m_sourceOverrides.pop_back();
    }
    bool hasSourceOverrides() const { return !m_sourceOverrides.empty(); }
    const KString* sourceOverride(const KString& path) const
    {
        for (auto it = m_sourceOverrides.rbegin(); it != m_sourceOverrides.rend(); ++it) {
            if (it->first == path)
                return &it->second;
        }
        return nullptr;
    }
    void addExtraUnit(const KString& path) { m_extraUnitPaths.push_back(path); }
    const std::vector<KString>& extraUnitPaths() const { return m_extraUnitPaths; }
    // Replaces the folder taken from the main file when not empty.
    void setProjectRootOverride(const KString& path) { m_projectRootOverride = path; }
    const KString& projectRootOverride() const { return m_projectRootOverride; }
    void setHelpText(const KString& text) { m_helpText = text; }
    const KString& helpText() const { return m_helpText; }

    // The shared cache the compiler loads units through; null: an internal
    // one is made for each compile.
    void setCompilerCache(CompilerCache* cache) { m_cache = cache; }
    CompilerCache* compilerCache() const { return m_cache; }

    // Name tables of native types searched before the built-in registry.
    void addNativeLibrary(const ComponentTypeNameTable* names) { m_nativeLibraries.push_back(names); }
    const std::vector<const ComponentTypeNameTable*>& nativeLibraries() const { return m_nativeLibraries; }

protected:
    uint32_t m_options = EnumFromInteger;
    CancelToken m_cancelToken;
    std::vector<std::pair<KString, KString>> m_sourceOverrides;
    std::vector<KString> m_extraUnitPaths;
    KString m_projectRootOverride;
    KString m_helpText;
    CompilerCache* m_cache = nullptr;
    std::vector<const ComponentTypeNameTable*> m_nativeLibraries;
};

} // namespace Helium
