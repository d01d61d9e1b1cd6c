#pragma once

#include "compiler/codegen/codegen_host.h"
#include "compiler/codegen/ir_types.h"
#include "compiler/common/error.h"
#include "compiler/common/suggestion.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class MemoryPool;
class MetaObject;

namespace Silver::AST {
class Node;
class UiQualifiedId;
class UiObjectDefinition;
class NewObjectExpression;
class ForEachObjectExpression;
class IdentifierExpression;
class VariableDeclaration;
} // namespace Silver::AST
namespace Helium::Debug {
class Data;
}

namespace Ruda {

namespace IR {
struct Environment;
struct Variable;
} // namespace IR

// Syntax-tree function node (or the root of a scanned tree) to the
// environment the function scan made for it. Most bodies hold one or two
// functions: they are searched in a list, and an index is made only for a
// body with many.
class EnvironmentMap {
public:
    IR::Environment*& operator[](const Silver::AST::Node* node)
    {
        if (IR::Environment** held = slot(node))
            return *held;
        m_entries.push_back({node, nullptr});
        if (m_entries.size() > ListedEntries) {
            // Past the listed size every entry is indexed.
            if (m_index.empty()) {
                for (size_t i = 0; i < m_entries.size(); ++i)
                    m_index.emplace(m_entries[i].first, i);
            } else {
                m_index.emplace(node, m_entries.size() - 1);
            }
        }
        // Valid until the next entry is added.
        return m_entries.back().second;
    }
    // The environment made for node, or null.
    IR::Environment* at(const Silver::AST::Node* node) const
    {
        IR::Environment* const* held = const_cast<EnvironmentMap*>(this)->slot(node);
        return held ? *held : nullptr;
    }
    size_t size() const { return m_entries.size(); }
    // Forgets every entry, keeping the list's room for the next scan.
    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }

private:
    static constexpr size_t ListedEntries = 8;

    IR::Environment** slot(const Silver::AST::Node* node)
    {
        if (m_entries.size() > ListedEntries) {
            const auto it = m_index.find(node);
            return it == m_index.end() ? nullptr : &m_entries[it->second].second;
        }
        for (auto& entry : m_entries) {
            if (entry.first == node)
                return &entry.second;
        }
        return nullptr;
    }

    std::vector<std::pair<const Silver::AST::Node*, IR::Environment*>> m_entries;
    std::unordered_map<const Silver::AST::Node*, size_t> m_index;
};

// What script compilation asks of the component being compiled: type
// references, names in the component's scope, and the records the function
// scan leaves for the component compiler. A unit without services compiles
// without a component context (every name is local or global).
class ComponentServices {
public:
    virtual ~ComponentServices() = default;

    // A type-like name that the component resolves as a type reference:
    // true with its type (an enum, a value type, or the element's or the
    // root object type as elementTypesAllowed says); false when the name is
    // no type reference of the component.
    virtual bool resolveTypeReference(
        const Silver::AST::UiQualifiedId* name, bool elementTypesAllowed, IR::Typed& type) = 0;

    // The function scan's notes: a type-like name used in script code, a
    // plain name that no enclosing function declares, the "device" state
    // test, the environment of an object definition nested in a function,
    // and the `new` of a component type. The component compiler uses them to
    // instantiate type references and to prepare name lookups.
    virtual void noteTypeUse(const Silver::AST::Node* node, KStringRef name) = 0;
    virtual void noteNameUse(const Silver::AST::Node* node, KStringRef name) = 0;
    // False for services whose notes of type and name uses do nothing (their
    // compile follows the one that took them), so that the scan need not
    // look up a name only to note it.
    virtual bool keepsScanNotes() const { return true; }
    virtual void noteDeviceStateUse(const Silver::AST::Node* node) = 0;
    virtual void setObjectEnvironment(const Silver::AST::UiObjectDefinition* object, IR::Environment* environment) = 0;
    virtual void noteNewObject(const Silver::AST::NewObjectExpression* expression) = 0;

    // Reserves the loop variable of a for-each object expression as a formal
    // of its repeated body (kind 0, type filled in by the code generator).
    struct FormalReservation {
        int32_t kind = 0;
        IR::Typed type;
        // When type names a frozen meta-object of the module image being
        // written (a data model's row type), its image offset: the image
        // moves as it grows, so the type is made again from it where used.
        uint64_t imageType = 0;
        KString name;
        uint64_t word = 0;
        uint32_t sourceStart = 0;
        uint32_t sourceLength = 0;
        uint32_t line = 0;
        uint32_t column = 0;
    };
    virtual void reserveForEachFormal(
        const Silver::AST::ForEachObjectExpression* expression, const FormalReservation& reservation) = 0;

