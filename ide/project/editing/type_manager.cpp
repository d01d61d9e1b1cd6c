/*
 * Resolves a word, or the type name of an object in the source model, to what it names at a given
 * place of the project. Lookups funnel into resolve(), which tries built-in names first, then the
 * names the context's file declares, native types, and last the component files of modules and
 * project. Project and file changes only rebuild or invalidate the lists of Type entries; a Type
 * parses its file when a lookup first needs its root or scope. A component's base is resolved
 * recursively, with the busy flag on its Type stopping files that are based on each other. Scopes
 * and objects taken from a Type live in its parser's pool, so they must not be kept past its
 * invalidation.
 */
#include "ide/project/editing/type_manager.h"

#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_program_builder.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/source_unit.h"
#include "core/eventloop/event_loop.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/editing/editor_file.h"
#include "ide/project/editing/project_source.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/enum_type.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/types/type_descriptor.h"

#include <string>

namespace {

// The result has at least one element: an empty text gives one empty part, and "A..B" gives "A",
// "" and "B". resolve() relies on this when it takes parts.front().
std::vector<KString> splitParts(const KString& text)
{
    std::vector<KString> parts;
    int from = 0;
    for (;;) {
        const int dot = text.indexOf(KChar('.'), from);
        if (dot < 0) {
            parts.push_back(text.mid(from));
            return parts;
        }
        parts.push_back(text.mid(from, dot - from));
        from = dot + 1;
    }
}

// Joins the half-open range [from, to), with to clamped to the number of parts. For {"Shape",
// "Style", "Solid"} and the range 0 to 2 the result is "Shape.Style"; an empty range gives an
// empty string.
KString joinParts(const std::vector<KString>& parts, size_t from = 0, size_t to = size_t(-1))
{
    KString joined;
    to = std::min(to, parts.size());
    for (size_t i = from; i < to; ++i) {
        if (i > from)
            joined.append('.');
        joined += parts[i];
    }
    return joined;
}

const char* const Namespaces[] = {"Math", "System", "System.Debug"};

} // namespace

// One component type of the project or of a built-in module.
struct KivoTypeManager::Type {
    FS::Path path;
    int32_t kind = 0; // 0 project type, 1 module type
    KString name;
    std::vector<KString> parts;
    // Set while this type's base is being resolved. A lookup that comes back to a busy type finds
    // nothing, which ends a cycle such as A based on B based on A.
    bool busy = false;
    // The text that was parsed, kept so that a drive notification can be compared with it.
    KString text;
    std::unique_ptr<Helium::IrProgramBuilder> parser;
    // Doubles as the "is parsed" mark: non-null once parsing was attempted, even if the file gave
    // no root object, so a broken file is not parsed again until invalidated.
    Helium::SourceUnit* unit = nullptr; // in the parser's pool
    bool watching = false;

    // Must take the watcher off, since its callback would otherwise be handed a pointer to a
    // destroyed entry.
    ~Type() { invalidate(); }

    // Built anew for adding and for removing; both calls pass the same loop, callback and entry,
    // so that they describe the same watcher.
    FS::Watcher watcher() { return FS::Watcher{EventLoop::mainLoop(), &Type::changedOnDrive, this}; }

    static void changedOnDrive(FS::Drive*, KString, void* userData)
    {
        // Compares what the editors hold with the parsed text, so a notification that leaves the
        // effective contents unchanged, such as one for a file whose editor text is what was
        // parsed, keeps the parse.
        auto* type = static_cast<Type*>(userData);
        if (type->unit && KivoEditorFile::contents(type->path) != type->text)
            type->invalidate();
    }

    // Returns the entry to its unparsed state; the next root() call parses again. The unit pointer
    // goes together with the parser because the parser's pool owns the unit. Calling it on an
    // unparsed entry changes nothing.
    void invalidate()
    {
        if (watching)
            path.removeWatcher(watcher());
        watching = false;
        unit = nullptr;
        parser.reset();
        text = KString();
    }

