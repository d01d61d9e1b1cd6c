// The developer commands of the command runner: the compile tests with their
// "//!" expectations, the report of eight-digit colour literals, and four
// one-off conversions of older sources (System.print, array, the animation
// and shader types, the unqualified state-machine types).

#include "ide/source/developer_commands.h"

#include "compiler/ast/visitor.h"
#include "compiler/common/error.h"
#include "compiler/components/compiler.h"
#include "compiler/dom/dom.h"
#include "compiler/parser/lexer.h"
#include "core/fs/path.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/shell/resources.h"
#include "ide/source/foreach_private.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/models/json_model_structure.h"
#include "vm/object/component_type_registry.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <unordered_set>

using namespace Silver;

namespace {

KString k(const char* text)
{
    return KString::fromLiteral(text);
}

// The text and its line break go out in a single fwrite, so percent signs in a message are not
// read as a format. Nothing is flushed here; the commands that print flush stdout once at their
// end.
void printLine(const KString& line)
{
    const std::string bytes = line.toUtf8().toStdString() + "\n";
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// The offset just past the location's last character, so the difference of two ends or offsets is
// directly a length.
uint32_t endOf(const SourceLocation& location)
{
    return location.offset + location.length;
}

// The text range of a qualified id, from its first part to its last.
KivoForeach::SourceEdit editOver(AST::UiQualifiedId* id, const KString& text)
{
    // The id must not be null. The range also takes in the dots between the parts: for
    // "vador.enabled" at offset 10 the last part starts at 16 and ends at 23, which gives an edit
    // of 13 characters.
    AST::UiQualifiedId* last = id;
    while (last->next)
        last = last->next;
    return {id->identifierLocation.offset, endOf(last->identifierLocation) - id->identifierLocation.offset, text};
}

bool isIdentifierToken(int token)
{
    return token == T_IDENTIFIER || token == T_IDENTIFIER_NL || token == T_UPPER_IDENTIFIER ||
        token == T_UPPER_IDENTIFIER_NL;
}

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// --- "remapapis" ---

KString printToLog(const KString&, const KString& text)
{
    // A text that yields no tree goes back unchanged. The visitor gets the same text as the
    // document, because the offsets it collects from the tree are applied to its own copy.
    Dom document(text, Dom::DollarIdentifiers);
    if (!document.root())
        return text;
    PrintLogRename rename(text);
    document.root()->accept(&rename);
    return rename.text();
}

// --- "remaptypes" ---

KString arrayToArray(const KString&, const KString& text)
{
    // Plain tokens are enough here, so no tree is built. Going by tokens rather than by a text
    // search keeps the word inside strings, comments and longer names from matching.
    Lexer lexer(nullptr);
    lexer.setDollarIdentifiers(true);
    lexer.setCode(text, 1);
    std::vector<KivoForeach::SourceEdit> edits;
    for (int token = lexer.lex(); token != T_EOF; token = lexer.lex()) {
        // The length test comes first, so a piece of text is cut out only for five-character
        // identifiers. The edit replaces one character: "array" at offset 20 becomes {20, 1, "A"},
        // and "rray" stays in place.
        if (isIdentifierToken(token) && lexer.tokenLength() == 5 && text.mid(lexer.tokenOffset(), 5) == k("array"))
            edits.push_back({uint32_t(lexer.tokenOffset()), 1, k("A")});
    }
    return KivoForeach::applyEdits(text, std::move(edits));
}

// --- "remapelements" ---

struct ElementRename {
    const char* from;
    const char* to;
};

// Several old types share a new one: LoopAnimation and SequentialAnimation both become
// Animation.Sequential. After the rename they can no longer be told apart, so whatever depends on
// the old type has to be decided from the old name.
const ElementRename kElementTypes[] = {
    {"LoopAnimation", "Animation.Sequential"},
    {"NumberAnimation", "Animation.Tween"},
    {"ColorAnimation", "Animation.Tween"},
    {"SequentialAnimation", "Animation.Sequential"},
    {"ParallelAnimation", "Animation.Parallel"},
    {"PauseAnimation", "Animation.Delay"},
    {"DriftAnimation", "Animation.Drift"},
    {"ScriptAnimation", "Animation.Action"},
    {"TickAnimation", "Animation.Custom"},
    {"ShaderEffect", "Shader"},
    {"ShaderEffectSource", "Shader.Source"},
};

// "script: value" of the first script animation that still has one becomes
// "on animate { value }" (a block stays as it is); false when none is left.
bool rewriteOneScript(KString& text)
{
    // Parsed anew on each call, since the edit of the call before has moved the offsets. One
    // binding per call also keeps script animations nested in each other's values from producing
    // overlapping edits.
    Dom document(text, Dom::DollarIdentifiers);
    for (AST::UiObjectDefinition* object : KivoForeachCommands::objectsOfType(document, k("ScriptAnimation"))) {
        AST::UiMemberBinding* script = Dom::findBinding(object, k("script"), KString(), false);
        // An animation without a usable script binding is passed over, and the search goes on with
        // the next one. This is also how animations converted by earlier calls are skipped.
        if (!script || script->kind != AST::Node::Kind_UiScriptBinding || !script->qualifiedId)
            continue;
        AST::Node* value = static_cast<AST::UiScriptBinding*>(script)->statement;
        if (!value)
            continue;
        std::vector<KivoForeach::SourceEdit> edits;
        // Both edits have length 0, so they only insert. "script: run()" becomes "on animate {
        // run() }", while a value that is already a block needs no further braces.
        if (value->kind != AST::Node::Kind_Block) {
            edits.push_back({value->firstLocation().offset, 0, k("{ ")});
            edits.push_back({endOf(value->lastLocation()), 0, k(" }")});
        }
        // The replaced range runs from the name through the colon; the space after the colon stays
        // and separates "on animate" from the brace. This edit is pushed after those of the value
        // although it lies before them in the text, so applyEdits must accept edits in any order.
        const uint32_t start = script->qualifiedId->identifierLocation.offset;
        edits.push_back({start, endOf(script->colonLocation) - start, k("on animate")});
        text = KivoForeach::applyEdits(text, std::move(edits));
        return true;
    }
    return false;
}

KString remapElements(const KString&, const KString& original)
{
    // Three passes in a fixed order: shader names used in code, then script bindings, then the
    // types of the objects. The script pass looks for ScriptAnimation by name and would find
    // nothing once the last pass had turned it into Animation.Action.
    KString text = original;
    {
        // This tree serves only the shader pass. Its offsets belong to the text before the edits,
        // so it is dropped with the block and later passes parse again.
        Dom document(text, Dom::DollarIdentifiers);
        if (!document.root())
            return text;
        ShaderNameEdits shaders;
        document.root()->accept(&shaders);
        text = KivoForeach::applyEdits(text, shaders.edits());
    }
    // Each rewrite removes one "script" binding, so the loop ends; the bound
    // guards against a binding the rewrite could not take away.
    for (int32_t left = text.length(); left > 0 && rewriteOneScript(text); --left) { }
    // From here on changes go through the document instead of through collected edits, so several
    // changes to one object can follow each other, and the result is read from document.source().
    Dom document(text, Dom::DollarIdentifiers);
    for (AST::UiObjectDefinition* object : KivoForeachCommands::allObjects(document)) {
        if (!object->typeName)
            continue;
        for (const ElementRename& rename : kElementTypes) {
            if (!Dom::qualifiedIdEquals(object->typeName, k(rename.from)))
                continue;
            const KString oldType = k(rename.from);
            // When the type cannot be renamed, the object is left as it was. Adding "loops" or
            // renaming the handler without the new type would leave it half converted.
            if (!document.setTypeName(object, k(rename.to)))
                break;
            // Only a former LoopAnimation gets "loops: -1", and only when it has no "loops" of its
            // own. A former SequentialAnimation has the same new type but must not gain the
            // binding.
            if (oldType == k("LoopAnimation") && !Dom::findBinding(object, k("loops"), KString(), false))
                (void)document.setInt(object, k("loops"), KString(), -1);
            // The handler changes its name along with the type: "ticked" of a TickAnimation is
            // "animate" on Animation.Custom. An object without that handler needs nothing more.
            if (oldType == k("TickAnimation")) {
                if (AST::UiEventHandler* ticked = Dom::findEventHandler(object, k("ticked")))
                    (void)document.setMemberName(ticked, k("animate"));
            }
            break;
        }
    }
    return document.source();
}

// --- "remapstatemachine" ---

KString stateFileOf(const KString& componentFile)
{
    // Takes off the five characters of ".kivo", so the path must end in it: "ui/Button.kivo" gives
    // "ui/Button.states.kivo".
    return componentFile.mid(0, componentFile.length() - 5) + k(".states.kivo");
}

KString vadorNames(const KString&, const KString& text)
{
    Dom document(text, Dom::DollarIdentifiers);
    if (!document.root())
        return text;
    static const char* const types[][2] = {
        {"Machine", "System.Vador.Machine"},
        {"State", "System.Vador.State"},
        {"Transition", "System.Vador.Transition"},
    };
    for (AST::UiObjectDefinition* object : KivoForeachCommands::allObjects(document)) {
        for (const auto& type : types) {
            if (object->typeName && Dom::qualifiedIdEquals(object->typeName, k(type[0]))) {
                (void)document.setTypeName(object, k(type[1]));
                break;
            }
        }
    }
    // The visitor runs after the type renames, and its edits go into document.source(), not into
    // the text passed in, which no longer has the renamed types. The offsets in the tree have to
    // fit that changed source, so the two steps cannot be swapped.
    MapVadorProperties properties;
    document.root()->accept(&properties);
    return KivoForeach::applyEdits(document.source(), properties.edits());
}

void remapStateMachine(KivoForeach& runner)
{
    // The files to change are the state files beside the components, not the components
    // themselves, so this command stages them itself. A component without a state file is normal
    // and is skipped silently; an unchanged text is not staged.
    for (const KString& component : runner.componentFiles()) {
        const KString path = stateFileOf(component);
        if (!KivoForeach::exists(path))
            continue;
        KString text;
        if (!runner.readSource(path, text))
            continue;
        const KString changed = vadorNames(path, text);
        if (!(changed == text))
            runner.stage(path, changed);
    }
}

// --- "findargb" ---

void findArgb(KivoForeach& runner)
{
    // Only reports: no file is staged or changed. Each hit is printed as path, line, column and
    // literal, with lines counted from 1 as set by setCode.
    for (const KString& path : runner.componentFiles()) {
        KString text;
        if (!runner.readSource(path, text))
            continue;
        Lexer lexer(nullptr);
        lexer.setDollarIdentifiers(true);
        lexer.setCode(text, 1);
        for (int token = lexer.lex(); token != T_EOF; token = lexer.lex()) {
            // Nine characters are the leading sign and eight digits: "#80ff0000" passes, "#ff0000"
            // with its seven does not. The loop below then checks indexes 1 to 8, as the token
            // kind alone is not taken as proof of hex digits.
            if (token != T_COLOR || lexer.tokenLength() != 9)
                continue;
            const KString literal = text.mid(lexer.tokenOffset(), 9);
            bool hex = true;
            for (int i = 1; i < 9; ++i)
                hex = hex && isHexDigit(literal.at(i).unicode());
            if (!hex)
                continue;
            printLine(path + k(":") + KString::number(lexer.tokenStartLine()) + k(":") +
                KString::number(lexer.tokenStartColumn()) + k(": ") + literal);
        }
    }
    std::fflush(stdout);
}

// --- "compile", "compileuser" ---

KString errorLine(const Helium::Error& error)
{
    return error.file() + k(":") + KString::number(error.line()) + k(":") + KString::number(error.column()) + k(":") +
        error.message();
}

void compileTests(KivoForeach& runner, bool environmentTypes)
{
    // The environment's own item types join the built-in ones once the item
    // library registers them; until then both tests compile against the
    // built-in types a user project sees.
    (void)environmentTypes;
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    int ok = 0;
    int failed = 0;
    // Files whose errors have come up in an earlier test. A faulty file used by many components is
    // printed once instead of once for each of them; the failed count is not affected.
    std::unordered_set<KString, KStringHasher> reported;
    for (const KString& path : runner.componentFiles()) {
        KString text;
        if (!runner.readSource(path, text)) {
            ++failed;
            continue;
        }
        // The component's folder becomes the root folder of its project: "/ui/list/Row.kivo" gives
        // "/ui/list", and the main file is put together again from that and "/Row.kivo".
        const int slash = path.lastIndexOf(KChar(u'/'));
        const KString folder = FS::cleanPath(slash > 0 ? path.left(slash) : k("/"));
        auto* drive = new KivoProjectDrive(FS::Path(KivoIDEDrive::shared(), folder),
            KivoProjectDrive::CoreModule | KivoProjectDrive::AppleModule | KivoProjectDrive::MaterialModule |
                KivoProjectDrive::MacModule);
        const FS::Path main(drive, folder + path.mid(slash));
        // Gives up the reference held since new. The path keeps the drive alive for the compile
        // below, so this must come after the path is made.
        drive->release();
        Helium::ErrorList errors;
        {
            // The compiled data is not needed; the test looks only at the errors. They are copied
            // out before the compiler goes away at the end of the block.
            Helium::Compiler compiler;
            (void)compiler.compile(main);
            errors = compiler.errors();
        }
        std::vector<KString> got;
        for (const Helium::Error& error : errors)
            got.push_back(errorLine(error));
        // Number, order and wording must all agree. A file with no expectations therefore passes
        // only when it compiles without errors.
        if (got == KivoDeveloperCommands::expectedErrors(path, text)) {
            ++ok;
        } else {
            ++failed;
            for (const Helium::Error& error : errors) {
                if (!reported.count(error.file()))
                    printLine(errorLine(error));
            }
            // Errors were expected but none came, so the loop above had nothing to print; this
            // line names the file that failed.
            if (errors.empty())
                printLine(path + k(": Error mismatch"));
        }
        // Done after the printing loop, so that several errors of one file in the same compile all
        // appear. A passing test marks its files too, which keeps its expected errors from being
        // printed when a later component runs into them.
        for (const Helium::Error& error : errors)
            reported.insert(error.file());
    }
    if (failed)
        printLine(KString());
    printLine(KString::number(ok) + k(" ok, ") + KString::number(failed) + k(" failed"));
    std::fflush(stdout);
    runner.noteFailedTests(failed);
}

// --- "updatejsonmodeltestset" ---

// The JSON text of a test case: its lines after the leading comments up to
// the first empty line (the dump follows that).
KString jsonTextOfTestCase(const KString& text)
{
    KString json;
    bool started = false;
    for (KString line : text.split(KChar(u'\n'))) {
        if (line.endsWith(k("\r")))
            line = line.mid(0, line.length() - 1);
        const KString trimmed = line.trimmed();
        // Comments and empty lines are skipped only until the JSON starts; afterwards the first
        // empty line ends it. Thus "// /ui/A.kivo", "{", "}", an empty line and a dump give "{"
        // and "}" on two lines. Lines are added untrimmed, so indentation inside the JSON is kept.
        if (!started) {
            if (trimmed.isEmpty() || trimmed.startsWith(k("//")))
                continue;
            started = true;
        } else if (trimmed.isEmpty()) {
            break;
        } else {
            json += k("\n");
        }
        json += line;
    }
    return json.trimmed();
}

void updateJsonModelTestSet(KivoForeach& runner)
{
    const KString folder = resourcePath(0) + k("fixtures/json_model/misc");
    // Two separate checks: "used" holds the file names that are taken, "known" the JSON texts that
    // already have a test case.
    std::set<KString> used;
    std::unordered_set<KString, KStringHasher> known;
    std::string folderBytes;
    if (KFileBytes::of(folder, folderBytes)) {
        if (DIR* directory = ::opendir(folderBytes.c_str())) {
            std::vector<std::string> names;
            while (dirent* entry = ::readdir(directory))
                names.push_back(entry->d_name);
            ::closedir(directory);
            for (const std::string& name : names) {
                const KString file = KString::fromUtf8(name);
                struct stat info { };
                if (!file.startsWith(k("misc")) || !file.endsWith(k(".txt")) ||
                    ::stat((folderBytes + "/" + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                    continue;
                // The name counts as taken before the file is read, so a test case that cannot be
                // read is still not overwritten by a new one.
                used.insert(file);
                KString text;
                if (runner.readSource(folder + k("/") + file, text))
                    known.insert(jsonTextOfTestCase(text));
            }
        }
    }
    int number = 1;
    for (const KString& path : runner.componentFiles()) {
        KString text;
        if (!runner.readSource(path, text))
            continue;
        Dom document(text, Dom::DollarIdentifiers);
        for (AST::UiObjectDefinition* object : KivoForeachCommands::objectsOfType(document, k("Model.Json"))) {
            AST::UiStaticConfigDeclaration* data = Dom::findStaticConfig(object, KString());
            if (!data)
                continue;
            const KString json = data->text.toString().trimmed();
            // The insert both asks and records: a JSON text that has a test case, or that came up
            // earlier in this run, is skipped, so equal models in two components give one file.
            if (json.isEmpty() || !known.insert(json).second)
                continue;
            const KString dump = JsonSchema::jsonModelStructureText(JsonSchema::jsonModelStructure(json));
            KString name;
            // The number only moves forward and fills gaps: with misc1.txt and misc3.txt present,
            // the first new case is misc2.txt and the next misc4.txt.
            do {
                name = k("misc") + KString::number(number++) + k(".txt");
            } while (used.count(name));
            used.insert(name);
            const KString target = folder + k("/") + name;
            // This layout is what jsonTextOfTestCase reads back: a comment line, the JSON, an
            // empty line, the dump. If it changes, the next run no longer recognises its own files
            // and writes the cases again.
            const KString content = k("// ") + path + k("\n") + json + k("\n\n") + dump + k("\n");
            // Written straight to disk rather than staged. A nonzero result is an error number; it
            // is noted for that file and the run goes on.
            if (const int error = KivoForeachCommands::writeFileAtomically(target, content))
                runner.fail(target, k("cannot write: ") + KivoForeachCommands::systemErrorText(error));
        }
    }
}

bool always(KivoForeach&)
{
    return true;
}

} // namespace

PrintLogRename::PrintLogRename(const KString& text) : m_text(text)
{
}

bool PrintLogRename::visit(AST::FieldMemberExpression* node)
{
    // The base has to be the plain name System, so "print" of another object is left alone. The
    // position stored is that of "print", not of the whole expression.
    if (k("print") == node->name && node->base && node->base->kind == AST::Node::Kind_IdentifierExpression &&
        k("System") == static_cast<AST::IdentifierExpression*>(node->base)->name)
        m_positions.push_back(node->identifierLocation.offset);
    // Going on into the children finds a System.print inside the arguments of another one.
    return true;
}

KString PrintLogRename::text() const
{
    // Each edit is shifted by the length change of the edits before it.
    std::vector<uint32_t> positions = m_positions;
    // Sorting is needed because each position is corrected by the edits to its left. In
    // "System.print(a); System.print(b)" the positions are 7 and 24; the first edit shortens the
    // text by 2, so the second is made at 22.
    std::sort(positions.begin(), positions.end());
    KString result = m_text;
    int32_t change = 0;
    for (uint32_t position : positions) {
        const int at = int(int32_t(position) + change);
        result.remove(at, 5);
        result.insert(at, k("log"));
        change -= 2;
    }
    return result;
}

bool ShaderNameEdits::visit(AST::IdentifierExpression* node)
{
    // Covers the names where code uses them as values. The types of objects in the tree are not
    // touched here; remapElements renames those through its table.
    if (k("ShaderEffectSource") == node->name)
        m_edits.push_back({node->identifierLocation.offset, node->identifierLocation.length, k("Shader.Source")});
    else if (k("ShaderEffect") == node->name)
        m_edits.push_back({node->identifierLocation.offset, node->identifierLocation.length, k("Shader")});
    return true;
}

bool ShaderNameEdits::visit(AST::DeclarationKind* node)
{
    // A declaration may have no type, hence the null test. The type name is a qualified id, so the
    // edit spans all its parts.
    if (node->typeName && Dom::qualifiedIdEquals(node->typeName, k("ShaderEffectSource")))
        m_edits.push_back(editOver(node->typeName, k("Shader.Source")));
    else if (node->typeName && Dom::qualifiedIdEquals(node->typeName, k("ShaderEffect")))
        m_edits.push_back(editOver(node->typeName, k("Shader")));
    return true;
}

bool MapVadorProperties::visit(AST::UiScriptBinding* node)
{
    AST::UiQualifiedId* id = node->qualifiedId;
    // Only ids of exactly two parts qualify: "vador" alone and "vador.a.b" stay as they are. Of
    // the two-part ones, just the three members below are mapped, so "vador.name" becomes
    // "System.Vador.name".
    if (!id || !(k("vador") == id->name) || !id->next || id->next->next)
        return true;
    for (const char* member : {"id", "enabled", "name"}) {
        if (k(member) == id->next->name) {
            m_edits.push_back(editOver(id, k("System.Vador.") + k(member)));
            break;
        }
    }
    return true;
}

namespace KivoDeveloperCommands {

std::vector<KString> expectedErrors(const KString& path, const KString& text)
{
    const int slash = path.lastIndexOf(KChar(u'/'));
    const KString folder = slash >= 0 ? path.left(slash + 1) : KString();
    std::vector<KString> expected;
    for (const KString& line : text.split(KChar(u'\n'))) {
        KString content = line;
        if (content.endsWith(k("\r")))
            content = content.mid(0, content.length() - 1);
        // Expectations count only in the unbroken run of "//!" lines at the very top; the first
        // other line, even an empty one, ends them.
        if (!content.startsWith(k("//!")))
            break;
        const KString expectation = content.mid(3).trimmed();
        if (expectation.isEmpty() || expectation.startsWith(k("+")) || expectation.startsWith(k("-")))
            continue;
        const char16_t first = expectation.at(0).unicode();
        // An expectation that starts with a digit is a place in this file: "3:5:message" gets the
        // path and a colon in front.
        if (first >= u'0' && first <= u'9')
            expected.push_back(path + k(":") + expectation);
        else {
            // A file name relative to this file's folder, then its place and
            // message.
            const int colon = expectation.indexOf(KChar(u':'));
            // For "/ui/list/Row.kivo", the expectation "../Cell.kivo:4:2:message" is split at its
            // first colon and becomes "/ui/Cell.kivo:4:2:message". The path is cleaned because the
            // errors are compared as plain text.
            const KString name = colon < 0 ? expectation : expectation.mid(0, colon);
            expected.push_back(FS::cleanPath(folder + name) + (colon < 0 ? KString() : expectation.mid(colon)));
        }
    }
    return expected;
}

} // namespace KivoDeveloperCommands

namespace KivoForeachCommands {

void addDeveloperCommands(std::vector<Command>& commands)
{
    commands.push_back({"compile", [](KivoForeach& runner) { compileTests(runner, true); }, always});
    commands.push_back({"compileuser", [](KivoForeach& runner) { compileTests(runner, false); }, always});
    commands.push_back({"findargb", findArgb, always});
    // The conversions that map one component's text to a new text go through rewriteFiles;
    // commands that choose their own files or only report take the runner directly.
    commands.push_back(
        {"remapapis", [](KivoForeach& runner) { rewriteFiles(runner, runner.componentFiles(), printToLog); }, always});
    commands.push_back({"remaptypes",
        [](KivoForeach& runner) { rewriteFiles(runner, runner.componentFiles(), arrayToArray); }, always});
    commands.push_back({"remapelements",
        [](KivoForeach& runner) { rewriteFiles(runner, runner.componentFiles(), remapElements); }, always});
    commands.push_back({"remapstatemachine", remapStateMachine, always});
    commands.push_back({"updatejsonmodeltestset", updateJsonModelTestSet, always});
}

} // namespace KivoForeachCommands
