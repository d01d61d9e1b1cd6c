#pragma once

#include "compiler/cache/compiler_cache.h"
#include "compiler/components/code_suggestion.h"
#include "compiler/components/compile_session.h"
#include "core/color/color.h"
#include "ide/editor/code_suggestions.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

class MetaObject;
namespace Silver::AST {
class CompletionExpression;
class ConstraintExpression;
class UiObjectDefinition;
} // namespace Silver::AST
namespace FS {
class Drive;
}
namespace Helium {
class Compiler;
class CompilerCache;
struct SourceUnit;
} // namespace Helium

// A completion request: the copies of the texts it works on, what the cursor
// token gave (prefix, string folder), the proposals admitted so far and the
// completion context they are admitted in. Shared by the engine's thread
// and the worker; the worker writes only the results and context fields.
struct KivoCodeSuggestions::Request {
    CancellationToken token = CancellationToken::create();
    Helium::CompileSession::CancelToken compileToken = std::make_shared<std::atomic<uint8_t>>(0);
    std::vector<Entry> results;
    KString text;
    KString statesText;
    KString hostText;
    FS::Path hostPath;
    KString scopeText;
    KString stringFolder;
    KString prefix;
    bool prefixHasUpper = false;
    KString qualifier;
    std::set<KString> added;
    // Colour requests: the project's style colours, copied when the
    // request is made.
    std::vector<NamedColor> projectColors;
    int32_t mode = 1;
    // The context being processed: what admitted entries record.
    int32_t contextType = 0;
    int32_t contextFlags = 0;
    int32_t location = -1;
    // The context flags of the last context (allowed, allowed2).
    int32_t allowed = 0;
    int32_t allowed2 = 0;
    std::chrono::steady_clock::time_point started;

    void cancel()
    {
        token.cancel();
        compileToken->fetch_or(1);
    }
    bool cancelled() const { return token.isCancelled(); }
};

// The worker-side state. Every closure posted to the worker holds it; the
// engine clears alive and the main loop pointer when it goes, under the
// mutex, so that no closure reaches a gone engine.
struct KivoCodeSuggestions::Shared : std::enable_shared_from_this<KivoCodeSuggestions::Shared> {
    // A component of the folder of the edited file or of a built-in module:
    // its dotted name (the module prefix first) and its parsed units.
    struct IndexEntry {
        KString prefix;
        std::vector<KString> parts;
        KString path;
        Helium::SourceUnit* unit = nullptr;
        Helium::SourceUnit* statesUnit = nullptr;
    };
    // The texts the index read, which the compilers read through instead of
    // the drive.
    struct FileContents : Helium::FileContentCache {
        std::map<KString, std::pair<KString, int32_t>> files;
        bool content(const KString& path, KString& text, int32_t& revision) override;
    };

    std::atomic<bool> alive{true};
    std::atomic<int> workerRuns{0};
    std::mutex mutex;
    KivoCodeSuggestions* engine = nullptr;
    EventLoop* mainLoop = nullptr;
    // Worker only.
    FS::Path workerFilename;
    std::unique_ptr<Helium::CompilerCache> completionCache = std::make_unique<Helium::CompilerCache>();
    std::unique_ptr<Helium::CompilerCache> indexCache = std::make_unique<Helium::CompilerCache>();
    // The dotted name of the edited file's component (empty for none).
    std::vector<KString> componentName;
    std::vector<KString> projectFontNames;
    std::map<std::vector<KString>, IndexEntry> componentIndex;
    FileContents contents;
    std::atomic<int> indexBuilds{0};
    // The watch on the edited file's folder; under watchMutex, as the
    // engine's thread removes it when the engine goes.
    std::mutex watchMutex;
    bool watchClosed = false;
    uint64_t watchId = 0;
    FS::Drive* watchedDrive = nullptr;
    KString watchedFolder;
    EventLoop* workerLoop = nullptr;

