#pragma once

#include "core/string/kstring.h"
#include "vm/object/context_image_writer.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

class MemoryDrive;
class MetaObject;
struct ComponentType;

namespace Helium {
class Compiler;
namespace Debug {
class Data;
}
} // namespace Helium

// The vtable word of a T, read from an instance made in place (as in an
// image, where objects are never destroyed either).
template <class T>
const void* vtableOfClass()
{
    alignas(T) unsigned char buffer[sizeof(T)];
    new (buffer) T();
    const void* vtable = nullptr;
    std::memcpy(&vtable, buffer, sizeof vtable);
    return vtable;
}

// A registered layout of test type T (registered as Type): a T made in place
// at the end of the image, its context offset pointing at the image start and
// its vtable word listed for the registry index.
template <class T, ComponentType* Type>
uint64_t freezeFixture(ContextImageWriter* writer)
{
    char* at = writer->allocate(sizeof(T));
    auto* object = new (at) T();
    const int64_t offset = at - writer->data();
    object->contextOffset = -offset;
    writer->addTypeFixup(uint32_t(offset), Type);
    return uint64_t(offset);
}

// A project compiled from a memory drive: the compiler (with its compound
// units, order list and errors) and the module it returned.
struct CompiledProject {
    CompiledProject();
    ~CompiledProject();
    CompiledProject(const CompiledProject&) = delete;
    CompiledProject& operator=(const CompiledProject&) = delete;

    std::unique_ptr<Helium::Compiler> compiler;
    MemoryDrive* drive = nullptr;
    KString module;
};

// Registers (once per process) the built-in type the fixture projects build
// on: FixtureItem, with Int properties width and height and a method update,
// laid out as a plain Object record. Registers the plain Object class (for
// placeholders), SystemComponent and the list models SystemModelObjects and
// SystemModelModels too when nothing registered them.
void registerFixtureTypes();

// Fills in and registers a native type that the object layout can place.
void registerLayoutType(ComponentType* type, const KString& name, MetaObject* meta, const void* vtable,
    uint64_t (*freeze)(ContextImageWriter*), uint32_t instanceSize);

// Compiles mainPath of a project of files (path to UTF-8 text) with the
// given option word (Helium::Compiler's option bits).
// Debug data, when given, is handed to the compile.
std::unique_ptr<CompiledProject> compileProject(const std::map<std::string, std::string>& files,
    const std::string& mainPath, uint32_t options, Helium::Debug::Data* debugData = nullptr);

// The same, with configure called on the compiler before it compiles.
std::unique_ptr<CompiledProject> compileProjectWith(const std::map<std::string, std::string>& files,
    const std::string& mainPath, uint32_t options, const std::function<void(Helium::Compiler&)>& configure);

// The files of a folder (recursively), by path relative to it with prefix
// in front; "expected.txt" and "options.txt" are left out.
std::map<std::string, std::string> readProjectFolder(const std::string& folder, const std::string& prefix);
