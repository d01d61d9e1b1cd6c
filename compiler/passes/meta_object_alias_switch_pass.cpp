#include "compiler/passes/meta_object_alias_switch_pass.h"

#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/passes/member_records.h"

namespace Helium {

namespace {
constexpr uint32_t AliasOff = MetaObject::PropertyData::Alias;
}

void MetaObjectAliasSwitchPass::run(Compiler* compiler, CompoundUnit* compound, bool enable)
{
    MetaObjectAliasSwitchPass pass(compiler, enable);
    for (IR::Object* root : compound->roots)
        root->accept(&pass);
}

bool MetaObjectAliasSwitchPass::visit(IR::Object* object)
{
    Compiler::MetaObjectData* data = m_compiler->laidOutMetaObjectData(object);
    if (data && !data->frozenMetaObject.isNull()) {
        const uint64_t meta = data->frozenMetaObject.offset();
        for (const IR::PropertyDeclaration* declaration : data->aliasProperties) {
            const int64_t entry =
                MemberRecords::ownEntryOffset(*m_compiler, meta, m_compiler->memberRecord(declaration).index);
            if (entry < 0)
                continue;
            MetaObject::PropertyData* record = MemberRecords::entryAt(*m_compiler, entry);
            record->flags = m_enable ? record->flags & ~AliasOff : record->flags | AliasOff;
        }
    }
    return !object->isComponentDefinition();
}

} // namespace Helium
