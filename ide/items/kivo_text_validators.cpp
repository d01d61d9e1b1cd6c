/*
 * Checks typed text for two kinds of input and rewrites it in a normal form on commit. Each
 * validator keeps its rules in a static check that returns a status and, on request, the
 * normalised text. validate only sets the status from it; commit checks again, then either reverts
 * the document or puts the normal form in place and saves. Project colour names come from a
 * process-wide function pointer that is asked anew at each validation and commit.
 */
#include "ide/items/kivo_text_validators.h"

#include "compiler/parser/lexer.h"
#include "compiler/parser/token_kind.h"
#include "core/text/text_document.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/object/meta_object.h"

namespace {

KivoColorValidator::ProjectColors g_projectColors = nullptr;

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isSpace(char16_t c)
{
    // 9 to 13 run from tab to carriage return. Other Unicode spaces, such as U+00A0, are not
    // trimmed and make a list part invalid.
    return (c >= 9 && c <= 13) || c == 32;
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A name of the language: an ASCII letter or '_', then letters, digits or '_'.
bool isName(const KString& text)
{
    const int n = text.length();
    if (n == 0)
        return false;
    for (int i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (!(isAsciiLetter(c) || c == u'_' || (i > 0 && c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

} // namespace

struct KivoTextValidatorMembers {
    static void buildColor(MetaObject* m)
    {
        using T = KivoColorValidator;
        NativeMembers::Members<T> members(m);
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        members.cell("acceptNames", &T::m_acceptNames, MemberFlag::ValueProperty);
        members.cell("color", &T::m_color, ReadOnly);
    }
};

// --- ColorValidator ---

KivoColorValidator::KivoColorValidator()
{
    // "acceptNames" holds true from the start, so a first write compares with it.
    m_acceptNames.state |= HandleState::BoolValue;
}

MetaObject* KivoColorValidator::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoColorValidator::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m =
            MetaObject::createNative(TextEditValidator::staticMetaObject(), KString::fromLiteral("ColorValidator"));
        KivoTextValidatorMembers::buildColor(m);
        return m;
    }();
    return meta;
}

void KivoColorValidator::setProjectColorsSource(ProjectColors source)
{
    g_projectColors = source;
}

std::vector<NamedColor> KivoColorValidator::projectColors()
{
    return g_projectColors ? g_projectColors() : std::vector<NamedColor>();
}

// normalized may be null, and it is written only when the result is Acceptable, so a caller's
// string is untouched by an invalid text.
int32_t KivoColorValidator::check(
    const KString& text, bool acceptNames, const std::vector<NamedColor>& projectColors, KString* normalized)
{
    int start = 0;
    const int n = text.length();
    while (start < n && text.at(start).unicode() == u'#')
        ++start;
    const KString rest = text.mid(start);
    const int digits = n - start;
    // Digits are tried before names: "facade" consists of six hexadecimal digits and is read as a
    // colour value, even if a project colour has that name. "orange" also has six characters but
    // fails the digit test and goes on to the name lookup.
    if (digits == 6 || digits == 8) {
        bool hex = true;
        for (int i = start; i < n && hex; ++i)
            hex = isHexDigit(text.at(i).unicode());
        if (hex) {
            bool ok = false;
            const Color value = Color::parse(rest, nullptr, &ok);
            if (ok) {
                if (normalized)
                    *normalized = value.name().toUpper();
                return Acceptable;
            }
        }
    }
    // A text of nothing but '#' leaves no name to look up and is as invalid as an empty one.
    if (!acceptNames || rest.isEmpty())
        return Invalid;
    bool ok = false;
    Color::parse(rest, &projectColors, &ok);
    if (!ok)
        return Invalid;
    // The name keeps the case it was typed in and gets exactly one '#': "##red" becomes "#red".
    if (normalized)
        *normalized = KString::fromLiteral("#") + rest;
    return Acceptable;
}

void KivoColorValidator::validate(TextDocument* document)
{
    // Without a document the status stays as it was.
    if (document)
        setStatus(check(document->text(), acceptNames(), projectColors(), nullptr));
}

void KivoColorValidator::commit(TextDocument* document)
{
    if (!document)
        return;
    KString normalized;
    // The check runs again instead of relying on the status from validate, because the text or the
    // project's colours may have changed since and the normal form is needed.
    if (check(document->text(), acceptNames(), projectColors(), &normalized) != Acceptable) {
        revert(document);
        return;
    }
    if (normalized != document->text())
        document->setText(normalized);
    // Without the project's names: a project colour reads as 0.
    m_color.write(this, Color::parse(normalized, nullptr, nullptr));
    // Comes last, when the document holds the normal text and the colour is already written.
    save(document);
}

// --- BehaviorPropertiesValidator ---

MetaObject* KivoBehaviorPropertiesValidator::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoBehaviorPropertiesValidator::staticMetaObject()
{
    // This type adds no properties, so the new meta object needs no build step.
    static MetaObject* meta = MetaObject::createNative(
        TextEditValidator::staticMetaObject(), KString::fromLiteral("BehaviorPropertiesValidator"));
    return meta;
}

int32_t KivoBehaviorPropertiesValidator::check(const KString& text, KString* normalized)
{
    const int n = text.length();
    KString joined;
    int from = 0;
    // The bound includes n, so an empty text is seen as one empty part. For "a," the first part
    // ends at 1, from becomes 2, which equals n, and the second round finds the empty last part.
    while (from <= n) {
        int end = from;
        while (end < n && text.at(end).unicode() != u',')
            ++end;
        int first = from, last = end;
        while (first < last && isSpace(text.at(first).unicode()))
            ++first;
        while (last > first && isSpace(text.at(last - 1).unicode()))
            --last;
        // In "a,,b" the empty part ends at 2, before n = 4, so it is not the last one and the text
        // is refused. A lone "," fails the same way at its first part.
        const bool lastPart = end >= n;
        if (first == last) {
            // Only a trailing comma leaves an empty part (dropped); an empty
            // text is one empty part too.
            if (!lastPart)
                return Invalid;
        } else {
            const KString part = text.mid(first, last - first);
            const bool star = part.length() == 1 && part.at(0).unicode() == u'*';
            // A '*' skips both tests and may also stand among names, as in "a, *". The lexer is
            // asked only about well-formed names, to tell identifiers from keywords.
            if (!star && (!isName(part) || Silver::Lexer::classify(part) != Silver::T_IDENTIFIER))
                return Invalid;
            // joined is empty only before the first accepted part, so no separator comes first: "
            // a ,b," becomes "a, b".
            if (!joined.isEmpty())
                joined += KString::fromLiteral(", ");
            joined += part;
        }
        from = end + 1;
    }
    if (normalized)
        *normalized = joined;
    return Acceptable;
}

void KivoBehaviorPropertiesValidator::validate(TextDocument* document)
{
    if (document)
        setStatus(check(document->text(), nullptr));
}

void KivoBehaviorPropertiesValidator::commit(TextDocument* document)
{
    if (!document)
        return;
    KString normalized;
    if (check(document->text(), &normalized) != Acceptable) {
        revert(document);
        return;
    }
    // The normal form checks to itself: "a,b" is replaced by "a, b", and committing that again
    // leaves the text alone.
    if (normalized != document->text())
        document->setText(normalized);
    save(document);
}