    // The root object definition of the parsed file, or null.
    Helium::IR::Object* root()
    {
        if (!unit) {
            // Without a main loop there is nothing to deliver notifications, so the file is parsed
            // unwatched and stays parsed until something calls invalidate().
            if (EventLoop::mainLoop()) {
                path.addWatcher(watcher());
                watching = true;
            }
            // Through the editors, so that unsaved text counts.
            text = KivoEditorFile::contents(path);
            parser = std::make_unique<Helium::IrProgramBuilder>();
            // Module files use '$' names; the root object is needed, so not
            // the structure-only form (which keeps no plain objects).
            parser->setFlags(Helium::IrProgramBuilder::DollarIdentifiers);
            // The unit refers to the source text through a KStringRef, so the text is placed in
            // the same pool and lives as long as the unit does.
            const KString* source = parser->pool()->make<KString>(text);
            unit = parser->pool()->make<Helium::SourceUnit>(path.path(), KStringRef(source, 0, source->length()));
            parser->parse(*source, unit->path, unit);
        }
        // The program may hang on the unit or on the parser; the unit's comes first. rootScope()
        // makes the same choice and has to stay in step with this one.
        Helium::IR::Program* program = unit->program ? unit->program : parser->program();
        if (!program)
            return nullptr;
        return program->roots.empty() ? nullptr : program->roots.front();
    }

    Helium::IR::NameScope* rootScope()
    {
        // root() runs first because it is what parses the file; only after it can unit be
        // non-null. A root object without a scope of its own falls back to the program's root
        // scope.
        Helium::IR::Object* object = root();
        Helium::IR::Program* program = unit ? (unit->program ? unit->program : parser->program()) : nullptr;
        if (object && object->scope)
            return object->scope;
        return program ? program->rootScope : nullptr;
    }
};

KivoTypeManager::Context::Context(const FS::Path& file)
    : file(file), parts(Helium::Compiler::componentNameForFile(file.path()))
{
}

KivoTypeManager::Context::Context(const KivoDom::Object& object, const FS::Path& file)
    : file(file), object(object), parts(Helium::Compiler::componentNameForFile(file.path()))
{
}

// A null source is allowed: the project signals are then not connected, and both refresh methods
// leave the lists empty.
KivoTypeManager::KivoTypeManager(ParentChild* parent, KivoProjectSource* source) : ParentChild(parent), m_source(source)
{
    KivoEditorFile::fileChanged.connect(this, &KivoTypeManager::editorFileChanged);
    if (m_source) {
        m_source->currentProjectChanged.connect(this, &KivoTypeManager::currentProjectChanged);
        m_source->filesChanged.connect(this, &KivoTypeManager::projectFilesChanged);
    }
}

// Defined here, where Type is complete; the header only declares it, and the unique_ptr members
// need the full type to destroy their entries.
KivoTypeManager::~KivoTypeManager() = default;

Object* KivoTypeManager::nativeInstance(const ComponentType* type)
{
    if (!type || !type->create)
        return nullptr;
    if (m_instances.empty())
        m_instances.max_load_factor(1.0f);
    auto found = m_instances.find(type);
    if (found == m_instances.end()) {
        // Made once, with no context, as the editors' probe of the type.
        Object* made = type->create(nullptr, 0, 1);
        // The map entry holds a root for the object, and later callers share that one instance, so
        // changes made to it are seen by all of them. A null result from create is remembered as
        // well and not tried again.
        found = m_instances.emplace(type, std::make_unique<GC::Root<Object>>(made)).first;
    }
    return found->second->get();
}

KivoTypeManager::TypeInfo KivoTypeManager::objectTypeInfo(const Context& context, const KivoDom::Object& object)
{
    // For an object whose type name is the id of another object, current moves to that object and
    // the loop asks again. Once the name no longer leads to a different object, it is either
    // looked up in the registry or handed to typeInfo() as a word.
    KivoDom::Object current = object;
    // An id names another object of the file, whose type is followed; ids
    // that name each other end after MaxBaseDepth steps.
    for (int step = 0; step < MaxBaseDepth && current.isValid(); ++step) {
        const KivoDom::Object::TypeInfo named = current.typeInfo();
        if (named.unresolvable)
            return TypeInfo();
        const KivoDom::Object definition = named.definition();
        if (definition.isValid() && definition != current) {
            current = definition;
            continue;
        }
        // The model's component and behaviour objects name registered
        // types under "System.", which a word cannot reach (System is a
        // namespace).
        if (current.isComponent() || current.isBehavior()) {
            TypeInfo info;
            // Registered without a name entry: found by the meta-object's name.
            ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
            // If no registered meta-object has this name, info is returned empty; there is no
            // fallback to the word lookup.
            for (uint32_t i = 0; i < registry->typeCount(); ++i) {
                ComponentType* native = registry->typeAt(i);
                if (native->metaObject && native->metaObject->name() == named.typeName) {
                    info.kind = NativeComponent;
                    info.name = named.typeName;
                    info.metaObject = native->metaObject;
                    info.instance = nativeInstance(native);
                    break;
                }
            }
            return info;
        }
        Context at = context;
        at.object = current;
        return typeInfo(at, named.typeName);
    }
    return TypeInfo();
}

