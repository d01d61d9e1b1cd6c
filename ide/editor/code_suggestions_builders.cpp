// What a completion request proposes: colours for "#" tokens, folder
// entries in Url strings, and for code the compiler's proposals with those
// of the completion contexts the parser marked (declaration keywords,
// element types and the properties of the enclosing object's type).

#include "ide/editor/code_suggestions_builders.h"

#include "compiler/ast/ast.h"
#include "compiler/ast/visitor.h"
#include "compiler/components/code_suggestion.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "core/color/color.h"
#include "core/fs/drive.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <vector>

using Helium::Suggestion;

namespace {

KString statesPathOf(const KString& path)
{
    static const KString suffix = KString::fromLiteral(".kivo");
    static const KString states = KString::fromLiteral(".states.kivo");
    if (!path.endsWith(suffix) || path.endsWith(states))
        return KString();
    return path.left(path.length() - suffix.length()) + states;
}

// A drive for a field that edits no file: the compile reads only the text.
FS::Path untitledPath()
{
    static MemoryDrive* drive = new MemoryDrive(PackFile().image());
    return FS::Path(drive, KString::fromLiteral("/Untitled.kivo"));
}

// Records the type a string literal is read as.
class StringLiteralInfoCallback : public Helium::SymbolInfoCallback {
public:
    void foundStringLiteral(const Helium::TextSpan&, const KString&, const Ruda::IR::Typed& type) override
    {
        expected = type;
        found = true;
    }
    Ruda::IR::Typed expected;
    bool found = false;
};

// Removes "." and ".." segments and doubled separators.
KString normalisedPath(const KString& path)
{
    std::vector<KString> parts;
    int from = 0;
    while (from <= path.length()) {
        int slash = path.indexOf(KChar('/'), from);
        if (slash < 0)
            slash = path.length();
        const KString part = path.mid(from, slash - from);
        if (part == KString("..")) {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.isEmpty() && part != KString(".")) {
            parts.push_back(part);
        }
        from = slash + 1;
    }
    KString out = path.startsWith(KChar('/')) ? KString("/") : KString();
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? KString("/") : KString()) + parts[i];
    return out;
}

// The completion contexts of a tree: the member positions the parser
// marked, with the object definition that encloses them.
class CompletionVisitor : public Silver::AST::Visitor {
public:
    struct Context {
        int32_t type = 0;
        Silver::AST::UiObjectDefinition* object = nullptr;
        Silver::AST::UiQualifiedId* path = nullptr;
        int32_t allowed = 0;
        int32_t allowed2 = 0;
    };

    bool visit(Silver::AST::UiObjectDefinition* node) override
    {
        if (node->typeName && node->typeName->containsCompletion) {
            Context context;
            context.type = 1;
            context.object = m_objects.empty() ? nullptr : m_objects.back();
            context.path = node->typeName;
            context.allowed = 2;
            contexts.push_back(context);
            return false;
        }
        m_objects.push_back(node);
        return true;
    }
    void endVisit(Silver::AST::UiObjectDefinition* node) override
    {
        if (!m_objects.empty() && m_objects.back() == node)
            m_objects.pop_back();
    }
    bool visit(Silver::AST::UiObjectMemberCompletion* node) override
    {
        Context context;
        context.type = 1;
        context.object = m_objects.empty() ? nullptr : m_objects.back();
        context.path = node->qualifiedId;
        context.allowed = node->context < 0 ? 7 : node->context;
        context.allowed2 = node->flags;
        contexts.push_back(context);
        return false;
    }
    bool visit(Silver::AST::CompletionExpression*) override
    {
        Context context;
        context.type = 2;
        context.object = m_objects.empty() ? nullptr : m_objects.back();
        contexts.push_back(context);
        return false;
    }

    std::vector<Context> contexts;

private:
    std::vector<Silver::AST::UiObjectDefinition*> m_objects;
};

// The qualifier of a dotted path: its named parts joined with ".", ending
// with "." before the completion part.
KString qualifierOf(Silver::AST::UiQualifiedId* path)
{
    KString out;
    for (Silver::AST::UiQualifiedId* part = path; part; part = part->next) {
        if (part->isCompletion)
            break;
        out += part->name.toString() + KString(".");
    }
    return out;
}

// The registered class of a type name as written, null when none.
const MetaObject* registeredClass(const KString& name)
{
    const uint32_t count = TypeRegistry::classCount();
    for (uint32_t i = 0; i < count; ++i) {
        const MetaObject* meta = TypeRegistry::classAt(i);
        if (meta && meta->name() == name)
            return meta;
    }
    return nullptr;
}

bool isEvent(uint32_t flags)
{
    return (flags & 0x400) || (flags & 0xC00) == 0x800;
}

} // namespace

void KivoCodeSuggestionsBuilders::buildColours()
{
    int32_t order = 0;
    for (const KString& name : Color::paletteNames()) {
        Suggestion s(10, KString("#") + name);
        s.detail = s.text;
        if (KivoCodeSuggestionsAdmit::admit(m_request, s, order))
            ++order;
    }
}

