#pragma once

#include "compiler/components/ir_program.h"

#include <iosfwd>

namespace Helium {

// The base of every walk over the component IR. The records call back in
// through their accept operations, which fix the member order.
class Visitor {
public:
    // What a walk calls back for. A visitor that reads only objects (and the
    // groups, behaviours and object values that hold them) takes Objects: the
    // walk then passes over declarations, property values, script values,
    // handlers and constraints without calling it, and reaches the same
    // objects in the same order.
    enum class Reach : uint8_t {
        Everything,
        Objects
    };

    explicit Visitor(Reach reach = Reach::Everything) : m_reach(reach) { }
    virtual ~Visitor() = default;
    bool reachesObjectsOnly() const { return m_reach == Reach::Objects; }

    virtual bool visit(IR::Program*) { return true; }
    virtual void endVisit(IR::Program*) { }
    virtual bool visit(IR::Object*) { return true; }
    virtual void endVisit(IR::Object*) { }
    virtual bool visit(IR::PropertyDeclaration*) { return true; }
    virtual void endVisit(IR::PropertyDeclaration*) { }
    virtual bool visit(IR::SignalDeclaration*) { return true; }
    virtual void endVisit(IR::SignalDeclaration*) { }
    virtual bool visit(IR::FunctionDeclaration*) { return true; }
    virtual void endVisit(IR::FunctionDeclaration*) { }
    virtual bool visit(IR::DynamicEnum*) { return true; }
    virtual void endVisit(IR::DynamicEnum*) { }
    virtual bool visit(IR::PropertyValue*) { return true; }
    virtual void endVisit(IR::PropertyValue*) { }
    virtual bool visit(IR::GroupProperty*) { return true; }
    virtual void endVisit(IR::GroupProperty*) { }
    virtual bool visit(IR::Behavior*) { return true; }
    virtual void endVisit(IR::Behavior*) { }
    virtual bool visit(IR::EventHandler*) { return true; }
    virtual void endVisit(IR::EventHandler*) { }
    virtual bool visit(IR::Constraint*) { return true; }
    virtual void endVisit(IR::Constraint*) { }
    virtual bool visit(IR::ScriptValue*) { return true; }
    virtual void endVisit(IR::ScriptValue*) { }
    virtual bool visit(IR::ObjectValue*) { return true; }
    virtual void endVisit(IR::ObjectValue*) { }
    virtual bool visit(IR::ObjectArrayValue*) { return true; }
    virtual void endVisit(IR::ObjectArrayValue*) { }

private:
    Reach m_reach;
};

// Prints an IR tree as indented text (objects, declarations, property value
// names and handlers), standard output unless another stream is given.
class DumpVisitor : public Visitor {
public:
    DumpVisitor();
    explicit DumpVisitor(std::ostream& stream) : m_stream(&stream) { }

    bool visit(IR::Object* object) override;
    void endVisit(IR::Object* object) override;
    bool visit(IR::PropertyValue* value) override;
    void endVisit(IR::PropertyValue* value) override;
    bool visit(IR::EventHandler* handler) override;
    using Visitor::endVisit;
    using Visitor::visit;

private:
    void line(const KString& text);

    std::ostream* m_stream;
    int32_t m_indent = 0;
};

} // namespace Helium
