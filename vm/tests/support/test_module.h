#pragma once

#include "core/string/kstring.h"
#include "vm/object/component_type.h"
#include "vm/object/context_record.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <functional>
#include <string>
#include <vector>

class FrozenImageWriter;
class ContextImageWriter;

// A native test class with an Int, a String and an Object property. It logs
// its initialize, completeInitialize and destroy callbacks.
class TestNative : public Object {
public:
    TestNative() = default;
    MetaObject* classMetaObject() const override;
    void initialize() override;
    void completeInitialize() override;
    void destroyCallback() override;

    static MetaObject* staticMetaObject();
    static ComponentType* componentType();

    int32_t tag = 0;
    int32_t pad = 0;
    unsigned char countCell[32] = {};
    unsigned char labelCell[32] = {};
    unsigned char targetCell[32] = {};

    static std::vector<std::string>& log();
    static int destroyed;
};

// A second native class, unrelated to TestNative.
class TestOther : public Object {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
};

// Frozen class records and module images made with the product's writers.
namespace TestModule {

constexpr uint16_t ComponentId = 7;

struct FrozenMember {
    const char* name;
    MetaObject::PropertyData data;
};

// Writes a frozen class record deriving from a component type index (or from
// a frozen record at parentOffset when parentOffset is not 0).
uint64_t writeFrozenClass(FrozenImageWriter& writer, uint32_t parentTypeIndex, uint64_t parentOffset,
    uint16_t componentId, const std::vector<FrozenMember>& members, const char* className);

// The frozen class "Test.Derived" over TestNative: an Int "count", a String
// "label", an Object "target" and a component-private Int "secret".
uint64_t writeDerivedClass(FrozenImageWriter& writer);

// Places a TestNative of the frozen class in a context image; returns its offset.
uint32_t placeObject(ContextImageWriter& context, uint64_t classOffset, int32_t tag);

// A module image: a root context with two objects (tags 1 and 2) whose member
// records were added as completeInitialize(1), initialize(2), initialize(1),
// completeInitialize(2); raw or encoded.
KString buildImage(bool encoded, CompiledContextRecord* root = nullptr);
// The same image with more data after it: appendData gets the writer once the
// root context is finished (bytecode and its records, at writer.size()).
KString buildImage(
    bool encoded, CompiledContextRecord* root, const std::function<void(FrozenImageWriter&)>& appendData);

} // namespace TestModule
