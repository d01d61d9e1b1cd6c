/*
 * Gathers named colours and fonts from the root elements of a parsed unit into a ProjectStyle.
 * Colours are read in a first pass and fonts in a second, so a font can use a colour defined
 * further down the same unit. Results are appended, so several units can be collected into one
 * style, and ensureDefaultTint can then complete the colour list.
 */
#include "compiler/components/project_style.h"

#include "compiler/components/ir_program.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/source_unit.h"
#include "core/color/color.h"

namespace Helium {

namespace {

// Finds the first binding whose name is exactly this one part; a dotted name such as "font.size"
// does not match "size". The value itself can still be null.
const IR::Value* bindingValue(const IR::Object* object, const KString& name)
{
    for (const IR::PropertyValue* value : object->propertyValues) {
        if (value->name.count == 1 && value->name.equals(name))
            return value->value;
    }
    return nullptr;
}

} // namespace

void collectProjectStyle(ProjectStyle& style, const SourceUnit& unit)
{
    if (!unit.program)
        return;
    const KString colorType("System.Vude.Color");
    const KString fontType("System.Kivo.Font");
    const KString nameKey("name");
    const KString colorKey("color");
    const KString dynamicKey("dynamic");
    const KString fontKey("font");
    const KString sizeKey("size");

    for (const IR::Object* object : unit.program->roots) {
        if (object->typeName != colorType)
            continue;
        const IR::Value* name = bindingValue(object, nameKey);
        const IR::Value* color = bindingValue(object, colorKey);
        if (!name || !color || !IR::isStringLiteral(name) || !IR::isColorLiteral(color))
            continue;
        ProjectStyle::Color entry;
        entry.name = IR::stringLiteralText(name).toString();
        entry.color = ::Color::parse(IR::colorLiteralText(color)).value();
        // The flag must be a literal true. A missing binding, or one that is anything else, puts
        // the colour in the plain list.
        const IR::Value* dynamic = bindingValue(object, dynamicKey);
        (dynamic && IR::isTrueLiteral(dynamic) ? style.dynamicColors : style.colors).push_back(entry);
    }

    for (const IR::Object* object : unit.program->roots) {
        if (object->typeName != fontType)
            continue;
        const IR::Value* name = bindingValue(object, nameKey);
        const IR::Value* font = bindingValue(object, fontKey);
        const IR::Value* color = bindingValue(object, colorKey);
        const IR::Value* size = bindingValue(object, sizeKey);
        // All four bindings are required and must be literals of the right kind, so a font without
        // a size is dropped whole.
        if (!name || !font || !color || !size || !IR::isStringLiteral(name) || !IR::isStringLiteral(font) ||
            !IR::isColorLiteral(color) || !IR::isNumberLiteral(size))
            continue;
        ProjectStyle::Font entry;
        entry.name = IR::stringLiteralText(name).toString();
        entry.fontName = IR::stringLiteralText(font).toString();
        entry.size = float(IR::numberValue(size));
        const KString text = IR::colorLiteralText(color).toString();
        bool ok = false;
        // The text is first tried as a colour in its own right; the ok flag separates a failed
        // parse from a colour whose value happens to be 0.
        const ::Color parsed = ::Color::parse(text, nullptr, &ok);
        if (ok) {
            entry.color = parsed.value();
        } else {
            // A colour of the file named with a leading sign; unknown names stay 0.
            const KString named = text.mid(1);
            // Only the plain colours are searched, including those added by earlier calls on the
            // same style. The first one with the name wins if it occurs twice.
            for (const ProjectStyle::Color& known : style.colors) {
                if (known.name == named) {
                    entry.color = known.color;
                    break;
                }
            }
        }
        style.fonts.push_back(entry);
    }
}

// A dynamic colour with this name does not count, since only the plain list is searched. Calling
// this again adds nothing, because the first call's entry is then found.
void ensureDefaultTint(ProjectStyle& style)
{
    const KString tint("Apple.Tint");
    for (const ProjectStyle::Color& color : style.colors) {
        if (color.name == tint)
            return;
    }
    style.colors.push_back({tint, 0x00007AFFu});
}

} // namespace Helium
