#pragma once

#include "compiler/common/suggestion.h"
#include "core/eventloop/cancellation_token.h"
#include "core/eventloop/delegate.h"
#include "core/eventloop/event_loop.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"
#include "core/text/platform/text_glyph_cache.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class KivoTextLineLexer;
class TextDocument;

// The completion engine of one code field: the proposals for the cursor of
// the field's document, computed on a worker loop from a copy of the text and
// delivered on the thread that made the engine; applying a chosen proposal
// to the text as one edit. Mode 1 serves a whole source file (the code
// editor), modes 0 and 2 an expression field (trigger and condition), which
// shares its host's worker loop.
class KivoCodeSuggestions : public DelegateReceiver {
public:
    // Why a proposal is applied, as the popup sends it.
    enum ApplyReason : int32_t {
        Tab = 0, // Tab with no row selected: the first proposal
        Dot = 1,
        Brace = 2,
        Slash = 3,
        At = 4,
        Choose = 5, // Return, Tab with a row selected, a click
    };
    // What the editor does after an apply.
    enum FollowUp : int32_t {
        Nothing = 0,
        NextPlaceholder = 1,
        Complete = 2,
        CompleteTyped = 3,
        NextPlaceholderAndComplete = 4,
    };

    // A proposal with what the request noted when it admitted it: the sort
    // order a builder gave it, and the completion context applying reads.
    struct Entry {
        Helium::Suggestion suggestion;
        int32_t order = 0;
        // 0 member, condition and device; 1 expression and anchors; 2 alias
        // source; 3 type name.
        int32_t contextGroup = 0;
        // Bit 0: the context is an event handler; bit 1: it has a body or
        // its parameter part already.
        int32_t contextFlags = 0;
        // Where an event handler's "on " goes; -1 for none.
        int32_t location = -1;
    };

    // A token of the cursor's line in document positions; kind 0 and length
    // 0 at the cursor when there is none.
    struct Token {
        int32_t start = 0;
        int32_t length = 0;
        int32_t kind = 0;
    };

    // The lexer's token kinds the engine tests.
    enum TokenKind : int32_t {
        ColonToken = 17,
        ColorToken = 18,
        DotToken = 33,
        IdentifierFirst = 55,
        IdentifierLast = 58,
        LeftBraceToken = 63,
        LeftParenToken = 66,
        PlaceholderToken = 82,
        StringToken = 101,
        MultilineStringToken = 127,
        BlockStringToken = 128,
        QuotedPlaceholderToken = 129,
        LineCommentToken = 130,
        BlockCommentToken = 131,
        AsToken = 135,
    };

    // Emitted on the engine's thread when a request delivered its list.
    delegate<void()> suggestionsChanged;

    KivoCodeSuggestions(int32_t mode, TextDocument* document, KivoTextLineLexer* lexer, KivoCodeSuggestions* host);
    ~KivoCodeSuggestions();
    KivoCodeSuggestions(const KivoCodeSuggestions&) = delete;
    KivoCodeSuggestions& operator=(const KivoCodeSuggestions&) = delete;

    int32_t mode() const { return m_mode; }
    // The file the field edits; its folder's components and the states
    // companion come from it. The same path again changes nothing.
    void setFilename(const FS::Path& path);
    const FS::Path& filename() const { return m_filename; }
    // The text of the state owning an expression field's transition.
    void setScopeText(const KString& text) { m_scopeText = text; }
    // The companion text of a file (an open editor's unsaved text, else the
    // file's); by default the file read from disk.
    void setCompanionReader(std::function<KString(const FS::Path&)> reader) { m_companionReader = std::move(reader); }

    // Cancels the running request and starts one for the cursor.
    void suggest();
    // Cancels the running request and clears the list.
    void cancel();
    bool isPending() const { return m_current != nullptr; }

    int suggestionCount() const { return int(m_entries.size()); }
    Helium::Suggestion suggestionAt(int index) const;
    std::vector<Helium::Suggestion> suggestions() const;
    const std::vector<Entry>& entries() const { return m_entries; }
    int32_t replaceStart() const { return m_replaceStart; }
    int32_t replaceLength() const { return m_replaceLength; }
    // The token completion would work on at the cursor.
    Token tokenAtCursor();

