#pragma once

#include "core/eventloop/delegate.h"
#include "ide/editor/code_editor_context_menu.h"
#include "ide/project/editing/type_manager.h"

class KivoBuildManager;
class KivoCodeEditor;

// The code editor's link to the open project: each finished build of the
// build manager reaches the error bars, the literal handles and the code
// menu (its errors and debug data, the file's path as the build names it),
// and the type manager answers the type names of the code menu, of the
// Option-hover and of the outline's menu in the scope of the object around
// them. Main thread only; either manager may be null.
class KivoCodeEditorProject : public DelegateReceiver {
public:
    KivoCodeEditorProject(KivoCodeEditor* editor, KivoBuildManager* builds, KivoTypeManager* types);
    ~KivoCodeEditorProject();
    KivoCodeEditorProject(const KivoCodeEditorProject&) = delete;
    KivoCodeEditorProject& operator=(const KivoCodeEditorProject&) = delete;

    // Hands the build manager's last build to the editor for the open file.
    void buildChanged();
    // The code menu's record of a type manager's answer.
    static KivoCodeEditorContextMenu::TypeInfo menuTypeInfo(const KivoTypeManager::TypeInfo& info);

private:
    bool lookupType(const KString& name, int position, KivoCodeEditorContextMenu::TypeInfo& info);

    KivoCodeEditor* m_editor;
    KivoBuildManager* m_builds;
    KivoTypeManager* m_types;
};
