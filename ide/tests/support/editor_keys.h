#pragma once

// Drives the code editor from key scripts, as the text item would after the
// panel's key filter: one line a key ('text types each character, [SCOT]+key
// a key with Shift, Command, Option, Control; the key a code, a name or the
// character it types), plus "undo" and "redo". Texts mark the cursor with ‸
// and the selection's anchor with ⟦.

#include <string>

class KivoCodeEditor;

namespace EditorTest {

// Puts a marked text into the editor as a fresh file: no history.
bool loadMarked(KivoCodeEditor& editor, const std::string& marked, std::string& error);
std::string markedText(const KivoCodeEditor& editor);
// Runs one script line; false with a message for a line it cannot read.
bool runKeyLine(KivoCodeEditor& editor, const std::string& line, std::string& error);
bool runKeyScript(KivoCodeEditor& editor, const std::string& script, std::string& error);

} // namespace EditorTest
