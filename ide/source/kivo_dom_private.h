#pragma once

// What the source model's files share: the private parts of the handles and
// the tree facts they read.

#include "compiler/ast/ast.h"
#include "compiler/dom/dom.h"
#include "compiler/dom/dom_scan.h"
#include "ide/source/kivo_dom.h"

#include <functional>
#include <memory>

class KivoDomTypeScopes;

namespace KivoDom {

struct Object::Private {
    struct Pending {
        KString name;
        Object parent;
    };

    Document* document = nullptr;
    std::shared_ptr<Silver::Dom> tree;
    Silver::AST::UiObjectMember* member = nullptr;
    Silver::AST::UiObjectDefinition* definition = nullptr;
    std::unique_ptr<Pending> pending;
};

struct Document::Private {
    struct Entry {
        Notifier* notifier = nullptr;
        uint64_t serial = 0;
    };
    // The trees a batch level opened an edit on, closed by its end.
    struct OpenEdit {
        std::shared_ptr<Silver::Dom> main;
        std::shared_ptr<Silver::Dom> states;
    };

    std::unique_ptr<KivoDomTypeScopes> typeScopes;
    Document* owner = nullptr;
    std::vector<Entry> notifiers;
    uint64_t nextSerial = 1;
    int32_t batchDepth = 0;
    std::shared_ptr<Silver::Dom> main;
    std::shared_ptr<Silver::Dom> states;
    std::vector<OpenEdit> openEdits;
    std::function<void(Document&)> refreshHook;
    bool refreshing = false;
};

namespace Detail {

using namespace Silver;

// A part of a type name: an upper-case ASCII letter first, or "$" and one.
bool isTypeNamePart(const KStringRef& part);
// Every part a type name; true for no name.
bool isProperTypeName(AST::UiQualifiedId* id);
KString qualifiedText(AST::UiQualifiedId* id);
// A name that is no type name and not the completion placeholder.
bool isGroupDefinition(AST::UiObjectDefinition* definition);
// Objects and components with proper type names, no "with" objects.
bool isChildDefinition(AST::UiObjectDefinition* definition);
AST::UiObjectMemberList* membersOf(AST::Node* programOrObject);
// The object a member list cell stands for: the definition, the behaviour's
// object or the for-each body; null for anything else.
AST::UiObjectDefinition* definitionOfMember(AST::Node* member);
// The first member of a program or object as an object definition.
AST::UiObjectDefinition* firstDefinition(AST::Node* programOrObject);
// The declaration a name resolves to from an environment outward.
AST::Node* resolveOutward(const DomPrivate::ScanFunctions::Environment* environment, const KStringRef& name);
Object makeObject(Document* document, const std::shared_ptr<Dom>& tree, AST::UiObjectMember* member,
    AST::UiObjectDefinition* definition);
// The handle brought up to date; false when it names no live definition.
bool update(const Object& object);
// The tree a handle writes into: its own, or for a pending group the tree
// of the nearest ancestor that exists.
std::shared_ptr<Dom> writeTree(const Object& object);
// Creates a pending group in its parent; false when it could not.
bool materialize(const Object& object);
void logRefused(const char* what, const Dom::Result& result);
// Code text (a transition's trigger or condition) with every identifier
// expression of one name renamed; the text unchanged when it does not parse.
KString renameIdentifiersInCode(const KString& text, int32_t startSymbol, const KString& from, const KString& to);

} // namespace Detail

} // namespace KivoDom
