// The completion engine: the request made from the cursor, the worker that
// compiles a copy of the text and gathers the proposals, and the sorted list
// delivered back on the engine's thread.

#include "ide/editor/code_suggestions.h"

#include "compiler/ast/ast.h"
#include "compiler/ast/visitor.h"
#include "compiler/cache/compiler_cache.h"
#include "compiler/components/code_suggestion.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "core/fs/drive.h"
#include "core/log/klog.h"
#include "core/text/platform/text_font_path.h"
#include "core/text/text_document.h"
#include "ide/editor/code_suggestions_builders.h"
#include "ide/editor/text_line_lexer.h"
#include "ide/items/kivo_text_validators.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

using Helium::Suggestion;

namespace {

// Both ends of the range are included, so this relies on the identifier kinds being numbered
// without a gap between IdentifierFirst and IdentifierLast.
bool isIdentifierKind(int32_t kind)
{
    return kind >= KivoCodeSuggestions::IdentifierFirst && kind <= KivoCodeSuggestions::IdentifierLast;
}

bool hasAsciiUpper(const KString& text)
{
    for (int i = 0; i < text.length(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= u'A' && c <= u'Z')
            return true;
    }
    return false;
}

char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Gives "Main.states.kivo" for "Main.kivo" and an empty string for a path without the suffix. A
// states file would itself pass the suffix test and give "Main.states.states.kivo", so
// companionText rules those out first.
KString statesPathText(const KString& path)
{
    static const KString suffix = KString::fromLiteral(".kivo");
    if (!path.endsWith(suffix))
        return KString();
    return path.left(path.length() - suffix.length()) + KString::fromLiteral(".states.kivo");
}

bool isStatesFile(const FS::Path& path)
{
    return path.path().endsWith(KString::fromLiteral(".states.kivo"));
}

// The priority class of a proposal: 0 for secondary ones, else 1 or 2 for
// preferred ones.
int priorityClass(const Suggestion& s)
{
    // Bit 2 wins over bit 1: flags 0 give 1, flags 1 give 2, and flags 3 give 0. sortsBefore puts
    // the higher class first.
    return (s.flags & 2) ? 0 : 1 + (s.flags & 1);
}

} // namespace

// The worker's closures hold the Shared block and not the engine, so they can outlive it. The
// block's pointers back to the engine and its main loop are cleared in the destructor.
KivoCodeSuggestions::KivoCodeSuggestions(
    int32_t mode, TextDocument* document, KivoTextLineLexer* lexer, KivoCodeSuggestions* host)
    : m_mode(mode), m_document(document), m_lexer(lexer), m_host(host), m_shared(std::make_shared<Shared>())
{
    m_shared->engine = this;
    m_shared->mainLoop = &m_mainLoop;
}

const std::shared_ptr<EventLoop>& KivoCodeSuggestions::workerLoop()
{
    // Made on first use, so that an editor that never completes runs no
    // thread.
    if (m_workerLoop)
        return m_workerLoop;
    // A hosted engine takes its host's loop, which may itself come from a further host, so the
    // chain shares one thread and one reference count.
    if (m_host) {
        m_workerLoop = m_host->workerLoop();
        return m_workerLoop;
    }
    // The loop's last reference stops it and waits for its thread.
    m_workerLoop = std::shared_ptr<EventLoop>(new EventLoop(), [](EventLoop* loop) {
        loop->quit(true);
        delete loop;
    });
    if (!m_workerLoop->startThread())
        KLog() << "KivoCodeSuggestions: no worker thread could be started";
    return m_workerLoop;
}

KivoCodeSuggestions::~KivoCodeSuggestions()
{
    cancel();
    m_shared->closeWatch();
    {
        // The pointers are cleared under the mutex before the engine's members go. The lock's
        // scope ends before the loop is released, because dropping the last reference waits for
        // the thread, and a worker blocked on this mutex would then hang the wait.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->alive = false;
        m_shared->aliveGuard->store(false);
        m_shared->engine = nullptr;
        m_shared->mainLoop = nullptr;
    }
    m_workerLoop.reset();
    m_mainLoop.clear();
}

