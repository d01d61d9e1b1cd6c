#pragma once

#include "compiler/common/suggestion.h"
#include "compiler/components/code_suggestion.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Silver::AST {
class Node;
}

namespace Helium {

// What the code suggestions ask of a compile (code_suggestion.h): the
// type-name request, the editor's interfaces, the spans that mark the cursor
// and the symbol asked about, and the proposals gathered. The interface
// objects belong to the caller. Part of Helium::Compiler.
class SuggestionRequests {
public:
    // The type-name request (see Compiler::setTypeNameRequest).
    int32_t typeNameRequestMode() const { return m_typeNameRequestMode; }
    const KString& typeNameRequestText() const { return m_typeNameRequestText; }
    Silver::AST::Node* typeNameRequestNode() const { return m_typeNameRequestNode; }

    using SymbolInfoCallback = Helium::SymbolInfoCallback;
    using CompletionInfoDelegate = Helium::CompletionInfoDelegate;
    using FileContentCache = Helium::FileContentCache;
    void setSymbolInfoCallback(SymbolInfoCallback* callback, int32_t start, int32_t length)
    {
        m_symbolInfo = callback;
        m_symbolSpan = TextSpan{start, length};
    }
    SymbolInfoCallback* symbolInfoCallback() const { return m_symbolInfo; }
    const TextSpan& symbolSpan() const { return m_symbolSpan; }
    void setCompletionInfoDelegate(CompletionInfoDelegate* delegate) { m_completionDelegate = delegate; }
    CompletionInfoDelegate* completionInfoDelegate() const { return m_completionDelegate; }
    void setFileContentCache(FileContentCache* cache) { m_fileContentCache = cache; }
    FileContentCache* fileContentCache() const { return m_fileContentCache; }
    // The cursor's span in the file at path (adds or replaces its entry).
    void setCompletionSpan(const KString& path, int32_t start, int32_t length);
    // The entry of path; null when it has none.
    const TextSpan* completionSpan(const KString& path) const;
    // The symbol span meets the text at (offset, length) (touching counts).
    bool overlapsSymbolRequest(int64_t offset, int64_t length) const
    {
        return offset <= m_symbolSpan.end() && offset + length >= int64_t(m_symbolSpan.start);
    }
    const std::vector<Suggestion>& suggestions() const { return m_suggestions; }
    std::vector<Suggestion>& suggestionList() { return m_suggestions; }
    void clearSuggestions() { m_suggestions.clear(); }
    void addSuggestion(const Suggestion& suggestion) { m_suggestions.push_back(suggestion); }

protected:
    int32_t m_typeNameRequestMode = 0;
    KString m_typeNameRequestText;
    Silver::AST::Node* m_typeNameRequestNode = nullptr;
    SymbolInfoCallback* m_symbolInfo = nullptr;
    TextSpan m_symbolSpan;
    CompletionInfoDelegate* m_completionDelegate = nullptr;
    FileContentCache* m_fileContentCache = nullptr;
    std::vector<std::pair<KString, TextSpan>> m_completionSpans;
    std::vector<Suggestion> m_suggestions;
};

} // namespace Helium
