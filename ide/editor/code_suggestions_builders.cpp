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
#include "compiler/components/ir_queries.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "core/color/color.h"
#include "core/device/device_info.h"
#include "core/fs/drive.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/text/platform/text_glyph_cache.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <algorithm>
#include <set>
#include <vector>

using Helium::Suggestion;

namespace {

// The companion states file sits beside the component: "/ui/Card.kivo" gives
// "/ui/Card.states.kivo". A path that lacks the ".kivo" ending, or already names a states file,
// gives an empty string, which compileAndWalk takes to mean that there is nothing to override.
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
    // One drive is made on the first call and kept for the life of the process, so a path returned
    // from here can be held after the call ends.
    static MemoryDrive* drive = new MemoryDrive(PackFile().image());
    return FS::Path(drive, KString::fromLiteral("/Untitled.kivo"));
}

// Records the type a string literal is read as.
class StringLiteralInfoCallback : public Helium::SymbolInfoCallback {
public:
    // Runs inside compile(), for a literal in the span given to setSymbolInfoCallback. A later
    // report overwrites an earlier one, so the last type reported is the one buildStrings reads.
    void foundStringLiteral(const Helium::TextSpan&, const KString&, const Ruda::IR::Typed& type) override
    {
        expected = type;
        found = true;
    }
    Ruda::IR::Typed expected;
    // Tells a literal that was never reported from one whose type happens to equal the default
    // value.
    bool found = false;
};

// Removes "." and ".." segments and doubled separators.
KString normalisedPath(const KString& path)
{
    // The kept segments work as a stack that ".." pops: "/a/b/../c//d/." pushes a and b, drops b,
    // then pushes c and d, which gives "/a/c/d".
    std::vector<KString> parts;
    int from = 0;
    // The bound takes in the length itself, so the empty segment after a trailing slash, or of an
    // empty path, is still read. The step to slash + 1 then passes the length and ends the loop.
    while (from <= path.length()) {
        int slash = path.indexOf(KChar('/'), from);
        if (slash < 0)
            slash = path.length();
        const KString part = path.mid(from, slash - from);
        if (part == KString("..")) {
            // With nothing left to pop, ".." is dropped, so the result cannot climb above its
            // start: "../x" gives "x" and "/../x" gives "/x".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.isEmpty() && part != KString(".")) {
            parts.push_back(part);
        }
        from = slash + 1;
    }
    // Only a leading separator is put back; a trailing one is lost, so callers add their own "/"
    // before appending a name.
    KString out = path.startsWith(KChar('/')) ? KString("/") : KString();
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? KString("/") : KString()) + parts[i];
    return out;
}

// The completion contexts of a tree: the member positions the parser
// marked, with the object definition that encloses them.
class CompletionVisitor : public Silver::AST::Visitor {
public:
    // The type says how compileAndWalk treats the context: 1 a member position, 2 a plain
    // expression, 3 a declared type name, 4 a condition, 5 a device name, 6 and 7 the left and
    // right side of a constraint, 8 an alias source. The pointers refer to nodes of the walked
    // tree, so a context is usable only while that tree lives.
    struct Context {
        int32_t type = 0;
        Silver::AST::UiObjectDefinition* object = nullptr;
        Silver::AST::UiQualifiedId* path = nullptr;
        // A set of bits for member positions: 1 admits properties, 2 element types and 4
        // declaration keywords.
        int32_t allowed = 0;
        // Bit 1 turns on the handler mode of buildBindableProperties, and bit 2 holds back the
        // "element" keyword inside a known type.
        int32_t allowed2 = 0;
        // Anchor contexts: the constraint; the right side's object part
        // (not its property part) is completed.
        Silver::AST::ConstraintExpression* constraint = nullptr;
        bool objectPart = false;
        // The definition around object (anchor targets).
        Silver::AST::UiObjectDefinition* parent = nullptr;
        // Conditions: the definitions around the completion point,
        // outermost first, whose compounds' machines name the states.
        std::vector<const void*> definitions;
        // Alias sources: the completion expression of the source.
        Silver::AST::CompletionExpression* completion = nullptr;
    };