int KivoCodeSuggestions::workerRuns() const
{
    return m_shared->workerRuns.load();
}

int KivoCodeSuggestions::indexBuilds() const
{
    return m_shared->indexBuilds.load();
}

// The names are written on the worker loop, where runRequest also runs, so the two do not touch
// the list at the same time. Calling this makes the worker loop if there is none yet.
void KivoCodeSuggestions::setProjectFontNames(const std::vector<KString>& names)
{
    std::shared_ptr<Shared> shared = m_shared;
    workerLoop()->post([shared, names] {
        if (shared->alive)
            shared->projectFontNames = names;
    });
}

void KivoCodeSuggestions::setProjectFonts(std::shared_ptr<TextGlyphCache::FontPath> fonts)
{
    // The old source is disconnected before it is replaced, so its later changes no longer reach
    // this engine. The call at the end sends the present names at once, without waiting for a
    // change; a null source sends an empty list.
    m_fontConnection.disconnect();
    m_projectFonts = std::move(fonts);
    if (m_projectFonts)
        m_fontConnection = m_projectFonts->changed.connect(this, &KivoCodeSuggestions::projectFontsContentsChanged);
    projectFontsContentsChanged();
}

void KivoCodeSuggestions::projectFontsContentsChanged()
{
    setProjectFontNames(m_projectFonts ? m_projectFonts->fontNames() : std::vector<KString>());
}

void KivoCodeSuggestions::setFilename(const FS::Path& path)
{
    if (path == m_filename)
        return;
    m_filename = path;
    std::shared_ptr<Shared> shared = m_shared;
    // The closure takes a plain pointer because it runs on that very loop. A shared reference held
    // there could become the last one, and the loop's deleter would then wait for the thread it is
    // running on.
    EventLoop* loop = workerLoop().get();
    loop->post([shared, path, loop] {
        if (shared->alive)
            shared->setWorkerFilename(path, loop);
    });
}

// Empty when no file is set, when the file is itself a states file, when its path lacks the
// suffix, or when the companion does not exist. A companion reader, if set, takes precedence over
// the drive.
KString KivoCodeSuggestions::companionText() const
{
    if (m_filename.isNull() || isStatesFile(m_filename))
        return KString();
    const FS::Path states(m_filename.drive(), statesPathText(m_filename.path()));
    if (states.path().isEmpty())
        return KString();
    if (m_companionReader)
        return m_companionReader(states);
    FS::Drive* drive = states.drive();
    if (!drive || !drive->rawFileExists(states.path()))
        return KString();
    return KString::fromUtf8(drive->rawFile(states.path()));
}

// Turns the lexer's line-relative starts into document positions: with a line starting at 120, a
// token at 4 comes out at 124. Without a lexer the list is empty, which suggest treats like a
// cursor on blank space.
std::vector<KivoCodeSuggestions::Token> KivoCodeSuggestions::lineTokensAt(int position) const
{
    std::vector<Token> out;
    if (!m_lexer)
        return out;
    const int line = m_document->lineOf(position);
    const KivoTextLineLexer::LineTokens tokens = m_lexer->lineTokens(line);
    out.reserve(tokens.tokens.size());
    for (const KivoTextLineLexer::Token& t : tokens.tokens)
        out.push_back(Token{tokens.lineStart + t.start, t.length, t.kind});
    return out;
}

// Finds the token to complete and also updates m_line. Having none is reported as a token of
// length 0 and kind 0 at the cursor.
KivoCodeSuggestions::Token KivoCodeSuggestions::tokenAtCursor()
{
    const int p = m_document->cursor().position();
    m_line = m_document->lineOf(p);
    for (const Token& t : lineTokensAt(p)) {
        const int s = t.start;
        const int e = t.start + t.length;
        if (s > p)
            break;
        // Words, colours and placeholders count as touched at both ends, other tokens only
        // strictly inside. With a token over 10 to 14, a cursor at 14 still finds an identifier
        // but not a string.
        if (isIdentifierKind(t.kind) || t.kind == ColorToken || t.kind == PlaceholderToken) {
            if (s <= p && p <= e)
                return t;
            continue;
        }
        if (s < p && p < e) {
            if (t.kind == MultilineStringToken || t.kind == BlockStringToken || t.kind == LineCommentToken)
                break;
            return t;
        }
    }
    return Token{p, 0, 0};
}

