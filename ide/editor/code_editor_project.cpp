// The code editor's link to the project's build manager and type manager.
#include "ide/editor/code_editor_project.h"

#include "compiler/common/error.h"
#include "ide/editor/code_outline.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/project/editing/build_manager.h"
#include "ide/project/editing/editor_file.h"
#include "ide/source/kivo_dom.h"
#include "vm/debug/debug_data.h"

// Either manager may be null, and only the hooks of those present are installed. No build result
// is delivered here: KivoCodeEditor::setProject calls buildChanged() right after construction.
KivoCodeEditorProject::KivoCodeEditorProject(KivoCodeEditor* editor, KivoBuildManager* builds, KivoTypeManager* types)
    : m_editor(editor), m_builds(builds), m_types(types)
{
    if (m_builds)
        m_builds->buildChanged.connect(this, &KivoCodeEditorProject::buildChanged);
    if (m_types) {
        m_editor->contextMenu()->setTypeLookup(
            [this](const KString& name, int position, KivoCodeEditorContextMenu::TypeInfo& info) {
                return lookupType(name, position, info);
            });
    }
}

KivoCodeEditorProject::~KivoCodeEditorProject()
{
    // The lookup holds this object's pointer while the menu lives on when setProject replaces the
    // project, so it is withdrawn here. The editor's destructor therefore resets the project
    // before the menu.
    if (m_types)
        m_editor->contextMenu()->setTypeLookup({});
}

// Runs on the manager's signal, and also directly from setProject and fileLoaded, so a file opened
// after a build still gets that build's errors and debug data.
void KivoCodeEditorProject::buildChanged()
{
    if (!m_builds)
        return;
    const KivoEditorFile* file = m_editor->editorFile();
    // With no file open the results are still passed on, under an empty path.
    const KString path = file ? file->path().path() : KString();
    m_editor->buildChanged(m_builds->debugData(), m_builds->errors(), path);
}

KivoCodeEditorContextMenu::TypeInfo KivoCodeEditorProject::menuTypeInfo(const KivoTypeManager::TypeInfo& info)
{
    KivoCodeEditorContextMenu::TypeInfo menu;
    menu.file = info.path;
    menu.name = info.name;
    menu.kind = info.kind;
    menu.builtIn = info.hasHelp();
    // An enumeration without a path gives false, as does any other type even when it has one.
    menu.projectDefinition = info.isEnumeration() && !info.path.isEmpty();
    menu.start = info.offset;
    menu.length = info.length;
    menu.metaObject = info.metaObject;
    return menu;
}

// On false, info is left as the caller passed it.
bool KivoCodeEditorProject::lookupType(const KString& name, int position, KivoCodeEditorContextMenu::TypeInfo& info)
{
    const KivoEditorFile* file = m_editor->editorFile();
    if (!m_types || !file || name.isEmpty())
        return false;
    // The name is resolved in the scope of the innermost object around it.
    const KivoDom::Object object = m_editor->outline()->objectAt(position, 0);
    const KivoTypeManager::TypeInfo answer = m_types->typeInfo(KivoTypeManager::Context(object, file->path()), name);
    if (answer.isNull())
        return false;
    info = menuTypeInfo(answer);
    return true;
}
