// Applying a chosen proposal: the replaced range, the text it becomes (a
// binding, a handler, a keyword template with placeholders, a shader), where
// the cursor goes and what the editor does next.

#include "core/text/text_cursor.h"
#include "core/text/text_document.h"
#include "ide/editor/code_suggestions.h"
#include "ide/editor/text_line_lexer.h"

#include <algorithm>
#include <iterator>
#include <optional>

using Helium::Suggestion;

namespace {

// Both ends of the range count as identifiers. The -1 that apply's next() gives past the end of
// the line falls outside it, so a missing token is never an identifier.
bool isIdentifier(int32_t kind)
{
    return kind >= KivoCodeSuggestions::IdentifierFirst && kind <= KivoCodeSuggestions::IdentifierLast;
}

// Returns the template for a keyword proposal and sets result to the FollowUp value as a number: 1
// goes to the next placeholder, 2 completes, 4 does both. The << >> pairs become one-character
// placeholder marks in apply, which also indents the lines after the first. An unknown number
// gives null with result 1, and apply then inserts the proposal's own text.
const char* snippetText(uint32_t snippet, int32_t& result)
{
    result = 1;
    switch (snippet) {
    case 1:
        return "alias <<name>>: <<source>>";
    case 2:
        result = 4;
        return "anchor <<target>>";
    case 3:
        return "enum <<Name>> {\n}";
    case 4:
        return "event <<name>>()";
    case 5:
        return "element <<Name>> {\n    <<Element>> {\n    }\n}";
    case 6:
        return "for var <<name>> in <<sequence>> {\n    <<Element>> {\n    }\n}\n";
    case 7:
        return "function <<name>>() {\n    <<body>>\n}\n";
    case 8:
        result = 2;
        return "on ";
    case 9:
        result = 4;
        return "property <<Type>> <<name>>";
    case 10:
        result = 2;
        return "with ";
    case 11:
        return "var <<name>> = <<expression>>\n";
    case 12:
        return "if <<expression>> {\n    <<body>>\n}\n";
    case 13:
        return "for var <<name>> in <<sequence>> {\n    <<body>>\n}\n";
    case 14:
        return "while <<expression>> {\n    <<body>>\n}\n";
    case 15:
        return "return <<expression>>";
    case 16:
        return "new <<Element>>";
    case 17:
        return "cast <<Element>>";
    default:
        return nullptr;
    }
}

KString placeholder(const char* name)
{
    return KString(KChar(char16_t(0xAB))) + KString(name) + KString(KChar(char16_t(0xBB)));
}

// Builds a string literal holding a whole shader. The lines are joined with a backslash and an n,
// two characters, so the literal stays on one line of the document. Any name but vertexShader gets
// the fragment text.
KString shaderTemplate(const KString& name)
{
    static const char* vertex[] = {"uniform highp mat4 kivo_Matrix;", "attribute highp vec4 kivo_Vertex;",
        "attribute highp vec2 kivo_MultiTexCoord0;", "varying highp vec2 kivo_TexCoord0;", "void main() {",
        "    kivo_TexCoord0 = kivo_MultiTexCoord0;", "    gl_Position = kivo_Matrix * kivo_Vertex;", "}"};
    static const char* fragment[] = {"varying highp vec2 kivo_TexCoord0;", "uniform sampler2D source;",
        "uniform lowp float kivo_Opacity;", "void main() {",
        "    gl_FragColor = texture2D(source, kivo_TexCoord0) * kivo_Opacity;", "}"};
    const bool isVertex = name == KString("vertexShader");
    const char** lines = isVertex ? vertex : fragment;
    const size_t count = isVertex ? std::size(vertex) : std::size(fragment);
    KString out("\"");
    for (size_t i = 0; i < count; ++i)
        out += (i ? KString("\\n") : KString()) + KString(lines[i]);
    return out + KString("\"");
}

KString joined(const std::vector<KString>& parts, const KString& separator)
{
    KString out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? separator : KString()) + parts[i];
    return out;
}

} // namespace

