#pragma once

#include "compiler/tests/support/running_module.h"
#include "core/string/kstring.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Context;
class Item;
class NativeModel;
class Object;

namespace KivoTest {

// The module bytes of the project whose main file is given, compiled as a run
// compiles it; the compiler's messages go to errors (empty bytes on failure).
KString compileProjectCapturing(const std::filesystem::path& mainFile, std::string* errors);

// A scratch folder of a test's project files (name, text), removed at the end.
class ScratchProject {
public:
    ScratchProject(const std::string& tag, const std::vector<std::pair<std::string, std::string>>& files);
    ~ScratchProject();
    ScratchProject(const ScratchProject&) = delete;
    ScratchProject& operator=(const ScratchProject&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    std::filesystem::path mainFile() const { return m_folder / "App.kivo"; }

private:
    std::filesystem::path m_folder;
};

// The object when it is an item, else null.
Item* itemOf(Object* object);

// The value of the object's first native-model property, or null.
NativeModel* nativeModelOf(Object* object);

// A one-file project of the source, compiled and running.
class RunningSource {
public:
    RunningSource(const std::string& tag, const std::string& source);

    const std::string& errors() const { return m_errors; }
    const RunningModule* running() const { return m_running.get(); }
    Context* context() const { return m_running ? m_running->context() : nullptr; }
    Item* rootItem() const { return m_running ? itemOf(m_running->root()) : nullptr; }

private:
    ScratchProject m_files;
    std::string m_errors;
    std::unique_ptr<RunningModule> m_running;
};

} // namespace KivoTest
