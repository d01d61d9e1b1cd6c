#pragma once

// Which editor shows a path of the project browser: by whether it is a
// folder, by the reserved names "__share__" and "__style__", by the
// extension (compared case-sensitively) and, for component files, by an
// "__editor <name>" directive at the head of the text.

#include "core/string/kstring.h"

#include <cstdint>

enum class EditorChoice {
    NoProject,
    Project, // the project's own folder: its settings
    Directory,
    Share,
    Style,
    Code,
    Draw,
    JsonModel,
    UserModel,
    Image,
    Sketch,
    Strings,
    Json,
    None, // no editor opens the file
};

// The switch "Enable sketch editor".
constexpr uint64_t enableSketchEditorFlag = 1ull << 30;

// The most of a component file that is read for its directive.
constexpr long long maxDirectiveBytes = 64 * 1024;

struct EditorPathFacts {
    KString path; // empty: no current file
    bool isFolder = false;
    bool isProjectRoot = false;
    // The head of a ".kivo" file (at most maxDirectiveBytes, as UTF-8).
    KString head;
    uint64_t debugFlags = 0;
};

EditorChoice editorForPath(const EditorPathFacts& facts);
// The name an editor is reported by ("codeEditor", "noEditor", ...).
const char* editorChoiceName(EditorChoice choice);
