// Symbol information: what a range of the text refers to, found by
// compiling a copy of the text on the worker with the compiler reporting the
// symbols it meets there, and handed back on the engine's thread.

#include "compiler/ast/ast.h"
#include "compiler/codegen/ir_types.h"
#include "compiler/components/code_suggestion.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "core/log/kdebug.h"
#include "core/text/text_document.h"
#include "ide/editor/code_suggestions.h"
#include "ide/editor/code_suggestions_builders.h"
#include "vm/object/meta_object.h"

namespace {

using SymbolInfo = KivoCodeSuggestions::SymbolInfo;

// Matches the paths that rebuildComponentIndex gives to module components, whatever project folder
// precedes them.
bool isBuiltinPath(const KString& path)
{
    return path.indexOf(KString::fromLiteral("/__kivo_builtin__/")) >= 0;
}

// For example "Keys.$Attached" becomes "Keys"; other names come back unchanged.
KString withoutAttached(const KString& name)
{
    static const KString attached = KString::fromLiteral(".$Attached");
    return name.endsWith(attached) ? name.left(name.length() - attached.length()) : name;
}

// The declaration of a member named name in an object: its properties
// first, then its events, then its functions; {-1, 0} when none.
template <class Declarations>
bool findDeclaration(const Declarations& list, const KString& name, int32_t& offset, int32_t& length)
{
    // The first match in list order wins. Null entries and declarations without a node are
    // skipped, and on a miss offset and length keep the caller's values.
    for (const auto* declaration : list) {
        if (!declaration || !declaration->node || declaration->name().toString() != name)
            continue;
        const Helium::IR::SourceRange range = Helium::IR::SourceRange::of(declaration->node);
        offset = range.offset;
        length = range.length;
        return true;
    }
    return false;
}

// Fills the record from what the compiler reports; a later report
// overwrites an earlier one.
class SymbolInfoCallback : public Helium::SymbolInfoCallback {
public:
    explicit SymbolInfoCallback(Helium::Compiler& compiler) : m_compiler(compiler) { }

    // The second field of the record tells the kind of symbol: 2 for a type here, 1 for a
    // property, 3 for an object and 4 for another declaration.
    void foundType(const Helium::TextSpan&, uint64_t typeWord, const KString& name) override
    {
        // A word with its lowest bit set is reported as built in straight away and must not reach
        // the decoding below, which expects a class.
        if (typeWord & 1) {
            info = SymbolInfo{true, 2, name, KString(), 0, 0};
            return;
        }
        const MetaObject* meta = Helium::Compiler::metaObjectOfTypeWord(typeWord, m_compiler.imageBase());
        const Helium::IR::Object* object = meta ? m_compiler.compiledObjectForMetaObject(meta) : nullptr;
        // Without a compiled object the record is left as an earlier report set it.
        if (!object || !object->source)
            return;
        // A built-in type is reported by name only, with an empty file and a zero range.
        info = SymbolInfo{isBuiltinPath(object->source->path), 2, name, KString(), 0, 0};
        if (info.builtin)
            return;
        info.file = object->source->path;
        info.offset = object->range.offset;
        info.length = object->range.length;
    }

    void foundProperty(const Helium::TextSpan&, uint64_t owner, const MetaObject::PropertyData& property) override
    {
        // The class that declares the property: the one whose own members
        // hold its index.
        const MetaObject* declaring = Helium::Compiler::decodeMetaObjectReference(owner, m_compiler.imageBase());
        // Property indexes run on through the inheritance chain. With index 5, a class whose
        // indexBase is 8 is passed over, and a parent whose indexBase is 3 is taken as the
        // declaring one.
        while (declaring && declaring->parent() && property.index < declaring->indexBase())
            declaring = declaring->parent();
        if (!declaring)
            return;
        KString member;
        // The report carries only an index, so the name is found by searching the declaring
        // class's own properties for it.
        for (const auto& [name, data] : declaring->properties()) {
            if (data && data->index == property.index) {
                member = name;
                break;
            }
        }
        if (member.isEmpty())
            return;
        // Reported as built in first; the lines below correct this only when the class was
        // compiled from a source outside the modules.
        info = SymbolInfo{true, 1, withoutAttached(declaring->name()) + KString(".") + member, KString(), 0, 0};
        const Helium::IR::Object* object =
            declaring->isFrozen() ? m_compiler.compiledObjectForMetaObject(declaring) : nullptr;
        if (!object || !object->source)
            return;
        info.builtin = isBuiltinPath(object->source->path);
        if (info.builtin)
            return;
        info.file = object->source->path;
        int32_t offset = 0;
        int32_t length = 0;
        // The order matters when names repeat across the lists, as the first hit stops the search.
        // When all three miss, the file is still given, with a zero range.
        if (findDeclaration(object->propertyDeclarations, member, offset, length) ||
            findDeclaration(object->signals, member, offset, length) ||
            findDeclaration(object->functions, member, offset, length)) {
            info.offset = offset;
            info.length = length;
        }
    }

