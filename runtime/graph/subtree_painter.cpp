#include "runtime/graph/subtree_painter.h"

namespace {

SubtreePainter* g_painter = nullptr;

} // namespace

SubtreePainter* SubtreePainter::current()
{
    return g_painter;
}

void SubtreePainter::install(SubtreePainter* painter)
{
    g_painter = painter;
}
