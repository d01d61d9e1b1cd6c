#pragma once

// Projects compiled on a memory drive through the meta-object passes, over
// native test classes registered for the process: Probe (width, height, a
// fixed-object property content, a changeable object property holder, an
// event clicked, a method reset(Int amount) and _secret) and its child class
// ProbeChild (size). Instances are laid out by the registered type's freeze,
// one per object, as the object layout will.

#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/unit_loader.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ContextImageWriter;
class MemoryDrive;

namespace MetaPassTest {

class Probe : public Object {
public:
    static MetaObject* staticMetaObject();
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    void precompile(void* data) override;

    // What each precompile call received: the instance word and the object.
    struct Call {
        const Probe* self = nullptr;
        uint64_t instance = 0;
        const Helium::Compiler* compiler = nullptr;
        const Helium::IR::Object* object = nullptr;
    };
    static std::vector<Call>& calls();

    uint64_t cells[4] = {0, 0, 0, 0};
};

class ProbeChild : public Object {
public:
    static MetaObject* staticMetaObject();
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
};

// HookedProbe: Probe's class with a compile hook that adds two extra
// members in its first call and types them in its second.
struct ProbeHook {
    static std::vector<uint32_t>& phases();
};

// Registers Probe, ProbeChild and HookedProbe once.
void registerProbeTypes();

class Project {
public:
    // files: path under "p/" to text; main is the first path compiled.
    using Files = std::initializer_list<std::pair<const std::string, std::string>>;
    explicit Project(Files files, const std::string& main = "p/Main.kivo");
    ~Project();
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    Helium::Compiler compiler;

    // The file units, in the order given (the main file's first when the
    // order is empty), through the meta-object pass, then the type phases
    // and alias enabling, as the pipeline runs them.
    void compileTypes(const std::vector<std::string>& order = {});
    Helium::SourceUnit* unit(const std::string& path) const;
    Helium::CompoundUnit* compound(const std::string& path);
    // The object with the id in any loaded unit, null when none.
    Helium::IR::Object* object(const std::string& id) const;
    // An object's finished record, null when it has none.
    const MetaObject* metaObject(const Helium::IR::Object* object);
    const MetaObject* metaObject(const std::string& id) { return metaObject(object(id)); }
    // The record of the named member of an object's finished meta-object.
    const MetaObject::PropertyData* member(const std::string& id, const std::string& name);
    // "line:column: message" of every error of every unit, in unit order.
    std::vector<std::string> errors();
    std::vector<Helium::Error> errorRecords();

    // Lays out one instance per object of the compound that has a finished
    // record (its storage in front, the compiled header word, then a Probe
    // through the registered freeze); the instance words by id.
    std::map<std::string, uint64_t> layOut(const std::string& path);
    ContextImageWriter* instanceImage(const std::string& path);

private:
    MemoryDrive* m_drive = nullptr;
    std::unique_ptr<Helium::UnitLoader> m_loader;
    std::vector<std::string> m_paths;
    std::map<std::string, std::unique_ptr<ContextImageWriter>> m_instanceImages;
};

} // namespace MetaPassTest
