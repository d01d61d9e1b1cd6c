#pragma once

#include "core/string/kstring.h"
#include "core/text/platform/text_glyph_cache.h"

class Object;

// The font lists of an object's context, as text looks fonts up: the text
// styles, font folders and lookup flags of the module the context was made
// from (vm/object/module_fonts.h). Null when the object has no context or the
// context brings nothing.
const TextGlyphCache::LookupContext* contextFontLookup(const Object* object);

// What an unknown font's report adds for a text style of that name in the
// object's context: " (<the style's font name>)", empty when no style of
// that name names a font.
KString contextStyleSuffix(const Object* object, const KString& name);
