/*
 * Turns the text of a project record into a ProjectRecord and back, and finds or changes the main
 * source file it names. Reading goes from load through parse, which runs the component parser and
 * takes literal bindings off the first root element. Writing goes from save through toText, which
 * rebuilds the whole text from the fields. Sets of sizes, orientations and styles live as bits in
 * memory and as comma-separated names in the text, with one name table serving both directions.
 * mainFileForProject and setProjectMainFile load a fresh record on each call, so no state is kept
 * between calls.
 */
#include "compiler/components/project_record.h"

#include "compiler/components/editor_files_hook.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_program_builder.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/source_unit.h"
#include "core/log/kdebug.h"

#include <array>

namespace Helium {

namespace {

// A record is a few hundred bytes; anything far larger is not one.
constexpr int kMaxRecordBytes = 1 << 20;

// The index of a name is its bit number, so the order has to match the Size enum: "iPad97" sits at
// index 9 and stands for 1 << 9 = 0x200. The two tables below follow their enums in the same way.
constexpr std::array<const char*, 17> kSizeNames = {"iPhone35", "iPhone40", "iPhone47", "iPhone54", "iPhone55",
    "iPhone58", "iPhone61", "iPhone65", "iPhone67", "iPad97", "iPad105", "iPad11", "iPad129", "AndroidGeneric", "TV720",
    "TV1080", "Flexible"};
constexpr std::array<const char*, 2> kOrientationNames = {"Portrait", "Landscape"};
constexpr std::array<const char*, 2> kInterfaceStyleNames = {"Light", "Dark"};

// Writes names in table order, whatever order they were read in; bits past the end of the table
// are dropped. With kSizeNames, 0x5 gives "iPhone35,iPhone47".
template <size_t N>
KString bitNames(uint32_t bits, const std::array<const char*, N>& names)
{
    KString text;
    for (size_t i = 0; i < N; ++i) {
        if (!(bits & (1u << i)))
            continue;
        if (!text.isEmpty())
            text += ',';
        text += KString(names[i]);
    }
    return text;
}

// The inverse of bitNames. Names must match exactly, unknown ones add nothing and repeated ones
// set the same bit again. If no name matches, the result is 0, which the getters treat as "all".
template <size_t N>
uint32_t bitsOfNames(const KString& text, const std::array<const char*, N>& names)
{
    uint32_t bits = 0;
    for (const KString& part : text.split(KChar(','))) {
        for (size_t i = 0; i < N; ++i) {
            if (part == KString(names[i]))
                bits |= 1u << i;
        }
    }
    return bits;
}

void stringLine(KString& text, const char* key, const KString& value)
{
    text += KString("    ");
    text += KString(key);
    text += KString(": \"");
    // The value lands inside a quoted literal that parse has to read back, hence the escaping.
    text += value.escaped();
    text += KString("\"\n");
}

void numberLine(KString& text, const char* key, int32_t value)
{
    text += KString("    ");
    text += KString(key);
    text += KString(": ");
    text += KString::number(value);
    text += '\n';
}

// The unconditional value of a single-part binding of the object, or null.
const IR::Value* bindingValue(const IR::Object* object, const char* key)
{
    const KString name(key);
    for (const IR::PropertyValue* value : object->propertyValues) {
        if (value->name.count == 1 && value->name.equals(name))
            return value->value;
    }
    return nullptr;
}

KString directoryOf(const KString& path)
{
    const int slash = path.lastIndexOf(KChar('/'));
    return slash < 0 ? KString() : path.left(slash);
}

// True when the relative text never climbs above its starting folder.
bool staysInside(const KString& relative)
{
    // Depth counts the folders entered so far. "a/../b" goes 1, 0, 1 and stays inside; "a/../../b"
    // goes 1, 0, -1 and does not.
    int depth = 0;
    for (const KString& part : relative.split(KChar('/'), true)) {
        if (part == KString(".."))
            --depth;
        else if (part != KString("."))
            ++depth;
        // Tested after each part, because "../a" ends at depth 0 again although it left the folder
        // on the way.
        if (depth < 0)
            return false;
    }
    return true;
}

} // namespace

void ProjectRecord::parse(const KString& text)
{
    // Resetting before parsing means every early return, and every binding that is absent or of
    // the wrong kind, leaves the default in place rather than a value from an earlier load.
    reset();
    IrProgramBuilder parser;
    // The unit refers to this string instead of owning the text, so both are made in the parser's
    // pool and share its lifetime.
    const KString* source = parser.pool()->make<KString>(text);
    auto* unit = parser.pool()->make<SourceUnit>(KString("project.kivometa"), KStringRef(source, 0, source->length()));
    if (!parser.parse(*source, unit->path, unit) || !parser.program() || parser.program()->roots.empty())
        return;
    const IR::Object* root = parser.program()->roots.front();

    auto readString = [root](const char* key, KString& field) {
        const IR::Value* value = bindingValue(root, key);
        if (value && IR::isStringLiteral(value))
            field = IR::stringLiteralText(value).toString();
    };
    auto readBits = [root](const char* key, auto& names, uint32_t& field) {
        const IR::Value* value = bindingValue(root, key);
        if (value && IR::isStringLiteral(value))
            field = bitsOfNames(IR::stringLiteralText(value).toString(), names);
    };
    readString("main", m_main);
    readString("name", m_name);
    readString("testControl", m_testControl);
    readString("mapboxAccessToken", m_mapboxAccessToken);
    if (const IR::Value* value = bindingValue(root, "syntaxVersion"); value && IR::isIntegerLiteral(value))
        m_syntaxVersion = IR::intValue(value);
    if (const IR::Value* value = bindingValue(root, "isSampleProject"); value && IR::isBoolLiteral(value))
        m_isSampleProject = IR::isTrueLiteral(value);
    if (const IR::Value* value = bindingValue(root, "statusBar"); value && IR::isIntegerLiteral(value)) {
        const int32_t style = IR::intValue(value);
        // Styles other than 0, 1 and 2 are ignored: "statusBar: 5" leaves the field at 0.
        if (style >= 0 && style <= 2)
            m_statusBar = style;
    }
    readBits("supportedSizes", kSizeNames, m_supportedSizes);
    readBits("supportedOrientations", kOrientationNames, m_supportedOrientations);
    readBits("supportedInterfaceStyles", kInterfaceStyleNames, m_supportedInterfaceStyles);
}

// Fields at their default are left out, except statusBar, which is written even when 0. A freshly
// reset record therefore gives a Project element with the single line "statusBar: 0".
KString ProjectRecord::toText() const
{
    KString text("Project {\n");
    if (!m_name.isEmpty())
        stringLine(text, "name", m_name);
    if (!m_main.isEmpty())
        stringLine(text, "main", m_main);
    if (!m_testControl.isEmpty())
        stringLine(text, "testControl", m_testControl);
    if (!m_mapboxAccessToken.isEmpty())
        stringLine(text, "mapboxAccessToken", m_mapboxAccessToken);
    if (m_syntaxVersion != 0)
        numberLine(text, "syntaxVersion", m_syntaxVersion);
    if (m_isSampleProject)
        text += KString("    isSampleProject: true\n");
    if (m_supportedSizes)
        stringLine(text, "supportedSizes", bitNames(m_supportedSizes, kSizeNames));
    if (m_supportedOrientations)
        stringLine(text, "supportedOrientations", bitNames(m_supportedOrientations, kOrientationNames));
    if (m_supportedInterfaceStyles)
        stringLine(text, "supportedInterfaceStyles", bitNames(m_supportedInterfaceStyles, kInterfaceStyleNames));
    numberLine(text, "statusBar", m_statusBar);
    text += KString("}\n");
    return text;
}

void ProjectRecord::load(const FS::Path& path)
{
    reset();
    if (!path.drive() || !path.rawFileExists())
        return;
    const KString bytes = path.rawFile();
    // The limit applies to the raw bytes, before they are decoded and parsed. A record of exactly
    // 1048576 bytes still passes.
    if (bytes.length() > kMaxRecordBytes) {
        KDebug::error("Helium::ProjectRecord: the record is too large to be one; using the defaults");
        return;
    }
    parse(KString::fromUtf8(KStringRef(bytes)));
}

void ProjectRecord::save(const FS::Path& path) const
{
    path.writeRawFile(toText().toUtf8());
}

FS::Path ProjectRecord::mainFilePath(const FS::Path& recordPath) const
{
    // A main path that climbs out of the record's folder also gives the null path, so a record
    // cannot name a file above its own project.
    if (m_main.isEmpty() || !staysInside(m_main))
        return FS::Path();
    const KString directory = directoryOf(recordPath.path());
    const KString joined = directory.isEmpty() ? m_main : directory + KString("/") + m_main;
    return FS::Path(recordPath.drive(), FS::cleanPath(joined));
}

int32_t ProjectRecord::statusBarFor(int32_t override) const
{
    // Override 0 falls through to the stored style, so 3 is the value that forces style 0 when the
    // record stores 1 or 2.
    switch (override) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 0;
    default:
        return m_statusBar;
    }
}