    // The nearest common base of two meta-objects, null when they have none.
    virtual const MetaObject* commonBase(const MetaObject* a, const MetaObject* b) = 0;

    // A plain name that no function of the body declares, as the component
    // resolves it from the compound of the body outwards.
    struct ScriptNameAnswer {
        enum Kind : int32_t {
            None = 0,
            ObjectId = 1, // an object id of the current or an enclosing compound
            ElementType = 2, // an element type of a compound's type-name scope
            BaseProperty = 3, // a property of the body's object ("this")
            Member = 4, // a declared member (formal) of an enclosing component
            Declaration = 5, // a script declaration of an enclosing component
        };
        int32_t kind = None;
        // The reference word the bytecode reads: the object, or for a base
        // property the body's object; 0 when the component has none yet.
        uint64_t object = 0;
        const MetaObject* metaObject = nullptr;
        const void* property = nullptr; // MetaObject::PropertyData of kind 3
        // Members and script declarations (kinds 4 and 5): their type, and
        // the cell the bytecode reads, as an offset from object and its
        // dispatcher; slot 0 when the name has no cell.
        IR::Typed type;
        uint64_t slot = 0;
        uint32_t dispatcher = 0;
        // Kind 5: the declaration, null when it cannot be captured.
        const IR::Variable* variable = nullptr;
    };
    // False when the name is none of the component's; withThis is false for
    // bodies without an object (conditions, root event handlers), so that no
    // base property answers. The default resolves nothing.
    virtual bool resolveScriptName(
        const Silver::AST::IdentifierExpression* name, bool withThis, ScriptNameAnswer& answer)
    {
        (void)name;
        (void)withThis;
        (void)answer;
        return false;
    }
    // The same with the identifier's text already made (text), so that the
    // services need not copy it again.
    virtual bool resolveScriptNameText(
        const Silver::AST::IdentifierExpression* name, const KString& text, bool withThis, ScriptNameAnswer& answer)
    {
        (void)text;
        return resolveScriptName(name, withThis, answer);
    }
    // True when resolveScriptName answers every kind of name a body can
    // use, so that a name it does not know is undeclared; the default
    // answers none, and such names are refused as not supported.
    virtual bool answersAllScriptNames() const { return false; }

    // A type-like name the component resolved as a type reference (a
    // component, element or native class, or a value type): true with the
    // type the name stands for. The default knows none.
    virtual bool resolveTypeName(const Silver::AST::Node* node, IR::Typed& type)
    {
        (void)node;
        (void)type;
        return false;
    }

    // The object a body runs on ("this"), or the object that one is a child
    // of ("parent"): Found with the object's reference word and meta-object
    // in answer. The default knows nothing.
    enum class SelfAnswer {
        Unknown,
        Found,
        StaticContext,
        NoParent
    };
    virtual SelfAnswer resolveSelf(bool parent, ScriptNameAnswer& answer)
    {
        (void)parent;
        (void)answer;
        return SelfAnswer::Unknown;
    }

    // ---- Component-world expressions: state tests, `new`, for-each objects ----
    // What a lookup of these found. Services that do not look the thing up
    // answer Unsupported, and the code generator refuses the construct as
    // not supported yet rather than calling it unknown.
    enum LookupResult : int32_t {
        Unsupported = -1,
        NotFound = 0,
        Found = 1,
    };

    // A state of the state machines around the body's object, searched
    // outward and never past an isolated compound: its id and the reference
    // word of the machine's object.
    struct StateAnswer {
        int32_t stateId = 0;
        uint64_t machine = 0;
    };
    virtual int32_t resolveStateName(KStringRef name, StateAnswer& answer)
    {
        (void)name;
        (void)answer;
        return Unsupported;
    }

