#pragma once

#include "compiler/codegen/ir_types.h"
#include "core/result/kresult.h"
#include "vm/object/meta_object.h"

#include <cstddef>
#include <cstdint>

namespace Helium::TypeWords {

// Mode 0 stores an Array type by its element type (list properties); any
// other mode stores the type unchanged.
enum class EncodedPropertyMode : uint32_t {
    ListElement = 0,
    Exact = 1,
};

constexpr uint64_t ClosureHead = 160;
constexpr uint64_t TaskHead = 176;
constexpr uint64_t ArrayHead = 208;
constexpr uint64_t DictionaryHead = 224;
constexpr uint64_t OwnEnum = 0xFFFFFFF4;

// The 64-bit type word of a type, for a record at holder in the context's
// module image. Composite types are written as a word sequence at the end of
// the image and the word points to it, relative to holder (the image may move
// while it grows; distances are taken afterwards). Error when the type needs
// a sequence and there is no image, or names a compiled record outside it.
KResult<uint64_t> encodedPropertyType(const Ruda::IR::CompilerContext& context, const Ruda::IR::Typed& type,
    const char* holder, EncodedPropertyMode mode);

// The module data that type words are read from.
struct ImageView {
    const char* data = nullptr;
    size_t size = 0;
};

// The type again with its compiled records (object types' meta-objects and
// the module's own enumerations, at any depth) moved from the image as it was
// (from) to where the image now starts (to): a type resolved before an
// allocation that moved the image names records of freed memory. Records
// outside from are kept; nested types are copied into the pool only when
// something inside them moves. Nothing changes when from starts at to.
Ruda::IR::Typed rebasedType(MemoryPool* pool, const Ruda::IR::Typed& type, const ImageView& from, const char* to);

// Rebuilds a type from the word held at holder. Every word read, and every
// record a word leads to, must lie inside the image: otherwise Error.
KResult<Ruda::IR::Typed> decodeTypeWord(MemoryPool* pool, const Ruda::IR::CompilerContext& context,
    const ImageView& image, const char* holder, uint64_t word);

// The type of a meta-object property record held in the image (its type word
// is relative to the record): decoded when the flags say it is a value or an
// object, an Array of it for list properties; Error otherwise.
KResult<Ruda::IR::Typed> propertyType(MemoryPool* pool, const Ruda::IR::CompilerContext& context,
    const ImageView& image, const MetaObject::PropertyData* record);

// The Closure type of a callable member record (flag bit 8 set): its
// signature record's result type, required count, formal types and named
// options fill a new signature. A record without bit 8 gives a Closure with
// an empty signature. Type words that are pairs (low bits 3: {outer, inner},
// Task or Array of inner) are read in place; records outside the image are
// native and trusted. A record inside the image reaches its signature record
// by a self-relative word with tag bit 0, and the signature its optional-
// parameter table the same way (whose type words are relative to the table).
KResult<Ruda::IR::Typed> closureType(MemoryPool* pool, const Ruda::IR::CompilerContext& context, const ImageView& image,
    const MetaObject::PropertyData* record);

} // namespace Helium::TypeWords
