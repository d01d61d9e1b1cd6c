// The written module cut into segments (the module's own and one per
// compound, each the pieces its steps wrote) and linked again: the module a
// compile returns is the link's.
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/source_unit.h"
#include "compiler/driver/compile_pipeline.h"
#include "compiler/link/module_link.h"
#include "compiler/link/module_split.h"
#include "core/log/kdebug.h"

#include <cstring>
#include <string_view>

namespace Helium {

namespace {

// A compound's segment name: its file and its qualified name in it.
KString segmentNameOf(const CompoundUnit* compound)
{
    KString name = compound->source ? compound->source->path : KString::fromLiteral("?");
    name += KString::fromLiteral("#");
    if (!compound->namePrefix.isEmpty()) {
        name += compound->namePrefix;
        name += KString::fromLiteral(".");
    }
    name += compound->name;
    return name;
}

// The digest of the unit's text, by its code units.
SegmentDigest textDigestOf(const SourceUnit* source)
{
    if (!source || source->source.isEmpty())
        return segmentDigestOf({});
    const KStringRef& text = source->source;
    if (text.isUtf16())
        return segmentDigestOf(
            std::string_view(reinterpret_cast<const char*>(text.utf16Data()), size_t(text.length()) * sizeof(KChar)));
    return segmentDigestOf(std::string_view(text.latin1Data(), size_t(text.length())));
}

} // namespace

KString Compiler::linkThroughSegments(const KString& written)
{
    ModuleSplitInput input;
    input.image = std::string_view(written.constData(), size_t(written.length()));
    input.marks = &m_image.pieceMarks();
    input.offsetWords = &m_image.offsetWords();
    input.relativeWords = &m_image.relativeWords();
    input.compounds.reserve(m_compoundOrder.size());
    // The text digests are inputs only of segments someone keeps; a segment
    // dropped right after the link carries none (zero).
    for (const CompoundUnit* compound : m_compoundOrder)
        input.compounds.push_back(
            {segmentNameOf(compound), m_keepsSegments ? textDigestOf(compound->source) : SegmentDigest{}});
    const std::vector<PipelineStep>& steps = pipeline();
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string_view name = steps[i].name;
        if (name == "meta-objects" || name == "parameter types" || name == "member types")
            input.interfaceSteps.push_back(uint32_t(i) * PieceStepsPerStep);
    }
    if (input.image.size() >= FrozenImageWriter::LinkDigestOffset + 4)
        std::memcpy(&input.linkDigest, input.image.data() + FrozenImageWriter::LinkDigestOffset, 4);

    std::optional<std::vector<Segment>> segments = splitModule(input);
    if (!segments)
        return written; // the line is logged; the written bytes are the same module
    std::vector<const Segment*> order;
    order.reserve(segments->size());
    for (const Segment& segment : *segments)
        order.push_back(&segment);
    std::optional<LinkedModule> linked = linkSegments(order);
    if (!linked)
        return written;
    KString module;
    module.reallocate(int(linked->image.size()));
    module.resize(int(linked->image.size()));
    std::memcpy(module.data(), linked->image.data(), linked->image.size());
    m_linkedThroughSegments = true;
    if (m_keepsSegments)
        m_segments = std::make_shared<const std::vector<Segment>>(std::move(*segments));
    return module;
}

} // namespace Helium
