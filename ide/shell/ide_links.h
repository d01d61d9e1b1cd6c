#pragma once

// The addresses of the web service the environment links to. Each is a
// build setting (CMake: KIVO_WEB_SERVICE_URL, KIVO_DIRECT_DOWNLOAD_URL,
// KIVO_DISTRIBUTION_URL, KIVO_LOCAL_SERVER_URL); the local development
// server's can also come from the environment variable
// KIVO_LOCAL_SERVER_URL. An internal build uses the local server when the
// "Use local server" switch is on or KIVO_USE_LOCAL_SERVER is set.

#include "core/string/kstring.h"

namespace KivoLinks {

// The base address for a version text: the local server's when the version
// is "internal" and either the switch is on or the variable is present,
// otherwise the public one.
KString chooseBase(const KString& versionText, bool useLocalSwitch, bool localVariablePresent,
    const KString& publicBase, const KString& localBase);

// The running environment's addresses (its version text and switches).
KString webServiceUrl();
KString directDownloadUrl();
// The distribution base address followed by the version text.
KString distributionUrl();
KString localServerUrl();
// The environment's version text ("internal" from the source tree).
KString versionText();

// Hands an address to the system's browser; under the test report the
// address is also printed as "open <address>".
void openInBrowser(const KString& address);

// What a "kivo:" link asks for. One trailing "/" is dropped first; the reset
// and symbol-browser links match exactly, the rest after a "kivo://" whose
// scheme may be in any case.
struct KivoLinkAction {
    enum Kind {
        Ignored,
        Reset, // kivo://reset
        SymbolBrowser, // kivo://symbolbrowser
        Document, // kivo://doc/<address>: the percent-decoded address
        SaveExample, // kivo://doc/saveproject/<example name>
        Share, // kivo://<share id>
    };
    Kind kind = Ignored;
    KString value;
};
KivoLinkAction classifyKivoLink(const KString& link);

// Whether text is a share id: 64 ASCII letters or digits, or 70 beginning
// with "cached".
bool isShareId(const KString& text);

} // namespace KivoLinks
