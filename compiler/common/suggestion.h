#pragma once

#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Helium {

// One completion proposal of a compilation in suggestion mode. Copies share
// the strings and copy the argument list; a move takes the list over and
// leaves the source's empty.
struct Suggestion {
    static constexpr int32_t SnippetKind = 12;

    Suggestion() = default;
    Suggestion(int32_t kind, const KString& text) : kind(kind), text(text) { }
    Suggestion(int32_t kind, KStringRef text) : kind(kind), text(text.toString()) { }
    // A snippet proposal: kind 12 with its template number.
    Suggestion(uint32_t snippet, const KString& text) : kind(SnippetKind), text(text), snippet(snippet) { }
    Suggestion(uint32_t snippet, KStringRef text) : kind(SnippetKind), text(text.toString()), snippet(snippet) { }
    Suggestion(int32_t kind, const KString& text, const KString& detail) : kind(kind), text(text), detail(detail) { }
    Suggestion(int32_t kind, KStringRef text, KStringRef detail)
        : kind(kind), text(text.toString()), detail(detail.toString())
    {
    }
    Suggestion(const Suggestion&) = default;
    Suggestion& operator=(const Suggestion&) = default;
    Suggestion(Suggestion&& other) noexcept
        : kind(other.kind), flags(other.flags), text(other.text), snippet(other.snippet),
          arguments(std::move(other.arguments)), url(other.url), detail(other.detail), nativeMember(other.nativeMember)
    {
        other.arguments.clear();
    }
    Suggestion& operator=(Suggestion&& other) noexcept
    {
        kind = other.kind;
        flags = other.flags;
        text = other.text;
        snippet = other.snippet;
        arguments = std::move(other.arguments);
        other.arguments.clear();
        url = other.url;
        detail = other.detail;
        nativeMember = other.nativeMember;
        return *this;
    }

    int32_t kind = 0;
    int32_t flags = 0;
    KString text;
    uint32_t snippet = 0;
    std::vector<KString> arguments;
    KString url;
    KString detail;
    const void* nativeMember = nullptr;
};

} // namespace Helium
