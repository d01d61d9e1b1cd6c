#pragma once

// Small text helpers of the source model: ids made from free text, the
// escapes a source file writes for code units it cannot hold, and the tags
// that mark spans of text.

#include "core/string/kstring.h"

#include <cstdint>

// An id made from a text: the text itself when it is empty or already an id;
// otherwise its letters, digits and "_" from the first ASCII letter on (that
// letter in lower case, a letter after a space in upper case), with "my" in
// front when the result is still no id. May be empty.
KString makeIdentifier(const KString& text);
// "\u" and four upper-case hexadecimal digits.
KString escapeCodeUnit(uint16_t unit);
// "\u{", the upper-case hexadecimal digits without leading zeros, "}".
KString escapeCodePoint(uint32_t codePoint);
// A new process-wide tag for a span of text; never 0.
int32_t newTextTag();