FS::Path projectRecordPath(const FS::Path& projectFolder)
{
    return FS::Path(projectFolder.drive(), projectFolder.path() + KString("/project.kivometa"));
}

FS::Path mainFileForProject(const FS::Path& recordPath)
{
    ProjectRecord record;
    record.load(recordPath);
    return record.mainFilePath(recordPath);
}

void setProjectMainFile(const FS::Path& recordPath, const FS::Path& mainFile)
{
    // For a record in "/a/Proj" and the main file "/a/Proj/src/Main", removing the prefix leaves
    // "/src/Main", and the slash test further down turns that into "src/Main".
    const KString directory = directoryOf(recordPath.path());
    KString main = mainFile.path();
    // The prefix must end at a folder boundary: "/a/Proj2/x" is not inside "/a/Proj".
    if (main.startsWith(directory) &&
        (main.length() == directory.length() || directory.isEmpty() || main.at(directory.length()) == KChar('/')))
        main = main.mid(directory.length());
    else
        main = KString();
    if (main.startsWith(KChar('/')))
        main = main.mid(1);
    // Pending editor text has to reach the disk before the load below, which reads the record from
    // there. Loading first and saving the whole record afterwards carries the other settings over
    // while main changes.
    flushEditorFiles();
    ProjectRecord record;
    record.load(recordPath);
    record.setMain(main);
    record.save(recordPath);
}

} // namespace Helium
