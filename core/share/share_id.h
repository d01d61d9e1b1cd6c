#pragma once

#include "core/string/kstring.h"

// A share's id as the web service hands it out: 64 ASCII letters or digits,
// or 70 characters of which the first six are "cached" and the other 64
// letters or digits.
bool isShareId(const KString& text);