// Works on a copy and returns true only when the proposal was added. With the qualifier "font.",
// "font.bold" is stored as "bold", while "font." itself is refused because nothing would be left
// to insert.
bool KivoCodeSuggestionsAdmit::admit(KivoCodeSuggestions::Request& request, const Suggestion& proposal, int32_t order)
{
    Suggestion s = proposal;
    if (s.text.contains(KChar('$')))
        return false;
    // Filled in before the qualifier is cut off, so the detail keeps the full text.
    if (s.kind == 0 && s.detail.isEmpty())
        s.detail = s.text;
    if (!request.qualifier.isEmpty()) {
        if (s.text.length() <= request.qualifier.length() || !s.text.startsWith(request.qualifier))
            return false;
        s.text = s.text.mid(request.qualifier.length());
    }
    // The key is the text after the qualifier is removed, so of several proposals inserting the
    // same text the first one admitted stays, whatever its kind or detail.
    if (!request.added.insert(s.text).second)
        return false;
    KivoCodeSuggestions::Entry entry;
    static constexpr int32_t groups[9] = {0, 0, 1, 3, 0, 0, 1, 1, 2};
    const int32_t type = request.contextType;
    // Indexed by context type: 3 gives group 3 and 8 gives group 2. Types outside 1 to 8 fall back
    // to group 0 and do not read past the table.
    entry.contextGroup = (type >= 1 && type <= 8) ? groups[type] : 0;
    entry.contextFlags = request.contextFlags;
    entry.location = request.location;
    entry.order = order;
    entry.suggestion = std::move(s);
    request.results.push_back(std::move(entry));
    return true;
}

// Classifies the cursor's place, copies what the worker needs into a request and posts it. The
// mode picks the builder in runRequest: 0 colours, 1 strings, 2 compiling the text. The list
// already shown stays until deliver replaces it.
void KivoCodeSuggestions::suggest()
{
    const auto started = std::chrono::steady_clock::now();
    if (m_current) {
        m_current->cancel();
        m_current.reset();
    }
    const int p = m_document->cursor().position();
    m_line = m_document->lineOf(p);
    m_replaceStart = p;
    m_replaceLength = 0;

    auto request = std::make_shared<Request>();
    request->started = started;
    request->mode = m_mode;
    KString text = m_document->text();
    int32_t requestMode = 2;
    int32_t completionStart = -1;
    int32_t completionLength = 0;
    KString prefix;
    bool insertBlank = false;
    for (const Token& t : lineTokensAt(p)) {
        const int s = t.start;
        const int e = t.start + t.length;
        // The cursor lies in a gap before this token. Stopping here relies on the tokens coming in
        // ascending order.
        if (s > p) {
            insertBlank = true;
            break;
        }
        if (isIdentifierKind(t.kind) || t.kind == PlaceholderToken) {
            if (p > e)
                continue;
            // The whole token is to be replaced, but only the part left of the cursor filters. For
            // "width" at 40 with the cursor at 43, the range is 40 with length 5 and the prefix is
            // "wid". A placeholder gives no prefix.
            m_replaceStart = s;
            m_replaceLength = t.length;
            if (isIdentifierKind(t.kind) && p > s)
                prefix = text.mid(s, p - s);
            completionStart = s;
            completionLength = t.length;
            break;
        }
        if (t.kind == ColorToken) {
            if (p > e)
                continue;
            m_replaceStart = s;
            m_replaceLength = t.length;
            if (p > s)
                prefix = text.mid(s, p - s);
            requestMode = 0;
            completionStart = s;
            completionLength = t.length;
            break;
        }
        if (!(s < p && p < e))
            continue;
        if (t.kind == StringToken) {
            requestMode = 1;
            const int contentStart = s + 1;
            const KString content = text.mid(contentStart, std::max(0, t.length - 2));
            const int c = p - contentStart;
            // Only the path segment under the cursor is replaced. For "img/ico/a.png" with its
            // opening quote at 20 and the cursor at 30, the content starts at 21, c is 9 and the
            // slash is found at 7. The replacement starts at 29 with length 5, the folder is
            // "img/ico/" and the prefix is "a".
            const int slash = content.lastIndexOf(KChar('/'), c - 1);
            if (slash < 0) {
                m_replaceStart = contentStart;
                m_replaceLength = content.length();
                prefix = content.left(c);
            } else {
                m_replaceStart = contentStart + slash + 1;
                m_replaceLength = content.length() - slash - 1;
                request->stringFolder = content.left(slash + 1);
                prefix = content.mid(slash + 1, c - slash - 1);
            }
            completionStart = s;
            completionLength = t.length;
        }
        // Inside any other token (comments, other strings, operators)
        // nothing is proposed.
        goto made;
    }
    // The tokens ran out without one taking the cursor, as at the end of a line or with no lexer.
    if (completionStart < 0)
        insertBlank = true;
    if (insertBlank) {
        // The blank gives the compile a one-character range to complete at. It goes into the
        // request's copy, not the document, and shifts what follows the cursor by one.
        text = text.left(p) + KString(" ") + text.mid(p);
        completionStart = p;
        completionLength = 1;
    }
// Arriving from a comment or operator, completionStart is still -1. runRequest then builds nothing
// but still delivers, so an empty list replaces the old one.
made:
    request->prefix = prefix;
    request->prefixHasUpper = hasAsciiUpper(prefix);
    request->text = text;
    // Read here, on the engine's thread, like the host's text below, so the worker uses copies and
    // not live documents.
    request->statesText = companionText();
    if (requestMode == 0)
        request->projectColors = KivoColorValidator::projectColors();
    if ((m_mode == 0 || m_mode == 2) && m_host) {
        request->hostText = m_host->m_document->text();
        request->hostPath = m_host->m_filename;
        request->scopeText = m_scopeText;
    }
    // Set before posting, since deliver accepts a result only when it belongs to this very
    // request.
    m_current = request;
    std::shared_ptr<Shared> shared = m_shared;
    workerLoop()->post([shared, request, requestMode, completionStart, completionLength] {
        if (shared->alive)
            runRequest(shared, request, requestMode, completionStart, completionLength);
    });
}

