#pragma once

#include "core/string/kstring.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Context;
class Item;
class KivoModule;
class NativeModel;
class Object;

namespace GC {
template <class T>
class Root;
}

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

// A module made of compiled bytes and its root context, with the root kept
// from collection; at the end the context goes, the module is released and
// the collector runs.
class RunningModule {
public:
    explicit RunningModule(const KString& image);
    ~RunningModule();
    RunningModule(const RunningModule&) = delete;
    RunningModule& operator=(const RunningModule&) = delete;

    // Destroys the context now (the module stays until the end).
    void destroyContext();

    KivoModule* module() const { return m_module; }
    Context* context() const { return m_context; }
    Object* root() const { return m_root; }
    // The root when it is an item, else null.
    Item* rootItem() const;

private:
    KivoModule* m_module = nullptr;
    Context* m_context = nullptr;
    Object* m_root = nullptr;
    std::unique_ptr<GC::Root<Object>> m_keep;
};

// The value of the object's first native-model property, or null.
NativeModel* nativeModelOf(Object* object);

// A one-file project of the source, compiled and running.
class RunningSource {
public:
    RunningSource(const std::string& tag, const std::string& source);

    const std::string& errors() const { return m_errors; }
    const RunningModule* running() const { return m_running.get(); }
    Context* context() const { return m_running ? m_running->context() : nullptr; }
    Item* rootItem() const { return m_running ? m_running->rootItem() : nullptr; }

private:
    ScratchProject m_files;
    std::string m_errors;
    std::unique_ptr<RunningModule> m_running;
};

} // namespace KivoTest
