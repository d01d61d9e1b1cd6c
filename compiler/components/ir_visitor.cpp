#include "compiler/components/ir_visitor.h"

#include "compiler/components/type_reference.h"

#include <iostream>

namespace Helium {

DumpVisitor::DumpVisitor() : m_stream(&std::cout)
{
}

void DumpVisitor::line(const KString& text)
{
    std::string narrow(size_t(m_indent), ' ');
    for (int i = 0; i < text.length(); ++i) {
        const uint16_t unit = text.at(i).unicode();
        narrow += unit > 255 ? '?' : char(unit);
    }
    narrow += '\n';
    *m_stream << narrow;
}

bool DumpVisitor::visit(IR::Object* object)
{
    KString text = object->typeReference ? object->typeReference->name : KString();
    if (!object->id().isEmpty())
        text += KString(" as ") + object->id().toString();
    line(text);
    m_indent += 4;
    for (IR::PropertyDeclaration* declaration : object->propertyDeclarations)
        line(KString("property ") + declaration->typeWord() + KString(" ") + declaration->name().toString());
    for (IR::SignalDeclaration* signal : object->signals)
        line(KString("signal ") + signal->name().toString());
    for (IR::FunctionDeclaration* function : object->functions)
        line(KString("function ") + function->name().toString() + KString("()"));
    return true;
}

void DumpVisitor::endVisit(IR::Object*)
{
    m_indent -= 4;
}

bool DumpVisitor::visit(IR::PropertyValue* value)
{
    line(value->name.toString() + KString(":"));
    m_indent += 4;
    return true;
}

void DumpVisitor::endVisit(IR::PropertyValue*)
{
    m_indent -= 4;
}

bool DumpVisitor::visit(IR::EventHandler* handler)
{
    line(KString("on ") + handler->name.toString() + KString(" {...}"));
    return true;
}

} // namespace Helium