// Unlike a new suggest, this also empties the current list, and it does so without calling
// suggestionsChanged.
void KivoCodeSuggestions::cancel()
{
    if (m_current) {
        m_current->cancel();
        m_current.reset();
    }
    m_entries.clear();
}

Suggestion KivoCodeSuggestions::suggestionAt(int index) const
{
    if (index < 0 || index >= int(m_entries.size()))
        return Suggestion();
    return m_entries[size_t(index)].suggestion;
}

std::vector<Suggestion> KivoCodeSuggestions::suggestions() const
{
    std::vector<Suggestion> out;
    out.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        out.push_back(e.suggestion);
    return out;
}

namespace {

// Snippets must begin with the prefix; others may contain it anywhere. "wid" matches "width" and
// "implicitWidth", but "Wid", having a capital, is compared exactly and matches only the second.
// Flag 8 exempts a proposal from filtering.
bool passesPrefix(const KivoCodeSuggestions::Entry& entry, const KString& prefix, bool hasUpper)
{
    if (entry.suggestion.flags & 8)
        return true;
    if (prefix.isEmpty())
        return true;
    const KString::CaseMode mode = hasUpper ? KString::CaseMode::Exact : KString::CaseMode::AsciiInsensitive;
    if (entry.suggestion.kind == Suggestion::SnippetKind)
        return entry.suggestion.text.startsWith(prefix, mode);
    return entry.suggestion.text.indexOf(prefix, 0, mode) >= 0;
}

bool sortsBefore(const KivoCodeSuggestions::Entry& a, const KivoCodeSuggestions::Entry& b)
{
    const int ca = priorityClass(a.suggestion);
    const int cb = priorityClass(b.suggestion);
    if (ca != cb)
        return ca > cb;
    if (a.order != b.order)
        return a.order < b.order;
    const KString& x = a.suggestion.text;
    const KString& y = b.suggestion.text;
    const int n = std::min(x.length(), y.length());
    for (int i = 0; i < n; ++i) {
        const char16_t u = foldAscii(x.at(i).unicode());
        const char16_t v = foldAscii(y.at(i).unicode());
        if (u != v)
            return u < v;
    }
    // At equal stems the form with a trailing dot goes first, so "font." precedes "font";
    // otherwise the shorter text leads. Texts differing only in ASCII case compare as equal, and
    // the stable sort keeps their order of admission.
    if (x.length() == y.length() + 1 && x.at(y.length()) == KChar('.'))
        return true;
    if (y.length() == x.length() + 1 && y.at(x.length()) == KChar('.'))
        return false;
    return x.length() < y.length();
}

} // namespace

