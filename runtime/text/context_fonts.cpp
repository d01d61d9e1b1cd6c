/*
 * Resolves an object's font data by walking from object to context to module to font lists, with a
 * null at any link ending in a null or empty result.
 */
#include "runtime/text/context_fonts.h"

#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/module_fonts.h"
#include "vm/object/object.h"

namespace {

const ModuleFonts* moduleFontsOf(const Object* object)
{
    const Context* context = object ? object->context() : nullptr;
    KivoModule* module = context ? context->module : nullptr;
    return module ? module->fonts() : nullptr;
}

} // namespace

const TextGlyphCache::LookupContext* contextFontLookup(const Object* object)
{
    const ModuleFonts* fonts = moduleFontsOf(object);
    return fonts ? fonts->lookup() : nullptr;
}

KString contextStyleSuffix(const Object* object, const KString& name)
{
    const ModuleFonts* fonts = moduleFontsOf(object);
    const TextGlyphCache::TextStyle* style = fonts ? fonts->style(name) : nullptr;
    // Covers a missing style and one without a font name alike, so the suffix is never a bare "
    // ()"; a font name of Arial gives " (Arial)".
    if (!style || style->fontName.isEmpty())
        return KString();
    return KString(" (") + style->fontName + KString(")");
}
