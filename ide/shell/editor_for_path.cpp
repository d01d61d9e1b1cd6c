/*
 * Chooses the editor for a path by a chain of tests in which the first match wins, so their order
 * decides. editorForPath works from the facts it is given: the caller has already found out
 * whether the path is a folder and, for a component file, supplies the head of its text.
 * editorChoiceName turns the choice into a fixed name that other code can compare, such as
 * "codeEditor".
 */
#include "ide/shell/editor_for_path.h"

#include "compiler/components/compiler.h"

EditorChoice editorForPath(const EditorPathFacts& facts)
{
    if (facts.isFolder)
        return facts.isProjectRoot ? EditorChoice::Project : EditorChoice::Directory;
    // Without a slash the index is -1, so mid(0) keeps the whole path as the name.
    const int slash = facts.path.lastIndexOf(KChar('/'));
    const KString name = facts.path.mid(slash + 1);
    if (name == KString::fromLiteral("__share__"))
        return EditorChoice::Share;
    if (name == KString::fromLiteral("__style__"))
        return EditorChoice::Style;
    if (facts.path.isEmpty())
        return EditorChoice::NoProject;
    // The text after the last dot counts: "a.b.json" gives "json", and a name without a dot gives
    // an empty extension that matches nothing below.
    const int dot = name.lastIndexOf(KChar('.'));
    const KString extension = dot < 0 ? KString() : name.mid(dot + 1);
    if (extension == KString::fromLiteral("kivo")) {
        const std::vector<KString> directive = Helium::Compiler::editorDeclaration(facts.head);
        // Exactly one name must come back; none, several or an unknown one leave the file in the
        // code editor.
        if (directive.size() == 1) {
            if (directive[0] == KString::fromLiteral("draw"))
                return EditorChoice::Draw;
            if (directive[0] == KString::fromLiteral("jsonmodel"))
                return EditorChoice::JsonModel;
            if (directive[0] == KString::fromLiteral("usermodel"))
                return EditorChoice::UserModel;
        }
        return EditorChoice::Code;
    }
    for (const char* image : {"png", "jpg", "jpeg", "heif", "heic"}) {
        if (extension == KString::fromCString(image))
            return EditorChoice::Image;
    }
    // With the switch off a sketch file falls through to None.
    if (extension == KString::fromLiteral("sketch") && (facts.debugFlags & enableSketchEditorFlag))
        return EditorChoice::Sketch;
    if (extension == KString::fromLiteral("strings"))
        return EditorChoice::Strings;
    if (extension == KString::fromLiteral("json") || extension == KString::fromLiteral("json5"))
        return EditorChoice::Json;
    return EditorChoice::None;
}

const char* editorChoiceName(EditorChoice choice)
{
    switch (choice) {
    case EditorChoice::NoProject:
        return "noProjectEditor";
    case EditorChoice::Project:
        return "projectEditor";
    case EditorChoice::Directory:
        return "dirEditor";
    case EditorChoice::Share:
        return "shareEditor";
    case EditorChoice::Style:
        return "styleEditor";
    case EditorChoice::Code:
        return "codeEditor";
    case EditorChoice::Draw:
        return "drawEditor";
    case EditorChoice::JsonModel:
        return "jsonModelEditor";
    case EditorChoice::UserModel:
        return "userModelEditor";
    case EditorChoice::Image:
        return "imageEditor";
    case EditorChoice::Sketch:
        return "sketchEditor";
    case EditorChoice::Strings:
        return "stringsEditor";
    case EditorChoice::Json:
        return "jsonEditor";
    case EditorChoice::None:
        return "noEditor";
    }
    return "noEditor";
}
