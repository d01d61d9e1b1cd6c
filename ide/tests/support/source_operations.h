#pragma once

// Runs the operation scripts of the source model's fixture table: a
// component file and its states file open in two editor buffers with one
// undo stack, trees bound to the buffers, a document over both, and one
// line per operation. What the script expects (results, notifications) is
// checked as it runs; failures are collected as text.

#include "core/text/text_document.h"
#include "ide/project/editing/text_undo_stack.h"
#include "ide/source/kivo_dom.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class SourceSession {
public:
    SourceSession(const std::string& main, const std::string& states, bool hasStates);
    ~SourceSession();

    // Runs the script; the failures found, one line each.
    std::vector<std::string> run(const std::string& script);

    // Installs new trees over the buffers, as the outline's refresh does.
    void refresh();

    TextDocument& mainBuffer() { return *m_main; }
    TextDocument& statesBuffer() { return *m_states; }
    TextUndoStack& undoStack() { return *m_undo; }
    KivoDom::Document& document() { return *m_document; }
    const std::vector<std::string>& notifications() const;

private:
    class Recorder;

    KivoDom::Object resolve(const std::string& path, std::vector<std::string>& failures);
    void runLine(const std::vector<std::string>& words, const std::string& line, std::vector<std::string>& failures);

    std::unique_ptr<TextDocument> m_main;
    std::unique_ptr<TextDocument> m_states;
    bool m_hasStates = false;
    std::unique_ptr<TextUndoStack> m_undo;
    std::unique_ptr<KivoDom::Document> m_document;
    std::unique_ptr<Recorder> m_recorder;
    std::map<std::string, KivoDom::Object> m_objects;
    std::vector<std::unique_ptr<KivoDom::Document::ChangeBatch>> m_batches;
};

// "a\nb" style escapes of script values: \n, \t, \", \\ and \uXXXX.
KString sourceScriptText(const std::string& text);
std::string sourceFileText(const std::string& path, bool* exists = nullptr);
