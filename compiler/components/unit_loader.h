#pragma once

#include "compiler/common/error.h"
#include "compiler/components/project_style.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <forward_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

struct ComponentType;

namespace Vador {
class MachineCompiler;
} // namespace Vador

namespace Helium {

class Compiler;
class RecordingDrive;
struct RecordingDriveRead;
struct SourceUnit;
struct TextSpan;
struct TypeReference;
struct TypeRecord;
namespace IR {
class Object;
struct DynamicEnum;
} // namespace IR

// Loads the main file of a project and every component file its type names
// reach, resolving the names to component units and namespace folders as it
// goes. Units are resolved in load order by an index loop, so a long chain of
// imports never nests calls.
class UnitLoader {
public:
    // Tables keyed by paths in UTF-8, asked by views: a path whose text is
    // narrow ASCII is looked up by its own bytes, without making a key.
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    template <class Value>
    using KeyMap = std::unordered_map<std::string, Value, KeyHash, std::equal_to<>>;

    // The names of a folder's listings that end in ".kivo", in UTF-8, asked
    // by views: the listings are kept and an ASCII name viewed where it is
    // held, in one table of views sized for them (a listing is a project's
    // hundreds of files, of which a load may ask one).
    class FolderNames {
    public:
        // Adds the names of listing ending in ".kivo".
        void add(std::vector<KString> listing);
        size_t count(std::string_view name) const;

    private:
        void place(std::string_view name);

        std::forward_list<std::vector<KString>> m_listings;
        std::forward_list<std::string> m_converted;
        std::vector<std::string_view> m_names;
        // Open addressing over m_names: index + 1, 0 free.
        std::vector<uint32_t> m_slots;
    };

    explicit UnitLoader(Compiler& compiler);
    ~UnitLoader();
    UnitLoader(const UnitLoader&) = delete;
    UnitLoader& operator=(const UnitLoader&) = delete;

    // The main unit, or null when the compile was cancelled. lateFinishes:
    // the workers go on with the optional finishes they left out while the
    // load waited (CompilerCache::endLoad), for a compile whose environment
    // map reads them; else they stop with the load.
    SourceUnit* loadProject(const FS::Path& mainPath, bool lateFinishes = false);

    const std::vector<SourceUnit*>& units() const { return m_units; }
    SourceUnit* unitForPath(const KString& path) const;
    // The parsed states companion (A.states.kivo beside A.kivo), or null.
    SourceUnit* statesUnitOf(const SourceUnit* unit) const;
    const KString& projectDirectory() const { return m_projectDirectory; }
    const ProjectStyle& projectStyle() const { return m_style; }
    ProjectStyle takeProjectStyle() { return std::move(m_style); }
    bool cancelled() const { return m_cancelled; }
    // Whether the main file was read but left out of a load of some files.
    bool holdsMainBack() const { return m_heldMain != nullptr; }
    // Held back without a parse: the main unit has its path and text only.
    bool holdsMainBackUnparsed() const { return m_heldMainUnparsed; }
    // The resolved kind of a reference (the compiler's type record), for tests.
    int32_t kindOf(const TypeReference* reference) const;

    // The text of a file: a source override, else the drive's bytes as UTF-8;
    // a missing file is empty.
    KString readSource(const KString& path) const;
    // A unit parsed apart from the cache with the cursor span marked.
    SourceUnit* parseMarkedUnit(const KString& text, const KString& path, const TextSpan& cursor, int32_t option);
    // The drive's text of a file its folder's listing holds.
    KString readListedFile(const KString& path) const;
    // Loads a file the folder listing names (a file or a bundle folder).
    SourceUnit* loadListed(const KString& path);
    SourceUnit* loadUnit(const KString& text, const KString& path);
    // The ".kivo" names of a folder (its text ends in "/"), listed once and
    // asked by name only.
    const FolderNames& listFolder(const KString& folder);
    // Adds "Element contains errors" (severity 3) once per reference to a
    // unit that is broken itself or through what it uses.
    void propagateUnitErrors();
    // "Import is not an element" for every import that names neither a
    // native element nor a component file.
    void checkImports();
    // Every loaded unit's errors, in load order, then in file and line order.
    ErrorList gatherErrors() const;

