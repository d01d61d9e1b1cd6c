#include "compiler/components/ir_program.h"

#include "compiler/components/source_unit.h"

namespace Helium::IR {

void Object::appendChild(Object* child)
{
    child->enclosing = this;
    if (lastChild)
        lastChild->nextSibling = child;
    else
        firstChild = child;
    lastChild = child;
}

KString Object::description() const
{
    KString text = typeName;
    if (!objectId.isEmpty())
        text += KString(" as ") + objectId;
    text += KString(" (");
    if (source)
        text += source->path;
    text += ':';
    text += KString::number(line);
    text += ':';
    text += KString::number(column);
    text += ')';
    return text;
}

} // namespace Helium::IR
