/*
 * Checks the small parsers around a share: ids taken from links, the service address, numbered
 * names and a pack's table of contents. The first three run mostly on tables of accepted and
 * refused inputs, where a refusal shows as an empty id, a false result or an invalid value.
 * ShareService keeps its address between tests, so the test that changes it restores it. The last
 * test cuts one record out of a pack image by its table location and opens it as a pack of its
 * own.
 */
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/share/numbered_name.h"
#include "core/share/pack_file_toc.h"
#include "core/share/share_id.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 40 + 14 + 10 = 64 characters. Mixing small letters, capitals and digits means that an id whose
// case was folded on the way would no longer match.
const std::string Id = std::string(40, 'a') + std::string(14, 'Z') + "0123456789";

} // namespace

TEST(ShareLinks, ShareIdFromUrl)
{
    ASSERT_EQ(Id.size(), 64u);
    const KString id(Id.c_str());
    const std::string host = ShareService::host().toStdString();
    // The bare flag admits an id without a link, also one prefixed with "cached", which has to be
    // in small letters. Scheme and host match in any case, while a 63-character id, another host,
    // a longer host name or a trailing "x" is refused.
    const struct {
        std::string text;
        bool bare;
        std::string want;
    } cases[] = {
        {"kivo://" + Id + "/", false, Id},
        {"kivo://" + Id, false, Id},
        {"kivo://" + Id.substr(1) + "/", false, ""},
        {"KIVO://" + Id, false, Id},
        {Id, true, Id},
        {Id, false, ""},
        {"cached" + Id, true, "cached" + Id},
        {"CACHED" + Id, true, ""},
        {"https://" + host + "/share/" + Id, false, Id},
        {"HTTP://WWW." + host + "/share/" + Id, false, Id},
        {"http://www." + host + "/share/x/" + Id, false, Id},
        {host + "/share/" + Id, false, Id},
        {"www." + host + "/share/" + Id, false, Id},
        {"https://other.example/share/" + Id, false, ""},
        {"https://" + host + ".example/share/" + Id, false, ""},
        {"https://" + host + "/shares/" + Id, false, ""},
        {"https://" + host + "/share/" + Id + "x", false, ""},
        {"ftp://" + host + "/share/" + Id, false, ""},
        {"", true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shareIdFromUrl(KString(c.text.c_str()), c.bare).toStdString(), c.want) << c.text;
        // An empty want means refusal, so it also gives the answer expected from isShareUrl.
        EXPECT_EQ(isShareUrl(KString(c.text.c_str()), c.bare), !c.want.empty()) << c.text;
    }
    EXPECT_TRUE(isShareId(id));
}

TEST(ShareLinks, TheServiceIsHttpsOrALoopbackHost)
{
    const KString base = ShareService::baseUrl(), host = ShareService::host();
    // Plain http is refused for a host that is not loopback, and https is refused when the host is
    // empty.
    EXPECT_FALSE(ShareService::set(KString("http://share.example"), KString("share.example")));
    EXPECT_FALSE(ShareService::set(KString("https://share.example"), KString()));
    // A refused call leaves the earlier address in place.
    EXPECT_EQ(ShareService::baseUrl(), base);
    EXPECT_TRUE(ShareService::set(KString("http://127.0.0.1:8123/"), KString("Share.Example")));
    // The trailing slash is dropped, so a path starting with a slash can be appended.
    EXPECT_EQ(ShareService::baseUrl(), KString("http://127.0.0.1:8123"));
    // The host was set as "Share.Example" and still matches a link in small letters.
    EXPECT_EQ(shareIdFromUrl(KString(("https://share.example/share/" + Id).c_str()), false), KString(Id.c_str()));
    EXPECT_TRUE(ShareService::set(base, host));
}

TEST(ShareLinks, NumberedNames)
{
    // Number 0 means no suffix, so "a:0" prints as "a". An invalid value has an empty name and
    // number -1; signs, a second colon, a missing part and a number too large for an int all lead
    // there.
    const struct {
        const char* text;
        bool valid;
        const char* name;
        int number;
        const char* printed;
    } cases[] = {
        {"a", true, "a", 0, "a"},
        {"a:3", true, "a", 3, "a:3"},
        {"a:0", true, "a", 0, "a"},
        {":3", false, "", -1, ""},
        {"a:-1", false, "", -1, ""},
        {"a:x", false, "", -1, ""},
        {"a:+3", false, "", -1, ""},
        {"a:", false, "", -1, ""},
        {"a:99999999999", false, "", -1, ""},
        {"", false, "", -1, ""},
        {"a:b:2", false, "", -1, ""},
    };
    for (const auto& c : cases) {
        const NumberedName parsed = NumberedName::parse(KString(c.text));
        EXPECT_EQ(parsed.isValid(), c.valid) << c.text;
        EXPECT_EQ(parsed.name(), KString(c.name)) << c.text;
        EXPECT_EQ(parsed.number(), c.number) << c.text;
        EXPECT_EQ(parsed.toString(), KString(c.printed)) << c.text;
    }
    EXPECT_FALSE(NumberedName().isValid());
    EXPECT_EQ(NumberedName().number(), -1);
    EXPECT_FALSE(NumberedName(KString("a"), -2).isValid());

    // From a file: its UTF-8 text; no file, the invalid value.
    PackFile pack;
    // The bytes c3 a9 are one character in UTF-8, so the name read back has four characters, not
    // five.
    pack.appendData(KString("hash"), KString("caf\xc3\xa9:7"), PackFile::Plain);
    auto* drive = new MemoryDrive(pack.image());
    const NumberedName read = NumberedName::read(FS::Path(drive, KString("hash")));
    EXPECT_EQ(read.name(), KString::fromUtf8(std::string("caf\xc3\xa9")));
    EXPECT_EQ(read.number(), 7);
    EXPECT_FALSE(NumberedName::read(FS::Path(drive, KString("missing"))).isValid());
    // The drive is given up through release, not delete, and last, because both paths above were
    // built from its raw pointer.
    drive->release();
}

TEST(ShareLinks, TableOfContents)
{
    PackFile pack;
    pack.appendData(KString("App.kivo"), KString("Rectangle { }\n"), PackFile::Plain);
    pack.appendData(KString("images/logo.png"), KString("not a picture"), PackFile::Plain);
    const PackFileTOC toc(pack.tableOfContents());
    std::vector<KString> names;
    toc.forEach([&](const KString& name, std::pair<int32_t, int32_t> at) {
        names.push_back(name);
        EXPECT_GT(at.second, 0) << name.toStdString();
        // Returning true continues the walk; both names are needed below.
        return true;
    });
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], KString("images/logo.png"));
    EXPECT_EQ(toc.digest(KString("App.kivo")), pack.digest(KString("App.kivo")));
    // A missing name gives offset 0 and size 0, so a caller can recognise it by the size.
    EXPECT_EQ(toc.location(KString("none")), std::make_pair(0, 0));
    EXPECT_TRUE(toc.digest(KString("none")).isEmpty());
    // The record a location names is the file's pack record.
    const auto [offset, size] = toc.location(KString("images/logo.png"));
    // The slice has no table around it and still opens as a pack, which is what makes fetching a
    // single record by range possible.
    const PackFile one(pack.image().mid(offset, size));
    EXPECT_EQ(one.file(KString("images/logo.png")), KString("not a picture"));
}
