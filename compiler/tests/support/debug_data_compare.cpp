#include "compiler/tests/support/debug_data_compare.h"

#include "compiler/components/debug_member_variable.h"
#include "vm/debug/debug_data.h"
#include "vm/object/enum_type.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace KivoTest {

namespace {

using namespace Helium::Debug;

std::string textOf(const KString& text)
{
    return text.toUtf8().toStdString();
}

std::string shown(const KString& text)
{
    return '"' + textOf(text) + '"';
}

template <typename T>
std::string shown(const T& value)
{
    std::ostringstream out;
    out << +value;
    return out.str();
}

// Collects the first difference; every later check is skipped once one is
// found, so the message names the first record that differs.
class Compare {
public:
    bool same() const { return m_difference.empty(); }
    const std::string& difference() const { return m_difference; }

    template <typename T>
    void field(const std::string& where, const T& a, const T& b)
    {
        if (same() && !(a == b))
            m_difference = where + ": " + shown(a) + " vs " + shown(b);
    }
    void fail(const std::string& where, const std::string& what)
    {
        if (same())
            m_difference = where + ": " + what;
    }

private:
    std::string m_difference;
};

std::string at(const std::string& list, size_t index)
{
    return list + "[" + std::to_string(index) + "]";
}

template <typename T>
int32_t indexOf(const T* record)
{
    return record ? record->index : -1;
}

int32_t idOf(const Compound* compound)
{
    return compound ? compound->id : -1;
}

void compareFiles(Compare& c, const Data& a, const Data& b)
{
    c.field("source files", a.sourceFiles().size(), b.sourceFiles().size());
    for (size_t i = 0; c.same() && i < a.sourceFiles().size(); ++i) {
        const SourceFile& x = *a.sourceFiles()[i];
        const SourceFile& y = *b.sourceFiles()[i];
        const std::string w = at("source file", i);
        c.field(w + ".path", x.path, y.path);
        c.field(w + ".id", a.sourceFileId(x.path), b.sourceFileId(y.path));
        c.field(w + ".missing", x.missing, y.missing);
        c.field(w + ".extra", x.extra, y.extra);
        c.field(w + ".displayName", x.displayName, y.displayName);
        c.field(w + ".relativePath", x.relativePath, y.relativePath);
        c.field(w + ".text", x.text, y.text);
        c.field(w + ".editorNames", x.editorNames, y.editorNames);
        c.field(w + ".flags", x.flags, y.flags);
    }
    c.field("source paths", a.sourcePaths().size(), b.sourcePaths().size());
    for (size_t i = 0; c.same() && i < a.sourcePaths().size(); ++i)
        c.field(at("source path", i), a.sourcePaths()[i], b.sourcePaths()[i]);
    c.field("referenced files", a.referencedFiles().size(), b.referencedFiles().size());
    for (size_t i = 0; c.same() && i < a.referencedFiles().size(); ++i)
        c.field(at("referenced file", i), a.referencedFiles()[i], b.referencedFiles()[i]);
}

void compareLocations(Compare& c, const Data& a, const Data& b)
{
    c.field("locations", a.locationCount(), b.locationCount());
    for (size_t i = 1; c.same() && i <= a.locationCount(); ++i) {
        const Position x = a.location(int32_t(i));
        const Position y = b.location(int32_t(i));
        const std::string w = at("location", i);
        c.field(w + ".fileId", x.fileId, y.fileId);
        c.field(w + ".line", x.line, y.line);
        c.field(w + ".column", x.column, y.column);
    }
}

// Whether a compound an object points at is the data's own record of its
// id: a debugger walks an instance's objects through them.
void compareHeldCompound(Compare& c, const std::string& w, const Data& data, const Compound* compound)
{
    if (compound && data.compound(uint32_t(compound->id)) != compound)
        c.fail(w, "a compound record the data does not hold under its id");
}

void compareObject(Compare& c, const std::string& w, const Data& a, const Data& b, const Compound::Object& x,
    const Compound::Object& y)
{
    compareHeldCompound(c, w + ".compound", a, x.compound);
    compareHeldCompound(c, w + ".compound", b, y.compound);
    compareHeldCompound(c, w + ".nested", a, x.nested);
    compareHeldCompound(c, w + ".nested", b, y.nested);
    c.field(w + ".start", x.start, y.start);
    c.field(w + ".size", x.size, y.size);
    c.field(w + ".compound", idOf(x.compound), idOf(y.compound));
    c.field(w + ".index", x.index, y.index);
    c.field(w + ".name", x.name, y.name);
    c.field(w + ".typeNameLength", x.typeNameLength, y.typeNameLength);
    c.field(w + ".fileId", x.fileId, y.fileId);
    c.field(w + ".offset", x.offset, y.offset);
    c.field(w + ".length", x.length, y.length);
    c.field(w + ".locationIndex", x.locationIndex, y.locationIndex);
    c.field(w + ".nested", idOf(x.nested), idOf(y.nested));
    c.field(w + ".encodedMetaObject", x.encodedMetaObject, y.encodedMetaObject);
    // A class outside the module (a built-in's) is the same record in both;
    // one of the module is named by its encoded word alone.
    if (x.encodedMetaObject <= 3 && x.metaObject != y.metaObject)
        c.fail(w + ".metaObject", "another class record");
    c.field(w + ".definedCompoundId", x.definedCompoundId, y.definedCompoundId);
    c.field(w + ".bindings", x.bindings.size(), y.bindings.size());
    for (size_t i = 0; c.same() && i < x.bindings.size(); ++i)
        c.field(at(w + ".binding", i), indexOf(x.bindings[i]), indexOf(y.bindings[i]));
}

void compareCompounds(Compare& c, const Data& a, const Data& b)
{
    auto sorted = [](const Data& data) {
        std::vector<std::pair<uint32_t, const Compound*>> out(data.compounds().begin(), data.compounds().end());
        std::sort(out.begin(), out.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
        return out;
    };
    const auto xs = sorted(a);
    const auto ys = sorted(b);
    c.field("compounds", xs.size(), ys.size());
    for (size_t i = 0; c.same() && i < xs.size(); ++i) {
        const Compound& x = *xs[i].second;
        const Compound& y = *ys[i].second;
        const std::string w = "compound " + std::to_string(xs[i].first);
        c.field(w + " key", xs[i].first, ys[i].first);
        c.field(w + ".id", x.id, y.id);
        c.field(w + ".fileId", x.fileId, y.fileId);
        c.field(w + ".offset", x.offset, y.offset);
        c.field(w + ".length", x.length, y.length);
        c.field(w + ".flags", x.flags, y.flags);
        c.field(w + ".parent", idOf(x.parent), idOf(y.parent));
        c.field(w + ".objectCount", x.objectCount, y.objectCount);
        c.field(w + ".objects", x.objects.size(), y.objects.size());
        for (size_t j = 0; c.same() && j < x.objects.size(); ++j)
            compareObject(c, at(w + ".object", j), a, b, *x.objects[j], *y.objects[j]);
        c.field(w + ".machine", x.machine != nullptr, y.machine != nullptr);
        if (!c.same() || !x.machine)
            continue;
        const Machine& m = *x.machine;
        const Machine& n = *y.machine;
        c.field(w + ".machine.compound", idOf(m.compound), idOf(n.compound));
        c.field(w + ".machine.index", m.machineIndex, n.machineIndex);
        c.field(w + ".machine.instanceOffset", m.instanceOffset, n.instanceOffset);
        c.field(w + ".machine.slotCount", m.slotCount, n.slotCount);
        c.field(w + ".machine.states", m.states.size(), n.states.size());
        for (size_t j = 0; c.same() && j < m.states.size(); ++j) {
            const std::string s = at(w + ".machine.state", j);
            c.field(s + ".userId", m.states[j].userId, n.states[j].userId);
            c.field(s + ".name", m.states[j].name, n.states[j].name);
            c.field(s + ".stateRef", m.states[j].stateRef, n.states[j].stateRef);
        }
    }
}

void compareVariables(Compare& c, const Data& a, const Data& b)
{
    c.field("variables", a.variables().size(), b.variables().size());
    for (size_t i = 0; c.same() && i < a.variables().size(); ++i) {
        const Variable& x = *a.variables()[i];
        const Variable& y = *b.variables()[i];
        const std::string w = at("variable", i);
        c.field(w + ".kind", x.kind, y.kind);
        c.field(w + ".index", x.index, y.index);
        c.field(w + ".fileId", x.fileId, y.fileId);
        c.field(w + ".offset", x.offset, y.offset);
        c.field(w + ".length", x.length, y.length);
        c.field(w + ".compoundId", x.compoundId, y.compoundId);
        c.field(w + ".instanceOffset", x.instanceOffset, y.instanceOffset);
        if (c.same() && x.kind == Variable::Member) {
            const auto& m = static_cast<const MemberVariable&>(x);
            const auto& n = static_cast<const MemberVariable&>(y);
            c.field(w + ".flags", m.flags, n.flags);
            c.field(w + ".memberIndex", m.memberIndex, n.memberIndex);
            c.field(w + ".metaObject", m.metaObject, n.metaObject);
        }
    }
    c.field("functions", a.functions().size(), b.functions().size());
    for (size_t i = 0; c.same() && i < a.functions().size(); ++i) {
        const Function& x = a.functions()[i];
        const Function& y = b.functions()[i];
        const std::string w = at("function", i);
        c.field(w + ".fileId", x.fileId, y.fileId);
        c.field(w + ".offset", x.offset, y.offset);
        c.field(w + ".length", x.length, y.length);
        c.field(w + ".codeOffset", x.codeOffset, y.codeOffset);
        c.field(w + ".codeSize", x.codeSize, y.codeSize);
        c.field(w + ".listing", x.listing, y.listing);
    }
    c.field("declarations", a.varDeclarations().size(), b.varDeclarations().size());
    for (size_t i = 0; c.same() && i < a.varDeclarations().size(); ++i) {
        const VarDeclaration& x = *a.varDeclarations()[i];
        const VarDeclaration& y = *b.varDeclarations()[i];
        const std::string w = at("declaration", i);
        c.field(w + ".fileId", x.fileId, y.fileId);
        c.field(w + ".offset", x.offset, y.offset);
        c.field(w + ".length", x.length, y.length);
        c.field(w + ".typeText", x.typeText, y.typeText);
    }
}

void compareValues(Compare& c, const Data& a, const Data& b)
{
    c.field("bindings", a.bindings().size(), b.bindings().size());
    for (size_t i = 0; c.same() && i < a.bindings().size(); ++i) {
        const Binding& x = *a.bindings()[i];
        const Binding& y = *b.bindings()[i];
        const std::string w = at("binding", i);
        c.field(w + ".head", x.head, y.head);
        c.field(w + ".index", x.index, y.index);
        c.field(w + ".fileId", x.fileId, y.fileId);
        c.field(w + ".offset", x.offset, y.offset);
        c.field(w + ".length", x.length, y.length);
        c.field(w + ".line", x.line, y.line);
        c.field(w + ".column", x.column, y.column);
        c.field(w + ".serial", x.serial, y.serial);
        c.field(w + ".target", x.target, y.target);
        c.field(w + ".propertyIndex", x.propertyIndex, y.propertyIndex);
        c.field(w + ".function", x.function, y.function);
        c.field(w + ".flags", x.flags, y.flags);
    }
    c.field("value records", a.records().size(), b.records().size());
    for (size_t i = 0; c.same() && i < a.records().size(); ++i) {
        const ValueRecord& x = *a.records()[i];
        const ValueRecord& y = *b.records()[i];
        const std::string w = at("value record", i);
        c.field(w + ".flags", x.flags, y.flags);
        c.field(w + ".programFlags", x.programFlags, y.programFlags);
        c.field(w + ".index", x.index, y.index);
        c.field(w + ".fileId", x.fileId, y.fileId);
        c.field(w + ".locationIndex", x.locationIndex, y.locationIndex);
        c.field(w + ".offset", x.offset, y.offset);
        c.field(w + ".length", x.length, y.length);
        c.field(w + ".compoundId", x.compoundId, y.compoundId);
        c.field(w + ".objectReference", x.objectReference, y.objectReference);
        c.field(w + ".function", x.function, y.function);
        c.field(w + ".cellOffset", x.cellOffset, y.cellOffset);
        c.field(w + ".dispatcher", x.dispatcher, y.dispatcher);
        c.field(w + ".constantKind", x.constantKind, y.constantKind);
        c.field(w + ".constantValue", x.constantValue, y.constantValue);
        // Kept enumerations live in the data's pool or are built-in records.
        c.field(w + ".enumType", x.enumType ? x.enumType->fullName() : KString(),
            y.enumType ? y.enumType->fullName() : KString());
        c.field(w + ".valueReference", x.valueReference, y.valueReference);
        c.field(w + ".bindingHolder", x.bindingHolder, y.bindingHolder);
    }
    c.field("literals", a.literals().size(), b.literals().size());
    for (size_t i = 0; c.same() && i < a.literals().size(); ++i) {
        const Literal& x = *a.literals()[i];
        const Literal& y = *b.literals()[i];
        const std::string w = at("literal", i);
        c.field(w + ".flags", x.flags, y.flags);
        c.field(w + ".index", x.index, y.index);
        c.field(w + ".fileId", x.fileId, y.fileId);
        c.field(w + ".offset", x.offset, y.offset);
        c.field(w + ".length", x.length, y.length);
        c.field(w + ".kind", x.kind, y.kind);
        c.field(w + ".value", x.value, y.value);
        // The enumeration is the compile's own record: present or not.
        c.field(w + ".enumRecord", x.enumRecord != nullptr, y.enumRecord != nullptr);
        c.field(w + ".owner0", x.owner[0], y.owner[0]);
        c.field(w + ".owner1", x.owner[1], y.owner[1]);
        c.field(w + ".codePosition", x.codePosition, y.codePosition);
    }
    c.field("text records", a.textRecords().size(), b.textRecords().size());
    for (size_t i = 0; c.same() && i < a.textRecords().size(); ++i) {
        const TextRecord& x = *a.textRecords()[i];
        const TextRecord& y = *b.textRecords()[i];
        const std::string w = at("text record", i);
        c.field(w + ".fileId", x.fileId, y.fileId);
        c.field(w + ".offset", x.offset, y.offset);
        c.field(w + ".length", x.length, y.length);
        c.field(w + ".text", x.text, y.text);
    }
}

void compareModulePlaces(Compare& c, Data& a, Data& b)
{
    auto sortedRoots = [](Data& data) {
        std::vector<std::pair<uint32_t, std::vector<Data::RootPosition>>> out(
            data.rootPositions().begin(), data.rootPositions().end());
        std::sort(out.begin(), out.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
        return out;
    };
    const auto xs = sortedRoots(a);
    const auto ys = sortedRoots(b);
    c.field("root position keys", xs.size(), ys.size());
    for (size_t i = 0; c.same() && i < xs.size(); ++i) {
        const std::string w = "root positions of " + std::to_string(xs[i].first);
        c.field(w + " key", xs[i].first, ys[i].first);
        c.field(w, xs[i].second.size(), ys[i].second.size());
        for (size_t j = 0; c.same() && j < xs[i].second.size(); ++j) {
            c.field(at(w, j) + ".compoundId", xs[i].second[j].compoundId, ys[i].second[j].compoundId);
            c.field(at(w, j) + ".unitId", xs[i].second[j].unitId, ys[i].second[j].unitId);
            c.field(at(w, j) + ".position", xs[i].second[j].position, ys[i].second[j].position);
        }
    }
    auto sortedOffsets = [](Data& data) {
        std::vector<std::pair<uint32_t, uint64_t>> out(
            data.unitModuleOffsets().begin(), data.unitModuleOffsets().end());
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto us = sortedOffsets(a);
    const auto vs = sortedOffsets(b);
    c.field("unit offsets", us.size(), vs.size());
    for (size_t i = 0; c.same() && i < us.size(); ++i) {
        c.field(at("unit offset", i) + ".unit", us[i].first, vs[i].first);
        c.field(at("unit offset", i) + ".offset", us[i].second, vs[i].second);
    }
}

} // namespace

std::string debugDataDifference(const Helium::Debug::Data& a, const Helium::Debug::Data& b)
{
    Compare c;
    compareFiles(c, a, b);
    compareLocations(c, a, b);
    compareCompounds(c, a, b);
    compareVariables(c, a, b);
    compareValues(c, a, b);
    // The maps are read through the data's non-const accessors only.
    compareModulePlaces(c, const_cast<Helium::Debug::Data&>(a), const_cast<Helium::Debug::Data&>(b));
    // The data's id and the module's first word are the compile serial,
    // which two compiles never share.
    auto body = [](const KString& module) {
        return module.length() < 4 ? std::string() : std::string(module.constData() + 4, size_t(module.length() - 4));
    };
    if (c.same() && body(a.moduleData()) != body(b.moduleData()))
        c.fail("module data",
            std::to_string(a.moduleData().length()) + " vs " + std::to_string(b.moduleData().length()) +
                " bytes, or other bytes of the same length");
    return c.difference();
}

} // namespace KivoTest