    // A new source-file id, and with debug data its record: missing when it
    // need not exist and is empty, extra while the extra units load.
    uint16_t registerSource(
        const KString& path, const KString& text, bool mustExist, bool isStates, uint32_t fileFlagBit);
    // With debug data, a missing-file record for a path looked for (once per path).
    void registerMissing(const KString& path);

private:
    // A companion's machine compiled by the worker that parsed it, with the
    // unit it compiled; written on the worker before its unit is done.
    struct AheadMachine {
        const SourceUnit* unit = nullptr;
        // Held by the pool of the worker that compiled it.
        Vador::MachineCompiler* machine = nullptr;
    };
    // Texts read ahead for the parse-ahead, taken by the first read of their
    // path: read here, or read by a worker (onWorker), then with the read's
    // stamp and digest for the recording drive to enter when it is taken; a
    // companion's with the machine its worker compiles.
    struct AheadText {
        KString text;
        bool onWorker = false;
        RecordingDrive* recorder = nullptr;
        std::shared_ptr<RecordingDriveRead> read;
        std::shared_ptr<AheadMachine> machine;
    };

    void resolveUnit(SourceUnit* unit);
    // The compiler's compiled files, for a load of only them and what they
    // name (Compiler::setLoadsCompiledFilesOnly).
    void loadCompiledFiles(SourceUnit* main);
    // Whether the main file can be held back unparsed, and then its unit as
    // the load would make it.
    bool mayHoldMainBackUnparsed(const KString& path, const KString& text) const;
    SourceUnit* holdMainBackUnparsed(const KString& path, const KString& text);
    SourceUnit* loadHeldMain();
    void loadStates(SourceUnit* unit, int32_t cacheOption);
    // Hands the files that unit's type names will load (and their states
    // companions) to the cache's parse-ahead, reading their texts now; the
    // load later takes those texts and units in its own order.
    void parseAheadNamesOf(const SourceUnit* unit);
    // key is path in UTF-8; folderListing is listFolder of the folder whose
    // key is folderKey, the folder of path.
    void prepareAhead(const KString& path, const std::string& key, bool listed, const std::string& folderKey,
        const FolderNames& folderListing);
    // One file of prepareAhead: read here, or by the worker that parses it
    // where readsOnWorker says a worker's read is the one the load would make.
    void prepareFile(const KString& path, const std::string& key, bool listed, int32_t option, bool companion);
    // The machine a worker compiled for the companion whose text the load
    // took last, if it is the one of unit (the unit the load took); null
    // when the load compiles it.
    Vador::MachineCompiler* takeAheadMachine(const SourceUnit* unit);
    bool readsOnWorker(const KString& path, bool listed) const;
    // Stops the parse-ahead: what it read or parsed that the load did not
    // take is dropped. lateFinishes: the workers end after the late
    // finishes instead of at once.
    void endParseAhead(bool lateFinishes = false);
    // The text read ahead for path, once.
    bool takeReadAhead(const KString& path, KString& text) const;
    bool isBroken(const SourceUnit* unit) const;
    // Resolution modes: inside the built-in core folder; children of a name
    // found nowhere are tried as native elements.
    static constexpr uint32_t InLibrary = 0x1;
    static constexpr uint32_t ForcedNative = 0x2;
    void resolve(
        TypeReference* reference, SourceUnit* unit, const KString& folder, const KString& prefix, uint32_t mode);
    void resolveChildren(
        TypeReference* reference, SourceUnit* unit, const KString& folder, const KString& prefix, uint32_t mode);
    void resolveEnumValues(TypeReference* reference, const IR::DynamicEnum* enumeration);
    void resolveMembers(TypeReference* reference, const IR::Object* element);
    void resolveNativeMembers(TypeReference* reference, const ComponentType* type);
    void setEnum(TypeRecord& record, const IR::DynamicEnum* enumeration);
    // Names left unresolved below a component that are the row types its
    // models made while loading.
    void resolveLateReferences();
    const ComponentType* nativeElement(const KString& name) const;
    // Whether the drive has a folder at path, asked once per path.
    bool isFolder(const KString& path);
    // isFolder of folder + name; folderKey is the folder's key where it is
    // ASCII, else null.
    bool isFolderNamed(const KString& folder, const std::string* folderKey, const KString& name);
    // The same for the parse-ahead: through a recording drive the question
    // is entered only when the load itself asks it (isFolder), so that the
    // record has the questions in the order of a load on one thread.
    bool isFolderAhead(const KString& path);
    // The drive's folder answer for a file (path in UTF-8) that its listing
    // of the file's folder named, taken from that folder's listing of
    // folders where the drive says it holds its answers; false when the
    // listings cannot say.
    bool listedFolderAnswer(std::string_view path, bool& folder) const;
    // The built-in modules' mount: the built-in drive under the project's
    // "__kivo_builtin__/" folder ("__kivo_builtin__/Apple/Switch.kivo" is
    // ":/Apple/Switch.kivo"). A file the built-in drive holds is read from it
    // (target receives its path there), any other from the project's drive;
    // folders and listings are those of both.
    bool builtinPathOf(const KString& path, KString& builtinPath) const;
    // The main path's folder of built-in modules, with its closing slash.
    const KString& builtinFolder() const;
    FS::Drive* driveFor(const KString& path, KString& target) const;
    // Whether the built-in drive holds a unit's file: such internal units
    // are lexed with '$' in identifiers.
    bool isInternalUnit(const KString& path) const;
    KString lastPart(const TypeReference* reference) const;

