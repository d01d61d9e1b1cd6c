#include "compiler/passes/freeze_object_pass.h"

#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/object.h"

namespace Helium {

void FreezeObjectPass::run(Compiler* compiler, CompoundUnit* compound)
{
    FreezeObjectPass pass(compiler, compound);
    for (IR::Object* root : compound->roots)
        root->accept(&pass);
    for (IR::Object* inlineComponent : compound->inlineComponents)
        inlineComponent->accept(&pass);
    if (compound->asElement()) {
        const SourceUnit* states = compiler->unitRecord(compound->source).statesUnit;
        if (states && states->program) {
            for (IR::Object* root : states->program->roots)
                root->accept(&pass);
        }
    }
}

bool FreezeObjectPass::visit(IR::Object* object)
{
    const auto found = m_compound->instances.find(object);
    ContextImageWriter* image = m_compound->instanceImage;
    if (found != m_compound->instances.end() && image) {
        const uint64_t at = found->second & ~uint64_t(3);
        if (found->second >= 4 && at + sizeof(Object) <= image->size()) {
            Context context{found->second, m_compiler, object};
            reinterpret_cast<Object*>(image->data() + at)->precompile(&context);
        }
    }
    return !object->isComponentDefinition();
}

} // namespace Helium
