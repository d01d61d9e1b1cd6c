#pragma once

// Builds the open project continuously. Follows the browser's current
// project and file, reads the project record for the main file, and builds
// the main file (or the open component file when the record names none) on a
// build compiler, with the editors' unsaved texts over the saved files. Every
// path the last build asked about (files read, files looked for and missing,
// folders listed) is watched; when one changes, or an editor changes one, the
// build's questions are asked again and a build starts only when an answer
// differs. Keeps the last build's errors and debug data, the project's
// colours, fonts and localisation, and says what changed through its signals. Main
// thread only.

#include "compiler/cache/compile_inputs.h"
#include "compiler/common/error.h"
#include "compiler/components/project_record.h"
#include "compiler/components/project_style.h"
#include "core/eventloop/delegate.h"
#include "core/eventloop/parent_child.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"
#include "core/text/platform/text_glyph_cache.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Helium::Debug {
class Data;
}
class KivoBuildCompiler;
class KivoBuildManagerPrivate;
class KivoProjectSource;
class Localisation;

class KivoBuildManager : public ParentChild, public DelegateReceiver {
public:
    // The build-changed UI signal ticks this often while a build runs.
    static constexpr unsigned UiTickMs = 200;

    KivoBuildManager(ParentChild* parent, KivoProjectSource* source);
    ~KivoBuildManager() override;
    KivoBuildManager(const KivoBuildManager&) = delete;
    KivoBuildManager& operator=(const KivoBuildManager&) = delete;

    delegate<void()> colorsChanged;
    delegate<void()> projectChanged;
    delegate<void()> localizationChanged;
    delegate<void()> buildChanged;
    delegate<void()> buildChangedUi;
    delegate<void()> mainFileChanged;
    delegate<void()> projectRecordChanged;

    // Where the environment's root item takes "warnings" and "validBuild",
    // and where the inspect window's build-time graph takes each build's
    // milliseconds. Unset: nothing is written.
    void setRootPropertyHook(std::function<void(const KString& name, bool value)> hook);
    void setBuildTimeHook(std::function<void(unsigned elapsedMs)> hook);

    // The browser's current file or project changed (after the editor files
    // were flushed).
    void openFileChanged();
    // Starts a build when there is a main file.
    void build();

    const FS::Path& projectFolder() const;
    const FS::Path& mainFile() const;
    Helium::ProjectRecord projectRecord() const;
    bool isBuilding() const;
    // Debug data present and no errors.
    bool isValidBuild() const;
    std::shared_ptr<Helium::Debug::Data> debugData() const;
    // The last build's debug data when it has that name, else null.
    std::shared_ptr<Helium::Debug::Data> debugDataNamed(const KString& name) const;
    const KString& mainComponentName() const;
    const std::vector<Helium::Error>& errors() const;
    const std::vector<Helium::ProjectStyle::Color>& projectColors() const;
    Localisation* localization() const;
    // The fonts of the project's "fonts" folder, watched; null without a
    // project. A new project makes a new folder object before projectChanged.
    std::shared_ptr<TextGlyphCache::FontPath> projectFonts() const;
    // The paths the last build's record watches (for checks).
    std::vector<KString> watchedFiles() const;

    // The build compiler (tests install its start hook).
    KivoBuildCompiler& builder();

private:
    std::unique_ptr<KivoBuildManagerPrivate> d;
    friend class KivoBuildManagerPrivate;
};