    Compiler& m_compiler;
    FS::Drive* m_drive = nullptr;
    // m_drive where it records its questions, else null.
    RecordingDrive* m_recorder = nullptr;
    KString m_projectDirectory;
    std::vector<SourceUnit*> m_units;
    KeyMap<SourceUnit*> m_unitsByPath;
    KeyMap<FolderNames> m_folderListings;
    // For each folder listed by the project's drive alone, whose listing of
    // folders holds its folder answers: the listed names that are folders.
    KeyMap<FolderNames> m_listedFolderNames;
    struct FolderAnswer {
        bool folder = false;
        bool driveFolder = false; // the project drive's own answer
        bool unrecorded = false; // asked apart from the recording drive's record
    };
    KeyMap<FolderAnswer> m_folders;
    // nativeElement's answers in this load, misses too: the resolve and the
    // parse-ahead ask for every first name part, most of them more than
    // once ("Item" in nearly every file).
    struct NameHash {
        size_t operator()(const KString& name) const { return name.hash(); }
    };
    mutable std::unordered_map<KString, const ComponentType*, NameHash> m_nativeElements;
    mutable KeyMap<AheadText> m_readAhead;
    // The machine of the text read ahead that the load took last (loadStates
    // takes it right after the companion's text and unit).
    mutable std::shared_ptr<AheadMachine> m_takenMachine;
    bool m_parsesAhead = false;
    // Room for the keys of paths that are not narrow ASCII, one per kind of
    // question (none of them asks another's while its key is in use).
    mutable std::string m_lookupKey;
    std::string m_listingKey;
    std::string m_folderKey;
    // loadStates' companion key.
    std::string m_statesKey;
    std::unordered_map<const SourceUnit*, bool> m_resolved;
    std::unordered_map<const SourceUnit*, SourceUnit*> m_statesUnits;
    std::vector<TypeReference*> m_unresolved;
    ProjectStyle m_style;
    KString m_mainPath;
    // builtinFolder's answer, made for m_builtinFolderOf.
    mutable KString m_builtinFolderOf;
    mutable KString m_builtinFolder;
    // Its key where it is ASCII, else empty.
    mutable std::string m_builtinFolderKey;
    bool m_loadingExtras = false;
    // The main file, read but not resolved while no loaded file names it.
    SourceUnit* m_heldMain = nullptr;
    // Held back unparsed (m_heldMain then has no program): its text and the
    // source file ids its load would have taken first, so that a load of it
    // when a file names it numbers as a load at the start.
    bool m_heldMainUnparsed = false;
    KString m_heldMainText;
    std::vector<std::pair<KString, uint16_t>> m_reservedSourceIds;
    bool m_cancelled = false;
};

} // namespace Helium
