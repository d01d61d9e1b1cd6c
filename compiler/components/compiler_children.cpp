// Child objects: what the objects written inside an object without a
// property name become. The type of the owner's default property (or of the
// list or object property a group names) decides: its single object, the
// elements of its list, element declarations registered with the list, or
// the sources of a model.

#include "compiler/ast/ast.h"
#include "compiler/codegen/type_words.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "vm/containers/list_cell.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/system_component.h"
#include "vm/models/repeater.h"
#include "vm/models/system_model.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/meta_object.h"
#include "vm/object/model_datum.h"
#include "vm/object/object.h"

#include <cstring>

namespace Helium {

namespace {

// Member flags read here.
constexpr uint32_t ListFlag = MetaObject::PropertyData::List;
constexpr uint32_t DeclarationsFlag = MetaObject::PropertyData::Declarations;
constexpr uint32_t ParentingFlag = MetaObject::PropertyData::Parenting;
constexpr uint32_t ObjectMask = MetaObject::PropertyData::ObjectMask;
constexpr uint32_t ObjectFlag = MetaObject::PropertyData::ObjectValue;
constexpr uint32_t RegisterOwnerFlag = MetaObject::PropertyData::RegistersObject;

// Handle operations of list and object cells.
constexpr uint32_t ListStorageOp = Ruda::VM::GetListStorage;
constexpr uint32_t SetListStorageOp = Ruda::VM::SetListStorage;
constexpr uint32_t ElementSlotsOp = Ruda::VM::GetElementSlots;
constexpr uint32_t SetElementSlotsOp = Ruda::VM::SetElementSlots;

// A list's storage word: bit 1 says the block lies in the module image.
constexpr uint64_t FrozenStorage = 2;

// Words of the records the compiler writes into an instance image.
constexpr uint64_t InsertIndexOffset = 48; // SystemComponent's insertIndex: the element's index in its list
// Repeater: the model and parent reference words and the group.
constexpr uint64_t RepeaterModelOffset = 32;
constexpr uint64_t RepeaterParentOffset = 40;
constexpr uint64_t RepeaterGroupOffset = 48;
constexpr uint64_t ModelCountOffset = 32; // SystemModelObjects / SystemModelModels: item or source count
constexpr uint64_t ModelListOffset = 40; // and the list of them
constexpr uint64_t FixedOwnerLinkOffset = 48; // ItemFixedOwner: the owner, relative to the record

// The deepest chain of component and element types followed to a root.
constexpr int MaxTypeDepth = 256;

void report(Compiler& compiler, const IR::Object* at, const SourceUnit* fallback, const KString& message)
{
    const SourceUnit* source = at && at->source ? at->source : fallback;
    compiler.unitRecord(source).errors.push_back(
        Error(source ? source->path : KString(), at ? at->range : IR::SourceRange(), message));
}

// "an" before a, e, i, o and u in either case, else "a" (also for no text).
const char* articleFor(const KString& text)
{
    if (text.isEmpty())
        return "a";
    switch (text.at(0).unicode()) {
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u':
    case 'A':
    case 'E':
    case 'I':
    case 'O':
    case 'U':
        return "an";
    default:
        return "a";
    }
}

// prefix + article + " " + the quoted or plain type text.
KString withArticle(const char* prefix, const KString& text, bool quoted)
{
    KString message(prefix);
    message += KString(articleFor(text));
    message += quoted ? KString(" '") : KString(" ");
    message += text;
    if (quoted)
        message += KString("'");
    return message;
}

// The object a type reference names as an element root: a component file's
// first root, or an element declaration's body.
const IR::Object* rootOfType(Compiler& compiler, const IR::Object* object)
{
    if (!object->typeReference)
        return nullptr;
    if (object->typeReference->resolvedElement)
        return Compiler::elementRootObject(object->typeReference->resolvedElement);
    const TypeRecord& record = compiler.typeRecord(object->typeReference);
    if (record.kind == TypeRecord::Component) {
        const auto* source = static_cast<const SourceUnit*>(record.target);
        const CompoundUnit* unit = source ? compiler.fileUnitOf(source) : nullptr;
        return unit && !unit->roots.empty() ? unit->roots.front() : nullptr;
    }
    if (record.kind == TypeRecord::Element)
        return Compiler::elementRootObject(static_cast<const IR::Object*>(record.target));
    return nullptr;
}

// Whether following the object's type through components and elements ends
// at an untyped object or at no type at all.
bool isDynamicType(Compiler& compiler, const IR::Object* object)
{
    for (int depth = 0; object && depth < MaxTypeDepth; ++depth) {
        if (object->isImplicitRoot() || !object->typeReference)
            return true;
        const TypeRecord& record = compiler.typeRecord(object->typeReference);
        if (!object->typeReference->resolvedElement && record.kind != TypeRecord::Component &&
            record.kind != TypeRecord::Element)
            return record.kind == TypeRecord::Unresolved;
        object = rootOfType(compiler, object);
    }
    return object == nullptr;
}

} // namespace

uint64_t Compiler::childSlot(const IR::Object* child) const
{
    if (!m_current || !child)
        return 0;
    const auto found = m_current->instances.find(child);
    return found == m_current->instances.end() ? 0 : found->second;
}

Ruda::IR::Typed Compiler::childPropertyType(const MetaObject::PropertyData& property)
{
    const Ruda::IR::CompilerContext context{&m_image, SystemComponent::staticMetaObject(), m_modelBase};
    const char* record = reinterpret_cast<const char*>(&property);
    const char* data = m_image.dataPointer();
    TypeWords::ImageView view{data, m_image.size()};
    if (!(record >= data && record < data + m_image.size()) && (property.typeWord & 1)) {
        // A native member's type sequence lies beside its record, outside
        // the module image: native records are trusted.
        view = {record + int64_t(property.typeWord - 1), 4096};
    }
    KResult<Ruda::IR::Typed> typed = TypeWords::propertyType(&m_pool, context, view, &property);
    return typed.ok() ? typed.value() : Ruda::IR::Typed(Ruda::IR::TypeKind::Error);
}

KString Compiler::childTypeText(const Ruda::IR::Typed& type) const
{
    const Ruda::IR::CompilerContext context{
        const_cast<FrozenImageWriter*>(&m_image), SystemComponent::staticMetaObject(), m_modelBase};
    return type.text(&context);
}

int32_t Compiler::defaultPropertyOf(uint64_t instance)
{
    // A compiled class record keeps no default property: its native base's
    // index holds, as the numbering continues across compiled levels.
    const MetaObject* meta = instanceMetaObject(instance);
    for (int depth = 0; meta && meta->isFrozen() && depth < MaxTypeDepth; ++depth)
        meta = meta->parent();
    if (!meta || meta->isFrozen())
        return -1;
    const uint32_t index = meta->defaultPropertyIndex();
    return index < uint32_t(meta->propertyCount()) ? int32_t(index) : -1;
}

const MetaObject* Compiler::elementMetaObject(const IR::Object* declaration)
{
    const IR::Object* object =
        declaration && declaration->isDeclaration() ? elementRootObject(declaration) : declaration;
    for (int depth = 0; object && depth < MaxTypeDepth; ++depth) {
        if (const MetaObject* compiled = instanceMetaObject(childSlot(object)); compiled && !object->isForEach())
            return compiled;
        if (const MetaObjectData* data = laidOutMetaObjectData(object); data && !data->frozenMetaObject.isNull())
            return reinterpret_cast<const MetaObject*>(m_image.dataPointer() + data->frozenMetaObject.offset());
        if (object->typeReference && typeRecord(object->typeReference).kind == TypeRecord::NativeType) {
            if (const auto* type = static_cast<const ComponentType*>(IR::builtinTypeEntry(object, *this)))
                return type->metaObject;
        }
        object = rootOfType(*this, object);
    }
    return Object::staticMetaObject();
}

uint64_t Compiler::allocateObjectList(uint32_t count)
{
    char* at = m_image.allocate(8 + size_t(count) * 8);
    const uint64_t offset = uint64_t(at - m_image.dataPointer());
    std::memset(at, 0, 8 + size_t(count) * 8);
    std::memcpy(at, &count, 4);
    std::memcpy(at + 4, &count, 4);
    return offset;
}

void Compiler::storeListElement(uint64_t list, uint32_t index, uint64_t element, uint64_t owner)
{
    uint32_t count = 0;
    if (list + 8 > m_image.size())
        return;
    std::memcpy(&count, m_image.dataPointer() + list, 4);
    if (index >= count)
        return;
    const int64_t distance = int64_t(element) - int64_t(owner);
    std::memcpy(m_image.dataPointer() + list + 8 + size_t(index) * 8, &distance, 8);
}

void Compiler::parentToProperty(uint64_t owner, uint32_t propertyIndex, uint64_t child, uint64_t value)
{
    const Object* object = instanceAt(owner);
    const MetaObject* meta = instanceMetaObject(owner);
    const MetaObject::PropertyData* member = meta ? meta->property(int(propertyIndex)) : nullptr;
    if (!object || !instanceAt(child) || !member || (object->flags & Object::NativeCreated))
        return;
    m_current->instanceImage->basePointers();
    Ruda::VM::ParentArgs block{instanceAt(owner), value};
    const MemberReference reference{member->offset, member->handleOps, 0};
    HandleOps::dispatch(Ruda::VM::ParentToOwner, instanceAt(child), &reference, &block);
}

const MetaObject* Compiler::datumBase() const
{
    return m_datumBase ? m_datumBase : ModelDatum::staticMetaObject();
}

uint64_t Compiler::createModelRecord(const MetaObject* meta, const char* typeName, const IR::Object* at)
{
    ComponentType* type = meta ? ComponentTypeRegistry::instance()->findByMetaObject(meta) : nullptr;
    ContextImageWriter* image = m_current ? m_current->instanceImage : nullptr;
    if (!type || !type->freeze || !image) {
        KString message("Internal error: no ");
        message += KString(typeName);
        message += KString(" type is registered for model children");
        report(*this, at, currentSource(), message);
        return 0;
    }
    return type->freeze(image);
}

uint64_t Compiler::createSystemModelObjects(const IR::Object* at)
{
    return createModelRecord(SystemModelObjects::staticMetaObject(), "SystemModelObjects", at);
}

uint64_t Compiler::createSystemModelModels(const IR::Object* at)
{
    return createModelRecord(SystemModelModels::staticMetaObject(), "SystemModelModels", at);
}

uint64_t Compiler::createItemFixedOwner(const IR::Object* at)
{
    // The item layer names its fixed-owner extension among Item's nested types.
    const MetaObject* item = MetaObject::itemClass();
    const MetaObject::NameEntry* entry = item ? item->findNestedName(KString::fromLiteral("$FixedOwner")) : nullptr;
    const MetaObject* meta =
        entry && entry->meta && entry->meta->inherits(ExtObject::staticMetaObject()) ? entry->meta : nullptr;
    return createModelRecord(meta, "ItemFixedOwner", at);
}

void Compiler::createRepeater(const IR::Object* at, uint64_t forEach, uint64_t owner, int32_t group)
{
    const uint64_t record = createModelRecord(Repeater::staticMetaObject(), "Repeater", at);
    if (!record)
        return;
    // Both words are self-relative references (bit 0) inside the block.
    m_current->writeInstanceWord(record + RepeaterModelOffset, (forEach - record) | 1);
    m_current->writeInstanceWord(record + RepeaterParentOffset, (owner - record) | 1);
    m_current->writeInstanceWord(record + RepeaterGroupOffset, uint64_t(uint32_t(group)));
}

bool Compiler::assignChildren(uint64_t target, const std::vector<IR::Object*>& children, int32_t propertyIndex)
{
    if (children.empty())
        return true;
    const MetaObject* meta = instanceMetaObject(target);
    const MetaObject::PropertyData* found =
        meta && propertyIndex >= 0 && propertyIndex < meta->propertyCount() ? meta->property(propertyIndex) : nullptr;
    if (found && (found->flags & RegisterOwnerFlag))
        addObjectAsMember(target);
    const Ruda::IR::Typed type = found ? childPropertyType(*found) : Ruda::IR::Typed();
    if (type.kind == Ruda::IR::TypeKind::Model)
        return assignModelChildren(target, propertyIndex, children);
    const bool hasSlot = found && ((found->flags & ListFlag) || (found->flags & ObjectMask) == ObjectFlag);
    if (!hasSlot) {
        for (const IR::Object* child : children)
            report(*this, child, currentSource(), KString("Child objects not allowed"));
        return true;
    }
    // The record lives in the module image or in the registry, both of
    // which may be written while the children are placed: work on a copy.
    const MetaObject::PropertyData property = *found;
    const bool isList = property.flags & ListFlag;

    Object* owner = instanceAt(target);
    const bool nativeOwner = !owner || (owner->flags & Object::NativeCreated);
    const MetaObject* objectType = property.objectMetaObject();
    const MemberReference reference{property.offset, property.handleOps, 0};

    // The elements already in the list (a base type's) stay in front.
    std::vector<int64_t> existing;
    std::vector<uint32_t> existingSlots;
    if (isList && !nativeOwner) {
        m_current->instanceImage->basePointers();
        uint64_t storage = 0;
        HandleOps::dispatch(ListStorageOp, instanceAt(target), &reference, &storage);
        const uint64_t block = storage & HandleBits::AddressMask;
        if ((storage & FrozenStorage) && block >= 8 && block + 8 <= m_image.size()) {
            uint32_t count = 0;
            std::memcpy(&count, m_image.dataPointer() + block, 4);
            if (count && block + 8 + uint64_t(count) * 8 <= m_image.size()) {
                existing.resize(count);
                std::memcpy(existing.data(), m_image.dataPointer() + block + 8, size_t(count) * 8);
            }
        }
        uint64_t slots = 0;
        HandleOps::dispatch(ElementSlotsOp, instanceAt(target), &reference, &slots);
        const uint64_t table = slots & HandleBits::AddressMask;
        if (table >= 8 && table + 4 <= m_image.size()) {
            uint32_t count = 0;
            std::memcpy(&count, m_image.dataPointer() + table, 4);
            if (count && table + 4 + uint64_t(count) * 4 <= m_image.size()) {
                existingSlots.resize(count);
                std::memcpy(existingSlots.data(), m_image.dataPointer() + table + 4, size_t(count) * 4);
            }
        }
    }

    const KString typeText = childTypeText(type.kind == Ruda::IR::TypeKind::Array ? type.elementType() : type);
    const KString className = objectType ? objectType->name() : KString();
    std::vector<uint64_t> taken;
    std::vector<uint32_t> newSlots;
    const bool elementProperty = type.kind == Ruda::IR::TypeKind::Element;
    const bool declarationList = isList && (property.flags & DeclarationsFlag);

    // An element declaration or for-each registered with the list: its
    // position among the list's objects.
    auto registerElement = [&](const IR::Object* declaration, uint64_t slot) {
        if (slot) {
            // Only a declaration's record (a SystemComponent) has the index
            // word; a for-each's repeater keeps none.
            const int32_t index = int32_t(existingSlots.size() + newSlots.size());
            if (Object* record = instanceAt(slot); record && declaration->isDeclaration() &&
                record->metaObject() == SystemComponent::staticMetaObject() &&
                slot + InsertIndexOffset + 4 <= m_current->instanceImage->size())
                std::memcpy(reinterpret_cast<char*>(record) + InsertIndexOffset, &index, 4);
            m_elementRegistrations.emplace(declaration, std::make_pair(target, uint32_t(index)));
        }
        newSlots.push_back(uint32_t(existing.size() + taken.size()));
    };

    for (const IR::Object* child : children) {
        const uint64_t slot = childSlot(child);
        const Object* instance = instanceAt(slot);
        if (instance && (instance->flags & Object::NativeCreated))
            continue;
        // The file's attached-object definition is no child: objects carry
        // its instances as extensions.
        if (child->isAttachedDefinition())
            continue;
        if (child->isDeclaration()) {
            const ComponentCompoundUnit* unit =
                compoundOfNode(child->node ? static_cast<const void*>(child->node) : static_cast<const void*>(child));
            if (!unit || unit->roots.empty())
                continue;
            const MetaObject* rootMeta = elementMetaObject(child);
            const IR::Object* root = elementRootObject(child);
            if (elementProperty) {
                // An element property names the class of the element's root
                // as its result type.
                const Ruda::IR::Typed result = type.signature() ? type.signature()->result : Ruda::IR::Typed();
                const MetaObject* rootType =
                    result.kind == Ruda::IR::TypeKind::Object ? result.metaObject() : objectType;
                if (!rootType || !rootMeta || !rootMeta->inherits(rootType)) {
                    report(*this, root ? root : child, currentSource(),
                        withArticle("Child element type must be ", childTypeText(type), false));
                } else if (isList || taken.empty()) {
                    taken.push_back(slot);
                } else {
                    report(*this, child, currentSource(), KString("Only one child element allowed"));
                }
            } else if (declarationList) {
                if (objectType && rootMeta && rootMeta->inherits(objectType))
                    registerElement(child, slot);
                else if (!isDynamicType(*this, root))
                    report(*this, root ? root : child, currentSource(),
                        withArticle("Child element must be ", className, true));
            } else {
                report(*this, child, currentSource(), KString("Child element cannot be used here"));
            }
            continue;
        }
        if (child->isForEach()) {
            if (!declarationList) {
                report(*this, child, currentSource(), KString("for each cannot be used here"));
                continue;
            }
            const IR::Object* delegate = IR::forEachDelegate(child);
            const IR::Object* root = elementRootObject(delegate);
            if (!root || isDynamicType(*this, root))
                continue;
            const MetaObject* rootMeta = elementMetaObject(delegate);
            if (objectType && rootMeta && rootMeta->inherits(objectType)) {
                const int32_t group = int32_t(existingSlots.size() + newSlots.size());
                registerElement(child, slot);
                if (!nativeOwner && slot)
                    createRepeater(child, slot, target, group);
            } else
                report(*this, root, currentSource(), withArticle("Child element must be ", className, true));
            continue;
        }
        if (!instance)
            continue; // its type failed and was reported where it is laid out
        if (instance->flags & Object::CompilerLayout)
            continue; // a placeholder: its type's failure is reported already
        const MetaObject* childMeta = instanceMetaObject(slot);
        if (childMeta && objectType && childMeta->inherits(objectType)) {
            if (isList || taken.empty())
                taken.push_back(slot);
            else
                report(*this, child, currentSource(), KString("Only one child object allowed"));
            continue;
        }
        // An extension object written as a child attaches to its parent, as
        // one written with "with" does.
        if (childMeta && childMeta->inherits(ExtObject::staticMetaObject())) {
            if (!nativeOwner)
                attachExtension(child, target);
            continue;
        }
        report(*this, child, currentSource(), withArticle("Child must be ", typeText, true));
    }

    if (nativeOwner)
        return true;
    if (!newSlots.empty()) {
        const uint32_t count = uint32_t(existingSlots.size() + newSlots.size());
        char* at = m_image.allocate(4 * (size_t(count) + 1));
        const uint64_t table = uint64_t(at - m_image.dataPointer());
        std::memcpy(at, &count, 4);
        if (!existingSlots.empty())
            std::memcpy(at + 4, existingSlots.data(), existingSlots.size() * 4);
        std::memcpy(at + 4 + existingSlots.size() * 4, newSlots.data(), newSlots.size() * 4);
        uint64_t word = table | FrozenStorage;
        m_current->instanceImage->basePointers();
        dispatchStoringOffset(*m_current->instanceImage, SetElementSlotsOp, target, reference, &word, word);
    }
    if (taken.empty())
        return true;
    if (isList) {
        const uint64_t list = allocateObjectList(uint32_t(existing.size() + taken.size()));
        if (!existing.empty())
            std::memcpy(m_image.dataPointer() + list + 8, existing.data(), existing.size() * 8);
        for (size_t i = 0; i < taken.size(); ++i) {
            storeListElement(list, uint32_t(existing.size() + i), taken[i], target);
            if (property.flags & ParentingFlag)
                parentToProperty(target, uint32_t(propertyIndex), taken[i], 0);
        }
        uint64_t word = list | FrozenStorage;
        m_current->instanceImage->basePointers();
        dispatchStoringOffset(*m_current->instanceImage, SetListStorageOp, target, reference, &word, word);
        return true;
    }
    m_current->instanceImage->basePointers();
    Object* value = instanceAt(taken.front());
    resetCell(instanceAt(target), reference, &value, 0);
    return true;
}

bool Compiler::assignModelChildren(uint64_t target, int32_t propertyIndex, const std::vector<IR::Object*>& children)
{
    const MetaObject* meta = instanceMetaObject(target);
    const MetaObject::PropertyData* found =
        meta && propertyIndex >= 0 && propertyIndex < meta->propertyCount() ? meta->property(propertyIndex) : nullptr;
    if (!found)
        return true;
    const MetaObject::PropertyData property = *found;
    const Ruda::IR::Typed type = childPropertyType(*found);
    const Ruda::IR::Typed elementType =
        type.kind == Ruda::IR::TypeKind::Model && type.signature() ? type.signature()->result : Ruda::IR::Typed();
    const MetaObject* elementMeta = elementType.kind == Ruda::IR::TypeKind::Object ? elementType.metaObject() : nullptr;
    const KString elementText = childTypeText(elementType);
    const KString elementClass = elementMeta ? elementMeta->name() : KString();
    const MetaObject* ownerMeta = meta;

    std::vector<uint64_t> sources;
    std::vector<uint64_t> run;
    for (const IR::Object* child : children) {
        const uint64_t slot = childSlot(child);
        const Object* instance = instanceAt(slot);
        if (child->isElement()) {
            if (!instance || (instance->flags & Object::CompilerLayout))
                continue; // its type's failure is reported already
            const MetaObject* childMeta = instanceMetaObject(slot);
            if (childMeta && elementMeta && childMeta->inherits(elementMeta))
                run.push_back(slot);
            else if (!(instance->flags & Object::NativeCreated))
                report(*this, child, currentSource(), withArticle("Child must be ", elementText, true));
            continue;
        }
        if (child->isForEach()) {
            flushStaticModel(target, ownerMeta, run, sources, child);
            const IR::Object* delegate = IR::forEachDelegate(child);
            const IR::Object* root = elementRootObject(delegate);
            if (!root || isDynamicType(*this, root))
                continue;
            const MetaObject* rootMeta = elementMetaObject(delegate);
            if (rootMeta && elementMeta && rootMeta->inherits(elementMeta) && slot)
                sources.push_back(slot);
            else
                report(*this, root, currentSource(), withArticle("Child element must be ", elementClass, true));
            continue;
        }
        if (!isDynamicType(*this, child))
            report(*this, child, currentSource(), KString("Unexpected model child"));
    }
    flushStaticModel(target, ownerMeta, run, sources, children.empty() ? nullptr : children.back());

    Object* owner = instanceAt(target);
    if (sources.empty() || !owner || (owner->flags & Object::NativeCreated))
        return true;
    uint64_t stored = sources.front();
    if (sources.size() > 1) {
        stored = createSystemModelModels(children.front());
        if (!stored)
            return true;
        writeModelList(stored, sources);
    }
    const MemberReference reference{property.offset, property.handleOps, 0};
    m_current->instanceImage->basePointers();
    Object* value = instanceAt(stored);
    resetCell(instanceAt(target), reference, &value, 0);
    return true;
}

void Compiler::writeModelList(uint64_t record, const std::vector<uint64_t>& items)
{
    const uint64_t list = allocateObjectList(uint32_t(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        storeListElement(list, uint32_t(i), items[i], record);
    const uint64_t count = items.size();
    const uint64_t word = list | FrozenStorage;
    m_current->writeInstanceWord(record + ModelCountOffset, count);
    m_current->writeInstanceOffsetWord(record + ModelListOffset, word);
}

void Compiler::flushStaticModel(uint64_t owner, const MetaObject* ownerMeta, std::vector<uint64_t>& run,
    std::vector<uint64_t>& sources, const IR::Object* at)
{
    if (run.empty())
        return;
    const uint64_t record = createSystemModelObjects(at);
    if (!record) {
        run.clear();
        return;
    }
    writeModelList(record, run);
    const MetaObject* item = MetaObject::itemClass();
    const Object* ownerObject = instanceAt(owner);
    if (item && ownerMeta && ownerMeta->inherits(item) && ownerObject &&
        !(ownerObject->flags & Object::NativeCreated)) {
        // Items of a model held by an item are managed by that item: each
        // gets a fixed-owner extension that links to it.
        for (const uint64_t slot : run) {
            const MetaObject* meta = instanceMetaObject(slot);
            if (!meta || !meta->inherits(item))
                continue;
            const uint64_t fixed = createItemFixedOwner(at);
            if (!fixed)
                break;
            m_current->writeInstanceWord(fixed + FixedOwnerLinkOffset, uint64_t(int64_t(owner) - int64_t(fixed)));
            m_current->instanceImage->basePointers();
            auto* extension = static_cast<ExtObject*>(instanceAt(fixed));
            Object* target = instanceAt(slot);
            if (!extension || !target || !extension->attach(target))
                report(*this, at, currentSource(),
                    KString("Internal error: an item of a static model was not attached to its owner"));
        }
    }
    run.clear();
    sources.push_back(record);
}

} // namespace Helium
