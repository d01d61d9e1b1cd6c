#pragma once

namespace Silver {

// Registers the component language's lexer as the reader of ".strings"
// texts (StringsTokenizer in the core). Called once at start, and by tests.
void registerStringsTokenizer();

} // namespace Silver
