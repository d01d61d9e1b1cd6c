#pragma once

namespace Silver {

// Registers the component language's lexer as the core's reader of short
// texts in the language's notation (ScriptTokenizer): ".strings" files, JSON
// paths, colour literals. Called once at start, and by tests.
void registerScriptTokenizer();

} // namespace Silver