// Rebuilds both lists for the new project. The module listings are read through the project's own
// drive, so with no project open there are no module types either.
void KivoTypeManager::currentProjectChanged()
{
    m_moduleTypes.clear();
    const FS::Path root = m_source ? m_source->currentProjectRoot() : FS::Path();
    if (!root.isNull()) {
        KString folder = root.path();
        if (!folder.endsWith(KChar('/')))
            folder.append('/');
        for (const KString& module : builtinModuleNames()) {
            const FS::Path listing(root.drive(), folder + KString("__kivo_builtin__/") + module);
            for (const FS::Path& entry : listing.entries(FS::Drive::Files | FS::Drive::Hidden)) {
                const KString file = entry.fileName();
                if (!file.endsWith(KString(".kivo")) || file.endsWith(KString(".states.kivo")))
                    continue;
                auto type = std::make_unique<Type>();
                type->path = entry;
                type->kind = 1;
                // Drops the five characters of ".kivo". "Slider.Handle.kivo" in a module M gives
                // the parts M, Slider, Handle and the name "M.Slider.Handle"; for "$Core" the
                // module is left out of the name but stays in the parts, which are what findType()
                // compares.
                type->parts = splitParts(file.left(file.length() - 5));
                type->parts.insert(type->parts.begin(), module);
                type->name = joinParts(type->parts, module == KString("$Core") ? 1 : 0);
                m_moduleTypes.push_back(std::move(type));
            }
        }
    }
    projectFilesChanged();
}

// Replaces all project entries, which also discards their parses and watchers. A Type pointer
// obtained from findType() is therefore dead after this call.
void KivoTypeManager::projectFilesChanged()
{
    m_projectTypes.clear();
    if (!m_source || m_source->currentProjectRoot().isNull())
        return;
    for (const FS::Path& file : m_source->componentFiles()) {
        std::vector<KString> parts = Helium::Compiler::componentNameForFile(file.path());
        if (parts.empty())
            continue;
        auto type = std::make_unique<Type>();
        type->path = file;
        type->kind = 0;
        // The name has to be built before the parts are moved into the entry on the next step.
        type->name = joinParts(parts);
        type->parts = std::move(parts);
        m_projectTypes.push_back(std::move(type));
    }
}

// Only drops the parse, so a burst of edits costs nothing until the next lookup. Module entries
// are not looked at here; they rely on their drive watcher.
void KivoTypeManager::editorFileChanged(FS::Path path)
{
    for (const auto& type : m_projectTypes) {
        if (type->path == path)
            type->invalidate();
    }
}

std::vector<KString> KivoTypeManager::moduleTypeNames() const
{
    std::vector<KString> names;
    for (const auto& type : m_moduleTypes)
        names.push_back(type->name);
    return names;
}

std::vector<KString> KivoTypeManager::projectTypeNames() const
{
    std::vector<KString> names;
    for (const auto& type : m_projectTypes)
        names.push_back(type->name);
    return names;
}

// Looks only, without starting a parse. A path that belongs to no project type gives false, module
// files included.
bool KivoTypeManager::isParsed(const FS::Path& path) const
{
    for (const auto& type : m_projectTypes) {
        if (type->path == path)
            return type->unit != nullptr;
    }
    return false;
}

// Finds the type that covers the longest leading part of the word, trying the full context first
// and then ever shorter prefixes of it. leftOver receives how many trailing word parts the type
// does not cover; counting from the end keeps it valid for the caller even when leading "Project"
// parts were dropped.
KivoTypeManager::Type* KivoTypeManager::findType(
    const std::vector<KString>& contextParts, const std::vector<KString>& wordParts, size_t* leftOver)
{
    *leftOver = wordParts.size();
    // Names rooted at the project: no context, the leading "Project" dropped.
    size_t skip = 0;
    while (skip < wordParts.size() && wordParts[skip] == KString("Project"))
        ++skip;
    if (skip)
        return findType({}, std::vector<KString>(wordParts.begin() + std::ptrdiff_t(skip), wordParts.end()), leftOver);
    if (wordParts.empty())
        return nullptr;
    Type* best = nullptr;
    // Starting at the word's length means a match must consume at least one word part. A type that
    // matches within the context prefix alone has at least that many parts left and is rejected.
    size_t bestLeft = wordParts.size();
    for (size_t i = 0; i <= contextParts.size(); ++i) {
        // With context Ui.Panel and word Button.State the candidates are Ui.Panel.Button.State,
        // Ui.Button.State and Button.State. A type Ui.Button matches the second one with 3 - 2 = 1
        // part left over, namely State.
        const size_t prefix = contextParts.size() - i;
        const size_t length = prefix + wordParts.size();
        auto candidatePart = [&](size_t at) -> const KString& {
            return at < prefix ? contextParts[at] : wordParts[at - prefix];
        };
        for (const auto* list : {&m_moduleTypes, &m_projectTypes}) {
            for (const auto& type : *list) {
                if (type->parts.size() > length)
                    continue;
                bool matches = true;
                for (size_t p = 0; p < type->parts.size() && matches; ++p)
                    matches = type->parts[p] == candidatePart(p);
                if (!matches)
                    continue;
                const size_t left = length - type->parts.size();
                // Strictly less, so on a tie the earlier find stays: the longer context prefix
                // wins, and within one prefix modules win over project types.
                if (left < bestLeft) {
                    best = type.get();
                    bestLeft = left;
                }
                if (best && bestLeft == 0) {
                    *leftOver = 0;
                    return best;
                }
            }
        }
    }
    *leftOver = bestLeft;
    return best;
}

