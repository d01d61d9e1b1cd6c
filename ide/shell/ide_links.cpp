/*
 * Builds the web addresses the environment opens and sorts link texts into actions. The web
 * service and download addresses pass through base, which gathers the version text, the switch and
 * the environment variable and lets chooseBase pick the public or the local server; the
 * distribution address skips that choice. classifyKivoLink describes what a link asks for, as a
 * kind and a value, and leaves acting on it to the caller.
 */
#include "ide/shell/ide_links.h"

#include "core/fs/kurl.h"
#include "ide/shell/kivo_ide.h"
#include "ide/shell/main_bundle.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef KIVO_WEB_SERVICE_URL
#define KIVO_WEB_SERVICE_URL "https://kivo.io"
#endif
#ifndef KIVO_DIRECT_DOWNLOAD_URL
#define KIVO_DIRECT_DOWNLOAD_URL "https://download.kivo.io"
#endif
#ifndef KIVO_DISTRIBUTION_URL
#define KIVO_DISTRIBUTION_URL "https://dist.kivo.io/"
#endif
#ifndef KIVO_LOCAL_SERVER_URL
#define KIVO_LOCAL_SERVER_URL "http://192.168.1.10:8080"
#endif

namespace KivoLinks {

namespace {

bool localVariablePresent()
{
    return std::getenv("KIVO_USE_LOCAL_SERVER") != nullptr;
}

KString base(const char* publicBase)
{
    return chooseBase(versionText(), KivoIDE::hasDebugFlag(KivoIDE::UseLocalServer), localVariablePresent(),
        KString::fromCString(publicBase), localServerUrl());
}

} // namespace

KString chooseBase(const KString& version, bool useLocalSwitch, bool variablePresent, const KString& publicBase,
    const KString& localBase)
{
    if (version == KString::fromLiteral("internal") && (useLocalSwitch || variablePresent))
        return localBase;
    return publicBase;
}

KString versionText()
{
    // A bundle without a version yields "internal", the one text for which chooseBase considers
    // the local server.
    const KString version = MainBundle::value(KString::fromLiteral("CFBundleShortVersionString"));
    return version.isEmpty() ? KString::fromLiteral("internal") : version;
}

KString localServerUrl()
{
    // A variable that is set but empty counts as unset.
    const char* variable = std::getenv("KIVO_LOCAL_SERVER_URL");
    return KString::fromCString(variable && *variable ? variable : KIVO_LOCAL_SERVER_URL);
}

KString webServiceUrl()
{
    return base(KIVO_WEB_SERVICE_URL);
}

KString directDownloadUrl()
{
    return base(KIVO_DIRECT_DOWNLOAD_URL);
}

KString distributionUrl()
{
    // The two texts are joined without a separator, so the setting must end in a slash.
    return KString::fromCString(KIVO_DISTRIBUTION_URL) + versionText();
}

bool isShareId(const KString& text)
{
    const std::string id = text.toUtf8().toStdString();
    if (id.size() != 64 && !(id.size() == 70 && id.rfind("cached", 0) == 0))
        return false;
    for (unsigned char c : id)
        if (!std::isalnum(c))
            return false;
    return true;
}

KivoLinkAction classifyKivoLink(const KString& text)
{
    std::string link = text.toUtf8().toStdString();
    if (!link.empty() && link.back() == '/')
        link.pop_back();
    KivoLinkAction action;
    if (link == "kivo://reset") {
        action.kind = KivoLinkAction::Reset;
        return action;
    }
    if (link == "kivo://symbolbrowser") {
        action.kind = KivoLinkAction::SymbolBrowser;
        return action;
    }
    // A link of fewer than seven characters gives a shorter piece and fails the comparison below,
    // so it never reaches substr(7), which could throw.
    std::string scheme = link.substr(0, 7);
    for (char& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "kivo://")
        return action;
    const std::string rest = link.substr(7);
    if (rest.rfind("doc/", 0) == 0) {
        const KString decoded = KString::fromPercentEncoding(KString::fromUtf8(rest.substr(4)));
        const KString save = KString::fromLiteral("saveproject/");
        if (decoded.startsWith(save)) {
            action.kind = KivoLinkAction::SaveExample;
            action.value = decoded.mid(save.length());
        } else {
            action.kind = KivoLinkAction::Document;
            action.value = decoded;
        }
        return action;
    }
    if (isShareId(KString::fromUtf8(rest))) {
        action.kind = KivoLinkAction::Share;
        action.value = KString::fromUtf8(rest);
    }
    return action;
}

void openInBrowser(const KString& address)
{
    // Under the test report the address is printed and no browser is opened.
    if (KivoIDE::testReport()) {
        std::fprintf(stdout, "open %s\n", address.toUtf8().toStdString().c_str());
        std::fflush(stdout);
        return;
    }
    KUrl::openExternally(address);
}

} // namespace KivoLinks
