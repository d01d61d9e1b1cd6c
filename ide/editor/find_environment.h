#pragma once

#include "core/string/kstring.h"
#include "ide/editor/live_object_pick.h"

#include <cstdint>

class KivoCodeEditor;
class Object;

// What the find panel needs of the environment around it: the script UI's
// root, the code editor, the project browser, the windows, the preview
// connection's settings flags and the debug data of the last build. The
// environment's controller implements it; tests implement it over a
// folder and canned debug data.
class KivoFindEnvironment {
public:
    virtual ~KivoFindEnvironment() = default;

    virtual Object* rootObject() = 0;
    virtual KivoCodeEditor* codeEditor() = 0;
    // The native path of the file the code editor shows; empty when none.
    virtual KString editorFilePath() = 0;

    // The project browser: the current project (its id and native root
    // folder, empty when none), whether it was opened from a share, the
    // current file's native path, and opening a file of a project.
    virtual KString currentProjectId() = 0;
    virtual KString currentProjectPath() = 0;
    virtual bool currentProjectIsShare() = 0;
    virtual KString currentFilePath() = 0;
    virtual bool openFile(const KString& projectId, const KString& path) = 0;
    // Every open editor file writes its pending text to its drive.
    virtual void flushEditorFiles() = 0;

    virtual bool mainWindowIsKey() = 0;
    virtual bool simulatorWindowIsKey() = 0;
    virtual void makeMainWindowKey() = 0;

    // The preview connection's settings flags (a change is sent to the
    // device as packet 59).
    virtual int32_t deploySettingsFlags() = 0;
    virtual void setDeploySettingsFlags(int32_t flags) = 0;

    // A picked object as the last build's debug data describes it.
    struct PickedObject {
        KString typeName; // of its meta-object, or of the root of the component it instantiates
        KString path; // native path of its compound's source file
        int32_t compound = 0; // the compound it is declared in
        int32_t offset = 0; // start of its source range
        int32_t headLength = 0;
        int32_t line = 0; // 1-based; -1 when the range lies outside the file
        int32_t column = 0;
        bool hiddenSource = false; // the source file carries flag 4
    };
    // Whether the build id is the last build's.
    virtual bool isLastBuild(const KString& buildId) = 0;
    // False when the debug data knows no such compound or object.
    virtual bool describePickedObject(const LiveObjectKey& key, PickedObject& object) = 0;
    // The live inspector shows the object.
    virtual void setMicroscopeObject(const LiveObjectKey& key) = 0;
};
