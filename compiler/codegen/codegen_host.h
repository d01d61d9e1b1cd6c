#pragma once

#include "compiler/codegen/ir_types.h"
#include "compiler/common/suggestion.h"
#include "core/string/kstring.h"
#include "vm/object/frozen_image_writer.h"

#include <cstdint>
#include <optional>
#include <vector>

class MemoryPool;
class MetaObject;

namespace Silver::AST {
class Node;
}
namespace Helium::Debug {
class Data;
}

namespace Ruda {

namespace IR {
struct Environment;
}

// What the code generator and the compile driver ask of the component
// compiler that runs them: its pool, image and debug data, its options, the
// type names it resolved, the project's style colours, the completion
// proposals of suggestion mode and the code generation clock. The component
// compiler implements it; script code compiled on its own has none.
class CodegenHost {
public:
    // A colour the project's style names.
    struct StyleColor {
        uint64_t color = 0;
        bool dynamic = false;
    };

    virtual ~CodegenHost() = default;

    virtual MemoryPool* pool() = 0;
    virtual FrozenImageWriter& image() = 0;
    virtual Helium::Debug::Data* debugData() const = 0;
    // The meta-object of the list models.
    virtual const MetaObject* modelBase() const = 0;
    virtual uint32_t options() const = 0;
    // Where instruction selection notes the module positions of words
    // naming a static member's place in the static object; null: nowhere.
    virtual std::vector<uint64_t>* staticWords() { return nullptr; }
    // The code listings asked for on standard error: KIVO_SHOW_CODE (the IR
    // of every function) and KIVO_SHOW_ASM (its bytecode). A host reads them
    // once per compile; environment lookups cost as much as a small binding's
    // selection.
    enum Listing : uint32_t {
        ListsCode = 1,
        ListsAssembly = 2
    };
    static uint32_t listingsOfEnvironment();
    virtual uint32_t listings() const { return listingsOfEnvironment(); }

    // The script type of the type name the current compound's file resolved
    // for node; Undefined when none.
    virtual IR::Typed typedOfNode(const Silver::AST::Node* node) = 0;
    // The plain colour of that name, else the dynamic one; none when the
    // style names neither.
    virtual std::optional<StyleColor> styleColor(const KString& name) const = 0;
    // The names of the style's colours: the plain ones, then the dynamic ones.
    virtual std::vector<KString> styleColorNames() const = 0;

    // Suggestion mode: the proposal list, one more proposal, the members of
    // a meta-object and the script declarations visible at offset.
    virtual std::vector<Helium::Suggestion>& suggestionList() = 0;
    virtual void addSuggestion(const Helium::Suggestion& suggestion) = 0;
    virtual void suggestMembers(const MetaObject* meta, bool markItems) = 0;
    virtual void suggestScopeNames(const IR::Environment* environment, uint32_t offset) = 0;
    // The state names in reach as kind 11 (flags bit 0: only the current compound's).
    virtual void suggestStates(uint32_t flags) = 0;
    // Type names the editor's completion delegate knows beneath qualifier
    // (written before the cursor, may be empty), asked once per stem of the
    // unit's component name; expected is the object type wanted, or null.
    virtual void suggestDelegateTypeNames(const KString& qualifier, const MetaObject* expected) = 0;
    // The completion target's mode: 2 completes a property name in an object
    // body, any other value script code.
    virtual int32_t completionMode() const = 0;
    // The names an object body of that class may bind (mode 2): its object
    // properties (kind 2) and its events with their argument names (kind 4).
    virtual void suggestPropertyNames(const MetaObject* meta) = 0;
    // The nested names of a type (kind 1), its enumerations with withEnums.
    virtual void suggestNestedNames(const MetaObject* meta, bool withEnums) = 0;
    // The type names the compiler knows at the current compound beneath
    // qualifier (empty: the names without a dot), kind 1.
    virtual void suggestTypeNames(const KString& qualifier) = 0;

    // Symbol-information mode: a string literal at (start, length) read as
    // expected, and a name bound to a declaration of the file being compiled
    // at (declarationStart, declarationLength). Reported only when the
    // compiler's symbol request meets the name.
    virtual void reportStringLiteral(int32_t start, int32_t length, const KString& text, const IR::Typed& expected) = 0;
    virtual void reportDeclaration(
        int32_t start, int32_t length, const KString& name, int32_t declarationStart, int32_t declarationLength) = 0;

    virtual void addCodegenSeconds(double seconds) = 0;
};

} // namespace Ruda
