/*
 * Guards a text field's edit: begin saves the document's text, validate rates the text as it
 * changes, commit or revert decides whether the new or the saved text stays, and end forgets the
 * saved one. The number validators replace only validate and commit, both resting on their check
 * method, and share the base's saved text and status. Validators hang in a singly linked list that
 * starts in the field, with links stored as distances between objects instead of addresses. Begin
 * has to come before a commit or revert that restores, because with nothing saved the restored
 * text is empty.
 */
#include "runtime/items/text_edit_validator.h"

#include "core/text/text_document.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/positioner.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/items/text_edit.h"
#include "runtime/items/text_edit_private.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"

#include <cfloat>
#include <cmath>

namespace {

// A self-relative word's target.
template <class T>
T* follow(const void* from, int64_t word)
{
    if (!word)
        return nullptr;
    // The distance may be negative; as an unsigned number it wraps round to the right address.
    // From 0x1000 with a word of -0x80 this gives 0xF80.
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(from) + static_cast<uintptr_t>(word));
}

// The distance counts from the object passed as "from", not from the word's own address, so follow
// must be given the same object.
void point(const void* from, int64_t& word, const void* to)
{
    word = to ? static_cast<int64_t>(reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) : 0;
}

} // namespace

// --- meta-objects ---

struct TextEditValidatorMembers {
    // The builders sit in a struct because the header names it as a friend, which lets them take
    // the addresses of private cells.
    static void buildBase(MetaObject* m)
    {
        m->addEnum(TextEditValidator::statusEnum());
        NativeMembers::Members<TextEditValidator> members(m);
        members.cell("enabled", &TextEditValidator::m_enabled);
        members.cell("status", &TextEditValidator::m_status, NativeMembers::enumType(TextEditValidator::statusEnum()));
    }
    static void buildInt(MetaObject* m)
    {
        NativeMembers::Members<TextEditIntValidator> members(m);
        members.cell("minimum", &TextEditIntValidator::m_minimum);
        members.cell("maximum", &TextEditIntValidator::m_maximum);
        members.cell("acceptBlank", &TextEditIntValidator::m_acceptBlank);
    }
    static void buildFloat(MetaObject* m)
    {
        NativeMembers::Members<TextEditFloatValidator> members(m);
        members.cell("minimum", &TextEditFloatValidator::m_minimum);
        members.cell("maximum", &TextEditFloatValidator::m_maximum);
        members.cell("acceptBlank", &TextEditFloatValidator::m_acceptBlank);
    }
};

EnumType* TextEditValidator::statusEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        // The names stand in the order of TextEditValidator::Status, Idle (0) to Intermediate (3);
        // keep the two lists in step.
        return PositionerSupport::makeEnum(
            &key, "TextEdit.Validator.Status", {"Idle", "Invalid", "Acceptable", "Intermediate"});
    }();
    return type;
}

MetaObject* TextEditValidator::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* TextEditValidator::staticMetaObject()
{
    return rowMetaObject<TextEditValidator>([](MetaObject* m) { TextEditValidatorMembers::buildBase(m); });
}

MetaObject* TextEditIntValidator::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* TextEditIntValidator::staticMetaObject()
{
    return rowMetaObject<TextEditIntValidator>(&TextEditValidatorMembers::buildInt);
}

MetaObject* TextEditFloatValidator::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* TextEditFloatValidator::staticMetaObject()
{
    return rowMetaObject<TextEditFloatValidator>(&TextEditValidatorMembers::buildFloat);
}

// --- the list ---

TextEditValidator* TextEditValidator::next() const
{
    return follow<TextEditValidator>(this, m_next);
}

TextEdit* TextEditValidator::field() const
{
    return follow<TextEdit>(this, m_field);
}

TextEditValidator* TextEditValidator::first(const TextEdit* field)
{
    return field ? follow<TextEditValidator>(field, field->m_validators) : nullptr;
}

bool TextEditValidator::attach(Object* target)
{
    // The item kind marks a text field; image records answer it as well.
    if (!TextEdit::isTextField(target) || field())
        return false;
    auto* edit = static_cast<TextEdit*>(target);
    // The old head has to be read into m_next before the field's word is overwritten, else the
    // validator would link to itself and the rest of the list would be lost.
    point(this, m_next, first(edit));
    point(edit, edit->m_validators, this);
    point(this, m_field, edit);
    return true;
}

void TextEditValidator::watchList(TextEdit* field)
{
    for (TextEditValidator* v = first(field); v; v = v->next())
        v->registerDestroyCallback();
}

void TextEditValidator::destroyCallback()
{
    if (TextEdit* edit = field()) {
        // Out of the field's list, and no longer the validator it calls.
        if (first(edit) == this) {
            point(edit, edit->m_validators, next());
        } else {
            for (TextEditValidator* at = first(edit); at; at = at->next()) {
                if (at->next() == this) {
                    // The link is computed anew from the predecessor; copying this validator's
                    // m_next word would be wrong, as its distance counts from another object.
                    point(at, at->m_next, next());
                    break;
                }
            }
        }
        // Only an existing private part is looked at, so that destroying a validator does not
        // create one.
        if (TextEditPrivate* d = edit->existingPrivate(); d && d->activeValidator == this)
            d->activeValidator = nullptr;
        m_next = 0;
        m_field = 0;
    }
    // Done for unattached validators too, since save needs no field.
    delete m_savedText;
    m_savedText = nullptr;
    ExtObject::destroyCallback();
}

