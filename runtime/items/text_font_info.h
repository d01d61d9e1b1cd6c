#pragma once

#include "core/string/kstring.h"
#include "core/text/platform/text_font.h"
#include "runtime/items/text.h"

#include <iosfwd>
#include <memory>

// "Text.FontInfo": a font name at a size and the font's metrics, for
// scripts that measure text without a Text item. Copies share one immutable
// record; a null value stands for the default font at size 12.
class Text::FontInfo {
public:
    struct Private {
        KString name;
        float requestedSize = 12;
        TextFont font;
    };

    FontInfo() = default;
    // The record of a lookup of name at size (0 or less: the style's size,
    // else 12); an unknown name measures the default face.
    FontInfo(const KString& name, float size);

    bool isNull() const { return !d; }
    KString name() const { return d ? d->name : KString(); }
    float size() const { return d ? d->requestedSize : 12; }
    // The font the metrics come from: the record's, or the process's
    // default font at 12 for a null value.
    TextFont font() const;
    float baseline() const;
    float capHeight() const;
    float lineHeight() const;

    static const TextFont& defaultFont();
    // Registers the value type's operators and script members with the VM's
    // set-up of value type 46 (before the value types are set up, or at once
    // when they already are).
    static void install();

    friend bool operator==(const FontInfo& a, const FontInfo& b);
    friend bool operator!=(const FontInfo& a, const FontInfo& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& stream, const FontInfo& info);

private:
    std::shared_ptr<const Private> d;
};
