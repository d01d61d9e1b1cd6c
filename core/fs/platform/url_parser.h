#pragma once

#include <string>

namespace Platform {

// Components of an absolute or relative URL written in UTF-8, by the generic
// syntax: a text with characters that a URL may not hold, or a broken
// percent escape, is rejected and gives no components.
struct UrlComponents {
    bool valid = false;
    std::string scheme;
    std::string host;
    std::string path; // percent escapes decoded; no trailing '/' except the root
    std::string query;
    std::string fragment;
};

UrlComponents parseUrl(const std::string& text);

} // namespace Platform
