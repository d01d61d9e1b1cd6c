#pragma once

#include "core/string/kstring.h"

// A share's id as the web service hands it out: 64 ASCII letters or digits,
// or 70 characters of which the first six are "cached" and the other 64
// letters or digits.
bool isShareId(const KString& text);

// Where the share web service is: its base URL (https; a loopback host may
// be plain http) and the host its links name ("www." in front is accepted
// too). The defaults are the build's settings (CMake: KIVO_SHARE_SERVICE_URL,
// KIVO_SHARE_SERVICE_HOST) and hold until the host layer sets what its
// settings say ("share/baseUrl", "share/host"). Main thread, before the
// first use.
struct ShareService {
    static KString baseUrl();
    static KString host();
    // False, changing nothing, for a base URL that is neither https nor http
    // on a loopback host, or an empty host.
    static bool set(const KString& baseUrl, const KString& host);
};

// The share id a link names: "kivo://<id>" (one trailing "/" allowed), or
// an http or https URL on the service's host whose path starts with
// "/share/" and ends with the id; with acceptBareId, the id itself. Empty
// for anything else.
KString shareIdFromUrl(const KString& text, bool acceptBareId);
bool isShareUrl(const KString& text, bool acceptBareId);
