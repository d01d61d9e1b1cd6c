// The code editor's back list of "Go to element" steps.
#include "ide/editor/code_editor_back_list.h"

#include "vm/interpreter/native_bridge.h"

using Kivo::I::CallSiteCache;

// The row writer fills in the label from the entry's file; the call-site cache is static and so
// shared by all rows.
KivoCodeEditorBackList::KivoCodeEditorBackList(NativeModel* model, Environment* environment)
    : m_rows(model,
          [](const Entry& entry, Object* row) {
              static CallSiteCache labelSite;
              Kivo::I::kivoWrite(labelSite, row, "label", backEntryLabel(entry.file));
          }),
      m_environment(environment), m_alive(std::make_shared<KivoCodeEditorBackList*>(this))
{
    // A row's "select" from the script is a step back to it; the model may
    // outlive the list, so the closure holds it weakly.
    std::weak_ptr<KivoCodeEditorBackList*> alive = m_alive;
    m_rows.onSelect([alive](OpaqueId row) {
        if (const std::shared_ptr<KivoCodeEditorBackList*> self = alive.lock())
            (*self)->activated(row);
    });
}

// Cuts the five characters of the suffix: "Main.kivo" becomes "Main". Other names are kept whole.
KString KivoCodeEditorBackList::backEntryLabel(const FS::Path& file)
{
    const KString name = file.fileName();
    if (name.endsWith(KString(".kivo")))
        return name.left(name.length() - 5);
    return name;
}

KivoCodeEditorBackList::Selection KivoCodeEditorBackList::currentSelection() const
{
    return m_environment ? m_environment->microscopeSelection() : Selection();
}

void KivoCodeEditorBackList::append(const FS::Path& file)
{
    m_rows.append({file, currentSelection()});
}

// With no rows this stores -1, the same value as before the first file.
void KivoCodeEditorBackList::selectLast()
{
    m_selected = m_rows.size() - 1;
    m_rows.setSelected(m_selected);
}

void KivoCodeEditorBackList::fileOpened(const FS::Path& path)
{
    m_currentFile = path;
    // Reopening the file at the end of the trail adds no row. A step back relies on this, as its
    // entry is already the last one.
    if (m_rows.size() > 0 && m_rows.at(m_rows.size() - 1).file == path)
        return;
    // The counter is above 0 only while goToElement or goBackTo runs; an opening outside them
    // drops the old trail.
    if (m_counter == 0)
        m_rows.remove(0, m_rows.size());
    append(path);
    selectLast();
}

void KivoCodeEditorBackList::goToElement(const FS::Path& file, const Selection& instance)
{
    if (!m_environment)
        return;
    // The selection must be saved before the microscope is given the new one, or going back would
    // restore the wrong instance.
    if (m_rows.size() > 0) {
        const int last = m_rows.size() - 1;
        Entry entry = m_rows.at(last);
        entry.selection = currentSelection();
        m_rows.update(last, entry);
    }
    // Raised around openFile so that a fileOpened call made within it extends the trail.
    ++m_counter;
    m_environment->setMicroscopeSelection(instance);
    m_environment->openFile(file);
    --m_counter;
    m_environment->focusEditorStack();
}

void KivoCodeEditorBackList::goBackTo(int index)
{
    if (index < 0 || index >= m_rows.size() || !m_environment)
        return;
    // Copied, because the rows are trimmed and may be cleared while the entry is still in use.
    const Entry entry = m_rows.at(index);
    if (m_rows.size() > index + 1)
        m_rows.remove(index + 1, m_rows.size() - index - 1);
    ++m_counter;
    m_environment->setMicroscopeSelection(entry.selection);
    if (!m_environment->openFile(entry.file)) {
        // The file cannot be opened any more: the trail restarts at the
        // file the panel shows.
        m_rows.remove(0, m_rows.size());
        append(m_currentFile);
    }
    selectLast();
    --m_counter;
    m_environment->focusEditorStack();
}

void KivoCodeEditorBackList::activated(OpaqueId row)
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.idAt(i) == row) {
            // The rows may change in this call, so the loop ends right after it.
            goBackTo(i);
            return;
        }
}
