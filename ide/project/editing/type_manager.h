#pragma once

// What a word names at a place of the current project: a native component
// type, a component defined by a project or module file, an object id, a
// built-in value type, a standard-library namespace or constant, or an
// enumeration or one of its values. Module types come from the project
// drive's "__kivo_builtin__/<module>" listings; type files are parsed on
// first use and dropped when they change. Main thread only.

#include "core/eventloop/delegate.h"
#include "core/eventloop/parent_child.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"
#include "ide/source/kivo_dom.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class KivoProjectSource;
class MetaObject;
class Object;
struct ComponentType;
namespace GC {
template <class T>
class Root;
}

class KivoTypeManager : public ParentChild, public DelegateReceiver {
public:
    enum Kind : int32_t {
        None = 0,
        NativeComponent = 1,
        Component = 2,
        ObjectId = 3,
        ValueType = 4,
        Namespace = 5,
        Constant = 6,
        Enumeration = 7,
        EnumerationValue = 8,
    };

    // Base types are followed this deep at most; a longer chain resolves to
    // nothing.
    static constexpr int MaxBaseDepth = 256;

    struct TypeInfo {
        KString path;
        KString name;
        KString detail;
        int32_t kind = None;
        bool fromModule = false;
        void* instance = nullptr;
        const MetaObject* metaObject = nullptr;
        uint32_t id = 0;
        int32_t offset = 0;
        int32_t length = 0;
        bool found = false;

        bool isNull() const { return kind == None; }
        bool isEnumeration() const { return kind == Enumeration || kind == EnumerationValue; }
        bool hasHelp() const
        {
            return kind == NativeComponent || kind == ValueType || kind == Namespace || kind == Constant ||
                fromModule || (isEnumeration() && path.isEmpty());
        }
    };

    // Where a word is resolved: the edited file, its component name parts
    // and the object definition around the word (possibly null).
    struct Context {
        FS::Path file;
        KivoDom::Object object;
        std::vector<KString> parts;

        Context() = default;
        explicit Context(const FS::Path& file);
        Context(const KivoDom::Object& object, const FS::Path& file);
    };

    struct Type;

    KivoTypeManager(ParentChild* parent, KivoProjectSource* source);
    ~KivoTypeManager() override;
    KivoTypeManager(const KivoTypeManager&) = delete;
    KivoTypeManager& operator=(const KivoTypeManager&) = delete;

    void currentProjectChanged();
    void projectFilesChanged();
    void editorFileChanged(FS::Path path);

    TypeInfo typeInfo(const Context& context, const KString& word);
    // The type of an object of the source model: its type name, or the type
    // of the object whose id it names; nothing for a name that cannot name a
    // type (a dotted id, an enumeration).
    TypeInfo objectTypeInfo(const Context& context, const KivoDom::Object& object);
    // One instance per native type, made on first use with no context and
    // kept until the manager goes; null for a type without a constructor.
    Object* nativeInstance(const ComponentType* type);

    // For checks: the qualified names of the module and project types.
    std::vector<KString> moduleTypeNames() const;
    std::vector<KString> projectTypeNames() const;
    // Whether a project type's file is parsed at the moment.
    bool isParsed(const FS::Path& path) const;

private:
    TypeInfo resolve(const Context& context, const KString& word, int depth);
    Type* findType(const std::vector<KString>& contextParts, const std::vector<KString>& wordParts, size_t* leftOver);

    KivoProjectSource* m_source;
    std::vector<std::unique_ptr<Type>> m_projectTypes;
    std::vector<std::unique_ptr<Type>> m_moduleTypes;
    std::vector<DelegateReceiver::Handle> m_connections;
    std::unordered_map<const ComponentType*, std::unique_ptr<GC::Root<Object>>> m_instances;
};
