#include "core/eventloop/event_loop.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "core/localisation/localisation.h"
#include "core/string/script_tokenizer.h"
#include "core/tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

namespace {

std::string utf8(const KString& text)
{
    return KivoTest::utf8Text(text);
}

const char* kTables = R"({
  "Localizable": {
    "default": {"hello": "Hello", "only": "Only default"},
    "fr": {"hello": "Bonjour"},
    "xx-Nowhere": {"hello": "?"}
  },
  "Menu": {
    "default": {"open": "Open"},
    "de": {"open": "Öffnen"},
    "fr": {"open": "Ouvrir"}
  }
})";

TEST(Localisation, TranslatesByLanguageThenDefaultThenKey)
{
    Localisation l;
    l.setJson(KString::fromUtf8(std::string(kTables)));
    struct Case {
        const char* language;
        const char* key;
        const char* table;
        const char* expected;
    } cases[] = {
        {"fr", "hello", "", "Bonjour"},
        {"fr", "hello", "Localizable", "Bonjour"},
        {"de", "hello", "", "Hello"},
        {"", "hello", "", "Hello"},
        {"fr", "only", "", "Only default"},
        {"fr", "bye", "", "bye"},
        {"fr-CA", "hello", "", "Hello"}, // no fallback from a region to its language
        {"de", "open", "Menu", "Öffnen"},
        {"de", "hello", "Menu", "hello"}, // no search in other tables
        {"fr", "open", "Missing", "open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + "/" + c.key + "/" + c.table);
        l.setLanguage(KString::fromUtf8(std::string(c.language)));
        EXPECT_EQ(utf8(l.translate(KString(c.key), KString::fromUtf8(std::string(c.table)))), c.expected);
    }
}

TEST(Localisation, EmptyAndMalformedTextTranslateToTheKey)
{
    Localisation l;
    EXPECT_TRUE(l.json().isEmpty());
    EXPECT_TRUE(l.language().isNull());
    l.setLanguage(KString("fr"));
    EXPECT_EQ(l.translate(KString("hello")), KString("hello"));
    l.setJson(KString("{not json"));
    EXPECT_EQ(l.json(), KString("{not json"));
    EXPECT_EQ(l.translate(KString("hello")), KString("hello"));
    EXPECT_TRUE(l.availableLanguages().empty());
}

TEST(Localisation, ChangedOncePerRealChange)
{
    Localisation l;
    int changes = 0;
    l.changed.connect([&] { ++changes; });
    l.setLanguage(KString("fr"));
    l.setLanguage(KString("fr"));
    EXPECT_EQ(changes, 1);
    l.setLanguage(KString());
    EXPECT_EQ(changes, 2);
    l.setLanguage(KString("")); // the null string equals the empty one
    EXPECT_EQ(changes, 2);
    l.setJson(KString("{}"));
    l.setJson(KString());
    EXPECT_EQ(changes, 4);
}

TEST(Localisation, AvailableLanguagesAreKnownCodesOnce)
{
    Localisation l;
    l.setJson(KString::fromUtf8(std::string(kTables)));
    const std::vector<KString> languages = l.availableLanguages();
    std::set<std::string> got;
    for (const KString& code : languages)
        got.insert(utf8(code));
    EXPECT_EQ(languages.size(), got.size());
    EXPECT_EQ(got, (std::set<std::string>{"de", "fr"}));
}

TEST(Localisation, LocaleTableExamples)
{
    struct Case {
        const char* code;
        const char* name;
    } cases[] = {
        {"af", "Afrikaans"},
        {"af-NA", "Afrikaans (Namibia)"},
        {"en-001", "English (World)"},
        {"es-419", "Spanish (Latin America)"},
        {"zh-Hans", "Chinese, Simplified"},
        {"zh-Hans-CN", "Chinese, Simplified (China mainland)"},
        {"sr-Latn", "Serbian (Latin)"},
        {"en-US-POSIX", "English (United States, Computer)"},
        {"nb", "Norwegian Bokmål"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_TRUE(Localisation::isKnownLocale(KString(c.code)));
        EXPECT_EQ(utf8(Localisation::localeDisplayName(KString(c.code))), c.name);
    }
    const KString bokmal = Localisation::localeDisplayName(KString("nb"));
    EXPECT_TRUE(bokmal.isUtf16());
    EXPECT_EQ(bokmal, KString::fromUtf16(u"Norwegian Bokm\u00E5l"));

    for (const char* unknown : {"EN", "en-us", "", "xx", "en-", "zh_Hans"}) {
        SCOPED_TRACE(unknown);
        EXPECT_FALSE(Localisation::isKnownLocale(KString(unknown)));
        EXPECT_TRUE(Localisation::localeDisplayName(KString(unknown)).isNull());
    }
    EXPECT_FALSE(Localisation::isKnownLocale(KString::fromUtf16(u"f\u0072\u00E9")));
}

// The shape of a code: language, then an optional script, an optional
// region; the one variant is POSIX.
bool wellFormedCode(const std::string& code)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dash = code.find('-', start);
        parts.push_back(code.substr(start, dash - start));
        if (dash == std::string::npos)
            break;
        start = dash + 1;
    }
    auto all = [](const std::string& s, int (*test)(int)) {
        for (unsigned char c : s)
            if (!test(c))
                return false;
        return !s.empty();
    };
    if (parts[0].size() < 2 || parts[0].size() > 3 || !all(parts[0], islower))
        return false;
    size_t i = 1;
    if (i < parts.size() && parts[i].size() == 4 && isupper(static_cast<unsigned char>(parts[i][0])) &&
        all(parts[i].substr(1), islower))
        ++i;
    if (i < parts.size() &&
        ((parts[i].size() == 2 && all(parts[i], isupper)) || (parts[i].size() == 3 && all(parts[i], isdigit))))
        ++i;
    if (i < parts.size() && code == "en-US-POSIX")
        ++i;
    return i == parts.size();
}