namespace {

using Helium::IR::NameScope;

void setRange(KivoTypeManager::TypeInfo& info, const Helium::IR::SourceRange& range)
{
    info.offset = range.offset;
    info.length = range.length;
}

// Walks the parts from index with the type-name scopes of a file: an id
// continues in its object's scope, an enumeration ends the walk.
KivoTypeManager::TypeInfo resolveInScope(
    const NameScope* scope, const std::vector<KString>& parts, size_t index, const KString& file)
{
    // found tells whether the scope settled the word, which is not the same as kind being set. A
    // word that runs too far past an enumeration comes back found but with no kind, and the caller
    // then stops searching instead of trying other meanings.
    KivoTypeManager::TypeInfo info;
    NameScope::Mode mode = NameScope::Mode::Outward;
    while (scope && index < parts.size()) {
        const KString& part = parts[index];
        if (Helium::IR::Object* object = scope->findObjectId(part, mode)) {
            if (index + 1 == parts.size()) {
                info.kind = KivoTypeManager::ObjectId;
                info.name = joinParts(parts);
                info.path = file;
                setRange(info, object->range);
                info.found = true;
                return info;
            }
            // After an id the remaining parts may only name things in that object's own scope;
            // searching outward from there would accept names that do not belong to it. An object
            // without a scope ends the loop with found still false.
            scope = object->scope;
            mode = NameScope::Mode::Own;
            ++index;
            continue;
        }
        if (Helium::IR::DynamicEnum* enumeration = scope->findEnum(part, mode)) {
            info.found = true;
            // Parts after the enumeration's name. For "State.On" at index 0 this is 1, so the kind
            // is EnumerationValue and detail is "On"; for "State" alone it is 0.
            const size_t rest = parts.size() - index - 1;
            if (rest > 1)
                return info;
            info.kind = rest == 0 ? KivoTypeManager::Enumeration : KivoTypeManager::EnumerationValue;
            info.name = joinParts(parts);
            info.path = file;
            if (rest == 1)
                info.detail = parts.back();
            setRange(info, Helium::IR::SourceRange::of(reinterpret_cast<const Silver::AST::Node*>(enumeration->node)));
            return info;
        }
        return info;
    }
    return info;
}

} // namespace

KivoTypeManager::TypeInfo KivoTypeManager::typeInfo(const Context& context, const KString& word)
{
    return resolve(context, word, 0);
}

