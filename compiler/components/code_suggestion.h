#pragma once

// What the compiler offers a code editor: the spans that mark the cursor and
// the symbol asked about, the three interfaces the editor implements, and the
// tests that decide whether a piece of source is at the position.

#include "compiler/codegen/ir_types.h"
#include "core/string/kstring.h"
#include "vm/object/meta_object.h"

#include <cstdint>
#include <vector>

namespace Helium {

namespace IR {
class Object;
}

// A span of source text in characters from the start of the file. Both
// numbers are signed: an editor may hand over a span computed on another
// revision of the text, which clampedTo() cuts to the text at hand.
struct TextSpan {
    int32_t start = 0;
    int32_t length = 0;

    int64_t end() const { return int64_t(start) + int64_t(length); }
    bool isEmpty() const { return length <= 0; }
    // The span cut to a text of textLength characters: a negative start or
    // length counts as 0, and neither end passes the text's end.
    TextSpan clampedTo(int32_t textLength) const;
    // The covering test of the code-suggestion passes: this span holds the
    // whole of position. A span with a negative start or length covers
    // nothing (the numbers are not read as unsigned).
    bool covers(const TextSpan& position) const;
    // The meeting test of symbol reports: the spans overlap or touch.
    bool meets(const TextSpan& other) const;
    bool operator==(const TextSpan& other) const = default;
};

// What the compiler reports, in symbol-information mode (options 0x4 and
// 0x8), about every symbol whose text meets the symbol span. The calls come
// synchronously on the compiling thread, in the order the symbols are met.
// An implementation overrides what it wants; the others report nothing.
class SymbolInfoCallback {
public:
    virtual ~SymbolInfoCallback() = default;

    // typeWord: odd for a registered built-in class, else the offset of a
    // compiled record in the module image.
    virtual void foundType(const TextSpan& span, uint64_t typeWord, const KString& name);
    // owner: the meta-object reference word of the type owning the property.
    virtual void foundProperty(const TextSpan& span, uint64_t owner, const MetaObject::PropertyData& property);
    virtual void foundNativeMethod(const TextSpan& span, const void* nativeMember);
    virtual void foundNativeProperty(const TextSpan& span, const void* nativeProperty);
    virtual void foundConstant(const TextSpan& span, const void* constant);
    virtual void foundObject(const TextSpan& span, const IR::Object* object);
    virtual void foundDeclaration(
        const TextSpan& span, const KString& name, const KString& path, const TextSpan& declaration);
    // expected: the type the literal is read as (Undefined when none).
    virtual void foundStringLiteral(const TextSpan& span, const KString& text, const Ruda::IR::Typed& expected);

    // Alias paths of the meta-object type pass: the object a path starts at
    // and each property it walks through.
    virtual void objectFound(const IR::Object* object);
    virtual void propertyFound(const MetaObject* meta, const MetaObject::PropertyData* property);
};

// Names the environment knows beneath a dotted prefix (type names of its own
// libraries); proposed unchanged, kind 1. expected is the meta-object of the
// object type expected where the name is written, null when none.
class CompletionInfoDelegate {
public:
    virtual ~CompletionInfoDelegate() = default;
    virtual std::vector<KString> completionInfo(const KString& prefix, const MetaObject* expected) = 0;
};

// The editor's texts of open files, possibly unsaved. content() is called on
// the compiling thread and must be safe against the editor's own thread.
class FileContentCache {
public:
    virtual ~FileContentCache() = default;
    // True with the file's text and revision when the cache holds the path.
    virtual bool content(const KString& path, KString& text, int32_t& revision) = 0;
};

} // namespace Helium
