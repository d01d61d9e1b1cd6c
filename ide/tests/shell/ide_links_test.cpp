// The environment's own links and the choice of the web service's address.
#include "ide/shell/ide_links.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Action = KivoLinks::KivoLinkAction;

TEST(KivoLinks, KivoLinksAreClassifiedByTheirExactOrCaseFreeForms)
{
    const std::string id64(64, 'a');
    const struct {
        const char* link;
        Action::Kind kind;
        std::string value;
    } cases[] = {
        {"kivo://reset", Action::Reset, ""},
        {"kivo://reset/", Action::Reset, ""},
        {"KIVO://reset", Action::Ignored, ""},
        {"kivo://RESET", Action::Ignored, ""},
        {"kivo://symbolbrowser", Action::SymbolBrowser, ""},
        {"KIVO://symbolbrowser", Action::Ignored, ""},
        {"kivo://doc/guide%20one", Action::Document, "guide one"},
        {"KIVO://doc/guide%20one/", Action::Document, "guide one"},
        {"kivo://doc/saveproject/Clock", Action::SaveExample, "Clock"},
        {"kivo://other", Action::Ignored, ""},
        {"kivo:doc/guide", Action::Ignored, ""},
    };
    // Expectations don't stop the loop, so a failing row prints its link and the later rows still
    // run.
    for (const auto& c : cases) {
        const Action action = KivoLinks::classifyKivoLink(KString::fromCString(c.link));
        EXPECT_EQ(action.kind, c.kind) << c.link;
        EXPECT_EQ(action.value.toUtf8().toStdString(), c.value) << c.link;
    }
    EXPECT_EQ(KivoLinks::classifyKivoLink(KString::fromUtf8("kivo://" + id64)).kind, Action::Share);
    // Dropping one character leaves 63, which is too short for a share link.
    EXPECT_EQ(KivoLinks::classifyKivoLink(KString::fromUtf8("kivo://" + id64.substr(1))).kind, Action::Ignored);
    EXPECT_TRUE(KivoLinks::isShareId(KString::fromUtf8("cached" + id64)));
    // Same length as the accepted id above, so only the changed prefix letter can cause the
    // rejection.
    EXPECT_FALSE(KivoLinks::isShareId(KString::fromUtf8("cachex" + id64)));
    // 63 letters and a dash make 64 characters: the length fits and the dash alone rules it out.
    EXPECT_FALSE(KivoLinks::isShareId(KString::fromUtf8(std::string(63, 'a') + "-")));
}

// With "internal" either flag alone selects the local address; with neither, the public one is
// returned.
TEST(KivoLinks, OnlyAnInternalBuildUsesTheLocalServer)
{
    const KString pub = KString::fromLiteral("https://public"), local = KString::fromLiteral("http://local:8080");
    const KString internal = KString::fromLiteral("internal"), release = KString::fromLiteral("1.2");
    EXPECT_EQ(KivoLinks::chooseBase(internal, true, false, pub, local), local);
    EXPECT_EQ(KivoLinks::chooseBase(internal, false, true, pub, local), local);
    EXPECT_EQ(KivoLinks::chooseBase(internal, false, false, pub, local), pub);
    // Both flags are set here, so the result depends on the first argument alone.
    EXPECT_EQ(KivoLinks::chooseBase(release, true, true, pub, local), pub);
}

} // namespace