// The first step that recognises the word wins, so the order of the steps decides which meaning a
// shared name gets. A result with no kind means that nothing was recognised. depth counts the base
// types followed so far, and past MaxBaseDepth the result is empty.
KivoTypeManager::TypeInfo KivoTypeManager::resolve(const Context& context, const KString& word, int depth)
{
    TypeInfo info;
    if (word.isEmpty() || depth > MaxBaseDepth)
        return info;
    // 1. Built-in value types that programs can name.
    if (const uint32_t id = Ruda::VM::TypeDescriptor::findByName(word)) {
        // A known type without this flag is not an answer yet; the word goes on through the later
        // steps.
        if (Ruda::VM::TypeDescriptor::at(id).flags & 1) {
            info.kind = ValueType;
            info.name = word;
            info.id = id;
            return info;
        }
    }
    // 2. and 3. Standard-library namespaces and constants.
    for (const char* name : Namespaces) {
        if (word == KString(name)) {
            info.kind = Namespace;
            info.name = word;
            return info;
        }
    }
    const std::string utf8 = word.toUtf8().toStdString();
    Ruda::VM::Stdlib::registerStdlib();
    auto& constants = Ruda::VM::constantTable();
    for (uint32_t i = 0; i < constants.size(); ++i) {
        if (constants[i].qualifiedName == utf8) {
            info.kind = Constant;
            info.name = word;
            return info;
        }
    }
    // 4. Every part a component name.
    const std::vector<KString> parts = splitParts(word);
    for (const KString& part : parts) {
        if (!Helium::Compiler::isValidComponentName(part))
            return info;
    }
    // 5. The names the context's file declares.
    for (const auto& type : m_projectTypes) {
        if (type->path != context.file || type->busy)
            continue;
        TypeInfo local = resolveInScope(type->rootScope(), parts, 0, type->path.path());
        if (local.found)
            return local;
        break;
    }
    // 6. and 7. Native component types and what they nest.
    ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    if (ComponentType* native = registry->find(word)) {
        info.kind = NativeComponent;
        info.name = word;
        info.metaObject = native->metaObject;
        info.instance = nativeInstance(native);
        return info;
    }
    // Once the first part names a native type, the word is settled here: if the rest does not fit,
    // the result is empty and project or module types are not tried.
    if (ComponentType* native = registry->find(parts.front())) {
        const MetaObject* meta = native->metaObject;
        // i is the next part to consume and meta the type reached so far. Each nested type moves
        // both on; an enumeration, a value type or an unknown name ends the walk.
        for (size_t i = 1; meta; ++i) {
            if (i == parts.size()) {
                info.kind = NativeComponent;
                info.name = word;
                info.metaObject = meta;
                info.instance = nativeInstance(registry->findByMetaObject(meta));
                return info;
            }
            const KString& part = parts[i];
            const EnumType* enumeration = nullptr;
            for (const EnumType* candidate : meta->enums()) {
                if (candidate->shortName() == part)
                    enumeration = candidate;
            }
            if (enumeration) {
                if (i + 1 == parts.size()) {
                    info.kind = Enumeration;
                    info.name = word;
                    return info;
                }
                bool known = false;
                enumeration->valueForName(parts[i + 1], &known);
                // For "Shape.Style.Solid" the enumeration is found at i = 1, and 1 + 2 equals the
                // three parts, so name is "Shape.Style" and detail "Solid". An unknown value or
                // further parts leave the result empty. path stays empty for native enumerations,
                // which hasHelp() uses to tell them from those in files.
                if (i + 2 == parts.size() && known) {
                    info.kind = EnumerationValue;
                    info.name = joinParts(parts, 0, parts.size() - 1);
                    info.detail = parts.back();
                }
                return info;
            }
            const MetaObject::NameEntry* nested = meta->findNestedName(part);
            if (!nested)
                return info;
            // An entry without a meta-object is a value type, which nests nothing, so it has to be
            // the last part.
            if (!nested->meta) {
                if (i + 1 == parts.size()) {
                    info.kind = ValueType;
                    info.name = word;
                    info.id = nested->valueType;
                }
                return info;
            }
            meta = nested->meta;
        }
        return info;
    }
    // 8. Component types of the project and the modules.
    size_t leftOver = 0;
    Type* type = findType(context.parts, parts, &leftOver);
    if (!type || type->busy)
        return info;
    Helium::IR::Object* root = type->root();
    if (!root)
        return info;
    // The type covers only the start of the word; the rest must be something its file declares.
    // With two parts and one left over the walk starts at index 1. An empty result is returned as
    // it is, without trying a shorter match.
    if (leftOver > 0) {
        TypeInfo inner = resolveInScope(type->rootScope(), parts, parts.size() - leftOver, type->path.path());
        if (!inner.isNull())
            inner.fromModule = type->kind == 1;
        return inner;
    }
    if (!root->typeName.isEmpty()) {
        // A native root type ends the chain. Otherwise the base is resolved from the component's
        // own file and name, not from the caller's context, so the result does not depend on where
        // the word was written.
        if (ComponentType* native = registry->find(root->typeName)) {
            info.metaObject = native->metaObject;
            info.instance = nativeInstance(native);
        } else {
            Context own;
            own.file = type->path;
            own.parts = type->parts;
            // Must be set before the recursive call and cleared after it; otherwise a component
            // that is its own base would recurse until the depth limit.
            type->busy = true;
            const TypeInfo base = resolve(own, root->typeName, depth + 1);
            type->busy = false;
            info = base;
            info.detail = KString();
        }
    }
    // Overwrites what was taken over from the base, so that kind, name, path and range describe
    // this file while metaObject and instance remain those of the native type at the end of the
    // chain. If the base did not resolve, those two stay null and the word is still a Component.
    info.kind = Component;
    info.path = type->path.path();
    info.fromModule = type->kind == 1;
    info.name = type->name;
    info.found = false;
    setRange(info, root->range);
    return info;
}
