/*
 * Translates types (Typed) into 64-bit type words for module records and reads such words back.
 * encodedPropertyType collects words in an Encoder; a type needing more than one word goes into a
 * block of the module image, and the returned odd word gives the block's distance from its holder.
 * decodeTypeWord runs a Decoder over the same format, and propertyType and closureType build on it
 * for property and method records, compiled or native. Compiled meta-objects and own enums are
 * named by distance, so encoding and decoding must use the same base. rebasedType stands apart: it
 * carries decoded types over to another copy of the image.
 */
#include "compiler/codegen/type_words.h"

#include "vm/interpreter/system_component.h"
#include "vm/object/enum_type.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/type_registry.h"
#include "vm/object/type_words.h"

#include <algorithm>
#include <vector>

namespace Helium::TypeWords {

using Ruda::IR::CompilerContext;
using Ruda::IR::FunctionSignature;
using Ruda::IR::Typed;
namespace TypeKind = Ruda::IR::TypeKind;

namespace {

// True if the given number of bytes from at lie wholly in the image. The space left is compared
// with the length, instead of adding the length to the pointer, so a huge length can't wrap
// around. With size 100 and at 96 bytes in, 8 bytes fail because 4 are left. An image without data
// contains nothing.
bool insideImage(const ImageView& image, const void* at, size_t bytes)
{
    const char* p = static_cast<const char*>(at);
    return image.data && p >= image.data && size_t(p - image.data) <= image.size &&
        image.size - size_t(p - image.data) >= bytes;
}

// Nesting deeper than this in module data is taken as corrupt: decoding
// recurses once per level.
constexpr int MaxDepth = 256;

// An enum with a record that isn't native is named by distance to that record; other enums go by
// registry index.
bool isOwnEnum(const Typed& t)
{
    return t.enumRecord() && !t.enumRecord()->isNative();
}

// A frozen meta-object is named by its distance in the image, while others go by their class word.
bool isCompiledMeta(const Typed& t)
{
    return t.metaObject() && t.metaObject()->isFrozen();
}

// Computes the words of a type before the image grows. Words relative to
// the sequence base (records of the module) are kept as image offsets and
// resolved by finish() once the base is known, so no record of the image is
// read after the allocation may have moved it.
struct Encoder {
    const CompilerContext& context;
    // Start and size of the image as they were before the block is allocated. With no image both
    // are null and zero, and any compiled record then makes the encoding fail.
    const char* data;
    size_t size;
    std::vector<uint64_t> words;
    // A word still to be filled in: its index in words, the record's offset from the image start,
    // and the low-bit tag that finish() adds to the distance.
    struct Relative {
        size_t index;
        int64_t offset;
        uint64_t tag;
    };
    std::vector<Relative> relative;
    bool failed = false;
    KString failure;

    // Reserves a zero word and notes which record it must name. A record outside the image sets
    // failed but still adds its word, so writing can run on to the end; the caller has to test
    // failed before using the words.
    void pushRelative(const void* record, uint64_t tag)
    {
        const char* p = static_cast<const char*>(record);
        if (!data || p < data || p >= data + size) {
            failed = true;
            failure = KString::fromLiteral("type word: a compiled record lies outside the module image");
        }
        relative.push_back({words.size(), failed ? 0 : int64_t(p - data), tag});
        words.push_back(0);
    }

    // Fills in the reserved words against the base the decoder will use: the holder for a lone
    // word, the block for a sequence. A record at offset 40 with base 200 and tag 2 gives -160 +
    // 2; distances may be negative and are stored in wrapped unsigned form. The tag survives only
    // if the distance leaves the low two bits clear.
    void finish(int64_t baseOffset)
    {
        for (const Relative& r : relative)
            words[r.index] = uint64_t(r.offset - baseOffset) + r.tag;
    }

