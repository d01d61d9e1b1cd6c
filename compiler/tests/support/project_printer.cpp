#include "compiler/tests/support/project_printer.h"

#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/compile_script_pass.h"
#include "compiler/tests/support/project_compile.h"
#include "vm/object/meta_object.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace {

std::string text(const KString& value)
{
    return value.toUtf8().toStdString();
}

std::string hex(uint64_t value)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%" PRIx64, value);
    return buffer;
}

// The objects of a compound that may have meta-objects of their own: its
// roots and inline components and everything below them, component
// definitions excepted (their bodies are compounds of their own).
std::vector<const Helium::IR::Object*> objectsOf(const Helium::CompoundUnit& compound)
{
    std::vector<const Helium::IR::Object*> out;
    std::vector<const Helium::IR::Object*> work;
    for (auto it = compound.inlineComponents.rbegin(); it != compound.inlineComponents.rend(); ++it)
        work.push_back(*it);
    for (auto it = compound.roots.rbegin(); it != compound.roots.rend(); ++it)
        work.push_back(*it);
    while (!work.empty()) {
        const Helium::IR::Object* object = work.back();
        work.pop_back();
        if (!object || object->isComponentDefinition())
            continue;
        out.push_back(object);
        std::vector<const Helium::IR::Object*> children;
        for (const Helium::IR::Object* child = object->firstChild; child; child = child->nextSibling)
            children.push_back(child);
        for (const Helium::IR::PropertyValue* value : object->propertyValues) {
            if (const Helium::IR::ObjectValue* single = value->value ? value->value->asObjectValue() : nullptr)
                children.push_back(single->object);
            else if (const auto* list = value->value ? value->value->asObjectArrayValue() : nullptr)
                children.insert(children.end(), list->objects.begin(), list->objects.end());
        }
        for (const Helium::IR::GroupProperty* group : object->groupProperties) {
            children.insert(children.end(), group->extensions.begin(), group->extensions.end());
            for (const Helium::IR::Object* child = group->firstChild; child; child = child->nextSibling)
                children.push_back(child);
        }
        work.insert(work.end(), children.rbegin(), children.rend());
    }
    return out;
}

void printMetaObject(std::ostream& out, Helium::Compiler& compiler, const Helium::IR::Object* object)
{
    const Helium::Compiler::MetaObjectData* data = compiler.laidOutMetaObjectData(object);
    if (!data || data->frozenMetaObject.isNull())
        return;
    const char* base = compiler.imageBase();
    const uint64_t offset = data->frozenMetaObject.offset();
    const auto* meta = reinterpret_cast<const MetaObject*>(base + offset);
    std::unordered_map<uint64_t, bool> cache;
    const bool valid = MetaObject::checkFrozen(base, compiler.image().size(), offset, cache);
    out << "  " << text(meta->name()) << " (" << text(object->source ? object->source->path : KString()) << ':'
        << object->line << ':' << object->column << ')' << (valid ? "" : " INVALID") << '\n';
    if (!valid)
        return;
    // Members along the compiled class chain (the entries that lie in the
    // module image; a built-in base's are left out), statics last.
    const char* end = base + compiler.image().size();
    auto print = [&](const char* kind, const std::vector<std::pair<KString, MetaObject::PropertyData*>>& members) {
        for (const auto& [name, entry] : members) {
            const char* at = reinterpret_cast<const char*>(entry);
            if (at < base || at >= end)
                continue;
            out << "    " << kind << text(name) << " index " << entry->index << " flags " << hex(entry->flags)
                << " type " << hex(entry->typeWord) << " offset " << int64_t(entry->offset) << '\n';
        }
    };
    print("", meta->properties());
    print("static ", meta->staticMembers());
}

} // namespace

std::string printProject(const CompiledProject& project)
{
    Helium::Compiler& compiler = *project.compiler;
    std::ostringstream out;
    out << "order:\n";
    std::ostringstream order;
    Helium::CompileScriptPass::dumpOrder(compiler.compoundOrder(), order);
    std::istringstream lines(order.str());
    for (std::string line; std::getline(lines, line);)
        out << "  " << line << '\n';
    std::ostringstream metas;
    for (const Helium::CompoundUnit* compound : compiler.compoundOrder()) {
        for (const Helium::IR::Object* object : objectsOf(*compound))
            printMetaObject(metas, compiler, object);
    }
    if (!metas.str().empty())
        out << "meta-objects:\n" << metas.str();
    // Past the types-only stage: each compound's environment and the
    // number of propagation sweeps.
    if (!(compiler.options() & Helium::Compiler::NoSuggestionPasses)) {
        out << "environments:\n";
        for (Helium::CompoundUnit* compound : compiler.compoundOrder()) {
            std::ostringstream line;
            Helium::CompileScriptPass::dumpOrder({compound}, line);
            std::string head = line.str();
            head.pop_back();
            out << "  " << head << '\n';
            for (const Helium::EnvironmentEntry& entry : compound->environment) {
                out << "    " << text(Helium::Compiler::environmentEntryText(entry)) << (entry.local ? " local" : "")
                    << '\n';
            }
        }
        out << "sweeps: " << compiler.propagationSweeps() << '\n';
    }
    // Without the "Element contains errors" follow-ups (severity 3).
    out << "errors:\n";
    for (const Helium::Error& error : compiler.errors()) {
        if (error.severity() != 3)
            out << "  " << text(error.toString()) << '\n';
    }
    return out.str();
}
