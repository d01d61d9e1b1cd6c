#include "runtime/paint/painted_item.h"

namespace {

// Written once before main by the items' installation, then only read.
PaintedItem g_answers;

} // namespace

void PaintedItem::install(const PaintedItem& answers)
{
    g_answers = answers;
}

float PaintedItem::widthOf(Item* item)
{
    return item && g_answers.width ? g_answers.width(item) : 0;
}

float PaintedItem::heightOf(Item* item)
{
    return item && g_answers.height ? g_answers.height(item) : 0;
}

const TextGlyphCache::LookupContext* PaintedItem::fontLookupOf(Item* item)
{
    return item && g_answers.fontLookup ? g_answers.fontLookup(item) : nullptr;
}
