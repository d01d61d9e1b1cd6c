/*
 * Writes what a compile produced as plain text that can be compared with an expected result: the
 * compile order, the meta-objects, the environments and the errors. For each compound in order,
 * printProject gathers the objects, looks up their frozen records and prints the members that lie
 * in the module image. Names and signatures are read from the image by offset, with bounds checks
 * on the signature data. The compile has to be finished first, as everything is taken from the
 * state the compiler keeps.
 */
#include "compiler/tests/support/project_printer.h"

#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/compile_script_pass.h"
#include "compiler/tests/support/project_compile.h"
#include "vm/object/frozen_string.h"
#include "vm/object/meta_object.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace {

std::string text(const KString& value)
{
    return value.toUtf8().toStdString();
}

// The longest result is "0x", sixteen digits and the closing zero, 19 bytes, so the buffer is
// never too short.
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
    // Work is taken from the back, so things are pushed in reverse. The roots are pushed after the
    // inline components and are therefore listed before them, each group in its own order.
    for (auto it = compound.inlineComponents.rbegin(); it != compound.inlineComponents.rend(); ++it)
        work.push_back(*it);
    for (auto it = compound.roots.rbegin(); it != compound.roots.rend(); ++it)
        work.push_back(*it);
    while (!work.empty()) {
        const Helium::IR::Object* object = work.back();
        work.pop_back();
        // Skipping here also drops everything below a component definition, since its children are
        // never pushed.
        if (!object || object->isComponentDefinition())
            continue;
        out.push_back(object);
        // Sets the order among an object's descendants: direct children, then objects held in
        // property values, then those of its groups. The printed text depends on it.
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
        // Pushed in reverse so that the first child is taken next. With children a and b, a and
        // everything below it are listed before b.
        work.insert(work.end(), children.rbegin(), children.rend());
    }
    return out;
}

// A parameter or option name word: an interned string (tag 2), or none.
std::string nameOf(const char* base, size_t size, uint64_t word)
{
    // A word below 4 has nothing left once the two tag bits are removed, so there is no name and a
    // dash is printed. Otherwise 0x142 is read as the string at 0x140, and a question mark shows
    // that the string could not be read.
    if (word < 4)
        return "-";
    const KString* name = FrozenString::read(base, size, word & ~uint64_t(3));
    return name ? text(*name) : "?";
}

// The signature record a member's type word points at (relative to the
// entry, tag bit 0), and its optional-parameter table.
void printSignature(std::ostream& out, const char* base, size_t size, const MetaObject::PropertyData& entry)
{
    if (!(entry.flags & MetaObject::PropertyData::Method) || !(entry.typeWord & 1))
        return;
    // The distance counts from the entry itself, not from the image start: an entry at 0x200 with
    // type word 0x41 has its signature at 0x240.
    const uint64_t at = uint64_t(reinterpret_cast<const char*>(&entry) - base) + (entry.typeWord & ~uint64_t(3));
    if (at + sizeof(MetaObject::MethodData) > size) {
        out << "      signature out of range\n";
        return;
    }
    MetaObject::MethodData record;
    // Copied out rather than used in place, so the record's alignment in the image does not
    // matter.
    std::memcpy(&record, base + at, sizeof record);
    uint64_t result = 0;
    std::memcpy(&result, base + at + 8, 8);
    out << "      signature result " << hex(result) << " required " << record.requiredCount << " of "
        << record.parameterCount << '\n';
    for (uint32_t i = 0; i < record.parameterCount; ++i) {
        MetaObject::MethodData::Parameter parameter;
        // The parameters follow the record without a gap. If one would pass the end of the image,
        // the list stops there and the output has fewer lines than the count promises.
        const uint64_t p = at + sizeof record + i * sizeof parameter;
        if (p + sizeof parameter > size)
            break;
        std::memcpy(&parameter, base + p, sizeof parameter);
        out << "        " << nameOf(base, size, parameter.name) << " type " << hex(parameter.typeWord) << '\n';
    }
    uint64_t extra = 0;
    // Bit 0 of this word tells whether there is a table of optional parameters. Its distance
    // counts from the start of the signature record: a record at 0x240 with 0x31 here has its
    // table at 0x270.
    std::memcpy(&extra, base + at + 24, 8);
    if (!(extra & 1))
        return;
    const uint64_t table = at + (extra & ~uint64_t(3));
    uint32_t count = 0;
    if (table + 8 > size)
        return;
    // The count takes the first four bytes of the table, and the options start eight bytes in.
    std::memcpy(&count, base + table, 4);
    out << "      optional " << count << '\n';
    for (uint32_t i = 0; i < count; ++i) {
        MetaObject::MethodData::NamedOption option;
        const uint64_t o = table + 8 + i * sizeof option;
        if (o + sizeof option > size)
            break;
        std::memcpy(&option, base + o, sizeof option);
        out << "        " << option.id << ' ' << nameOf(base, size, option.name) << " type " << hex(option.typeWord)
            << '\n';
    }
}

void printMetaObject(std::ostream& out, Helium::Compiler& compiler, const Helium::IR::Object* object)
{
    const Helium::Compiler::MetaObjectData* data = compiler.laidOutMetaObjectData(object);
    // Objects that got no record of their own print nothing, not even a heading.
    if (!data || data->frozenMetaObject.isNull())
        return;
    const char* base = compiler.imageBase();
    const uint64_t offset = data->frozenMetaObject.offset();
    const auto* meta = reinterpret_cast<const MetaObject*>(base + offset);
    std::unordered_map<uint64_t, bool> cache;
    // The result decides whether the member lists are walked; a record that fails gets a heading
    // marked INVALID and no members.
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
            // The offset is shown as a signed number, so a position in front of the instance reads
            // as -16 and not as a huge value.
            out << "    " << kind << text(name) << " index " << entry->index << " flags " << hex(entry->flags)
                << " type " << hex(entry->typeWord) << " offset " << int64_t(entry->offset) << '\n';
            printSignature(out, base, compiler.image().size(), *entry);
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
    // The dump goes to a buffer first so that each of its lines can be indented under the heading.
    Helium::CompileScriptPass::dumpOrder(compiler.compoundOrder(), order);
    std::istringstream lines(order.str());
    for (std::string line; std::getline(lines, line);)
        out << "  " << line << '\n';
    // Collected apart from the main output, so that the heading is left out when no object has a
    // record.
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
            // Takes off the line end that closes the dump of a single compound; the line below
            // writes its own after the indented text.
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