    // The element a `new` constructs.
    struct ElementAnswer {
        enum Kind : int32_t {
            None = 0,
            // A component compiled as a unit of its own: record is its
            // frozen component record.
            IsolatedComponent = 1,
            // A component located in the enclosing object: object is the
            // reference word of the element there.
            EnclosedElement = 2,
            // A model datum type: record is the datum's frozen record.
            ModelDatum = 3,
        };
        int32_t kind = None;
        // `new` without arguments: the object type made; with arguments:
        // the element type (Typed kind Element).
        IR::Typed type;
        uint64_t record = 0;
        uint64_t object = 0;
    };
    // The type named by the object of a `new` without argument list.
    virtual int32_t resolveNewObject(const Silver::AST::NewObjectExpression* expression, ElementAnswer& answer)
    {
        (void)expression;
        (void)answer;
        return Unsupported;
    }
    // The type expression of a `new` with arguments when it names a
    // component, element or model datum type; NotFound leaves it to the
    // ordinary evaluation.
    virtual int32_t resolveElementType(const Silver::AST::Node* typeExpression, ElementAnswer& answer)
    {
        (void)typeExpression;
        (void)answer;
        return Unsupported;
    }

    // The attached component of a program's own component named by a
    // type-like member of an object (item.Card, item.Card.tag): Found with
    // the frozen context record of the component file's attached-object
    // definition, the reference word of its root's frozen meta-object and
    // that meta-object; NotFound when the name is no such component.
    struct AttachedAnswer {
        uint64_t record = 0;
        uint64_t metaReference = 0;
        const MetaObject* metaObject = nullptr;
    };
    virtual int32_t resolveAttachedComponent(const Silver::AST::Node* link, AttachedAnswer& answer)
    {
        (void)link;
        (void)answer;
        return Unsupported;
    }

    // Registers the loop variable's type of a for-each object expression,
    // then finds its repeated body: Found with the body compound's formal
    // reservations, NotFound when the expression has no body compound.
    virtual void setForEachVariableType(const Silver::AST::VariableDeclaration* variable, const IR::Typed& type)
    {
        (void)variable;
        (void)type;
    }
    virtual int32_t forEachBodyFormals(
        const Silver::AST::ForEachObjectExpression* expression, std::vector<FormalReservation>*& formals)
    {
        (void)expression;
        formals = nullptr;
        return Unsupported;
    }
};

// The compilation unit of script code: what the function scan and the code
// generator share for one source file. The compile driver makes one per
// compilation and keeps it while the file's bodies are compiled.
struct CodegenUnit {
    // The component compiler, null when script code is compiled on its own.
    CodegenHost* compiler = nullptr;
    // Holds environments, variable records and the names the scan declares.
    MemoryPool* pool = nullptr;
    // The scan runs only for what it reports to the services, its records go
    // before the tree does, and its services learn nothing from resolving
    // a type: its variable names refer to the tree's text instead of
    // copies, no declared type is resolved (its reports then follow from the
    // syntax alone), and a body of names, literals and operators without
    // formals, or a plain function (function_scan.cpp), makes no environment.
    bool reportsOnly = false;
    // The source path written into every diagnostic, and its file id.
    KString sourcePath;
    uint16_t fileId = 0;
    // Debug data of the compilation, null when none is collected.
    Helium::Debug::Data* debugData = nullptr;
    // For type texts and type words.
    IR::CompilerContext irContext;
    // Filled by the function scan, read by the code generator.
    EnvironmentMap environments;
    // Diagnostics of the function scan, in the order raised.
    Helium::ErrorList errors;
    // Flag word of the compiler record of the component being compiled; bit
    // 2 (value 4) lets Enum and UInt unify.
    uint32_t componentFlags = 0;
    // The compiler's option word (0x4 suggestion mode, 0x8 symbol reports).
    uint32_t options = 0;
    // CodegenHost::Listing bits; below zero, read from the environment on
    // first use (script code compiled without a host).
    int32_t listings = -1;
    uint32_t listingBits()
    {
        if (listings < 0)
            listings = int32_t(CodegenHost::listingsOfEnvironment());
        return uint32_t(listings);
    }
    // The current component's data, recorded in the top-level environments
    // of a scan with a component context.
    const void* component = nullptr;
    ComponentServices* services = nullptr;
    // Where completion proposals go in suggestion mode; null otherwise.
    std::vector<Helium::Suggestion>* suggestions = nullptr;

    static constexpr uint32_t EnumUIntUnify = 4;
    static constexpr uint32_t SuggestionMode = 0x4;
    static constexpr uint32_t SymbolInformation = 0x8;
};

} // namespace Ruda