    // Applies entry index of the delivered list to the document as one edit
    // and says what the editor does next.
    FollowUp apply(int index, ApplyReason reason);

    // What a range of the text refers to. kind: 0 nothing found, 1 a member,
    // 2 a type, 3 an object referenced by id, 4 a declared name. builtin: the
    // run time's or a built-in module's (no file to open: help instead).
    struct SymbolInfo {
        bool builtin = false;
        int32_t kind = 0;
        KString name;
        KString file;
        int32_t offset = 0;
        int32_t length = 0;
    };
    // A question findSymbolInfo asked. Destroying the handle (or moving
    // another into it) cancels the question: its answer is dropped.
    class SymbolInfoRequest {
    public:
        struct Private;
        SymbolInfoRequest() = default;
        explicit SymbolInfoRequest(std::shared_ptr<Private> d) : d(std::move(d)) { }
        ~SymbolInfoRequest();
        SymbolInfoRequest(SymbolInfoRequest&& other) noexcept = default;
        SymbolInfoRequest& operator=(SymbolInfoRequest&& other) noexcept;
        SymbolInfoRequest(const SymbolInfoRequest&) = delete;
        SymbolInfoRequest& operator=(const SymbolInfoRequest&) = delete;
        // True once answered; also for an empty handle.
        bool isFinished() const;
        // The answer; the zero record before it and for an empty handle.
        SymbolInfo info() const;

    private:
        void cancel();
        std::shared_ptr<Private> d;
    };
    // Compiles a copy of the text on the worker with the compiler reporting
    // the symbols at [position, position + length); callback gets the last
    // one reported (the zero record when none) later on this thread.
    SymbolInfoRequest findSymbolInfo(int32_t position, int32_t length, std::function<void(const SymbolInfo&)> callback);

    // The family names of the project's own fonts, proposed in strings of
    // font properties after the built-in ones.
    void setProjectFontNames(const std::vector<KString>& names);
    // The project's font folder (the build manager's project fonts; null
    // for none): its names now and whenever its contents change.
    void setProjectFonts(std::shared_ptr<TextGlyphCache::FontPath> fonts);
    // Hands the current names of the project fonts to the worker.
    void projectFontsContentsChanged();

    // How many requests reached the worker, for tests of cancellation.
    int workerRuns() const;
    // How many times the component index was built (a new file name, a
    // change in its folder).
    int indexBuilds() const;
    // How long the last delivered request took from suggest on.
    double lastMilliseconds() const { return m_lastMilliseconds; }

    struct Request;
    // The worker-side state (the component index, the caches).
    struct Shared;
    // The context flags (allowed, allowed2) of the delivered request.
    int32_t allowed() const { return m_allowed; }
    int32_t allowed2() const { return m_allowed2; }

private:
    const std::shared_ptr<EventLoop>& workerLoop();
    static void runRequest(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Request>& request,
        int32_t requestMode, int32_t position, int32_t length);
    void deliver(const std::shared_ptr<Request>& request);
    KString companionText() const;
    // The tokens of the line holding position, in document positions.
    std::vector<Token> lineTokensAt(int position) const;

    int32_t m_mode;
    TextDocument* m_document;
    KivoTextLineLexer* m_lexer;
    KivoCodeSuggestions* m_host;
    FS::Path m_filename;
    KString m_scopeText;
    int32_t m_line = 0;
    int32_t m_replaceStart = 0;
    int32_t m_replaceLength = 0;
    std::vector<Entry> m_entries;
    // The context flags of the delivered request (allowed, allowed2).
    int32_t m_allowed = 0;
    int32_t m_allowed2 = 0;
    double m_lastMilliseconds = 0;
    std::shared_ptr<Request> m_current;
    std::function<KString(const FS::Path&)> m_companionReader;
    std::shared_ptr<TextGlyphCache::FontPath> m_projectFonts;
    DelegateReceiver::Handle m_fontConnection;
    EventLoop m_mainLoop{EventLoop::Attached};
    // The worker loop: the engine's own, or its host's.
    std::shared_ptr<EventLoop> m_workerLoop;
    // The worker-side state, kept alive by every closure posted to the
    // worker; alive is cleared when the engine goes so that queued closures
    // return at once.
    std::shared_ptr<Shared> m_shared;
};