    Helium::FileContentCache* fileContents() { return &contents; }
    // Worker: a new file name; the watch moves to its folder and the index
    // is built anew.
    void setWorkerFilename(const FS::Path& path, EventLoop* loop);
    void rebuildComponentIndex();
    void indexFolder(FS::Drive* drive, const KString& folder, const KString& listed, const KString& prefix);
    // Any thread: ends the watch for good.
    void closeWatch();
    // The registered class a component's root type comes to, following
    // components of the index; null when none or on a cycle.
    const MetaObject* resolvedType(const IndexEntry& entry) const;
    const MetaObject* resolvedType(const IndexEntry& entry, std::set<const IndexEntry*>& visited) const;
    // A component's dotted name, the module prefix first.
    static KString dottedName(const IndexEntry& entry);

    void postToMain(std::function<void(KivoCodeSuggestions*)> closure)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!mainLoop)
            return;
        KivoCodeSuggestions* target = engine;
        mainLoop->post([target, closure = std::move(closure), guard = aliveGuard] {
            if (guard->load())
                closure(target);
        });
    }
    std::shared_ptr<std::atomic<bool>> aliveGuard = std::make_shared<std::atomic<bool>>(true);
};

// Admitting a proposal into a request, and the filter, sort and promotion
// of the finished list.
struct KivoCodeSuggestionsAdmit {
    // Refuses texts with "$", texts not under the qualifier and texts
    // already admitted; strips the qualifier; records the context.
    static bool admit(KivoCodeSuggestions::Request& request, const Helium::Suggestion& proposal, int32_t order = 0);
    static void finish(KivoCodeSuggestions::Request& request);
};

// What each kind of request proposes, run on the worker loop.
class KivoCodeSuggestionsBuilders {
public:
    KivoCodeSuggestionsBuilders(KivoCodeSuggestions::Request& request, KivoCodeSuggestions::Shared& shared)
        : m_request(request), m_shared(shared), m_filename(shared.workerFilename), m_cache(shared.completionCache.get())
    {
    }

    // The path a field's text compiles as: its file, or an untitled file on
    // a drive of its own for a field that edits none.
    static FS::Path compilePath(const FS::Path& filename);
    // The ".states.kivo" companion path text of a component file; empty for
    // other files and for a states file itself.
    static KString statesPath(const KString& path);

    // "#" tokens: the project's style colours, the colour table's names,
    // and the style colours whose value starts with a typed hexadecimal
    // prefix.
    void buildColours();
    // Inside a string literal: files of the folder written so far when the
    // literal is read as a Url.
    void buildStrings(int32_t position, int32_t length);
    // Everything else: the text compiled with the cursor marked, the
    // compiler's proposals and those of the completion contexts found in
    // the tree.
    void compileAndWalk(int32_t position, int32_t length);

private:
    // The bindable properties, events and groups of meta, named with group
    // in front; a group the qualifier enters is opened.
    void buildBindableProperties(const MetaObject* meta, const KString& group, Helium::Compiler& compiler, int depth);

    // The components of the index as element types: those whose type
    // derives from base (all of them for a null base), by dotted name.
    void buildComponentTypes(const MetaObject* base);
    // Conditions (type 4): the state names of the compiled machines around
    // the definitions (outermost first), and "device(...)".
    void buildConditions(Helium::Compiler& compiler, const std::vector<const void*>& definitions);
    // Type names (3): the run-time types, and the index's components named
    // from the edited file's module outwards.
    void buildTypeNames();
    // Alias sources (8): the ids of the declaring object's scopes, or after
    // a dotted base (an id, then grouped properties) the members of what it
    // names.
    void buildAliasSource(Helium::Compiler& compiler, Silver::AST::UiObjectDefinition* definition,
        Silver::AST::CompletionExpression* completion);
    // Devices (5), anchor names (6) and anchor targets (7): the object
    // keywords, or the anchors that fit the left side's.
    void buildConditionsAndAnchors(int32_t type, Silver::AST::ConstraintExpression* constraint, bool objectPart,
        Silver::AST::UiObjectDefinition* parent);
    // The registered class a written type name comes to: a run-time type,
    // or a component of the index (named from the edited file's module
    // outwards) followed to one.
    const MetaObject* typeOfName(const KString& name) const;

    KivoCodeSuggestions::Request& m_request;
    KivoCodeSuggestions::Shared& m_shared;
    FS::Path m_filename;
    Helium::CompilerCache* m_cache;
};
