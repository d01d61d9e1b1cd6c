#include "ide/source/swatch_references.h"

#include "compiler/parser/lexer.h"
#include "compiler/parser/token_kind.h"
#include "core/fs/path.h"
#include "ide/source/source_files.h"

#include <optional>
#include <utility>
#include <vector>

namespace {

struct Occurrence {
    int start = 0;
    int length = 0;
};

// Replaces the occurrences, last first, and writes the file.
bool apply(const FS::Path& path, KString text, const std::vector<Occurrence>& found, const KString& replacement)
{
    if (found.empty())
        return false;
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        text.replace(it->start, it->length, replacement);
    return SourceFiles::write(path, text);
}

bool isUpperIdentifier(int token)
{
    return token == Silver::T_UPPER_IDENTIFIER || token == Silver::T_UPPER_IDENTIFIER_NL;
}

} // namespace

bool replaceColorLiterals(const FS::Path& path, const Color& color, const KString& swatchName)
{
    const std::optional<KString> read = SourceFiles::read(path);
    if (!read || read->isEmpty())
        return false;
    const KString& text = *read;
    Silver::Lexer lexer(nullptr);
    lexer.setCode(text, 1);
    std::vector<Occurrence> found;
    for (int token = lexer.lex(); token != 0; token = lexer.lex()) {
        if (token != Silver::T_COLOR)
            continue;
        bool ok = false;
        const Color parsed = Color::parse(text.mid(lexer.tokenOffset(), lexer.tokenLength()), nullptr, &ok);
        if (ok && parsed == color)
            found.push_back({lexer.tokenOffset(), lexer.tokenLength()});
    }
    const KString replacement = swatchName.startsWith(KChar(u'#')) ? swatchName : KString("#") + swatchName;
    return apply(path, text, found, replacement);
}

bool renameSwatchReferences(const FS::Path& path, const KString& oldName, const KString& newName)
{
    const std::optional<KString> read = SourceFiles::read(path);
    if (!read || read->isEmpty() || oldName.isEmpty())
        return false;
    const KString& text = *read;
    Silver::Lexer lexer(nullptr);
    lexer.setCode(text, 1);
    std::vector<Occurrence> found;
    int token = lexer.lex();
    while (token != 0) {
        if (token != Silver::T_COLOR) {
            token = lexer.lex();
            continue;
        }
        const int start = lexer.tokenOffset() + 1;
        KString name = text.mid(start, lexer.tokenLength() - 1);
        int end = lexer.tokenOffset() + lexer.tokenLength();
        token = lexer.lex();
        // ".Part" runs, as long as the old name goes on with them.
        while (oldName.startsWith(name) && name != oldName && token == Silver::T_DOT) {
            const int dotEnd = lexer.tokenOffset() + lexer.tokenLength();
            const int next = lexer.lex();
            if (!isUpperIdentifier(next) || lexer.tokenOffset() != dotEnd) {
                token = next;
                break;
            }
            name += KString(".") + text.mid(lexer.tokenOffset(), lexer.tokenLength());
            end = lexer.tokenOffset() + lexer.tokenLength();
            token = lexer.lex();
        }
        // A longer name of the same start is another swatch.
        if (name == oldName && token == Silver::T_DOT) {
            const int dotEnd = lexer.tokenOffset() + lexer.tokenLength();
            const int next = lexer.lex();
            const bool longer = isUpperIdentifier(next) && lexer.tokenOffset() == dotEnd;
            token = next;
            if (longer)
                continue;
        }
        if (name == oldName)
            found.push_back({start, end - start});
    }
    return apply(path, text, found, newName);
}