// Filters, sorts, then moves the best prefix match to the front. It changes the request's results
// in place, so it runs after the builder is done.
void KivoCodeSuggestionsAdmit::finish(KivoCodeSuggestions::Request& request)
{
    std::vector<KivoCodeSuggestions::Entry>& results = request.results;
    if (!request.prefix.isEmpty() || !request.qualifier.isEmpty()) {
        std::vector<KivoCodeSuggestions::Entry> kept;
        kept.reserve(results.size());
        for (auto& entry : results) {
            if (passesPrefix(entry, request.prefix, request.prefixHasUpper))
                kept.push_back(std::move(entry));
        }
        results = std::move(kept);
    }
    std::stable_sort(results.begin(), results.end(), sortsBefore);
    if (request.prefix.isEmpty())
        return;
    size_t best = results.size();
    int bestGrade = 3;
    // Grade 0 is an exact start, 1 a start ignoring case, 2 a match elsewhere; the first entry of
    // the lowest grade wins. For "wid", the sorted list "implicitWidth", "Widget", "width" has
    // grades 2, 1, 0, so "width" is chosen.
    for (size_t i = 0; i < results.size(); ++i) {
        const KString& text = results[i].suggestion.text;
        int grade = 2;
        if (text.startsWith(request.prefix))
            grade = 0;
        else if (!request.prefixHasUpper && text.startsWith(request.prefix, KString::CaseMode::AsciiInsensitive))
            grade = 1;
        if (grade < bestGrade) {
            bestGrade = grade;
            best = i;
            if (grade == 0)
                break;
        }
    }
    // Rotating moves that one entry and keeps the others in sorted order: the example becomes
    // "width", "implicitWidth", "Widget".
    if (best < results.size() && best > 0)
        std::rotate(results.begin(), results.begin() + long(best), results.begin() + long(best) + 1);
}

// Runs on the worker loop. A request cancelled before it starts is not counted as a run, and one
// cancelled while building is neither sorted nor posted.
void KivoCodeSuggestions::runRequest(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Request>& request,
    int32_t requestMode, int32_t position, int32_t length)
{
    request->allowed = 0;
    request->allowed2 = 0;
    if (request->cancelled())
        return;
    shared->workerRuns.fetch_add(1);
    KivoCodeSuggestionsBuilders builders(*request, *shared);
    switch (requestMode) {
    case 0:
        builders.buildColours();
        break;
    case 1:
        if (position >= 0)
            builders.buildStrings(position, length);
        break;
    default:
        if (position >= 0)
            builders.compileAndWalk(position, length);
        break;
    }
    if (request->cancelled())
        return;
    KivoCodeSuggestionsAdmit::finish(*request);
    // The closure shares ownership of the request, which keeps the results alive until the
    // engine's thread takes them.
    shared->postToMain([request](KivoCodeSuggestions* engine) { engine->deliver(request); });
}

void KivoCodeSuggestions::deliver(const std::shared_ptr<Request>& request)
{
    // Checked again here because a cancel or a newer suggest may have come while the result was on
    // its way.
    if (request->cancelled() || request != m_current)
        return;
    m_entries = std::move(request->results);
    m_allowed = request->allowed;
    m_allowed2 = request->allowed2;
    // Cleared before the notification, which comes last, so a handler sees the complete new list
    // and may start another request without this one being cancelled. The time measured above
    // includes the wait for the worker.
    m_current.reset();
    m_lastMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - request->started).count();
    suggestionsChanged();
}