    // Layout is head, result, formals, then a zero word as terminator. A closure taking A and B
    // and returning R becomes head, R, A, B, 0 if each is a one-word type. The count of required
    // formals and the named options are not written, so they don't survive a round trip through a
    // sequence.
    void signatureWords(uint64_t head, const FunctionSignature* s)
    {
        words.push_back(head);
        if (s) {
            write(s->result);
            for (const Typed& f : s->formals)
                write(f);
        } else {
            // A missing signature still needs a result word, since the decoder reads one before it
            // starts looking for the terminator.
            words.push_back(0);
        }
        words.push_back(0);
    }

    // A null meta-object becomes 8, which the decoder reads as form 8 with class id 0.
    uint64_t metaIdWord(const MetaObject* meta) { return meta ? NativeMembers::objectTypeWordOf(meta) : 8; }

    // Appends the words of one type in prefix order: a head, then the words of its parts. The
    // decoder consumes them in the same order, so a change here needs its counterpart in
    // decodeWord.
    void write(const Typed& t)
    {
        switch (t.kind) {
        case TypeKind::Enum:
            if (isOwnEnum(t)) {
                // Takes two words, a marker and the distance, so even an own enum standing alone
                // becomes a sequence and needs an image block.
                words.push_back(OwnEnum);
                pushRelative(t.enumRecord(), 0);
            } else {
                words.push_back(MetaObject::enumTypeId(t.enumRecord() ? t.enumRecord()->index() : 0));
            }
            return;
        case TypeKind::Object:
            if (isCompiledMeta(t))
                pushRelative(t.metaObject(), 2);
            else
                words.push_back(metaIdWord(t.metaObject()));
            return;
        case TypeKind::Closure:
            signatureWords(ClosureHead, t.signature());
            return;
        case TypeKind::Element:
            // There is no separate head for element and model types: the class word of the base
            // serves as one, and objectOf recognises it by comparing the class it names with the
            // bases in the context.
            signatureWords(metaIdWord(context.elementBase), t.signature());
            return;
        case TypeKind::Model:
            signatureWords(metaIdWord(context.modelBase), t.signature());
            return;
        case TypeKind::Task:
            words.push_back(TaskHead);
            write(t.elementType());
            return;
        case TypeKind::Array:
            words.push_back(ArrayHead);
            write(t.elementType());
            return;
        case TypeKind::Dictionary:
            words.push_back(DictionaryHead);
            write(t.keyType());
            write(t.valueType());
            return;
        default:
            words.push_back(NativeMembers::typeWordOf(uint32_t(t.valueTypeId())));
            return;
        }
    }
};

struct Decoder {
    MemoryPool* pool;
    const CompilerContext& context;
    const ImageView& image;
    // Holds the first message reported. Outer levels may call fail() again while unwinding, and
    // the innermost cause has to win.
    KString failure;
    // Set for a sequence a native record holds: it lies in the process's own
    // tables, not in the module data, and is read as it is.
    bool native = false;

    // For native sequences this checks for null alone, as their extent isn't known here; the walk
    // then relies on the sequence being well formed.
    bool inside(const char* p, size_t bytes) const
    {
        if (native)
            return p != nullptr;
        return image.data && p >= image.data && size_t(p - image.data) <= image.size &&
            image.size - size_t(p - image.data) >= bytes;
    }

    bool fail(const char* message)
    {
        if (failure.isEmpty())
            failure = KString::fromLiteral(message);
        return false;
    }

    // Copies the next word and advances the cursor by 8 bytes. On failure neither the cursor nor
    // the word is changed.
    bool read(const char*& cursor, uint64_t& word)
    {
        if (!inside(cursor, 8))
            return fail("type word: the sequence runs past the end of the module data");
        __builtin_memcpy(&word, cursor, 8);
        cursor += 8;
        return true;
    }

