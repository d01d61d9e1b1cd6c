#include "compiler/passes/freeze_object_pass.h"

#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/object.h"

#include <cstring>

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

// A precompile hook that lays out module data (a shader's uniform table)
// writes its offset into the instance directly: every word from `at` to the
// next instance that names data allocated during the hook is noted. Such a
// word cannot have held that offset before the data existed.
void FreezeObjectPass::noteNewModuleOffsets(ContextImageWriter* image, uint64_t at, size_t moduleBefore)
{
    const size_t moduleAfter = m_compiler->image().size();
    if (moduleAfter == moduleBefore)
        return;
    uint64_t end = image->size();
    for (const auto& [object, instance] : m_compound->instances) {
        const uint64_t start = instance & ~uint64_t(3);
        if (start > at && start < end)
            end = start;
    }
    for (uint64_t w = at; w + 8 <= end; w += 8) {
        uint64_t word = 0;
        std::memcpy(&word, image->data() + w, 8);
        const uint64_t offset = word & ~uint64_t(3);
        if (offset >= moduleBefore && offset < moduleAfter)
            image->noteModuleOffset(size_t(w));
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
            const size_t moduleBefore = m_compiler->image().size();
            reinterpret_cast<Object*>(image->data() + at)->precompile(&context);
            noteNewModuleOffsets(image, at, moduleBefore);
        }
    }
    return !object->isComponentDefinition();
}

} // namespace Helium