    bool visit(Silver::AST::UiObjectDefinition* node) override
    {
        // Here the definition's own type name is what is being typed, so it has no type to offer
        // members of. The context refers to the enclosing object instead, and the definition is
        // not pushed.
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
        // A definition whose type name is being completed was never pushed. Comparing the node
        // keeps its end visit, if one comes, from popping the enclosing object.
        if (!m_objects.empty() && m_objects.back() == node)
            m_objects.pop_back();
    }
    bool visit(Silver::AST::UiObjectMemberCompletion* node) override
    {
        Context context;
        context.type = 1;
        context.object = m_objects.empty() ? nullptr : m_objects.back();
        context.definitions.assign(m_objects.begin(), m_objects.end());
        context.path = node->qualifiedId;
        // A negative value means that the parser set no limit, so all three bits (1 + 2 + 4 = 7)
        // are allowed.
        context.allowed = node->context < 0 ? 7 : node->context;
        context.allowed2 = node->flags;
        contexts.push_back(context);
        return false;
    }
    bool visit(Silver::AST::CompletionExpression* node) override
    {
        Context context;
        // Inside an alias declaration the expression is its source, which buildAliasSource
        // completes from ids and members; elsewhere the compiler's own proposals serve it.
        context.type = m_aliases.empty() ? 2 : 8;
        context.object = m_objects.empty() ? nullptr : m_objects.back();
        context.completion = node;
        contexts.push_back(context);
        return false;
    }
    // The declared type of a property or variable: a type name.
    bool visit(Silver::AST::DeclarationKind* node) override
    {
        // An ordinary type name is walked on as usual; only one with the completion point in it
        // makes a context. This also ensures that a type 3 context has a path.
        if (!node->typeName || !node->typeName->containsCompletion)
            return true;
        Context context;
        context.type = 3;
        context.object = m_objects.empty() ? nullptr : m_objects.back();
        context.path = node->typeName;
        contexts.push_back(context);
        return false;
    }
    // An alias declaration: a completion point in its source is an alias
    // source.
    bool visit(Silver::AST::UiPropertyDeclaration* node) override
    {
        // The declaration stays on the stack while its children are walked, which is how the
        // CompletionExpression visit knows that it lies in an alias source.
        if (isAlias(node))
            m_aliases.push_back(node);
        return true;
    }
    void endVisit(Silver::AST::UiPropertyDeclaration* node) override
    {
        if (!m_aliases.empty() && m_aliases.back() == node)
            m_aliases.pop_back();
    }

    // A constraint: its left side (an anchor name) or the target of its
    // right side (an object, or an anchor of it).
    bool visit(Silver::AST::ConstraintExpression* node) override
    {
        Context context;
        context.object = m_objects.empty() ? nullptr : m_objects.back();
        // The last stack entry is the constrained object and the one before it the parent. An
        // outermost object has none, and then no anchor target is proposed for it.
        context.parent = m_objects.size() >= 2 ? m_objects[m_objects.size() - 2] : nullptr;
        context.constraint = node;
        // The parts are tried in turn, left side, right side, conditions, and the first that holds
        // the completion point sets the type.
        if (completionPart(node->target) >= 0) {
            context.type = 6;
        } else if (node->value && completionPart(node->value->reference) >= 0) {
            context.type = 7;
            // Part 0 of the reference names an object and a later part its anchor: a point at the
            // first name gives true, one after "card." has index 1 and gives false.
            context.objectPart = completionPart(node->value->reference) == 0;
        } else if (const int type = conditionContext(node->conditions)) {
            context.type = type;
            context.definitions.assign(m_objects.begin(), m_objects.end());
        } else {
            // The point is in none of these parts, so the children are still walked and may hold
            // it.
            return true;
        }
        contexts.push_back(context);
        return false;
    }
    // A conditional list: a condition (type 4) or a device name in
    // "device(...)" (type 5).
    bool visit(Silver::AST::UiConditionalList* node) override
    {
        const int type = conditionContext(node);
        if (!type)
            return true;
        Context context;
        context.type = type;
        context.object = m_objects.empty() ? nullptr : m_objects.back();
        context.definitions.assign(m_objects.begin(), m_objects.end());
        contexts.push_back(context);
        return false;
    }

    std::vector<Context> contexts;

private:
    // The index of a dotted name's completed part; -1 when none is.
    static int completionPart(Silver::AST::UiQualifiedId* id)
    {
        int index = 0;
        for (Silver::AST::UiQualifiedId* part = id; part; part = part->next, ++index) {
            if (part->isCompletion)
                return index;
        }
        return -1;
    }
    static int conditionContext(Silver::AST::UiConditionalList* list)
    {
        // An element that is itself being completed wins at once with 4. The arguments of "device"
        // are looked at only when that element is not, and other elements' arguments are not
        // searched.
        for (Silver::AST::UiConditionalList* element = list; element; element = element->next) {
            if (element->isCompletion)
                return 4;
            if (element->name.toString() == KString("device")) {
                for (Silver::AST::UiConditionalList* argument = element->arguments; argument;
                     argument = argument->next) {
                    if (argument->isCompletion)
                        return 5;
                }
            }
        }
        return 0;
    }