    // Reads a result and then formals up to the zero word, with the cursor already past the head.
    // On success the cursor stands after the terminator, where the next part of an enclosing type
    // begins.
    bool signature(const char*& cursor, const char* base, int depth, FunctionSignature*& out)
    {
        out = pool->make<FunctionSignature>();
        if (!decode(cursor, base, depth + 1, false, out->result))
            return false;
        for (;;) {
            uint64_t next = 0;
            // Looks ahead with a copy of the cursor: a nonzero word is the first word of the next
            // formal and must stay unread for decode(). The terminator alone is consumed here.
            const char* peek = cursor;
            if (!read(peek, next))
                return fail("type word: a formal list has no terminating zero word");
            if (next == 0) {
                cursor = peek;
                break;
            }
            Typed formal;
            if (!decode(cursor, base, depth + 1, false, formal))
                return false;
            out->formals.push_back(formal);
        }
        // The sequence carries no count of required formals, so all of them are taken as required.
        out->requiredCount = uint32_t(out->formals.size());
        return true;
    }

    // Decides whether a class word is an ordinary object or the head of an element or model type.
    // For an ordinary object, null included, the cursor isn't touched; for a head, the signature
    // that follows is read.
    bool objectOf(const MetaObject* meta, const char*& cursor, const char* base, int depth, bool single, Typed& out)
    {
        // The component class heads an element type in native sequences
        // whatever base the context names.
        const bool element = meta && (meta == context.elementBase || meta == SystemComponent::staticMetaObject());
        if (element || (meta && meta == context.modelBase)) {
            if (single)
                return fail("type word: a factory head without its sequence");
            FunctionSignature* s = nullptr;
            if (!signature(cursor, base, depth, s))
                return false;
            out = element ? Typed::element(s) : Typed::model(s);
            return true;
        }
        out = Typed::object(meta);
        return true;
    }

    // One type from the sequence at cursor; single is set for a lone word
    // that has no sequence behind it.
    bool decode(const char*& cursor, const char* base, int depth, bool single, Typed& out)
    {
        // The outermost type has depth 0, so 257 levels are accepted and the next one fails. This
        // bounds the stack that corrupt data can consume.
        if (depth > MaxDepth)
            return fail("type word: types nest too deeply");
        uint64_t w = 0;
        if (!read(cursor, w))
            return false;
        return decodeWord(w, cursor, base, depth, single, out);
    }

