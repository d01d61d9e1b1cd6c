#pragma once

// The editor's build fixture (fixtures/editor_build/) compiled in process
// with debug data, as the build manager would hand it to the code editor.

#include "compiler/common/error.h"
#include "core/string/kstring.h"

#include <memory>
#include <string>
#include <vector>

namespace Helium::Debug {
class Data;
}

namespace IdeTest {

struct EditorBuild {
    std::shared_ptr<Helium::Debug::Data> data;
    std::vector<Helium::Error> errors;
    KString module;
    // The main file's path as the compiler names it, and its text.
    KString path;
    KString text;
};

// Copies the fixture file (under fixtures/editor_build/) to a scratch folder
// as App.kivo, with its text replaced by text when that is given, and
// compiles it with debug data.
EditorBuild compileEditorBuild(const std::string& fixture, const std::string* text = nullptr);

} // namespace IdeTest