TEST(Localisation, LocaleTableIsSortedByNameWithUniqueCodes)
{
    const auto locales = Localisation::allLocales();
    ASSERT_EQ(locales.size(), 904u);
    EXPECT_EQ(locales.front().first, KString("af"));
    EXPECT_EQ(locales.back().first, KString("zu-ZA"));
    std::set<std::string> codes;
    for (size_t i = 0; i < locales.size(); ++i) {
        const std::string code = utf8(locales[i].first);
        SCOPED_TRACE(code);
        EXPECT_TRUE(codes.insert(code).second) << "duplicate";
        EXPECT_TRUE(wellFormedCode(code));
        EXPECT_EQ(locales[i].second, Localisation::localeDisplayName(locales[i].first));
        if (i > 0) {
            // Code-point order is the byte order of UTF-8.
            EXPECT_LT(utf8(locales[i - 1].second), utf8(locales[i].second));
        }
    }
    const auto common = Localisation::commonLanguages();
    ASSERT_EQ(common.size(), 39u);
    EXPECT_EQ(common.front(), KString("en"));
    EXPECT_EQ(common[5], KString("zh-Hans"));
    EXPECT_EQ(common.back(), KString("hi"));
    for (const KString& code : common)
        EXPECT_TRUE(Localisation::isKnownLocale(code)) << utf8(code);
}

TEST(Localisation, StringsNeedARegisteredTokenizer)
{
    ScriptTokenizer::setFactory(nullptr);
    std::map<KString, KString> entries{{KString("stale"), KString("entry")}};
    EXPECT_FALSE(parseStringsFile(KString("\"a\" = \"1\";"), entries));
    EXPECT_TRUE(entries.empty());
}

// A drive with one file whose watchers the test calls as the drive would.
class WatchedDrive : public FS::Drive {
public:
    KString text;
    std::vector<std::pair<KString, FS::Watcher>> watchers;

