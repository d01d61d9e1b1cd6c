#pragma once

#include "compiler/components/compile_session.h"
#include "ide/editor/code_suggestions.h"

#include <chrono>
#include <set>

class MetaObject;
namespace Helium {
class Compiler;
class CompilerCache;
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
    KivoCodeSuggestionsBuilders(
        KivoCodeSuggestions::Request& request, const FS::Path& filename, Helium::CompilerCache* cache)
        : m_request(request), m_filename(filename), m_cache(cache)
    {
    }

    // "#" tokens: the named colours of the colour table.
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

    KivoCodeSuggestions::Request& m_request;
    FS::Path m_filename;
    Helium::CompilerCache* m_cache;
};