// Works in three steps: the switch only decides the new text, the cursor offset and the follow-up;
// the edit then runs as one block; last, a follow-up still at 0 may be raised. An index outside
// the list changes nothing.
KivoCodeSuggestions::FollowUp KivoCodeSuggestions::apply(int index, ApplyReason reason)
{
    if (index < 0 || index >= int(m_entries.size()))
        return Nothing;
    // A copy, so that s and t stay valid whatever happens to m_entries while the document is
    // edited.
    const Entry entry = m_entries[size_t(index)];
    const Suggestion& s = entry.suggestion;
    const KString& t = s.text;
    const int32_t k = s.kind;
    const int32_t g = entry.contextGroup;
    const KString text = m_document->text();

    // Partial Tab: a dotted type or colour whose next proposal shares the
    // first part inserts only that part.
    if (index == 0 && reason == Tab && (k == 0 || k == 10) && t.contains(KChar('.')) && m_entries.size() >= 2) {
        // With Gesture.Tap first and Gesture.Drag second, the head is "Gesture." and only that is
        // inserted, then completion runs again. If the second proposal has another head, the first
        // one is applied in full below.
        const KString head = t.left(t.indexOf(KChar('.')) + 1);
        if (m_entries[1].suggestion.text.startsWith(head)) {
            TextCursor cursor(m_document, m_replaceStart);
            cursor.setValues(m_replaceStart + m_replaceLength, m_replaceStart, -1);
            m_document->beginEdit();
            cursor.insertText(head);
            m_document->endEdit();
            m_document->setCursor(cursor);
            return Complete;
        }
    }

    // The tokens of the line after the replaced range.
    std::vector<Token> after;
    for (const Token& token : lineTokensAt(m_replaceStart)) {
        if (token.start >= m_replaceStart + m_replaceLength)
            after.push_back(token);
    }
    // Counts from 1 and gives -1 when there is no such token, so comparisons with a token kind
    // simply fail at the end of the line.
    auto next = [&](size_t n) -> int32_t { return n >= 1 && n <= after.size() ? after[n - 1].kind : -1; };

    int32_t rStart = m_replaceStart;
    int32_t rLength = m_replaceLength;
    // A member path is replaced whole: ". name . name ..." after the range.
    if (g == 0) {
        // Counts tokens that touch each other and alternate dot, identifier. A blank ends the
        // path, because the next token then doesn't start at end.
        size_t used = 0;
        int32_t end = rStart + rLength;
        for (size_t i = 0; i < after.size(); ++i) {
            const bool wantDot = (i % 2) == 0;
            if (after[i].start != end)
                break;
            if (wantDot ? after[i].kind != DotToken : !isIdentifier(after[i].kind))
                break;
            end = after[i].start + after[i].length;
            used = i + 1;
        }
        if (used >= 2) {
            // Only whole dot and identifier pairs are taken. For a range at 10 of length 7
            // followed by ".left.", used is 3 and whole is 2, so rLength becomes 18 + 4 - 10 = 12
            // and the last dot stays in the text. Erasing the pairs makes next(1) the first token
            // after the widened range.
            const size_t whole = used - (used % 2);
            rLength = after[whole - 1].start + after[whole - 1].length - rStart;
            after.erase(after.begin(), after.begin() + long(whole));
        }
    }

    // v replaces the range and u goes in at entry.location. c is the cursor's offset from the
    // start of the range once v is in; it may lie beyond v, in text that is kept. Without c the
    // cursor ends up behind v.
    KString v = t;
    KString u;
    std::optional<int> c;
    int32_t result = 0;
    bool onlyAtEnd = false; // insert v at the end of the range, keeping it
    auto plainKind = [&] { return k == 12 || k == 13 || k == 14; };

    // Gives every line after the first the indentation of the line being edited. Only spaces are
    // counted.
    auto reindent = [&](const KString& in) {
        const int line = m_document->lineOf(m_replaceStart);
        const int lineStart = m_document->lineStart(line);
        int blanks = 0;
        while (lineStart + blanks < text.length() && text.at(lineStart + blanks) == KChar(' '))
            ++blanks;
        // Blanks behind the start of the range don't count: a range starting at column 4 of a line
        // with 8 blanks pads by 4.
        blanks = std::min(blanks, m_replaceStart - lineStart);
        KString pad;
        for (int i = 0; i < blanks; ++i)
            pad += KString(" ");
        KString out;
        for (int i = 0; i < in.length(); ++i) {
            out += KString(in.at(i));
            // A newline that ends the template gets no padding, so no trailing blanks are left
            // behind it.
            if (in.at(i) == KChar('\n') && i + 1 < in.length())
                out += pad;
        }
        return out;
    };
    // Turns a member into an event handler. A property "width" becomes "width changed {}" with c =
    // 15, between the braces. Text ending in a dot is an unfinished path and gets no body; the
    // check after the edit then asks for completion.
    auto handlerForm = [&]() {
        if (!(entry.contextFlags & 1) && entry.location >= 0)
            u = KString("on ");
        if (!s.arguments.empty())
            v += KString("(") + joined(s.arguments, KString(", ")) + KString(")");
        if (!(entry.contextFlags & 2) && !v.endsWith(KString("."))) {
            if (k == 11)
                v += KString(" entered");
            else if (k == 2)
                v += KString(" changed");
            v += KString(" {}");
            c = v.length() - 1;
        }
        result = 0;
    };

    switch (reason) {
    case Dot:
        if (rLength == 0 || plainKind()) {
            v = KString(".");
            onlyAtEnd = true;
        } else {
            // Typing a dot accepts just the first part: Gesture.Tap becomes "Gesture.", and
            // completion goes on from there.
            const int dot = v.indexOf(KChar('.'));
            if (dot >= 0)
                v = v.left(dot);
            v += KString(".");
        }
        result = k == 14 ? 0 : 3;
        break;
    case Brace:
        if (plainKind()) {
            v = KString("{");
            onlyAtEnd = true;
        } else {
            v += KString(" {}");
            c = v.length() - 1;
        }
        result = 0;
        break;
    case Slash:
        // A folder proposal already ends in the slash, so it replaces what was typed; otherwise
        // the slash is just added.
        if (k == 14 && rLength > 0 && t.endsWith(KString("/"))) {
            result = 3;
        } else {
            v = KString("/");
            onlyAtEnd = true;
            result = 0;
        }
        break;
    case At:
        if (g == 0 && !t.endsWith(KString(".")) && next(1) != ColonToken) {
            v = t + KString("@") + placeholder("State") + KString(": ") + placeholder("expression");
            // The cursor goes before the "@", ahead of both placeholders, so that moving to the
            // next one reaches State first.
            c = t.length();
            result = 4;
        } else {
            v = KString("@");
            onlyAtEnd = true;
            result = 3;
        }
        break;
    case Tab:
    case Choose: {
        const bool typeContext = g == 3;
        // Kinds 0 and 9 are left out here because the object branches below take them first.
        const bool handlerContext = g == 0 && (k == 4 ? m_mode != 0 : (k != 0 && k != 9 && (m_allowed2 & 1)));
        if (!typeContext && (k == 0 || k == 9) && !isIdentifier(next(1))) {
            if (k == 0 && next(1) == AsToken) {
                if (isIdentifier(next(2)) && next(3) == LeftBraceToken) {
                    // Puts the cursor behind the existing brace. With "Rect as r {" at 0 and
                    // Rectangle replacing the 4 characters, the brace is at 10 and c = 10 + 1 - 4
                    // + 9 = 16.
                    c = after[2].start + 1 - (rStart + rLength) + v.length();
                } else {
                    v += KString(" {}");
                    c = v.length() - 1;
                }
            } else if (next(1) == LeftBraceToken) {
                c = v.length();
            } else if ((s.flags & 4) && s.detail == KString("Gesture.Tap")) {
                v = reindent(t + KString(" {\n    on tapped(point) {$}\n}"));
                // The "$" only marks the cursor. It is looked up after reindent, since the padding
                // moves it, and is then cut out.
                c = v.indexOf(KChar('$'));
                v = v.left(*c) + v.mid(*c + 1);
            } else {
                v += KString(" {}");
                c = v.length() - 1;
            }
            result = 0;
        } else if (!typeContext && (k == 0 || k == 9)) {
            // Keeps the identifier that follows and goes after it.
            c = after[0].start + after[0].length - (rStart + rLength) + v.length();
            result = 0;
        } else if (k == 4 && m_mode == 0) {
            // An existing parenthesis is kept, so the call doesn't get a second argument list.
            if (next(1) != LeftParenToken)
                v += KString("(") + joined(s.arguments, KString(", ")) + KString(")");
            result = 0;
        } else if (!typeContext && handlerContext) {
            handlerForm();
        } else if (k == 14) {
            result = t.endsWith(KString("/")) ? 3 : 0;
        } else if (k == 11) {
            if (t == KString("device(...)")) {
                v = KString("device(") + placeholder("devices") + KString(")");
                // The length of "device(", which puts the cursor right before the placeholder.
                c = 7;
                result = 4;
            } else if (next(1) == ColonToken) {
                result = next(2) == PlaceholderToken ? 1 : 0;
            }
        } else if (k == 12) {
            int32_t snippetResult = 1;
            const char* snippet = snippetText(s.snippet, snippetResult);
            if (snippet) {
                KString body(snippet);
                body = body.replaced(KString("<<"), KString(KChar(char16_t(0xAB))));
                body = body.replaced(KString(">>"), KString(KChar(char16_t(0xBB))));
                v = reindent(body);
                // Searched after the marks are replaced and the lines padded, so the offset fits
                // the text that is inserted.
                const int first = v.indexOf(KChar(char16_t(0xAB)));
                if (first >= 0)
                    c = first;
            }
            result = snippetResult;
        } else if (k == 13) {
            v += KString(": ");
            // Before the placeholder: "width" gives "width: «width»" with c = 7.
            c = v.length();
            v += KString(KChar(char16_t(0xAB))) + t + KString(KChar(char16_t(0xBB)));
            result = 1;
        } else if (typeContext) {
            result = 0;
        } else if (k == 3 && g == 1 && next(1) != LeftParenToken) {
            std::vector<KString> names;
            for (const KString& name : s.arguments)
                names.push_back(KString(KChar(char16_t(0xAB))) + name + KString(KChar(char16_t(0xBB))));
            v += KString("(");
            c = v.length();
            v += joined(names, KString(", ")) + KString(")");
            // Without arguments the text is "name()" with the cursor between the parentheses and
            // no placeholder to go to.
            result = s.arguments.empty() ? 0 : 1;
        } else if (k == 2 && g == 0 && !t.endsWith(KString(".")) && next(1) != ColonToken) {
            v += KString(": ");
            // The shader text is complete, so c stays unset and the cursor ends behind it. Other
            // properties get a placeholder to fill in.
            if (s.detail == KString("Shader") && (t == KString("vertexShader") || t == KString("fragmentShader"))) {
                v += shaderTemplate(t);
                result = 0;
            } else {
                c = v.length();
                v += placeholder("expression");
                result = 1;
            }
        }
        break;
    }
    }

    // The edit: the handler's "on " first, then the range.
    m_document->beginEdit();
    // entry.location was measured before the edit, so "on " goes in first. If it lands at or
    // before the range, the range moves right by its 3 characters.
    int shift = 0;
    if (!u.isEmpty() && entry.location >= 0 && entry.location <= text.length()) {
        TextCursor at(m_document, entry.location);
        at.insertText(u);
        if (entry.location <= rStart)
            shift = u.length();
    }
    const int start = rStart + shift;
    TextCursor cursor(m_document, start);
    // Equal ends select nothing, so the text is added; otherwise the selected range is
    // overwritten.
    if (onlyAtEnd)
        cursor.setValues(start + rLength, start + rLength, -1);
    else
        cursor.setValues(start + rLength, start, -1);
    cursor.insertText(v);
    m_document->endEdit();
    if (c) {
        TextCursor moved(m_document, start + *c);
        m_document->setCursor(moved);
    } else {
        m_document->setCursor(cursor);
    }

    // Only a follow-up still at 0 is changed: a type name moves on to the next placeholder, and a
    // proposal ending in a dot completes again. The test reads the proposal's text t, not the
    // inserted v.
    if (result == 0) {
        if (g == 3)
            result = 1;
        else if (t.endsWith(KString(".")))
            result = 2;
    }
    return FollowUp(result);
}
