/*
 * Builds throwaway test projects on disk, compiles them and starts the result, keeping compiler
 * messages apart from the test's own output. RunningSource chains the steps: its scratch folder is
 * written first, the main file in it is compiled, and a module is started only from a non-empty
 * image.
 */
#include "app/tests/support/running_module.h"

#include "app/tests/support/project_runner.h"
#include "runtime/items/item.h"
#include "vm/handles/handle_ops.h"
#include "vm/models/native_model.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace KivoTest {

// The compiler writes to a FILE, so an unnamed temporary one collects the messages and is read
// back from its start. If none can be opened, they go to stderr and errors keeps its old value.
KString compileProjectCapturing(const std::filesystem::path& mainFile, std::string* errors)
{
    std::FILE* err = std::tmpfile();
    const KString image = compileProject(KString::fromUtf8(mainFile.string()), err ? err : stderr);
    if (err) {
        std::rewind(err);
        char text[4096];
        std::string read;
        for (size_t n; (n = std::fread(text, 1, sizeof text, err)) > 0;)
            read.append(text, n);
        std::fclose(err);
        if (errors)
            *errors = std::move(read);
    }
    return image;
}

ScratchProject::ScratchProject(const std::string& tag, const std::vector<std::pair<std::string, std::string>>& files)
{
    static int serial = 0;
    // Process id and serial keep folders apart when tests run in parallel or reuse a tag.
    m_folder = std::filesystem::temp_directory_path() /
        ("kivo_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::create_directories(m_folder);
    for (const auto& [name, text] : files)
        std::ofstream(m_folder / name) << text;
}

ScratchProject::~ScratchProject()
{
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

Item* itemOf(Object* object)
{
    return object && (object->flags & Object::IsItem) ? static_cast<Item*>(object) : nullptr;
}

NativeModel* nativeModelOf(Object* object)
{
    if (!object || !object->metaObject())
        return nullptr;
    for (const auto& [name, property] : object->metaObject()->properties()) {
        if (!Kivo::I::isNativeModelProperty(*property))
            continue;
        Object* value = nullptr;
        HandleOps::dispatch(HandleOps::Read, object, reinterpret_cast<const MemberReference*>(property), &value);
        // The first matching property decides, even if its value yields null.
        return NativeModel::fromObject(value);
    }
    return nullptr;
}

RunningSource::RunningSource(const std::string& tag, const std::string& source) : m_files(tag, {{"App.kivo", source}})
{
    const KString image = compileProjectCapturing(m_files.mainFile(), &m_errors);
    if (!image.isEmpty())
        m_running = std::make_unique<RunningModule>(image);
}

} // namespace KivoTest