    // The name joins type and id, so a Rectangle with id box reads "Rectangle as box"; without an
    // id it is the type name alone.
    void foundObject(const Helium::TextSpan&, const Helium::IR::Object* object) override
    {
        if (!object || object->typeName.isEmpty() || !object->node) {
            KDebug() << "Internal error: Unexpected typeless object referenced";
            return;
        }
        const KString id = object->id().toString();
        info = SymbolInfo{false, 3, id.isEmpty() ? object->typeName : object->typeName + KString(" as ") + id,
            object->source ? object->source->path : KString(), object->range.offset, object->range.length};
    }

    void foundDeclaration(
        const Helium::TextSpan&, const KString& name, const KString& path, const Helium::TextSpan& declaration) override
    {
        info = SymbolInfo{false, 4, name, path, declaration.start, declaration.length};
    }

    SymbolInfo info;

private:
    Helium::Compiler& m_compiler;
};

} // namespace

// Held jointly by the handle and the posted closures, so it outlives a handle dropped while the
// worker is compiling. done and info are written only in the closure posted back to the main loop.
struct KivoCodeSuggestions::SymbolInfoRequest::Private {
    bool done = false;
    CancellationToken token = CancellationToken::create();
    Helium::CompileSession::CancelToken compileToken = std::make_shared<std::atomic<uint8_t>>(0);
    SymbolInfo info;
    std::function<void(const SymbolInfo&)> callback;
};

// Dropping the handle of an unfinished request cancels it, so a caller that wants the callback
// must keep the handle.
KivoCodeSuggestions::SymbolInfoRequest::~SymbolInfoRequest()
{
    cancel();
}

KivoCodeSuggestions::SymbolInfoRequest& KivoCodeSuggestions::SymbolInfoRequest::operator=(
    SymbolInfoRequest&& other) noexcept
{
    // Without this check a self-assignment would cancel its own running request.
    if (this != &other) {
        cancel();
        d = std::move(other.d);
    }
    return *this;
}

// Sets two signals: token is tested before the compile and before delivery, while compileToken is
// handed to the compiler itself. A finished or moved-from request is left alone.
void KivoCodeSuggestions::SymbolInfoRequest::cancel()
{
    if (d && !d->done) {
        d->token.cancel();
        d->compileToken->fetch_or(1);
    }
}

bool KivoCodeSuggestions::SymbolInfoRequest::isFinished() const
{
    // An empty handle counts as finished. A cancelled request does not, because cancelling leaves
    // done unset.
    return !d || d->done;
}

KivoCodeSuggestions::SymbolInfo KivoCodeSuggestions::SymbolInfoRequest::info() const
{
    return d ? d->info : SymbolInfo();
}

// The text and its companion are copied here, before posting, so the worker never touches the
// document. The closure holds the shared state and not the engine, which may go before it runs.
KivoCodeSuggestions::SymbolInfoRequest KivoCodeSuggestions::findSymbolInfo(
    int32_t position, int32_t length, std::function<void(const SymbolInfo&)> callback)
{
    auto d = std::make_shared<SymbolInfoRequest::Private>();
    d->callback = std::move(callback);
    const KString text = m_document->text();
    const KString states = companionText();
    std::shared_ptr<Shared> shared = m_shared;
    workerLoop()->post([shared, d, states, position, length, text] {
        // A dropped request ends silently: its callback is not called.
        if (!shared->alive || d->token.isCancelled())
            return;
        const FS::Path path = KivoCodeSuggestionsBuilders::compilePath(shared->workerFilename);
        Helium::Compiler compiler;
        compiler.setOptions(
            Helium::Compiler::SuggestionMode | Helium::Compiler::SymbolInformation | Helium::Compiler::EnumFromInteger);
        compiler.setCompilerCache(shared->completionCache.get());
        // Other components are read from the texts the index holds, so this runs on the worker,
        // which also rebuilds them.
        compiler.setFileContentCache(shared->fileContents());
        const KString statesPath = KivoCodeSuggestionsBuilders::statesPath(path.path());
        // The companion's text as it was at the time of the request is used for its path.
        if (!statesPath.isEmpty())
            compiler.addSourceOverride(statesPath, states);
        // The reporter needs the compiler to decode type words, and it must stay alive until
        // compile returns.
        SymbolInfoCallback reporter(compiler);
        compiler.setSymbolInfoCallback(&reporter, position, length);
        compiler.setCancelToken(d->compileToken);
        (void)compiler.compile(text, path);
        // Copied because the reporter ends with this closure. The compile result is ignored, so
        // whatever was reported is delivered even when the text has errors.
        const SymbolInfo info = reporter.info;
        shared->postToMain([d, info](KivoCodeSuggestions*) {
            // Tested again because the request may be cancelled after the worker posted this
            // closure and before it runs.
            if (d->token.isCancelled())
                return;
            // Set before the callback, so that inside it isFinished() is true, info() is valid and
            // destroying the handle cancels nothing.
            d->done = true;
            d->info = info;
            if (d->callback)
                d->callback(info);
        });
    });
    return SymbolInfoRequest(std::move(d));
}
