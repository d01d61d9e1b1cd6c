#pragma once

#include "core/color/color.h"
#include "core/string/kstring.h"
#include "runtime/items/text_edit_validator.h"
#include "vm/handles/khandle.h"

#include <cstdint>
#include <vector>

class TextDocument;

// "ColorValidator": a colour typed as six or eight hexadecimal digits
// (any number of '#' before them), a built-in colour name or a style colour
// of the current project ("acceptNames", true at first, allows the names).
// Committing writes the normalised text ("#RRGGBB", "#RRGGBBAA", "#" and
// the name) and sets the read-only "color" to the colour it names (0 for a
// project colour, which only the project knows).
class KivoColorValidator : public TextEditValidator {
public:
    KivoColorValidator();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    void validate(TextDocument* document) override;
    void commit(TextDocument* document) override;

    bool acceptNames() { return m_acceptNames.read(this); }
    bool setAcceptNames(bool on) { return m_acceptNames.write(this, on); }
    Color color() { return m_color.read(this); }

    // The status of a text, and its normalised form when acceptable.
    static int32_t check(
        const KString& text, bool acceptNames, const std::vector<NamedColor>& projectColors, KString* normalized);

    // The style colours of the current project; the build manager installs
    // the source. Without one a project has no colour names.
    using ProjectColors = std::vector<NamedColor> (*)();
    static void setProjectColorsSource(ProjectColors source);
    static std::vector<NamedColor> projectColors();

private:
    friend struct KivoTextValidatorMembers;
    void trueRead(void*, bool* out, uint32_t) { *out = true; }

    KHandle<bool, HandleConfig<0, &NullHandleCallback, &KivoColorValidator::trueRead>> m_acceptNames;
    KHandle<Color, HandleConfig<0>> m_color;
};

// "BehaviorPropertiesValidator": a comma-separated list of property names
// or "*", which commits as the names joined with ", ". A trailing comma is
// dropped; an empty part elsewhere, a part that is no name and a keyword of
// the component language make the text invalid; an empty text is fine.
class KivoBehaviorPropertiesValidator : public TextEditValidator {
public:
    KivoBehaviorPropertiesValidator() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    void validate(TextDocument* document) override;
    void commit(TextDocument* document) override;

    static int32_t check(const KString& text, KString* normalized);
};
