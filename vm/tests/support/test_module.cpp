/*
 * Supplies two native classes with hand-built meta objects, and builds module images around the
 * first of them. An image is made from the inside out: the frozen class record goes in first,
 * because each placed object carries its offset, then the context with two objects, then the root
 * record that describes the finished context. Meta objects and the component type are created on
 * first use and shared by the whole process, as are the callback log and the destroy counter, so a
 * test that looks at those must allow for what earlier ones left.
 */
#include "support/test_module.h"

#include "vm/object/component_type_registry.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/frozen_image_writer.h"

#include <cstddef>
#include <cstring>
#include <new>

// Member offsets of the test class, which has a vtable.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

int TestNative::destroyed = 0;

std::vector<std::string>& TestNative::log()
{
    static std::vector<std::string> entries;
    return entries;
}

MetaObject* TestNative::classMetaObject() const
{
    return staticMetaObject();
}

void TestNative::initialize()
{
    // The tag in each entry lets a test read the order of callbacks across several objects, for
    // example "init 2" before "init 1".
    log().push_back("init " + std::to_string(tag));
    registerDestroyCallback();
}

void TestNative::completeInitialize()
{
    log().push_back("complete " + std::to_string(tag));
}

void TestNative::destroyCallback()
{
    ++destroyed;
}

MetaObject* TestNative::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString("Test.Native"));
        MetaObject::PropertyData count;
        count.offset = offsetof(TestNative, countCell);
        // The type id sits above the low four bits: 2 << 4 gives 32 for the Int, and 6 << 4 below
        // gives 96 for the String.
        count.typeWord = 2 << 4;
        count.flags = MetaObject::PropertyData::ValueProperty;
        m->addProperty(KString("count"), count);
        MetaObject::PropertyData label;
        label.offset = offsetof(TestNative, labelCell);
        label.typeWord = 6 << 4;
        label.flags = MetaObject::PropertyData::ValueProperty;
        m->addProperty(KString("label"), label);
        MetaObject::PropertyData target;
        target.offset = offsetof(TestNative, targetCell);
        // The property's type is the class itself, so the index comes from m, which has to exist
        // by now. The low four bits hold 8 here, where the two value properties have 0.
        target.typeWord = (uint64_t(m->typeIndex()) << 4) | 8;
        target.flags = MetaObject::PropertyData::ObjectValue;
        m->addProperty(KString("target"), target);
        return m;
    }();
    return meta;
}

ComponentType* TestNative::componentType()
{
    static ComponentType* type = [] {
        auto* t = new ComponentType;
        t->name = KString("TestNative");
        t->metaObject = staticMetaObject();
        // A throwaway instance in stack memory, built only so that the vtable pointer in its first
        // word can be copied into the component type.
        alignas(TestNative) unsigned char probe[sizeof(TestNative)];
        TestNative* sample = new (probe) TestNative;
        std::memcpy(&t->vtable, sample, sizeof(void*));
        // The cells stand for a compiled class's storage, which follows the
        // native part: the registered instance ends before them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        t->instanceSize = offsetof(TestNative, countCell);
#pragma GCC diagnostic pop
        ComponentTypeRegistry::instance()->add(t);
        return t;
    }();
    return type;
}

MetaObject* TestOther::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* TestOther::staticMetaObject()
{
    static MetaObject* meta = MetaObject::createNative(Object::staticMetaObject(), KString("Test.Other"));
    return meta;
}