    static bool isAlias(const Silver::AST::UiPropertyDeclaration* node)
    {
        const Silver::AST::DeclarationKind* type = node->memberType;
        // Only the single word counts, so a dotted type name that begins with "alias" is an
        // ordinary property type.
        return type && type->typeName && !type->typeName->next && type->typeName->name.toString() == KString("alias");
    }

    // The definitions open at the current node, outermost first and innermost at the back.
    // Contexts copy this order into their definitions list.
    std::vector<Silver::AST::UiObjectDefinition*> m_objects;
    std::vector<Silver::AST::UiPropertyDeclaration*> m_aliases;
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
    // A linear search by exact, case-sensitive name; the first class registered under the name is
    // returned.
    for (uint32_t i = 0; i < count; ++i) {
        const MetaObject* meta = TypeRegistry::classAt(i);
        if (meta && meta->name() == name)
            return meta;
    }
    return nullptr;
}

// The names the index knows beneath a dotted prefix: for every component
// (and the edited file's own) whose name runs on past the prefix's parts,
// the part that follows them.
class IndexCompletionInfo : public Helium::CompletionInfoDelegate {
public:
    // Holds a reference, so the shared data must outlive each compile that uses this delegate.
    explicit IndexCompletionInfo(const KivoCodeSuggestions::Shared& shared) : m_shared(shared) { }

    std::vector<KString> completionInfo(const KString& prefix, const MetaObject*) override
    {
        // An empty prefix is given no parts, so that each component with a name offers its first
        // part. With the prefix "Ui.Controls", the component Ui.Controls.Button.Icon offers
        // "Button".
        const std::vector<KString> split = prefix.isEmpty() ? std::vector<KString>() : prefix.split(KChar('.'));
        std::vector<KString> out;
        std::set<KString> seen;
        auto consider = [&](const std::vector<KString>& parts) {
            // The length test has to come first: std::equal reads as many elements of parts as
            // split has. It also drops a name equal to the prefix, which has no part to follow it.
            if (parts.size() <= split.size() || !std::equal(split.begin(), split.end(), parts.begin()))
                return;
            // Many components share a part, such as a common folder, and it is listed once, where
            // it is first met.
            if (seen.insert(parts[split.size()]).second)
                out.push_back(parts[split.size()]);
        };
        for (const auto& [parts, entry] : m_shared.componentIndex)
            consider(parts);
        consider(m_shared.componentName);
        return out;
    }

private:
    const KivoCodeSuggestions::Shared& m_shared;
};

// True for a member with the Event bit, or one whose bits under the EventOrDelegate mask are
// exactly those of Delegate. Both property listings below use it to choose suggestion kind 4.
bool isEvent(uint32_t flags)
{
    return (flags & MetaObject::PropertyData::Event) ||
        (flags & MetaObject::PropertyData::EventOrDelegate) == MetaObject::PropertyData::Delegate;
}

} // namespace

// Makes the same choice as the two compiles below, so that a caller refers to the file they
// compile even when the field has no file.
FS::Path KivoCodeSuggestionsBuilders::compilePath(const FS::Path& filename)
{
    return filename.isNull() ? untitledPath() : filename;
}

// Gives callers the rule by which compileAndWalk finds the file that it overrides with the
// request's statesText.
KString KivoCodeSuggestionsBuilders::statesPath(const KString& path)
{
    return statesPathOf(path);
}

void KivoCodeSuggestionsBuilders::buildColours()
{
    // Numbered in the order admitted, so that the list keeps this order.
    int32_t order = 0;
    auto offer = [this, &order](const KString& text, int32_t flags) {
        Suggestion s(10, text);
        s.detail = text;
        s.flags = flags;
        if (KivoCodeSuggestionsAdmit::admit(m_request, s, order))
            ++order;
    };
    static const KString tint = KString::fromLiteral("Apple.Tint");
    bool hasTint = false;
    const KString& prefix = m_request.prefix;
    // A prefix typed with a capital is matched as it stands, any other without regard to ASCII
    // case.
    const KString::CaseMode mode =
        m_request.prefixHasUpper ? KString::CaseMode::Exact : KString::CaseMode::AsciiInsensitive;
    for (const NamedColor& named : m_request.projectColors) {
        // The tint is only noted here and is offered once, after the palette, so that it takes a
        // later number than the other project colours.
        if (named.name == tint) {
            hasTint = true;
            continue;
        }
        const KString text = KString("#") + named.name;
        // Only those the list's filter keeps take a number.
        if (!prefix.isEmpty() && text.indexOf(prefix, 0, mode) < 0)
            continue;
        offer(text, 0);
    }
    for (const KString& name : Color::paletteNames())
        offer(KString("#") + name, 0);
    if (hasTint)
        offer(KString("#") + tint, 0);
    // A typed value finds the style colours that have it.
    if (prefix.length() >= 2) {
        // The prefix is compared with the start of the value's own name, but the colour is still
        // offered under its style name. Flag 8 marks these entries apart from those found by name,
        // and the tint is not skipped here.
        for (const NamedColor& named : m_request.projectColors) {
            if (named.value.name().startsWith(prefix, KString::CaseMode::AsciiInsensitive))
                offer(KString("#") + named.name, 8);
        }
    }
}