    // Interprets a word by its low bits, then reads whatever parts it calls for. With single set
    // the cursor is null, so each form that needs further words must test single before reading;
    // forms that fit in one word never touch the cursor.
    bool decodeWord(uint64_t w, const char*& cursor, const char* base, int depth, bool single, Typed& out)
    {
        // An odd word points to a sequence and is resolved by decodeTypeWord before it gets here.
        // Inside a sequence, nested types are written inline instead.
        if (w & 1)
            return fail("type word: a pointer word inside a sequence");
        // Tested before the switch because this tag uses two bits: the low four may be 2, 6, 10 or
        // 14, depending on the distance.
        if ((w & 3) == 2) {
            // The distance is signed, as the record may lie before the base. With base 200 and a
            // stored value of -158, removing the tag gives -160 and the record is at offset 40.
            const char* record = base + int64_t(w - 2);
            // The bounds test has to come first, as the second operand reads the record. The low
            // bit of its first word must be set for the record to be accepted as a compiled
            // meta-object.
            if (!inside(record, sizeof(MetaObject::FrozenHeader)) || !(*reinterpret_cast<const uint64_t*>(record) & 1))
                return fail("type word: a compiled meta-object outside the module data");
            return objectOf(reinterpret_cast<const MetaObject*>(record), cursor, base, depth, single, out);
        }
        switch (w & 15) {
        case 4: {
            // The index sits above the four form bits: 0x34 has form 4 and index 3. Index
            // 0xFFFFFFF is reserved to mark an own enum whose distance is in the next word.
            const uint64_t index = w >> 4;
            if (index == 0xFFFFFFF) {
                if (single)
                    return fail("type word: an own enum without its distance word");
                uint64_t distance = 0;
                if (!read(cursor, distance))
                    return false;
                // The distance counts from the start of the sequence, not from the word that holds
                // it, and has no tag to remove.
                const char* record = base + int64_t(distance);
                if (!inside(record, 8))
                    return fail("type word: an enum outside the module data");
                out = Typed::enumeration(reinterpret_cast<const EnumType*>(record));
                return true;
            }
            if (index >= TypeRegistry::enumCount())
                return fail("type word: no registered enum of that index");
            out = Typed::enumeration(TypeRegistry::enumAt(uint32_t(index)));
            return true;
        }
        case 8: {
            // 0x58 has form 8 and class id 5. The id comes from the data, so it is checked against
            // the registry before the lookup.
            const uint64_t id = w >> 4;
            if (id >= TypeRegistry::classCount())
                return fail("type word: no registered meta-object of that id");
            return objectOf(TypeRegistry::classAt(uint32_t(id)), cursor, base, depth, single, out);
        }
        case 0:
            break;
        default:
            return fail("type word: an unknown form");
        }
        // Form 0: the rest of the word is a value type id. A few ids act as heads and are followed
        // by further words, while the default branch takes the id as a complete type.
        const uint64_t id = w >> 4;
        switch (id) {
        case Ruda::idOf(Ruda::ValueType::Undefined):
            out = Typed();
            return true;
        case Ruda::idOf(Ruda::ValueType::PropertyReference): {
            // Unlike the other heads, a property reference may stand alone; it then refers to an
            // empty Typed.
            if (single) {
                out = Typed::propRef(pool, Typed());
                return true;
            }
            Typed inner;
            if (!decode(cursor, base, depth + 1, false, inner))
                return false;
            out = Typed::propRef(pool, inner);
            return true;
        }
        case Ruda::idOf(Ruda::ValueType::Closure): {
            if (single)
                return fail("type word: a closure head without its sequence");
            FunctionSignature* s = nullptr;
            if (!signature(cursor, base, depth, s))
                return false;
            out = Typed::closure(s);
            return true;
        }
        case Ruda::idOf(Ruda::ValueType::Task):
        case Ruda::idOf(Ruda::ValueType::Array): {
            if (single)
                return fail("type word: a composite head without its sequence");
            Typed inner;
            if (!decode(cursor, base, depth + 1, false, inner))
                return false;
            out = id == Ruda::idOf(Ruda::ValueType::Task) ? Typed::task(pool, inner) : Typed::array(pool, inner);
            return true;
        }
        case Ruda::idOf(Ruda::ValueType::Dictionary): {
            if (single)
                return fail("type word: a composite head without its sequence");
            Typed key, value;
            // The key must be decoded first: both calls advance the same cursor, and the encoder
            // writes the key before the value.
            if (!decode(cursor, base, depth + 1, false, key) || !decode(cursor, base, depth + 1, false, value))
                return false;
            out = Typed::dictionary(pool, key, value);
            return true;
        }
        default:
            if (id > 0xFFFFFFFFu)
                return fail("type word: a value type id out of range");
            out = Typed::value(uint32_t(id));
            return true;
        }
    }
};

} // namespace

// Returns the word to store in the record at holder: either the whole type, or an odd word leading
// to a sequence in the image. The holder must lie in the context's image whenever a distance is
// needed. Since the call may move the image, callers must not keep pointers into it across the
// call.
KResult<uint64_t> encodedPropertyType(
    const CompilerContext& context, const Typed& input, const char* holder, EncodedPropertyMode mode)
{
    // In ListElement mode an array is reduced to its element type, the counterpart of propertyType
    // wrapping the decoded type in an array when the List flag is set.
    const Typed& type =
        mode == EncodedPropertyMode::ListElement && input.kind == TypeKind::Array ? input.elementType() : input;
    // A plain value type is one word that names no record: the encoder's
    // answer without the encoder.
    switch (type.kind) {
    case TypeKind::Enum:
    case TypeKind::Object:
    case TypeKind::Closure:
    case TypeKind::Element:
    case TypeKind::Model:
    case TypeKind::Task:
    case TypeKind::Array:
    case TypeKind::Dictionary:
        break;
    default:
        return NativeMembers::typeWordOf(uint32_t(type.valueTypeId()));
    }
    FrozenImageWriter* image = context.image;
    const char* data = image ? image->dataPointer() : nullptr;
    // Must be taken before allocate(), after which holder may point into the old storage. From
    // here on the offset stands in for the pointer.
    const int64_t holderOffset = int64_t(holder - data);
    Encoder encoder{context, data, image ? image->size() : 0, {}, {}, false, {}};
    encoder.write(type);
    if (encoder.failed)
        return KError(KErrorCode::InvalidArgument, encoder.failure);
    const size_t count = encoder.words.size();
    // One word fits in the record itself, so its distance, if it has one, counts from the holder.
    // That is also the base decodeTypeWord passes for an even word.
    if (count <= 1) {
        encoder.finish(holderOffset);
        return encoder.words.front();
    }
    if (!image)
        return KError(KErrorCode::InvalidArgument, KString::fromLiteral("type word: no module image to write into"));
    // The allocation may move the image: the holder and the records move with
    // it, so distances between offsets stay right.
    char* block = image->allocate(count * 8);
    // Uses the data pointer as it is after the allocation, so that block and base belong to the
    // same storage.
    const int64_t blockOffset = int64_t(block - image->dataPointer());
    encoder.finish(blockOffset);
    __builtin_memcpy(block, encoder.words.data(), count * 8);
    // The block's words naming records (an own enumeration's, tag 0; a
    // compiled meta-object, tag 2) count from the block, which lies in the
    // holder's piece of this step, while the records lie in their compound's
    // piece of an earlier one: the distance spans the pieces between, so the
    // link sets it.
    for (const Encoder::Relative& r : encoder.relative)
        image->noteRelativeWord(size_t(blockOffset) + r.index * 8, size_t(blockOffset), size_t(r.offset));
    // Adding 1 marks the word as a pointer to a sequence. With the holder at 64 and the block at
    // 200 the result is 137, and the decoder goes 136 bytes on from the holder. The distance must
    // be even for the mark to be separable.
    return uint64_t(blockOffset - holderOffset) + 1;
}

namespace {

// Copies a type while shifting the record addresses that fall in the old image to the same offsets
// in the new one. Addresses outside it, such as those of native records or null, stay as they are.
struct Rebase {
    MemoryPool* pool;
    const ImageView& from;
    const char* to;

