#pragma once

#include "compiler/components/error.h"
#include "compiler/components/project_style.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Helium {

class Compiler;
struct SourceUnit;
struct TypeReference;

// Loads the main file of a project and every component file its type names
// reach, resolving the names to component units and namespace folders as it
// goes. Units are resolved in load order by an index loop, so a long chain of
// imports never nests calls.
class UnitLoader {
public:
    explicit UnitLoader(Compiler& compiler);
    ~UnitLoader();
    UnitLoader(const UnitLoader&) = delete;
    UnitLoader& operator=(const UnitLoader&) = delete;

    // The main unit, or null when the compile was cancelled.
    SourceUnit* loadProject(const FS::Path& mainPath);

    const std::vector<SourceUnit*>& units() const { return m_units; }
    SourceUnit* unitForPath(const KString& path) const;
    // The parsed states companion (A.states.kivo beside A.kivo), or null.
    SourceUnit* statesUnitOf(const SourceUnit* unit) const;
    const KString& projectDirectory() const { return m_projectDirectory; }
    const ProjectStyle& projectStyle() const { return m_style; }
    ProjectStyle takeProjectStyle() { return std::move(m_style); }
    bool cancelled() const { return m_cancelled; }
    // The resolved kind of a reference (the compiler's type record), for tests.
    int32_t kindOf(const TypeReference* reference) const;

    // The text of a file: a source override, else the drive's bytes as UTF-8;
    // a missing file is empty.
    KString readSource(const KString& path) const;
    SourceUnit* loadUnit(const KString& text, const KString& path);
    // The ".kivo" names of a folder (its text ends in "/"), listed once.
    const std::set<std::string>& listFolder(const KString& folder);
    // Adds "Element contains errors" (severity 3) once per reference to a
    // unit that is broken itself or through what it uses.
    void propagateUnitErrors();
    // Every loaded unit's errors, in load order, then in file and line order.
    ErrorList gatherErrors() const;

private:
    void resolveUnit(SourceUnit* unit);
    void loadStates(SourceUnit* unit, int32_t cacheOption);
    bool isBroken(const SourceUnit* unit) const;
    void resolve(TypeReference* reference, SourceUnit* unit, const KString& folder, const KString& prefix);
    void resolveChildren(TypeReference* reference, SourceUnit* unit, const KString& folder, const KString& prefix);
    KString lastPart(const TypeReference* reference) const;

    Compiler& m_compiler;
    FS::Drive* m_drive = nullptr;
    KString m_projectDirectory;
    std::vector<SourceUnit*> m_units;
    std::unordered_map<std::string, SourceUnit*> m_unitsByPath;
    std::unordered_map<std::string, std::set<std::string>> m_folderListings;
    std::unordered_map<const SourceUnit*, bool> m_resolved;
    std::unordered_map<const SourceUnit*, SourceUnit*> m_statesUnits;
    std::vector<TypeReference*> m_unresolved;
    ProjectStyle m_style;
    bool m_cancelled = false;
};

} // namespace Helium