// Compiles the text once to learn which type the literal at this span is read as, then offers font
// names or the entries of a folder. The proposals are handed to admit; nothing is returned.
void KivoCodeSuggestionsBuilders::buildStrings(int32_t position, int32_t length)
{
    const FS::Path path = m_filename.isNull() ? untitledPath() : m_filename;
    Helium::Compiler compiler;
    compiler.setOptions(
        Helium::Compiler::SuggestionMode | Helium::Compiler::SymbolInformation | Helium::Compiler::EnumFromInteger);
    compiler.setCancelToken(m_request.compileToken);
    compiler.setCompilerCache(m_cache);
    compiler.setFileContentCache(m_shared.fileContents());
    // The callback has to be registered before compile(), which is what calls it. The compile's
    // result is ignored, since text under edit often has errors and only the reported type
    // matters.
    StringLiteralInfoCallback callback;
    compiler.setSymbolInfoCallback(&callback, position, length);
    (void)compiler.compile(m_request.text, path);
    // A cancelled compile may have stopped midway, so its type is not used. Without a report, the
    // span held no literal whose type the compiler could tell.
    if (m_request.cancelled() || !callback.found)
        return;
    // A value (kind 1) of type String (6) or Url (7); the member's flags say
    // which files a Url takes and whether a String names a font family.
    if (callback.expected.kind != 1)
        return;
    const uint32_t typeFlags = uint32_t(callback.expected.b);
    if (callback.expected.a == 6) {
        // A font family has no folder part, so once the string has one no font is offered.
        // Built-in names come before the project's.
        if ((typeFlags & MemberFlag::HintFontFamily) && m_request.stringFolder.isEmpty()) {
            for (const KString& name : TextGlyphCache::builtinFontNames())
                KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(14, name));
            for (const KString& name : m_shared.projectFontNames)
                KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(14, name));
        }
        return;
    }
    if (callback.expected.a != 7)
        return;
    // A relative Url is resolved from the edited file's directory, so without a file there is no
    // place to start. A folder given from the root is not listed.
    if (m_filename.isNull() || m_request.stringFolder.startsWith(KChar('/')))
        return;
    FS::Drive* drive = m_filename.drive();
    if (!drive)
        return;
    // Joins and cleans the two parts: the directory "/app/ui" with the typed folder "../images/"
    // gives "/app/images".
    const KString folder = normalisedPath(m_filename.directory() + KString("/") + m_request.stringFolder);
    int32_t sought = 0;
    // Hints add up, so a member with both the image and the video hint is offered files of both
    // kinds.
    if (typeFlags & MemberFlag::HintJsonFile)
        sought |= FS::Json;
    if (typeFlags & MemberFlag::HintImageFile)
        sought |= FS::Image;
    if (typeFlags & MemberFlag::HintAudioFile)
        sought |= FS::Audio;
    if (typeFlags & MemberFlag::HintVideoFile)
        sought |= FS::Video;
    // Without a hint any of the five kinds is taken. Font files are offered only in this case, as
    // no hint above asks for them.
    if (!sought)
        sought = FS::Json | FS::Image | FS::Audio | FS::Video | FS::Font;
    for (const FS::Drive::Entry& entry : drive->entryListWithKinds(folder, FS::Drive::Dirs | FS::Drive::Files)) {
        // Folders are offered whatever kind is sought, since a matching file may lie below them.
        // The closing "/" lets the user type on into the folder.
        if (entry.kind & FS::Directory) {
            KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(14, entry.name + KString("/")));
        } else if (entry.kind & FS::Symbol) {
            // Symbols also pass by the kind filter. They have their own suggestion kind and carry
            // the full path in url, as the name alone does not say where they are.
            Suggestion s(15, entry.name);
            s.url = normalisedPath(folder + KString("/") + entry.name);
            KivoCodeSuggestionsAdmit::admit(m_request, s);
        } else if (entry.kind & sought) {
            KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(14, entry.name));
        }
    }
}

