#pragma once

#include "core/string/kstring.h"
#include "vm/handles/khandle.h"
#include "vm/object/object.h"

#include <cstdint>

class EnumType;
class TextCursor;
class TextDocument;
class TextEdit;

// "TextEdit.$Validator": written as a child element of a field, it links
// itself into the field's list of validators. While the field has keyboard
// focus the first enabled one keeps the text of the moment focus came,
// classifies the text after each change and decides on Return and on loss
// of focus whether the new text stays (perhaps corrected) or the old comes
// back. The plain validator only buffers the edit.
class TextEditValidator : public ExtObject {
public:
    enum Status : int32_t {
        Idle = 0,
        Invalid = 1,
        Acceptable = 2,
        Intermediate = 3
    };

    TextEditValidator() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* statusEnum();

    // Links the validator at the head of a field's list (so the one declared
    // last is tried first); false for anything but a text field.
    bool attach(Object* target) override;
    // Leaves the field's list and stops being its active validator.
    void destroyCallback() override;

    virtual void validate(TextDocument* document);
    // Saves the text; "Acceptable".
    virtual void begin(TextDocument* document);
    // The plain validator takes the text as it is.
    virtual void commit(TextDocument* document);
    // Restores the saved text when it differs; "Acceptable".
    virtual void revert(TextDocument* document);
    // Forgets the saved text; "Idle".
    virtual void end(TextDocument* document);

    bool enabled() { return m_enabled.read(this); }
    bool setEnabled(bool on) { return m_enabled.write(this, on); }
    int32_t status() { return m_status.read(this); }
    TextEditValidator* next() const;
    TextEdit* field() const;
    // The first validator of a field's list, and the field's list head.
    static TextEditValidator* first(const TextEdit* field);
    // Registers the destroy callback of every validator of the field's list
    // (the list is linked in the compiled image, where nothing can register).
    static void watchList(TextEdit* field);

protected:
    void setStatus(int32_t status);
    void save(TextDocument* document);
    // The saved text back into the document when it differs.
    void restoreText(TextDocument* document);

private:
    friend struct TextEditValidatorMembers;
    friend class TextEdit;
    void trueRead(void*, bool* out, uint32_t) { *out = true; }

    KHandle<bool, HandleConfig<MemberFlag::ValueProperty, &NullHandleCallback, &TextEditValidator::trueRead>> m_enabled;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_status;
    KString* m_savedText = nullptr; // made on first save, freed by the destroy callback
    int64_t m_next = 0; // self-relative, 0 at the end of the list
    int64_t m_field = 0; // self-relative, 0 when unattached
};

// "TextEdit.$IntValidator": a whole number with an optional "-", within
// "minimum" and "maximum".
class TextEditIntValidator : public TextEditValidator {
public:
    TextEditIntValidator() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    void validate(TextDocument* document) override;
    void commit(TextDocument* document) override;

    int32_t minimum() { return m_minimum.read(this); }
    int32_t maximum() { return m_maximum.read(this); }
    bool acceptBlank() { return m_acceptBlank.read(this); }
    bool setMinimum(int32_t v) { return m_minimum.write(this, v); }
    bool setMaximum(int32_t v) { return m_maximum.write(this, v); }
    bool setAcceptBlank(bool v) { return m_acceptBlank.write(this, v); }

    // The status of a text, and the corrected text when it is acceptable
    // ("0" for a negative zero, else the text).
    int32_t check(const KString& text, KString* corrected);

private:
    friend struct TextEditValidatorMembers;
    void minimumRead(void*, int32_t* out, uint32_t) { *out = INT32_MIN; }
    void maximumRead(void*, int32_t* out, uint32_t) { *out = INT32_MAX; }

    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty, &NullHandleCallback, &TextEditIntValidator::minimumRead>>
        m_minimum;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty, &NullHandleCallback, &TextEditIntValidator::maximumRead>>
        m_maximum;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty>> m_acceptBlank;
};

// "TextEdit.$FloatValidator": a number as KString::toDouble reads it, within
// "minimum" and "maximum" (the finite doubles by default).
class TextEditFloatValidator : public TextEditValidator {
public:
    TextEditFloatValidator() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    void validate(TextDocument* document) override;
    void commit(TextDocument* document) override;

    double minimum() { return m_minimum.read(this); }
    double maximum() { return m_maximum.read(this); }
    bool acceptBlank() { return m_acceptBlank.read(this); }
    bool setMinimum(double v) { return m_minimum.write(this, v); }
    bool setMaximum(double v) { return m_maximum.write(this, v); }
    bool setAcceptBlank(bool v) { return m_acceptBlank.write(this, v); }

    int32_t check(const KString& text, KString* corrected);

private:
    friend struct TextEditValidatorMembers;
    void minimumRead(void*, double* out, uint32_t);
    void maximumRead(void*, double* out, uint32_t);

    KHandle<double, HandleConfig<MemberFlag::ValueProperty, &NullHandleCallback, &TextEditFloatValidator::minimumRead>>
        m_minimum;
    KHandle<double, HandleConfig<MemberFlag::ValueProperty, &NullHandleCallback, &TextEditFloatValidator::maximumRead>>
        m_maximum;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty>> m_acceptBlank;
};

// Lets the owner of a field take over its cut, copy and paste: an operation
// that answers true replaces the field's own command.
class TextEditCopyAndPasteFilter {
public:
    virtual ~TextEditCopyAndPasteFilter() = default;
    virtual bool cut(TextEdit*) { return false; }
    virtual bool copy(TextEdit*) { return false; }
    virtual bool paste(TextEdit*) { return false; }
    // The owner's own paste; the field never calls it.
    virtual void insertPastedText(TextEdit* field, TextCursor& cursor, const KString& text) = 0;
};
