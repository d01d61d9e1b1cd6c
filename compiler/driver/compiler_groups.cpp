// Group properties: a block of objects written under a dotted name that
// addresses a sub-object, an attached object or a list of the object it is
// written in.

#include "compiler/ast/ast.h"
#include "compiler/common/error.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/object_layout_pass.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/object.h"

namespace Helium {

namespace {

constexpr size_t HeaderSize = ContextImageWriter::HeaderSize;

Object* recordAt(CompoundUnit* unit, uint64_t slot)
{
    ContextImageWriter* image = unit ? unit->instanceImage : nullptr;
    if (!image || slot < HeaderSize || slot + sizeof(Object) > image->size())
        return nullptr;
    return reinterpret_cast<Object*>(image->data() + slot);
}

void reportAtGroup(
    Compiler& compiler, const IR::GroupProperty* group, const IR::SourceRange& range, const char* message)
{
    const SourceUnit* source = group->source ? group->source : compiler.currentSource();
    compiler.unitRecord(source).errors.push_back(Error(source ? source->path : KString(), range, KString(message)));
}

} // namespace

bool Compiler::resolveGroupTarget(uint64_t ownerSlot, const IR::GroupProperty* group, GroupTarget& target)
{
    target = GroupTarget();
    const IR::NamedBase& name = *group;
    const SourceUnit* source = group->source ? group->source : currentSource();
    const uint16_t fileId = unitRecord(m_current ? m_current->source : source).sourceFileId;
    uint64_t slot = ownerSlot;
    Silver::AST::UiQualifiedId* node = name.id;
    for (int32_t i = 0; i < name.count && node;) {
        const IR::SourceRange at = IR::SourceRange::at(node->identifierLocation);
        if (IR::isTypeNamePart(name.parts[i])) {
            // A run of type names is an attached object, which the layout
            // made; a name ending in one names no property.
            int32_t end = i + 1;
            Silver::AST::UiQualifiedId* last = node;
            while (end < name.count && IR::isTypeNamePart(name.parts[end])) {
                ++end;
                last = last->next;
            }
            if (end == name.count) {
                reportAtGroup(*this, group, IR::SourceRange::at(last->identifierLocation), "Unknown property");
                return false;
            }
            const TypeReference* reference = ObjectLayoutPass::typeRunReference(source, name, i, end);
            const MetaObject* attached = ObjectLayoutPass::attachedClass(this, reference);
            slot = ObjectLayoutPass::findExtension(this, m_current, slot, attached);
            if (slot < HeaderSize) {
                reportAtGroup(*this, group, at, "Unknown property");
                return false;
            }
            i = end;
            node = last->next;
            continue;
        }
        const MetaObject* meta = ObjectLayoutPass::metaObjectAt(this, m_current, slot);
        const MetaObject::PropertyData* property =
            meta ? meta->findProperty(name.parts[i].toString(), fileId) : nullptr;
        if (!property) {
            reportAtGroup(*this, group, at, "Unknown property");
            return false;
        }
        if (property->flags & ObjectLayoutPass::AliasMemberFlag) {
            reportAtGroup(*this, group, at, "Alias property is not active in this context");
            return false;
        }
        if (!(property->flags & ObjectLayoutPass::SubObjectFlag)) {
            // Only a list of the extended dialect is filled through a group.
            if (i + 1 == name.count && (property->flags & ObjectLayoutPass::ListGroupFlag) &&
                (m_options & EnumFromInteger)) {
                target.object = slot;
                target.list = property;
                return true;
            }
            reportAtGroup(*this, group, at, "Unknown property");
            return false;
        }
        slot = ObjectLayoutPass::subObjectAt(m_current, slot, *property);
        if (slot < HeaderSize) {
            reportAtGroup(*this, group, at, "Internal error: aliased object is not available");
            return false;
        }
        ++i;
        node = node->next;
    }
    target.object = slot;
    return slot >= HeaderSize;
}

bool Compiler::attachExtension(const IR::Object* extension, uint64_t ownerSlot)
{
    const auto found = m_current->instances.find(extension);
    Object* record = found == m_current->instances.end() ? nullptr : recordAt(m_current, found->second);
    if (!record || (record->flags & ObjectLayoutPass::Placeholder))
        return false;
    SourceUnit* source = extension->source ? extension->source : currentSource();
    const KString path = source ? source->path : KString();
    const MetaObject* meta = ObjectLayoutPass::metaObjectAt(this, m_current, found->second);
    if (!meta || !meta->inherits(ExtObject::staticMetaObject())) {
        const IR::SourceRange at = extension->node && extension->node->typeName
            ? IR::SourceRange::of(extension->node->typeName)
            : extension->range;
        unitRecord(source).errors.push_back(Error(path, at, KString("Not an extension object")));
        return false;
    }
    Object* owner = recordAt(m_current, ownerSlot);
    if (!owner || (owner->flags & ObjectLayoutPass::Placeholder))
        return false;
    if (static_cast<ExtObject*>(record)->attach(owner))
        return true;
    const MetaObject* ownerMeta = ObjectLayoutPass::metaObjectAt(this, m_current, ownerSlot);
    unitRecord(source).errors.push_back(Error(path, extension->range,
        KString("This extension object cannot be added to a ") + (ownerMeta ? ownerMeta->name() : KString())));
    return false;
}

void Compiler::fillGroupProperty(IR::Object* owner, uint64_t ownerSlot, IR::GroupProperty* group)
{
    (void)owner;
    // A placeholder owner was reported where it was laid out.
    const Object* ownerRecord = recordAt(m_current, ownerSlot);
    if (!group || !ownerRecord || (ownerRecord->flags & ObjectLayoutPass::Placeholder))
        return;
    GroupTarget target;
    if (!resolveGroupTarget(ownerSlot, group, target))
        return;
    if (target.list) {
        for (IR::Object* extension : group->extensions) {
            SourceUnit* source = extension->source ? extension->source : currentSource();
            unitRecord(source).errors.push_back(Error(source ? source->path : KString(), extension->range,
                KString("Extension object cannot be added to a group list")));
        }
    } else {
        for (IR::Object* extension : group->extensions)
            attachExtension(extension, target.object);
    }
    std::vector<IR::Object*> children;
    for (IR::Object* child = group->firstChild; child; child = child->nextSibling)
        children.push_back(child);
    if (children.empty())
        return;
    // The children become elements of the list, or go to the default
    // property of the addressed object.
    const int32_t propertyIndex = target.list ? int32_t(target.list->index) : defaultPropertyOf(target.object);
    assignChildren(target.object, children, propertyIndex);
}

} // namespace Helium