// One compile serves twice: its own suggestions are admitted first, then its tree is walked for
// the contexts that the other build methods fill. The context fields of m_request are set before
// each batch, because admit is given the request along with the suggestion.
void KivoCodeSuggestionsBuilders::compileAndWalk(int32_t position, int32_t length)
{
    const FS::Path path = m_filename.isNull() ? untitledPath() : m_filename;
    Helium::Compiler compiler;
    compiler.setOptions(Helium::Compiler::SuggestionMode | Helium::Compiler::EnumFromInteger);
    compiler.setCancelToken(m_request.compileToken);
    compiler.setCompilerCache(m_cache);
    // The companion states file is compiled from the text in the request rather than from its
    // stored content. The override has to be in place before compile() runs.
    const KString states = statesPathOf(path.path());
    if (!states.isEmpty())
        compiler.addSourceOverride(states, m_request.statesText);
    compiler.setFileContentCache(m_shared.fileContents());
    // The compiler is given a pointer to this object, so it must stay in scope for the compile.
    IndexCompletionInfo info(m_shared);
    compiler.setCompletionInfoDelegate(&info);
    compiler.setCompletionSpan(path.path(), position, length);
    (void)compiler.compile(m_request.text, path);
    if (m_request.cancelled())
        return;

    CompletionVisitor visitor;
    // Any of these can be null after a failed compile. No context is found then, but the
    // compiler's own suggestions are still admitted.
    if (Helium::SourceUnit* unit = compiler.mainUnit()) {
        if (unit->program && unit->program->node)
            Silver::AST::Node::acceptIfPresent(unit->program->node, &visitor);
    }
    // The compiler's own proposals belong to the first context found (an
    // expression when the parser marked one).
    if (!visitor.contexts.empty()) {
        // When no context was found, the request keeps the values that it came with.
        m_request.contextType = visitor.contexts.front().type;
        m_request.allowed = visitor.contexts.front().allowed;
        m_request.allowed2 = visitor.contexts.front().allowed2;
    }
    for (const Suggestion& s : compiler.suggestions())
        KivoCodeSuggestionsAdmit::admit(m_request, s);

    for (const CompletionVisitor::Context& context : visitor.contexts) {
        if (m_request.cancelled())
            return;
        // These contexts have no dotted name of their own to measure from, so the location is -1.
        if (context.type >= 4 && context.type <= 7) {
            m_request.contextType = context.type;
            m_request.contextFlags = 0;
            m_request.location = -1;
            if (context.type == 4)
                buildConditions(compiler, context.definitions);
            else
                buildConditionsAndAnchors(context.type, context.constraint, context.objectPart, context.parent);
            continue;
        }
        if (context.type == 3) {
            m_request.contextType = 3;
            m_request.contextFlags = 0;
            // The location is the start of the whole dotted name and the qualifier the part
            // already written: completing after "Ui.Controls." gives the qualifier "Ui.Controls.".
            m_request.location = int32_t(context.path->firstLocation().offset);
            m_request.qualifier = qualifierOf(context.path);
            buildTypeNames();
            // Cleared so that the next context's proposals are not matched against this one's
            // qualifier.
            m_request.qualifier = KString();
            continue;
        }
        if (context.type == 8) {
            m_request.contextType = 8;
            m_request.contextFlags = 0;
            m_request.location = -1;
            buildAliasSource(compiler, context.object, context.completion);
            continue;
        }
        // What is left is type 2, a plain expression, for which the compiler's suggestions above
        // are the whole answer.
        if (context.type != 1)
            continue;
        m_request.contextType = 1;
        m_request.allowed = context.allowed;
        m_request.allowed2 = context.allowed2;
        m_request.location = context.path ? int32_t(context.path->firstLocation().offset) : -1;
        m_request.qualifier = qualifierOf(context.path);
        // Null both at file level and when the enclosing object's type name cannot be resolved.
        // Both cases take the branch below that needs no type.
        const MetaObject* type = context.object ? typeOfName(context.object->typeNameText().toString()) : nullptr;
        const MetaObject* item = MetaObject::itemClass();
        if (type) {
            if (context.allowed & 2) {
                const uint32_t count = TypeRegistry::classCount();
                for (uint32_t i = 0; i < count; ++i) {
                    const MetaObject* meta = TypeRegistry::classAt(i);
                    // Only named classes derived from the item class can stand as child elements;
                    // a leading underscore keeps a class out of the list. If there is no item
                    // class, nothing passes.
                    if (!meta || meta->name().isEmpty() || meta->name().startsWith(KChar('_')) || !item ||
                        !meta->inherits(item))
                        continue;
                    KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(0, meta->name()));
                }
                buildComponentTypes(item);
                if (!(context.allowed2 & 2))
                    KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(5u, KString("element")));
            }
            if (context.allowed & 4) {
                // These are snippet numbers, passed unsigned like the 5u and 8u in this method,
                // while the signed calls pass a suggestion kind. Number 5, "element", is missing
                // because it belongs to the element types above and has its own condition.
                static const std::pair<uint32_t, const char*> keywords[] = {{1, "alias"}, {2, "anchor"}, {3, "enum"},
                    {4, "event"}, {6, "for"}, {7, "function"}, {8, "on"}, {9, "property"}, {10, "with"}};
                for (const auto& [snippet, word] : keywords) {
                    // Anchors are for visual items, so the keyword is left out when the enclosing
                    // type does not derive from the item class.
                    if (snippet == 2 && !(item && type->inherits(item)))
                        continue;
                    KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(snippet, KString(word)));
                }
            }
            if (context.allowed & 1)
                buildBindableProperties(type, KString(), compiler, 0);
        } else {
            if (context.allowed & 2) {
                // With no enclosing type there is nothing to filter by, and a null base lets every
                // component of the index through.
                buildComponentTypes(nullptr);
                KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(5u, KString("element")));
                KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(8u, KString("on")));
            }
            if (context.allowed & 1) {
                KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(4, KString("start")));
                // The states of this object's machine (the file's without
                // an object), not those of the machines around it.
                for (const KString& name : compiler.conditionStateNames(context.definitions, true))
                    KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(11, KString("@") + name));
            }
        }
        m_request.qualifier = KString();
    }
}