    PackFile::Content file(const KString& path) override
    {
        if (path != KString("/app/__kivo_l10n") || text.isEmpty())
            return PackFile::Content();
        return PackFile::Content(text);
    }
    void addWatcher(const KString& path, const FS::Watcher& watcher) override { watchers.emplace_back(path, watcher); }
    void removeWatcher(const KString& path, const FS::Watcher& watcher) override
    {
        for (auto it = watchers.begin(); it != watchers.end(); ++it) {
            if (it->first == path && it->second == watcher) {
                watchers.erase(it);
                return;
            }
        }
    }
    void fire()
    {
        const auto copy = watchers;
        for (const auto& [path, w] : copy)
            w.callback(this, path, w.userData);
    }
};

TEST(Localisation, LoadReadsUtf8AndFollowsTheFile)
{
    EventLoop::initMainLoop();
    auto* drive = new WatchedDrive;
    drive->text = KString::fromLiteral("{\"Localizable\": {\"fr\": {\"tea\": \"th\xC3\xA9\"}}}");
    const FS::Path path(drive, KString("/app/__kivo_l10n"));
    FS::Watcher stale;
    {
        Localisation l;
        int changes = 0;
        l.changed.connect([&] { ++changes; });
        l.setLanguage(KString("fr"));
        l.load(path, true);
        EXPECT_EQ(l.translate(KString("tea")), KString::fromUtf16(u"th\u00E9"));
        ASSERT_EQ(drive->watchers.size(), 1u);
        EXPECT_EQ(drive->watchers[0].first, path.path());
        EXPECT_EQ(drive->watchers[0].second.loop, EventLoop::mainLoop());
        stale = drive->watchers[0].second;

        // A change reads the file again.
        drive->text = KString::fromLiteral("{\"Localizable\": {\"fr\": {\"tea\": \"infusion\"}}}");
        const int before = changes;
        drive->fire();
        EXPECT_EQ(changes, before + 1);
        EXPECT_EQ(l.translate(KString("tea")), KString("infusion"));

        // Loading again watches once; a removed file leaves no tables.
        l.load(path, true);
        EXPECT_EQ(drive->watchers.size(), 1u);
        drive->text = KString();
        drive->fire();
        EXPECT_EQ(l.translate(KString("tea")), KString("tea"));

        // Without the flag the file is no longer followed.
        drive->text = KString::fromLiteral("{\"Localizable\": {\"fr\": {\"tea\": \"chai\"}}}");
        l.load(path, false);
        EXPECT_TRUE(drive->watchers.empty());
        EXPECT_EQ(l.translate(KString("tea")), KString("chai"));
        l.load(path, true);
        EXPECT_EQ(drive->watchers.size(), 1u);
    }
    // Destruction stops the watcher; a change queued before that is ignored.
    EXPECT_TRUE(drive->watchers.empty());
    stale.callback(drive, path.path(), stale.userData);
    drive->release();
}

TEST(Localisation, LoadThroughAMemoryDriveAndFromNowhere)
{
    PackFile pack;
    pack.appendData(KString("app/__kivo_l10n"), KString("{\"T\": {\"default\": {\"k\": \"v\"}}}"), 0);
    auto* drive = new MemoryDrive(pack.image());
    Localisation l;
    l.load(FS::Path(drive, KString("app/__kivo_l10n")), false);
    EXPECT_EQ(l.translate(KString("k"), KString("T")), KString("v"));
    l.load(FS::Path(drive, KString("app/missing")), false);
    EXPECT_TRUE(l.json().isEmpty());
    EXPECT_EQ(l.translate(KString("k"), KString("T")), KString("k"));
    l.load(FS::Path(), true); // a null path is neither read nor watched
    EXPECT_EQ(l.translate(KString("k"), KString("T")), KString("k"));
    drive->release();
}

} // namespace