    bool inside(uintptr_t at) const
    {
        const char* p = reinterpret_cast<const char*>(at);
        return from.data && p >= from.data && size_t(p - from.data) < from.size;
    }
    uintptr_t moved(uintptr_t at) const
    {
        // Pure address arithmetic: an address 40 bytes into the old image becomes the one 40 bytes
        // into the new, without reading either.
        return inside(at) ? reinterpret_cast<uintptr_t>(to + (reinterpret_cast<const char*>(at) - from.data)) : at;
    }
    // Handles a part stored behind a pointer. If nothing in it changed, the existing object is
    // shared and no memory is taken from the pool; otherwise a new copy is stored and the original
    // stays intact for its other users.
    uintptr_t nested(uintptr_t at) const
    {
        const Typed& inner = *reinterpret_cast<const Typed*>(at);
        const Typed copy = type(inner);
        if (copy.kind == inner.kind && copy.a == inner.a && copy.b == inner.b)
            return at;
        Typed* stored = static_cast<Typed*>(pool->allocate(sizeof(Typed)));
        *stored = copy;
        return reinterpret_cast<uintptr_t>(stored);
    }
    Typed type(const Typed& t) const
    {
        Typed out = t;
        switch (t.kind) {
        case TypeKind::Object:
        case TypeKind::Enum:
            out.a = moved(t.a);
            return out;
        case TypeKind::Task:
        case TypeKind::Array:
        case TypeKind::PropRef:
            if (t.a)
                out.a = nested(t.a);
            return out;
        case TypeKind::Dictionary:
            if (t.a)
                out.a = nested(t.a);
            if (t.b)
                out.b = nested(t.b);
            return out;
        case TypeKind::Closure:
        case TypeKind::Element:
        case TypeKind::Model: {
            const FunctionSignature* s = t.signature();
            if (!s)
                return out;
            // A signature is copied even if no address in it moves, so a composite type containing
            // one is stored anew as well. The copy keeps requiredCount and the named options.
            FunctionSignature* copy = pool->make<FunctionSignature>();
            copy->result = type(s->result);
            copy->requiredCount = s->requiredCount;
            for (const Typed& formal : s->formals)
                copy->formals.push_back(type(formal));
            for (const FunctionSignature::Optional& optional : s->optionals)
                copy->optionals.push_back({optional.name, type(optional.type), optional.word});
            out.a = reinterpret_cast<uintptr_t>(copy);
            return out;
        }
        default:
            return out;
        }
    }
};

} // namespace

Typed rebasedType(MemoryPool* pool, const Typed& type, const ImageView& from, const char* to)
{
    // Without an old image, or when the data hasn't moved, the type is returned as it is and
    // shares its parts with the input.
    if (!from.data || from.data == to)
        return type;
    return Rebase{pool, from, to}.type(type);
}

// Decodes a word found in the record at holder. An odd word leads to a sequence, which then serves
// as the base for the distances within it; an even word is the whole type, with distances counted
// from the holder. Any decoding failure is returned as a Corrupt error with the first message.
KResult<Typed> decodeTypeWord(
    MemoryPool* pool, const CompilerContext& context, const ImageView& image, const char* holder, uint64_t word)
{
    Decoder decoder{pool, context, image, {}};
    Typed out;
    bool ok;
    if (word & 1) {
        // A holder outside the image marks its sequence as native, which turns off the bounds
        // checks against the image.
        decoder.native = !insideImage(image, holder, 1);
        const char* sequence = holder + int64_t(word - 1);
        const char* cursor = sequence;
        ok = decoder.decode(cursor, sequence, 0, false, out);
    } else {
        // A lone word has nothing behind it; passing single as true keeps the decoder from reading
        // through this null cursor.
        const char* cursor = nullptr;
        ok = decoder.decodeWord(word, cursor, holder, 0, true, out);
    }
    if (!ok)
        return KError(KErrorCode::Corrupt, decoder.failure);
    return out;
}

// Gives the type of a property record. A record whose flags describe no decodable type yields a
// successful result of kind Error, so callers must look at the kind as well as at ok().
KResult<Typed> propertyType(
    MemoryPool* pool, const CompilerContext& context, const ImageView& image, const MetaObject::PropertyData* record)
{
    const uint32_t flags = record->flags;
    using Flags = MetaObject::PropertyData;
    const bool decodable = (flags & (Flags::ValueProperty | Flags::List)) ||
        ((flags & Flags::ObjectValue) && !(flags & Flags::ListOrMethod));
    if (!decodable)
        return Typed(TypeKind::Error);
    // Most members hold one value type's word (low four bits clear), which
    // the decoder reads as that value type: answered without it.
    const uint64_t word = record->typeWord;
    const uint64_t id = word >> 4;
    using Ruda::idOf;
    using Ruda::ValueType;
    // The ids excluded here are the ones decodeWord treats specially, and the two lists must
    // agree. Lists take the long way because their result is wrapped in an array, and ids beyond
    // 32 bits do so to get the decoder's error.
    if ((word & 15) == 0 && !(flags & Flags::List) && id <= 0xFFFFFFFFu && id != idOf(ValueType::Undefined) &&
        id != idOf(ValueType::PropertyReference) && id != idOf(ValueType::Closure) && id != idOf(ValueType::Task) &&
        id != idOf(ValueType::Array) && id != idOf(ValueType::Dictionary))
        return Typed::value(uint32_t(id), flags);
    KResult<Typed> decoded =
        decodeTypeWord(pool, context, image, reinterpret_cast<const char*>(record), record->typeWord);
    if (!decoded.ok())
        return decoded;
    Typed t = decoded.value();
    if (flags & Flags::List)
        return Typed::array(pool, t);
    // A sequence may also decode to a plain value type. It gets the record's flags here, as the
    // short path above passes them to Typed::value.
    if (t.kind == TypeKind::Value)
        t.b = flags;
    return t;
}

namespace {

// A type word of a signature record: a plain word, or (low bits 3) the
// address of a pair {outer, inner} naming a Task or an Array of inner, or of
// a triple {Dictionary, key, value}.
KResult<Typed> signatureType(
    MemoryPool* pool, const CompilerContext& context, const ImageView& image, const char* holder, uint64_t word)
{
    // Low bits 01 still mean a sequence, and decodeTypeWord handles them; both bits must be set
    // for a pair.
    if ((word & 3) != 3)
        return decodeTypeWord(pool, context, image, holder, word);
    const auto* pair = reinterpret_cast<const uint64_t*>(word & ~uint64_t(3));
    if (insideImage(image, holder, 1) && !insideImage(image, pair, 16))
        return KError(KErrorCode::Corrupt, KString::fromLiteral("type word: a type pair outside the module data"));
    // Distances in the pair's words count from the holder, not from the pair. The words are read
    // as ordinary type words, so a pair nested in a pair isn't followed.
    KResult<Typed> inner = decodeTypeWord(pool, context, image, holder, pair[1]);
    if (!inner.ok())
        return inner;
    switch (pair[0] >> 4) {
    case Ruda::idOf(Ruda::ValueType::Task):
        return Typed::task(pool, inner.value());
    case Ruda::idOf(Ruda::ValueType::Array):
        return Typed::array(pool, inner.value());
    case Ruda::idOf(Ruda::ValueType::PropertyReference):
        return Typed::propRef(pool, inner.value());
    case Ruda::idOf(Ruda::ValueType::Dictionary): {
        // A dictionary names three words: {Dictionary, key, value}.
        if (insideImage(image, holder, 1) && !insideImage(image, pair, 24))
            return KError(
                KErrorCode::Corrupt, KString::fromLiteral("type word: a type triple outside the module data"));
        KResult<Typed> value = decodeTypeWord(pool, context, image, holder, pair[2]);
        if (!value.ok())
            return value;
        return Typed::dictionary(pool, inner.value(), value.value());
    }
    default:
        return KError(KErrorCode::Corrupt, KString::fromLiteral("type word: an unknown type pair"));
    }
}

} // namespace

// Builds a closure type from a method record: result, formals and named options. A record that
// isn't a method, or whose word is below 4, gives a closure with an empty signature. For compiled
// records each part is checked to lie in the image before it is read; native ones are read
// directly.
KResult<Typed> closureType(
    MemoryPool* pool, const CompilerContext& context, const ImageView& image, const MetaObject::PropertyData* record)
{
    FunctionSignature* signature = pool->make<FunctionSignature>();
    if (!(record->flags & MetaObject::PropertyData::Method) || record->typeWord < 4)
        return Typed::closure(signature);
    // A record of the module being built points at its signature record by
    // a self-relative word with tag bit 0; a native record holds its
    // signature's address.
    const bool compiled = insideImage(image, record, sizeof *record);
    if (compiled && !(record->typeWord & 1))
        return KError(KErrorCode::Corrupt, KString::fromLiteral("signature record outside the module data"));
    // Clearing the two low bits leaves the distance: with the record at 160 and its signature at
    // 400, the word is 241 and the distance 240.
    const auto* data = compiled ? reinterpret_cast<const MetaObject::MethodData*>(
                                      reinterpret_cast<const char*>(record) + int64_t(record->typeWord & ~uint64_t(3)))
                                : reinterpret_cast<const MetaObject::MethodData*>(record->typeWord);
    if (compiled && !insideImage(image, data, sizeof *data))
        return KError(KErrorCode::Corrupt, KString::fromLiteral("signature record outside the module data"));
    const auto* parameters = data->parameters();
    // The count is read once the fixed part is known to be inside the image, and is widened before
    // the multiplication so the product isn't cut to 32 bits.
    if (compiled && !insideImage(image, parameters, size_t(data->parameterCount) * sizeof *parameters))
        return KError(KErrorCode::Corrupt, KString::fromLiteral("signature record outside the module data"));
    const char* holder = reinterpret_cast<const char*>(data);
    // A zero result word leaves the signature's default result in place.
    const uint64_t resultWord = reinterpret_cast<uintptr_t>(data->returnType);
    if (resultWord) {
        KResult<Typed> result = signatureType(pool, context, image, holder, resultWord);
        if (!result.ok())
            return result;
        signature->result = result.value();
    }
    // Keeps the required count within the formals: a record claiming 5 required out of 3
    // parameters yields 3.
    signature->requiredCount = std::min(data->requiredCount, data->parameterCount);
    for (uint32_t i = 0; i < data->parameterCount; ++i) {
        KResult<Typed> formal = signatureType(pool, context, image, holder, parameters[i].typeWord);
        if (!formal.ok())
            return formal;
        signature->formals.push_back(formal.value());
    }
    // Named options: {u32 count, pad, then {u32 id, pad, name word, type word}},
    // the optional-parameter table: self-relative to the signature record
    // (tag bit 0) in compiled records, an address in native ones.
    const uint64_t extraWord = uint64_t(reinterpret_cast<uintptr_t>(data->extra));
    if (compiled && extraWord && !(extraWord & 1))
        return KError(KErrorCode::Corrupt, KString::fromLiteral("named options outside the module data"));
    // In a compiled record the pointer field holds a tagged distance and must not be followed as
    // an address. A zero word takes the other branch and gives null, meaning no named options.
    const auto* options = compiled && extraWord
        ? reinterpret_cast<const uint32_t*>(holder + int64_t(extraWord & ~uint64_t(3)))
        : static_cast<const uint32_t*>(data->extra);
    if (options) {
        // The 8 header bytes are checked first because the next check depends on the count stored
        // in them; the entries start right after, two 32-bit words on.
        if (compiled && !insideImage(image, options, 8))
            return KError(KErrorCode::Corrupt, KString::fromLiteral("named options outside the module data"));
        const auto* entries = reinterpret_cast<const MetaObject::MethodData::NamedOption*>(options + 2);
        if (compiled && !insideImage(image, entries, size_t(options[0]) * sizeof *entries))
            return KError(KErrorCode::Corrupt, KString::fromLiteral("named options outside the module data"));
        for (uint32_t i = 0; i < options[0]; ++i) {
            // Compiled tables hold words relative to the table.
            const char* entryHolder = compiled ? reinterpret_cast<const char*>(options) : holder;
            KResult<Typed> type = signatureType(pool, context, image, entryHolder, entries[i].typeWord);
            if (!type.ok())
                return type;
            signature->optionals.push_back(
                {TypeRegistry::decodeTypeName(entries[i].name, image.data), type.value(), entries[i].id});
        }
    }
    return Typed::closure(signature);
}

} // namespace Helium::TypeWords