// Serves types 5, 6 and 7. The constraint, objectPart and parent are read only for type 7, the
// right side of a constraint.
void KivoCodeSuggestionsBuilders::buildConditionsAndAnchors(int32_t type, Silver::AST::ConstraintExpression* constraint,
    bool objectPart, Silver::AST::UiObjectDefinition* parent)
{
    auto offer = [this](int32_t kind, const char* text, int32_t flags = 0) {
        Suggestion s(kind, KString(text));
        s.flags = flags;
        KivoCodeSuggestionsAdmit::admit(m_request, s);
    };
    switch (type) {
    case 5:
        for (const KString& name : DeviceInfo::conditionNames())
            KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(11, name));
        return;
    case 6:
        // These names are the same set as the keys of the anchors table below. A name added here
        // needs a row there too, or the right side will have no proposals for it.
        for (const char* name : {"left", "right", "centerX", "width", "boundsX", "top", "bottom", "centerY", "height",
                 "boundsY", "center", "size", "bounds"})
            offer(2, name);
        return;
    default:
        break;
    }
    // An object without a parent has nothing to anchor to.
    if (!parent)
        return;
    if (objectPart) {
        for (const char* name : {"parent", "previous", "next"})
            offer(7, name);
        // The parent's id and its children's.
        if (!parent->name().isEmpty())
            KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(8, parent->name().toString()));
        // A parent written without a body has no initializer, and the loop then has nothing to
        // walk.
        Silver::AST::UiObjectMemberList* members = parent->initializer ? parent->initializer->members : nullptr;
        for (; members; members = members->next) {
            Silver::AST::UiObjectMember* member = members->member;
            // Only direct children that are object definitions can be targets. The kind test is
            // also what makes the cast below valid.
            if (!member || member->kind != Silver::AST::Node::Kind_UiObjectDefinition)
                continue;
            auto* child = static_cast<Silver::AST::UiObjectDefinition*>(member);
            if (!child->name().isEmpty())
                KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(8, child->name().toString()));
        }
        return;
    }
    // The right side's anchor follows the left side's: its axis (1
    // horizontal, 2 vertical, 3 both) and its group (edges and centre,
    // size, bounds).
    Silver::AST::UiQualifiedId* left = constraint ? constraint->target : nullptr;
    // Only the last part of the left side names the anchor, so any parts before it are passed
    // over.
    while (left && left->next)
        left = left->next;
    const KString name = left ? left->name.toString() : KString();
    static const struct {
        const char* name;
        int axis;
        int group;
    } anchors[] = {{"left", 1, 0}, {"right", 1, 0}, {"centerX", 1, 0}, {"top", 2, 0}, {"bottom", 2, 0},
        {"centerY", 2, 0}, {"center", 3, 0}, {"width", 1, 1}, {"height", 2, 1}, {"size", 3, 1}, {"boundsX", 1, 2},
        {"boundsY", 2, 2}, {"bounds", 3, 2}};
    // Indexed by group, then by axis - 1. "width" has group 1 and axis 1, so it reads [1][0] and
    // offers "width" and "safeAreaWidth"; "top" reads [0][1] and offers the six vertical edges and
    // centres. Shorter rows are filled with null pointers, which the loop skips.
    static const char* const proposals[3][3][6] = {
        {{"left", "safeAreaLeft", "right", "safeAreaRight", "centerX", "safeAreaCenterX"},
            {"top", "safeAreaTop", "bottom", "safeAreaBottom", "centerY", "safeAreaCenterY"},
            {"center", "safeAreaCenter"}},
        {{"width", "safeAreaWidth"}, {"height", "safeAreaHeight"}, {"size", "safeAreaSize"}},
        {{"boundsX", "safeAreaBoundsX"}, {"boundsY", "safeAreaBoundsY"}, {"bounds", "safeAreaBounds"}}};
    for (const auto& anchor : anchors) {
        if (name != KString(anchor.name))
            continue;
        for (const char* proposal : proposals[anchor.group][anchor.axis - 1]) {
            if (proposal)
                offer(2, proposal);
        }
        return;
    }
}