void KivoCodeSuggestionsBuilders::buildStrings(int32_t position, int32_t length)
{
    const FS::Path path = m_filename.isNull() ? untitledPath() : m_filename;
    Helium::Compiler compiler;
    compiler.setOptions(
        Helium::Compiler::SuggestionMode | Helium::Compiler::SymbolInformation | Helium::Compiler::EnumFromInteger);
    compiler.setCancelToken(m_request.compileToken);
    compiler.setCompilerCache(m_cache);
    StringLiteralInfoCallback callback;
    compiler.setSymbolInfoCallback(&callback, position, length);
    (void)compiler.compile(m_request.text, path);
    if (m_request.cancelled() || !callback.found)
        return;
    // A Url value: kind 1 (a value type), value type 7.
    if (callback.expected.kind != 1 || callback.expected.a != 7)
        return;
    if (m_filename.isNull() || m_request.stringFolder.startsWith(KChar('/')))
        return;
    FS::Drive* drive = m_filename.drive();
    if (!drive)
        return;
    const KString folder = normalisedPath(m_filename.directory() + KString("/") + m_request.stringFolder);
    const int32_t sought = FS::Json | FS::Image | FS::Audio | FS::Video | FS::Font;
    for (const FS::Drive::Entry& entry : drive->entryListWithKinds(folder, FS::Drive::Dirs | FS::Drive::Files)) {
        if (entry.kind & FS::Directory) {
            KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(14, entry.name + KString("/")));
        } else if (entry.kind & FS::Symbol) {
            Suggestion s(15, entry.name);
            s.url = normalisedPath(folder + KString("/") + entry.name);
            KivoCodeSuggestionsAdmit::admit(m_request, s);
        } else if (entry.kind & sought) {
            KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(14, entry.name));
        }
    }
}

void KivoCodeSuggestionsBuilders::compileAndWalk(int32_t position, int32_t length)
{
    const FS::Path path = m_filename.isNull() ? untitledPath() : m_filename;
    Helium::Compiler compiler;
    compiler.setOptions(Helium::Compiler::SuggestionMode | Helium::Compiler::EnumFromInteger);
    compiler.setCancelToken(m_request.compileToken);
    compiler.setCompilerCache(m_cache);
    const KString states = statesPathOf(path.path());
    if (!states.isEmpty())
        compiler.addSourceOverride(states, m_request.statesText);
    compiler.setCompletionSpan(path.path(), position, length);
    (void)compiler.compile(m_request.text, path);
    if (m_request.cancelled())
        return;

    CompletionVisitor visitor;
    if (Helium::SourceUnit* unit = compiler.mainUnit()) {
        if (unit->program && unit->program->node)
            Silver::AST::Node::acceptIfPresent(unit->program->node, &visitor);
    }
    // The compiler's own proposals belong to the first context found (an
    // expression when the parser marked one).
    if (!visitor.contexts.empty()) {
        m_request.contextType = visitor.contexts.front().type;
        m_request.allowed = visitor.contexts.front().allowed;
        m_request.allowed2 = visitor.contexts.front().allowed2;
    }
    for (const Suggestion& s : compiler.suggestions())
        KivoCodeSuggestionsAdmit::admit(m_request, s);

    for (const CompletionVisitor::Context& context : visitor.contexts) {
        if (m_request.cancelled())
            return;
        if (context.type != 1)
            continue;
        m_request.contextType = 1;
        m_request.allowed = context.allowed;
        m_request.allowed2 = context.allowed2;
        m_request.location = context.path ? int32_t(context.path->firstLocation().offset) : -1;
        m_request.qualifier = qualifierOf(context.path);
        const MetaObject* type = context.object ? registeredClass(context.object->typeNameText.toString()) : nullptr;
        const MetaObject* item = MetaObject::itemClass();
        if (type) {
            if (context.allowed & 2) {
                const uint32_t count = TypeRegistry::classCount();
                for (uint32_t i = 0; i < count; ++i) {
                    const MetaObject* meta = TypeRegistry::classAt(i);
                    if (!meta || meta->name().isEmpty() || meta->name().startsWith(KChar('_')) || !item ||
                        !meta->inherits(item))
                        continue;
                    KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(0, meta->name()));
                }
                if (!(context.allowed2 & 2))
                    KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(5u, KString("element")));
            }
            if (context.allowed & 4) {
                static const std::pair<uint32_t, const char*> keywords[] = {{1, "alias"}, {2, "anchor"}, {3, "enum"},
                    {4, "event"}, {6, "for"}, {7, "function"}, {8, "on"}, {9, "property"}, {10, "with"}};
                for (const auto& [snippet, word] : keywords) {
                    if (snippet == 2 && !(item && type->inherits(item)))
                        continue;
                    KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(snippet, KString(word)));
                }
            }
            if (context.allowed & 1)
                buildBindableProperties(type, KString(), compiler, 0);
        } else {
            if (context.allowed & 2) {
                KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(5u, KString("element")));
                KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(8u, KString("on")));
            }
            if (context.allowed & 1)
                KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(4, KString("start")));
        }
        m_request.qualifier = KString();
    }
}

void KivoCodeSuggestionsBuilders::buildBindableProperties(
    const MetaObject* meta, const KString& group, Helium::Compiler& compiler, int depth)
{
    if (!meta || depth > 4)
        return;
    const bool handlerMode = m_request.allowed2 & 1;
    static const KString internal = KString::fromLiteral("__");
    for (const auto& [name, property] : meta->properties()) {
        if (!property || name.contains(KChar('$')) || name.startsWith(internal))
            continue;
        const uint32_t f = property->flags;
        const KString full = group + name;
        bool grouped = false;
        if (isEvent(f)) {
            Suggestion s(4, full);
            s.arguments = compiler.argumentNames(property);
            KivoCodeSuggestionsAdmit::admit(m_request, s);
        } else if (!(f & 0x100)) {
            const bool bindable = f & (0x1 | 0x10000);
            const bool writable = !(f & 0x1000);
            grouped = f & 0x80;
            if (!grouped && ((bindable && (handlerMode || writable)) || (!handlerMode && (f & 0x2))))
                KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(2, full));
        }
        if (grouped) {
            const KString dotted = full + KString(".");
            if (m_request.qualifier.startsWith(dotted))
                buildBindableProperties(property->objectMetaObject(), dotted, compiler, depth + 1);
            else
                KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(9, full));
        }
    }
}