namespace TestModule {

uint64_t writeFrozenClass(FrozenImageWriter& writer, uint32_t parentTypeIndex, uint64_t parentOffset,
    uint16_t componentId, const std::vector<FrozenMember>& members, const char* className)
{
    size_t nameBytes = 0;
    for (const FrozenMember& m : members)
        nameBytes += std::strlen(m.name);
    const size_t classNameLength = std::strlen(className);
    // 40 bytes of header, then 40 of data and 4 of name length per member, then the characters.
    // For Test.Derived that is 40 + 4 * 44 + 25 + 12 = 253 bytes.
    const size_t size = 40 + members.size() * 44 + nameBytes + classNameLength;
    char* at = writer.allocate(size);
    const uint64_t offset = static_cast<uint64_t>(at - writer.dataPointer());
    MetaObject::FrozenHeader h{};
    // The low two bits tell the forms apart. A frozen parent is stored as its distance from this
    // record with both bits set: a parent at 64 seen from 320 gives -256 | 3, in wrapping unsigned
    // arithmetic. A component parent is its type index shifted up by two with 1 below, so index 5
    // becomes 21. Offset 0 cannot name a frozen parent, as it selects the second form.
    h.parentWord = parentOffset ? ((parentOffset - offset) | 3) : ((uint64_t(parentTypeIndex) << 2) | 1);
    h.componentId = componentId;
    h.ownProperties = static_cast<uint32_t>(members.size());
    h.nameBytes = static_cast<uint32_t>(nameBytes);
    h.classNameLength = static_cast<uint32_t>(classNameLength);
    h.staticNamesOffset = static_cast<uint32_t>(nameBytes);
    std::memcpy(at, &h, sizeof h);
    char* p = at + 40;
    // Three passes, because the record keeps all data entries together, then all lengths, then the
    // names. The names have no terminators, so they can only be split by the lengths, and the
    // order of members must be the same in each pass.
    for (const FrozenMember& m : members) {
        std::memcpy(p, &m.data, 40);
        p += 40;
    }
    for (const FrozenMember& m : members) {
        const uint32_t length = static_cast<uint32_t>(std::strlen(m.name));
        std::memcpy(p, &length, 4);
        p += 4;
    }
    for (const FrozenMember& m : members) {
        std::memcpy(p, m.name, std::strlen(m.name));
        p += std::strlen(m.name);
    }
    std::memcpy(p, className, classNameLength);
    return offset;
}

uint64_t writeDerivedClass(FrozenImageWriter& writer)
{
    MetaObject::PropertyData secret;
    secret.offset = 8;
    secret.typeWord = 2 << 4;
    secret.flags = MetaObject::PropertyData::ValueProperty | MetaObject::PropertyData::ComponentPrivate;
    MetaObject::PropertyData hidden;
    hidden.typeWord = 2 << 4;
    hidden.flags = MetaObject::PropertyData::Hidden;
    MetaObject::PropertyData count;
    count.offset = offsetof(TestNative, countCell);
    count.typeWord = 2 << 4;
    count.flags = MetaObject::PropertyData::ValueProperty;
    // A second entry of the same name and storage as count, marked as an override and told apart
    // by its handleOps. The label and target properties are not written here: they come from the
    // parent, TestNative.
    MetaObject::PropertyData overriding = count;
    overriding.flags |= MetaObject::PropertyData::Override;
    overriding.handleOps = 99;
    return writeFrozenClass(writer, TestNative::componentType()->index, 0, ComponentId,
        {{"secret", secret}, {"hiddenOne", hidden}, {"count", count}, {"count", overriding}}, "Test.Derived");
}

uint32_t placeObject(ContextImageWriter& context, uint64_t classOffset, int32_t tag)
{
    char* word = context.allocate(8);
    // This word lies directly before the object and holds the offset of its frozen class, with bit
    // 1 set as a mark.
    const uint64_t header = classOffset | 2;
    std::memcpy(word, &header, 8);
    // Taken after the header word was allocated, so it names the object and not the word before
    // it.
    const uint32_t offset = static_cast<uint32_t>(context.size());
    char* at = context.allocate(sizeof(TestNative));
    const uint64_t marker = Object::UninitialisedMarker;
    // Goes into the raw memory before the constructor runs. The tag has to wait until afterwards,
    // since its member initializer sets it to 0.
    std::memcpy(at + 24, &marker, 8);
    TestNative* object = new (at) TestNative;
    object->flags |= Object::Compiled;
    // Leads back to the start of the context: an object at offset 64 gets -64.
    object->contextOffset = -static_cast<int64_t>(offset);
    object->tag = tag;
    context.addTypeFixup(offset, TestNative::componentType());
    return offset;
}

KString buildImage(bool encoded, CompiledContextRecord* rootOut)
{
    return buildImage(encoded, rootOut, {});
}

KString buildImage(
    bool encoded, CompiledContextRecord* rootOut, const std::function<void(FrozenImageWriter&)>& appendData)
{
    FrozenImageWriter writer;
    writer.setModuleName(KString("/projects/test/App.kivo"));
    const uint64_t derived = writeDerivedClass(writer);
    ContextImageWriter context(&writer);
    const uint32_t first = placeObject(context, derived, 1);
    const uint32_t second = placeObject(context, derived, 2);
    const int64_t rootOffset = first;
    // The root object's offset goes into the context header before finish turns the context into
    // its final form.
    std::memcpy(context.data() + 16, &rootOffset, 8);
    // Added in mixed order on purpose of the records themselves: neither by object nor by phase,
    // so an order seen in the log can be told from plain creation order.
    context.addCompleteInitialize(first);
    context.addInitialize(second);
    context.addInitialize(first);
    context.addCompleteInitialize(second);
    CompiledContextRecord root = context.finish(encoded);
    std::memcpy(writer.dataPointer() + FrozenImageWriter::RootRecordOffset, &root, sizeof root);
    if (rootOut)
        *rootOut = root;
    // Runs after the root record is in place, so the added data lands behind the finished context.
    // An empty function, as the shorter overload passes, adds nothing.
    if (appendData)
        appendData(writer);
    return writer.image();
}

} // namespace TestModule