// The definitions must run from the outermost to the innermost, as the visitor copies them from
// its stack.
void KivoCodeSuggestionsBuilders::buildConditions(
    Helium::Compiler& compiler, const std::vector<const void*>& definitions)
{
    // The states of the machine the condition's object belongs to and of
    // the machines around it, then the device condition.
    for (const KString& name : compiler.conditionStateNames(definitions))
        KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(11, name));
    Suggestion device(11, KString("device(...)"));
    device.flags = 2;
    KivoCodeSuggestionsAdmit::admit(m_request, device);
}

void KivoCodeSuggestionsBuilders::buildTypeNames()
{
    // The run-time types by name (the compiler has proposed the element
    // types of the file's scopes and the nested names it knows).
    const uint32_t count = TypeRegistry::classCount();
    for (uint32_t i = 0; i < count; ++i) {
        const MetaObject* meta = TypeRegistry::classAt(i);
        if (meta && !meta->name().isEmpty())
            KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(0, meta->name()));
    }
    // The components of the index, named from the current file's module:
    // after the leading parts they share with the file's component name,
    // then with one part fewer, down to the whole dotted name.
    const std::vector<KString>& own = m_shared.componentName;
    for (const auto& [parts, entry] : m_shared.componentIndex) {
        // Counts the leading parts in common, leaving out the last part of the file's own name.
        // For the file App.Ui.Page and the component App.Ui.Button it is 2, so the names offered
        // are "Button", "Ui.Button" and "App.Ui.Button".
        size_t shared = 0;
        while (shared < parts.size() && shared + 1 < own.size() && parts[shared] == own[shared])
            ++shared;
        // Testing before the decrement lets the unsigned counter run from shared down to 0 and
        // stop without wrapping.
        for (size_t from = shared + 1; from-- > 0;) {
            KString name;
            for (size_t i = from; i < parts.size(); ++i)
                name += (i > from ? KString(".") : KString()) + parts[i];
            // Empty when all of the component's parts are shared, as for App.Ui seen from
            // App.Ui.Page; the longer forms are still offered.
            if (!name.isEmpty())
                KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(0, name));
        }
    }
}

// Completes the source in two ways: with nothing before the point it offers the ids in reach, and
// after a base it offers the members of the type that the base resolves to.
void KivoCodeSuggestionsBuilders::buildAliasSource(Helium::Compiler& compiler,
    Silver::AST::UiObjectDefinition* definition, Silver::AST::CompletionExpression* completion)
{
    Helium::SourceUnit* unit = compiler.mainUnit();
    Helium::IR::Program* program = unit ? unit->program : nullptr;
    Helium::IR::Object* object = program && definition ? program->objectForDefinition(definition) : nullptr;
    if (!object || !completion)
        return;
    const Helium::IR::NameScope* scope = nullptr;
    // An object may have no scope of its own, so the nearest enclosing one that has a scope
    // decides, and after that the program's root scope.
    for (const Helium::IR::Object* at = object; at && !scope; at = at->enclosing)
        scope = at->scope;
    if (!scope)
        scope = program->rootScope;
    if (!completion->base) {
        // The ids the source may start from: those of the object's scope
        // and the scopes around it.
        std::set<KString> seen;
        // Goes from the inner scope outwards, so an id that is declared twice is offered once, for
        // the inner object that hides the outer one.
        for (const Helium::IR::NameScope* at = scope; at; at = at->parent) {
            at->objectIds.forEach([&](const KString& id, Helium::IR::Object*) {
                if (seen.insert(id).second)
                    KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(8, id));
            });
        }
        return;
    }
    // The base names an object by its id, then grouped properties of it.
    std::function<const MetaObject*(Silver::AST::Node*)> resolve = [&](Silver::AST::Node* node) -> const MetaObject* {
        if (!node)
            return nullptr;
        if (node->kind == Silver::AST::Node::Kind_IdentifierExpression) {
            const KString id = static_cast<Silver::AST::IdentifierExpression*>(node)->name.toString();
            Helium::IR::Object* named = Helium::IR::findObjectById(scope, id, 2);
            return named ? Helium::MetaObjectTypePass::objectMetaObject(compiler, named) : nullptr;
        }
        if (node->kind == Silver::AST::Node::Kind_FieldMemberExpression) {
            auto* field = static_cast<Silver::AST::FieldMemberExpression*>(node);
            const MetaObject* base = resolve(field->base);
            // A field leads on only if it is a grouped property (0x80), whose members have a type
            // of their own. A value property ends the path with null.
            const MetaObject::PropertyData* group = base ? base->findProperty(field->name.toString()) : nullptr;
            return group && (group->flags & 0x80) ? group->objectMetaObject() : nullptr;
        }
        return nullptr;
    };
    // For "card.font." the recursion first finds the object with the id card, then the type of its
    // group font. A base of any other form, such as a call, resolves to null and offers nothing.
    const MetaObject* meta = resolve(completion->base);
    if (!meta)
        return;
    for (const auto& [name, property] : meta->properties()) {
        if (!property)
            continue;
        // The event test comes first, so an event stays kind 4 even if 0x100 is set too. Members
        // with 0x100 are offered here as kind 3, while buildBindableProperties leaves them out.
        const int32_t kind = isEvent(property->flags) ? 4 : (property->flags & 0x100) ? 3 : 2;
        KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(kind, name));
    }
}