// --- the base validator ---

void TextEditValidator::setStatus(int32_t status)
{
    m_status.write(this, status);
}

void TextEditValidator::save(TextDocument* document)
{
    if (!document)
        return;
    if (!m_savedText) {
        m_savedText = new KString();
        // The destroy callback is what frees the string, so it is registered together with the
        // allocation.
        registerDestroyCallback();
    }
    *m_savedText = document->text();
    setStatus(Acceptable);
}

void TextEditValidator::restoreText(TextDocument* document)
{
    // Works on a copy of the saved text, and on an empty string when nothing was saved.
    const KString saved = m_savedText ? *m_savedText : KString();
    if (document && document->text() != saved)
        document->setText(saved);
}

void TextEditValidator::validate(TextDocument*)
{
}

// Saves without a check, in the number validators too, which inherit this: the text found at the
// start is the one that comes back, even if it lies outside their range.
void TextEditValidator::begin(TextDocument* document)
{
    save(document);
}

void TextEditValidator::commit(TextDocument* document)
{
    save(document);
}

void TextEditValidator::revert(TextDocument* document)
{
    restoreText(document);
    setStatus(Acceptable);
}

void TextEditValidator::end(TextDocument*)
{
    // The string is emptied but kept, so the next save reuses it without registering again.
    if (m_savedText)
        *m_savedText = KString();
    setStatus(Idle);
}

// --- integers ---

int32_t TextEditIntValidator::check(const KString& text, KString* corrected)
{
    // A blank that is not accepted counts as unfinished while typing, but commit treats it like
    // any refused text and restores the saved one.
    if (text.isEmpty())
        return acceptBlank() ? Acceptable : Intermediate;
    bool negative = false;
    double value = 0;
    for (int i = 0; i < text.length(); ++i) {
        const uint32_t c = text.at(i).ucs;
        if (i == 0 && c == '-') {
            negative = true;
            continue;
        }
        if (c < '0' || c > '9')
            return Invalid;
        // Summing in a double keeps long input from overflowing: it grows past the int32 range, at
        // most to infinity, and fails the range test below, while every int32 value stays exact.
        value = value * 10 + double(c - '0');
    }
    if (negative)
        value = -value;
    const int32_t lo = minimum(), hi = maximum();
    if (negative && lo >= 0)
        return Invalid;
    // Below a non-negative minimum more digits may still reach the range. With 10 to 99, "5" is
    // Intermediate, while "100" and "-5" are Invalid.
    if (value < double(lo) || value > double(hi))
        return lo >= 0 && value < double(lo) ? Intermediate : Invalid;
    // Leading zeros stay as typed. "-0" and a lone "-" both arrive here as negative zero, if the
    // range allows it, and become "0".
    if (corrected)
        *corrected = negative && value == 0 ? KString::fromLiteral("0") : text;
    return Acceptable;
}

void TextEditIntValidator::validate(TextDocument* document)
{
    // Passing no string for the correction leaves the document untouched during typing; only the
    // status changes.
    if (document)
        setStatus(check(document->text(), nullptr));
}

void TextEditIntValidator::commit(TextDocument* document)
{
    if (!document)
        return;
    KString corrected;
    if (check(document->text(), &corrected) == Acceptable) {
        // The correction goes in before save, so that the saved text is the corrected one. An
        // accepted blank leaves "corrected" empty and needs no write.
        if (!corrected.isEmpty() && corrected != document->text())
            document->setText(corrected);
        save(document);
    } else {
        restoreText(document);
    }
}

// --- floats ---

void TextEditFloatValidator::minimumRead(void*, double* out, uint32_t)
{
    *out = -DBL_MAX;
}

void TextEditFloatValidator::maximumRead(void*, double* out, uint32_t)
{
    *out = DBL_MAX;
}

// Unlike the integer check, this one has no Intermediate for a number below the minimum: with a
// minimum of 10, "5" is Invalid here.
int32_t TextEditFloatValidator::check(const KString& text, KString* corrected)
{
    if (text.isEmpty())
        return acceptBlank() ? Acceptable : Intermediate;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // NaN fails both comparisons; the infinities lie outside every finite range.
    if (!ok || !(value >= minimum() && value <= maximum()))
        return Invalid;
    // The text itself is handed back, not a reformatted number, so "1.50" stays "1.50" on commit.
    if (corrected)
        *corrected = text;
    return Acceptable;
}

void TextEditFloatValidator::validate(TextDocument* document)
{
    if (document)
        setStatus(check(document->text(), nullptr));
}

void TextEditFloatValidator::commit(TextDocument* document)
{
    if (!document)
        return;
    KString corrected;
    if (check(document->text(), &corrected) == Acceptable) {
        if (!corrected.isEmpty() && corrected != document->text())
            document->setText(corrected);
        save(document);
    } else {
        // Unparsable, out-of-range and unaccepted blank texts all end here and give way to the
        // saved text.
        restoreText(document);
    }
}
