#pragma once

#include "core/fs/path.h"
#include "core/string/kstring.h"
#include "vm/models/native_model_data.h"

#include <cstdint>
#include <memory>

class NativeModel;

// The code editor's back list: the trail of files walked into by "Go to
// element", each with the microscope's selection while it was shown, one
// row of the panel's "backModel" per file ("label" the file's name without
// ".kivo"). Opening a file any other way starts a new trail.
class KivoCodeEditorBackList {
public:
    // The microscope's instance selection, kept exactly as it gives it.
    struct Selection {
        uint64_t instance = 0;
        int32_t first = 0;
        int32_t second = 0;
        friend bool operator==(const Selection& a, const Selection& b)
        {
            return a.instance == b.instance && a.first == b.first && a.second == b.second;
        }
    };
    struct Entry {
        FS::Path file;
        Selection selection;
    };
    // What the list needs of the environment.
    class Environment {
    public:
        virtual ~Environment() = default;
        virtual Selection microscopeSelection() = 0;
        virtual void setMicroscopeSelection(const Selection& selection) = 0;
        // The project browser opens the file on its drive (and the panel
        // then shows it); false when it cannot.
        virtual bool openFile(const FS::Path& path) = 0;
        // "takeFocus" of the IDE's "editorStack".
        virtual void focusEditorStack() = 0;
    };

    // model: the "backModel" native model (null: the rows are kept unseen);
    // its script "select" of a row goes back to that row's file.
    KivoCodeEditorBackList(NativeModel* model, Environment* environment);
    void setEnvironment(Environment* environment) { m_environment = environment; }

    // The panel loads a file (first, for every file).
    void fileOpened(const FS::Path& path);
    // "Go to element": the file being left keeps the current selection,
    // the microscope takes the element's instance and the browser opens
    // its file, which extends the trail.
    void goToElement(const FS::Path& file, const Selection& instance);
    // A row's "activated": back to entry index; the trail after it goes.
    void goBackTo(int index);
    // The same for a row found by its id; a row that is gone is ignored.
    void activated(OpaqueId row);

    int size() const { return m_rows.size(); }
    const Entry& at(int index) const { return m_rows.at(index); }
    int selectedRow() const { return m_selected; }
    // The model's id of row index.
    OpaqueId rowId(int index) const { return m_rows.idAt(index); }
    static KString backEntryLabel(const FS::Path& file);

private:
    Selection currentSelection() const;
    void append(const FS::Path& file);
    void selectLast();

    NativeModelData<Entry> m_rows;
    Environment* m_environment;
    FS::Path m_currentFile;
    int32_t m_counter = 0;
    int m_selected = -1;
    std::shared_ptr<KivoCodeEditorBackList*> m_alive;
};