// With a base, a component is offered only if its type resolves and inherits it, so one that does
// not resolve is left out. With null, no type is resolved and all are offered.
void KivoCodeSuggestionsBuilders::buildComponentTypes(const MetaObject* base)
{
    for (const auto& [parts, entry] : m_shared.componentIndex) {
        if (base) {
            const MetaObject* type = m_shared.resolvedType(entry);
            if (!type || !type->inherits(base))
                continue;
        }
        KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(0, KivoCodeSuggestions::Shared::dottedName(entry)));
    }
}

// A registered class is preferred, so it hides a component of the index with the same name. Null
// means that neither knows the name.
const MetaObject* KivoCodeSuggestionsBuilders::typeOfName(const KString& name) const
{
    if (const MetaObject* meta = registeredClass(name))
        return meta;
    // A component of the index: the current file's module parts first.
    const std::vector<KString> written = name.split(KChar('.'));
    const std::vector<KString>& own = m_shared.componentName;
    const size_t moduleParts = own.empty() ? 0 : own.size() - 1;
    // Tries the nearest module first: in the file App.Ui.Page, "Button" is looked up as
    // App.Ui.Button, then App.Button, then Button. The first key found ends the search, even if
    // its type does not resolve.
    for (size_t keep = moduleParts + 1; keep-- > 0;) {
        std::vector<KString> key(own.begin(), own.begin() + long(keep));
        key.insert(key.end(), written.begin(), written.end());
        const auto found = m_shared.componentIndex.find(key);
        if (found != m_shared.componentIndex.end())
            return m_shared.resolvedType(found->second);
    }
    return nullptr;
}

// Offers the members of meta with group put before each name, and calls itself for a group that
// the user has already typed into. The first call passes an empty group and depth 0.
void KivoCodeSuggestionsBuilders::buildBindableProperties(
    const MetaObject* meta, const KString& group, Helium::Compiler& compiler, int depth)
{
    // Depths 0 to 4 are listed, which bounds the recursion when a group's type has groups of its
    // own.
    if (!meta || depth > 4)
        return;
    const bool handlerMode = m_request.allowed2 & 1;
    static const KString internal = KString::fromLiteral("__");
    for (const auto& [name, property] : meta->properties()) {
        // Names with "$" or a leading "__" are treated as internal and are not offered.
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
            // In handler mode a bindable property is offered even when it is read-only (0x1000).
            // Otherwise it must be writable, or have the 0x2 flag, which admits it whatever the
            // other two say.
            const bool bindable = f & (MetaObject::PropertyData::ValueProperty | MetaObject::PropertyData::Expression);
            const bool writable = !(f & 0x1000);
            grouped = f & 0x80;
            if (!grouped && ((bindable && (handlerMode || writable)) || (!handlerMode && (f & 0x2))))
                KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(2, full));
        }
        if (grouped) {
            // The dot is part of the comparison, so the qualifier "fontSize." does not open the
            // group "font". With "font." its members are offered as "font.size" and the like; with
            // no qualifier the group itself is offered as kind 9.
            const KString dotted = full + KString(".");
            if (m_request.qualifier.startsWith(dotted))
                buildBindableProperties(property->objectMetaObject(), dotted, compiler, depth + 1);
            else
                KivoCodeSuggestionsAdmit::admit(m_request, Suggestion(9, full));
        }
    }
}
