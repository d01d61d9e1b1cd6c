#pragma once

#include "compiler/ast/visitor.h"
#include "compiler/codegen/codegen_unit.h"
#include "compiler/codegen/ir.h"

#include <cstdint>
#include <vector>

namespace Ruda {

// The lexical structure script translation relies on, built before any body is
// translated: one environment per function (registered in the unit's
// environment map under the function node), the variable records of formals,
// `var` and local declarations, named nested functions and "%task", capture
// marks, the environment flags, the nested-function lists and the naming
// diagnostics (appended to the unit's errors).
//
// Mode 1 scans without a component context: names and types are never asked
// of the component.
class ScanFunctions : public Silver::AST::Visitor {
public:
    // A formal given from outside the syntax tree (a binding's, handler's or
    // method's receiver).
    struct OutsideFormal {
        KStringRef name;
        Silver::AST::Node* syntax = nullptr;
    };

    static constexpr int32_t NoComponentContext = 1;

    // The whole tree, with no current environment.
    static void scanTree(int32_t mode, Silver::AST::Node* root, CodegenUnit& unit);
    // One body whose formals come from outside the tree; a function node's
    // own formals are declared after them.
    static void scanFunction(
        int32_t mode, Silver::AST::Node* function, const std::vector<OutsideFormal>& formals, CodegenUnit& unit);

    using Silver::AST::Visitor::endVisit;
    using Silver::AST::Visitor::visit;

    bool visit(Silver::AST::UiObjectDefinition* node) override;
    bool visit(Silver::AST::IdentifierExpression* node) override;
    bool visit(Silver::AST::FieldMemberExpression* node) override;
    bool visit(Silver::AST::NewObjectExpression* node) override;
    bool visit(Silver::AST::StateExpression* node) override;
    bool visit(Silver::AST::AwaitExpression* node) override;
    bool visit(Silver::AST::ReturnStatement* node) override;
    bool visit(Silver::AST::VariableStatement* node) override;
    bool visit(Silver::AST::LocalIfStatement* node) override;
    bool visit(Silver::AST::LocalForStatement* node) override;
    bool visit(Silver::AST::LocalForEachStatement* node) override;
    bool visit(Silver::AST::Block* node) override;
    bool visit(Silver::AST::IfStatement* node) override;
    bool visit(Silver::AST::DoWhileStatement* node) override;
    bool visit(Silver::AST::WhileStatement* node) override;
    bool visit(Silver::AST::ForStatement* node) override;
    bool visit(Silver::AST::ForEachStatement* node) override;
    bool visit(Silver::AST::CaseClause* node) override;
    bool visit(Silver::AST::FunctionDeclaration* node) override;
    bool visit(Silver::AST::FunctionExpression* node) override;
    bool visit(Silver::AST::EventHandlerExpression* node) override;
    bool visit(Silver::AST::ForEachObjectExpression* node) override;

private:
    ScanFunctions(int32_t mode, CodegenUnit& unit) : m_unit(unit), m_mode(mode) { }

    // The function algorithm: a nested function of the current environment,
    // or (outside formals given) a body scanned on its own.
    void scanNestedFunction(Silver::AST::FunctionExpression* function);
    void enterFunction(Silver::AST::Node* node, Silver::AST::FunctionExpression* function,
        const std::vector<OutsideFormal>* outsideFormals);
    void declareFormals(IR::Environment* environment, Silver::AST::FunctionExpression* function);

    // Blocks: opening starts an empty scope list and gives back the saved
    // one; closing ends the scopes of the block's locals at end.
    std::vector<int> openBlock();
    void closeBlock(std::vector<int>& saved, Silver::SourceLocation end);
    bool scopedChildren(Silver::AST::Node* node);
    // An if / local-if ladder, walked in a loop so that a long else-if chain
    // takes no stack per arm.
    void scanIfLadder(Silver::AST::Node* node);
    void scanLocalIf(Silver::AST::LocalIfStatement* node);

    IR::Typed declaredType(Silver::AST::DeclarationKind* type);
    void declareVariable(
        Silver::AST::VariableDeclaration* declaration, const IR::Typed& type, const Silver::SourceLocation* scopeStart);
    void declareVariables(Silver::AST::VariableDeclarationList* list, const IR::Typed& type);
    void markUse(Silver::AST::IdentifierExpression* identifier);
    void noteTypeUse(Silver::AST::Node* node, KStringRef name);
    bool hasComponentContext() const;

    const KString* intern(KStringRef name);
    void report(Silver::SourceLocation at, const KString& message);

    std::vector<int> m_scope;
    CodegenUnit& m_unit;
    int32_t m_mode = 0;
    IR::Environment* m_environment = nullptr;
};

// The reports of reports-only scans (CodegenUnit::reportsOnly) of some
// bodies of one file, taken where the file was parsed and replayed later to
// the services of the pass that needs them. Such a scan's reports follow
// from the body's syntax and formals alone, so a replay tells the services
// exactly what a scan of the same body would.
class RecordedScans {
public:
    // Scans body with formals, without a type resolved, as a reports-only
    // scan with services of mode 0 would; scratch holds its records while it
    // runs and is rewound to where it stood after. Each body is recorded once.
    // nested receives the object definitions the scan met inside the body
    // (whose own bodies it does not scan).
    void record(Silver::AST::Node* body, const std::vector<ScanFunctions::OutsideFormal>& formals, MemoryPool& scratch,
        const KString& sourcePath, std::vector<const Silver::AST::UiObjectDefinition*>& nested);
    // Once every body is recorded: sorts them for replay. With held, the
    // bodies and reports are copied into it and the lists they grew in are
    // freed, so that they go with that pool's pages (it must outlive every
    // replay).
    void finish(MemoryPool* held = nullptr);
    // Tells services what the scan of body reported, in its order; false
    // (nothing told) when body was not recorded.
    bool replay(const Silver::AST::Node* body, ComponentServices& services) const;
    size_t bodyCount() const { return m_bodyCount; }

private:
    friend class RecordingServices;
    enum class Kind : uint8_t {
        TypeUse,
        NameUse,
        DeviceStateUse,
        NewObject,
        ForEachFormal
    };
    // A use's name is its node's: an identifier's own, or a dotted type
    // name's text (memberChainText), made again where it is replayed.
    struct Report {
        const Silver::AST::Node* node = nullptr;
        uint32_t reservation = 0; // ForEachFormal: index into m_reservations
        Kind kind = Kind::NameUse;
    };
    struct Body {
        const Silver::AST::Node* node = nullptr;
        uint32_t first = 0;
        uint32_t count = 0;
    };
    std::vector<Body> m_bodies;
    std::vector<Report> m_reports;
    // What finish made of them: the sorted bodies and the reports, in the
    // lists or in the held pool.
    const Body* m_sortedBodies = nullptr;
    const Report* m_finishedReports = nullptr;
    size_t m_bodyCount = 0;
    std::vector<ComponentServices::FormalReservation> m_reservations;
    // A report of the body being recorded whose name is not its node's: the
    // body is then left unrecorded (its pass scans it).
    bool m_unreplayable = false;
    bool m_sorted = false;
};

// Marks the formals of an environment that are used inside an object
// definition nested in its function: per use, the first formal of that name
// not yet marked.
class ScanFunctionsNestedFormals : public Silver::AST::Visitor {
public:
    explicit ScanFunctionsNestedFormals(IR::Environment* environment) : m_environment(environment) { }

    using Silver::AST::Visitor::visit;
    bool visit(Silver::AST::IdentifierExpression* node) override;

private:
    IR::Environment* m_environment;
};

} // namespace Ruda
