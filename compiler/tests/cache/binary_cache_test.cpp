#include "compiler/cache/binary_cache.h"
#include "compiler/link/segment.h"
#include "core/file/kfile.h"
#include "core/file/platform/standard_paths.h"
#include "core/string/kstring_codec.h"
#include "core/tests/support/scratch_folder.h"
#include "support/cache_home_fixture.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/vme.h"
#include "vm/object/link_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const KString Key("0123456789abcdef0123456789abcdef");
const KString OtherKey("fedcba9876543210fedcba9876543210");
const KString Name("appkfs");
// A key of the command line's module store, whose header digests by stretches.
const KString StoreName = KString::fromLatin1(std::string(Helium::ModuleStoreKeyPrefix) + "0123456789abcdef");

// Module data: bit 0 of the fifth byte says "compiled without debug data".
KString module(bool release, char fill)
{
    std::string bytes = std::string("KIVO") + char(release ? 1 : 0) + std::string(40, fill);
    bytes[10] = '\0';
    bytes[11] = char(0xE9);
    return KString::fromLatin1(bytes);
}

std::string_view bytesOf(const KString& data)
{
    return std::string_view(data.constData(), size_t(data.length()));
}

KString fileFor(const KString& payload, const KString& key = Key, const KString& name = Name)
{
    return Helium::binaryCacheBuildId() + key +
        KString::fromLatin1(Helium::binaryCacheHeaderDigest(name, bytesOf(payload))) + payload;
}

class BinaryCache : public KivoTest::CacheHomeFixture {
protected:
    BinaryCache() : CacheHomeFixture("binary_cache") { }

    KString path(const KString& name = Name) const { return Helium::binaryCachePath(name); }
    void put(const KString& content, const KString& name = Name) const
    {
        ::mkdir((m_folder + "/kivo").c_str(), 0755);
        ASSERT_TRUE(KFile::writeFile(path(name), content));
    }
    KString stored(const KString& name = Name) const
    {
        KResult<KString> read = KFile::tryReadFile(path(name));
        return read.ok() ? read.value() : KString("<none>");
    }
    // The file as a load reads it: a patch placed over its base.
    KString whole(const KString& name = Name) const
    {
        const std::optional<std::string> bytes = Helium::binaryCacheFileBytes(name);
        return bytes ? KString::fromLatin1(*bytes) : KString("<none>");
    }
    // A release module of size bytes stored whole, then stored again as an
    // edit stores it with the byte at `at` changed: a patch over the first
    // file as its base. An empty digest when a step failed.
    struct Patched {
        KString first, edited;
        std::string firstDigest;
    };
    Patched storeWholeThenPatch(size_t size, size_t at) const
    {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 43) >> 2);
        bytes[4] = 1; // release
        Patched out;
        out.first = KString::fromLatin1(bytes);
        EXPECT_TRUE(Helium::storeBinaryCache(StoreName, Key, out.first));
        const std::string digest = Helium::binaryCacheHeaderDigest(StoreName, bytesOf(out.first));
        std::optional<KStringBytes> read = Helium::binaryCachePayloadOf(StoreName, digest);
        EXPECT_TRUE(read);
        if (!read)
            return out;
        KStringBytes image = std::move(*read);
        image.data()[at] ^= 0x33;
        const std::vector<std::pair<uint64_t, uint64_t>> written = {{at, 1}};
        out.edited = Helium::binaryCacheModuleOf(StoreName, std::move(image), &written);
        EXPECT_TRUE(Helium::storeBinaryCache(StoreName, Key, out.edited));
        out.firstDigest = digest;
        return out;
    }
    // The names of the temporary files left in the cache folder.
    std::vector<std::string> temporaries() const
    {
        std::vector<std::string> names;
        std::error_code failure;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder + "/kivo", failure)) {
            if (entry.path().extension() == ".tmp")
                names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(BinaryCache, WhenTheFileIsUsedAndWhenItIsRebuilt)
{
    const KString cached = module(true, 'c');
    const KString fresh = module(true, 'f');
    KString flipped = fileFor(cached);
    flipped.data()[flipped.length() - 1] ^= 0x01;
    KString foreign = fileFor(cached);
    foreign.data()[0] ^= 0x20;
    const KString noPayload = Helium::binaryCacheBuildId() + Key + KString().md5Hex();

    struct Row {
        const char* what;
        std::function<void()> prepare;
        KString key;
        KString built; // what the callback returns
        bool builds; // the callback runs
        KString result;
        KString fileAfter;
        bool discardLine;
    };
    const Row rows[] = {
        {"no file yet", [] {}, Key, fresh, true, fresh, fileFor(fresh), false},
        {"same keys", [&] { put(fileFor(cached)); }, Key, fresh, false, cached, fileFor(cached), false},
        {"a 104-character file", [&] { put(noPayload); }, Key, fresh, true, fresh, fileFor(fresh), false},
        {"one flipped payload byte", [&] { put(flipped); }, Key, fresh, true, fresh, fileFor(fresh), true},
        {"another build's file", [&] { put(foreign); }, Key, fresh, true, fresh, fileFor(fresh), false},
        {"another content key", [&] { put(fileFor(cached, OtherKey)); }, Key, fresh, true, fresh, fileFor(fresh),
            false},
        {"cut short", [&] { put(fileFor(cached).mid(0, 60)); }, Key, fresh, true, fresh, fileFor(fresh), false},
        {"an empty file", [&] { put(KString("")); }, Key, fresh, true, fresh, fileFor(fresh), false},
        {"a content key of 31 characters", [&] { put(fileFor(cached)); }, Key.mid(1), fresh, true, fresh,
            fileFor(cached), false},
        {"a content key of 33 characters", [&] { put(fileFor(cached)); }, Key + KString("0"), fresh, true, fresh,
            fileFor(cached), false},
        {"compiled with debug data: not stored", [&] { put(foreign); }, Key, module(false, 'd'), true,
            module(false, 'd'), foreign, false},
        {"a failed compile: not stored", [] {}, Key, KString(), true, KString(), KString("<none>"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ::unlink(path().toStdString().c_str());
        row.prepare();
        int builds = 0;
        testing::internal::CaptureStdout();
        const KString result = Helium::loadBinaryCache(Name, row.key, [&] {
            ++builds;
            return row.built;
        });
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(builds, row.builds ? 1 : 0);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(stored(), row.fileAfter);
        EXPECT_EQ(printed, row.discardLine ? "Discarding corrupted binary cache\n" : "");
    }
}

// The module store's header digests the payload by its stretches: a hit
// is the payload whole; damage in any stretch, a length that moved, or a
// header that carries the payload's MD5 (the desktop file's kind) is
// discarded with the line and compiled again.
TEST_F(BinaryCache, TheModuleStoresHeaderDigestsThePayloadByItsStretches)
{
    constexpr size_t Stretch = 16 * 1024;
    std::string bytes(3 * Stretch + 41, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 29) >> 2);
    bytes[4] = 1; // release
    const KString cached = KString::fromLatin1(bytes);
    const KString fresh = module(true, 'f');
    EXPECT_NE(Helium::binaryCacheHeaderDigest(StoreName, bytes), KStringCodec::md5Hex(bytes));
    auto damaged = [&](size_t at) {
        KString file = fileFor(cached, Key, StoreName);
        file.data()[104 + at] ^= 0x08;
        return file;
    };
    const KString withMd5 =
        Helium::binaryCacheBuildId() + Key + KString::fromLatin1(KStringCodec::md5Hex(bytes)) + cached;
    const struct {
        const char* what;
        KString file;
        bool hit;
    } rows[] = {
        {"as stored", fileFor(cached, Key, StoreName), true},
        {"a byte flipped in the first stretch", damaged(9), false},
        {"a byte flipped in the second stretch", damaged(Stretch + 3), false},
        {"the last byte flipped", damaged(bytes.size() - 1), false},
        {"a byte more", fileFor(cached, Key, StoreName) + KString("x"), false},
        {"the payload's MD5 in the header", withMd5, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        put(row.file, StoreName);
        int builds = 0;
        testing::internal::CaptureStdout();
        const KString result = Helium::loadBinaryCache(StoreName, Key, [&] {
            ++builds;
            return fresh;
        });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.hit ? "" : "Discarding corrupted binary cache\n");
        EXPECT_EQ(builds, row.hit ? 0 : 1);
        EXPECT_EQ(result, row.hit ? cached : fresh);
        EXPECT_EQ(stored(StoreName), row.hit ? row.file : fileFor(fresh, Key, StoreName));
    }
}

TEST_F(BinaryCache, UnusableFilesAndFoldersStillGiveTheCompileResult)
{
    const KString fresh = module(true, 'f');
    // A folder where the file should be: nothing read, nothing written.
    ::mkdir((m_folder + "/kivo").c_str(), 0755);
    ASSERT_EQ(::mkdir(path().toStdString().c_str(), 0755), 0);
    EXPECT_EQ(Helium::loadBinaryCache(Name, Key, [&] { return fresh; }), fresh);
    EXPECT_TRUE(KFile::isDir(path()));

    // A file that cannot be read (a link to itself): compiled afresh, and the
    // fresh file takes the link's place.
    ASSERT_EQ(::rmdir(path().toStdString().c_str()), 0);
    ASSERT_EQ(::symlink(path().toStdString().c_str(), path().toStdString().c_str()), 0);
    int builds = 0;
    EXPECT_EQ(Helium::loadBinaryCache(Name, Key,
                  [&] {
                      ++builds;
                      return fresh;
                  }),
        fresh);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(stored(), fileFor(fresh));

    // No name key: the callback runs and nothing is touched.
    EXPECT_EQ(Helium::loadBinaryCache(KString(), Key, [&] { return fresh; }), fresh);

    // A cache folder that cannot be made (its parent is a file).
    const std::string blocker = m_folder + "/blocker";
    ASSERT_TRUE(KFile::writeFile(KString::fromUtf8(blocker), KString("x")));
    setenv("XDG_CACHE_HOME", (blocker + "/cache").c_str(), 1);
    EXPECT_EQ(Helium::loadBinaryCache(Name, Key, [&] { return fresh; }), fresh);
}

TEST_F(BinaryCache, ASideFileIsReadWholeOrNotAtAll)
{
    ::mkdir((m_folder + "/kivo").c_str(), 0755);
    const std::string folder = m_folder + "/kivo/";
    // Lengths around the read's first buffer (the file's length and one) and
    // its later 64 KiB steps.
    for (const size_t length : {size_t(0), size_t(1), size_t(4095), size_t(70000), size_t(200001)}) {
        std::string bytes(length, '\0');
        for (size_t i = 0; i < length; ++i)
            bytes[i] = char(i * 7 + (i >> 9));
        const KString file = KString::fromUtf8(folder + "side-" + std::to_string(length));
        ASSERT_TRUE(Helium::writeCacheFile(file, bytes, std::string_view()));
        std::string read = "left over";
        EXPECT_TRUE(Helium::readCacheSideFile(file, read)) << length;
        EXPECT_EQ(read, bytes) << length;
    }
    // A missing file, a folder and a FIFO (which must not hold the read):
    // false, and nothing left from before.
    ASSERT_EQ(::mkdir((folder + "a-folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((folder + "a-fifo").c_str(), 0600), 0);
    for (const char* name : {"missing", "a-folder", "a-fifo"}) {
        std::string read = "left over";
        EXPECT_FALSE(Helium::readCacheSideFile(KString::fromUtf8(folder + name), read)) << name;
        EXPECT_TRUE(read.empty()) << name;
    }
}

// A file written from many parts (more than one system call takes, empty
// ones among them) holds them in their order.
TEST_F(BinaryCache, ACacheFileOfManyPartsHoldsThemInOrder)
{
    ::mkdir((m_folder + "/kivo").c_str(), 0755);
    std::vector<std::string> texts;
    std::string whole;
    for (int i = 0; i < 3000; ++i) {
        texts.push_back(i % 7 == 0 ? std::string() : std::to_string(i) + std::string(size_t(i % 300), 'x') + "\n");
        whole += texts.back();
    }
    const std::vector<std::string_view> parts(texts.begin(), texts.end());
    const KString file = KString::fromUtf8(m_folder + "/kivo/parts");
    ASSERT_TRUE(Helium::writeCacheFile(file, std::span<const std::string_view>(parts)));
    std::string read;
    ASSERT_TRUE(Helium::readCacheSideFile(file, read));
    EXPECT_EQ(read, whole);
}

TEST_F(BinaryCache, NameKeysStayInsideTheCacheFolder)
{
    const KString fresh = module(true, 'f');
    const KString folder = StandardPaths::cachePath();
    for (const char* key : {"../../escape", "a/b", "..", "/etc/passwd"}) {
        SCOPED_TRACE(key);
        const KString file = Helium::binaryCachePath(KString(key));
        EXPECT_TRUE(file.startsWith(folder + KString("/kivo-compilecache-")));
        EXPECT_EQ(file.mid(folder.length() + 1).indexOf(KChar('/')), -1);
        EXPECT_EQ(Helium::loadBinaryCache(KString(key), Key, [&] { return fresh; }), fresh);
        EXPECT_TRUE(KFile::exists(file));
    }
    EXPECT_FALSE(KFile::exists(KString::fromUtf8(m_folder + "/escape")));
}

// Each store digests the payload in full or goes on from the note of the
// last stored one: whatever the note holds, the file is the one a full
// digest writes. A note that gives a wrong digest (as a hash collision
// would) costs one compile: the read refuses the file and drops the note.
TEST_F(BinaryCache, StoresGoOnFromTheLastPayloadsNoteAndAlwaysWriteItsDigest)
{
    const KString notePath = Helium::binaryCacheSideFile(Name, KString(".digests"));
    auto payload = [](size_t length, size_t changedAt = std::string::npos) {
        std::string bytes(length, '\0');
        for (size_t i = 0; i < length; ++i)
            bytes[i] = char((i * 131) >> 3);
        bytes[4] = 1; // release
        if (changedAt < length)
            bytes[changedAt] ^= 0x40;
        return KString::fromLatin1(bytes);
    };
    constexpr size_t Stretch = 16 * 1024;
    const size_t base = 5 * Stretch + 100;
    const struct {
        const char* what;
        KString data;
    } steps[] = {
        {"no note yet", payload(base)},
        {"the same payload", payload(base)},
        {"a byte changed in the third stretch", payload(base, 2 * Stretch + 7)},
        {"a byte changed in the first stretch", payload(base, 9)},
        {"a byte changed in the last stretch", payload(base, base - 1)},
        {"longer", payload(base + 3 * Stretch)},
        {"shorter, ending on a stretch", payload(4 * Stretch)},
        {"longer again, past the last payload's end", payload(6 * Stretch + 1)},
        {"shorter than one stretch", payload(300)},
        {"the first one again", payload(base)},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_TRUE(Helium::storeBinaryCache(Name, Key, step.data));
        EXPECT_EQ(stored(), fileFor(step.data));
        EXPECT_TRUE(KFile::exists(notePath));
    }

    // A damaged note is not used.
    KString note = KFile::readFile(notePath);
    ASSERT_GT(note.length(), 60);
    note.data()[40] ^= 0x01;
    ASSERT_TRUE(KFile::writeFile(notePath, note));
    const KString other = payload(base, 3 * Stretch);
    EXPECT_TRUE(Helium::storeBinaryCache(Name, Key, other));
    EXPECT_EQ(stored(), fileFor(other));

    // A note whose own check holds but whose digest is wrong.
    note = KFile::readFile(notePath);
    std::string bytes(note.constData(), size_t(note.length()));
    bytes[bytes.size() - 17] ^= 0x01; // the last byte of the final digest
    const Helium::SegmentDigest check =
        Helium::storedSegmentDigestOf(std::string_view(bytes).substr(0, bytes.size() - 16));
    bytes.replace(bytes.size() - 16, 16, reinterpret_cast<const char*>(check.data()), 16);
    ASSERT_TRUE(KFile::writeFile(notePath, KString::fromLatin1(bytes)));
    EXPECT_TRUE(Helium::storeBinaryCache(Name, Key, other));
    EXPECT_NE(stored(), fileFor(other));
    int builds = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Helium::loadBinaryCache(Name, Key,
                  [&] {
                      ++builds;
                      return other;
                  }),
        other);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Discarding corrupted binary cache\n");
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(stored(), fileFor(other));
}

TEST_F(BinaryCache, ThePayloadOfTheLastStoreIsReadBackWholeOrRefused)
{
    std::string bytes(3 * 16 * 1024 + 77, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 37) >> 2);
    bytes[4] = 1; // release
    const KString data = KString::fromLatin1(bytes);
    const std::string digest = data.md5Hex().toStdString();
    ASSERT_TRUE(Helium::storeBinaryCache(Name, Key, data));
    const KString file = stored();
    std::string why = "unset";
    std::optional<KStringBytes> read = Helium::binaryCachePayloadOf(Name, digest, &why);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->view(), bytes);
    // Held in the file's private mapping, not copied: a link's writes over
    // it leave the file as stored.
    EXPECT_TRUE(read->isMapped());
    read->data()[7] ^= 1;
    read->data()[read->size() - 1] ^= 1;
    EXPECT_EQ(stored(), file);
    read.reset();
    EXPECT_EQ(Helium::binaryCachePayloadOf(Name, std::string(32, '0'), &why), std::nullopt);
    EXPECT_EQ(why, "");
    // The read began the next module's file; a store that is not of a
    // module made from the read goes without it.
    EXPECT_EQ(temporaries().size(), 1u);
    ASSERT_TRUE(Helium::storeBinaryCache(Name, Key, data));
    EXPECT_EQ(temporaries(), std::vector<std::string>());

    const int header = 104;
    const struct {
        const char* what;
        KString content;
        const char* why;
    } cases[] = {
        {"empty", KString(), "the module cache file is unreadable or cut short"},
        {"shorter than its header", file.left(20), "the module cache file is unreadable or cut short"},
        {"only its header", file.left(header), "the module cache's payload is cut short"},
        {"one byte short", file.left(file.length() - 1), "the module cache's payload is cut short"},
        {"a byte changed in the last stretch", file.left(file.length() - 1) + KString("x"),
            "the module cache's payload is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.content);
        EXPECT_EQ(Helium::binaryCachePayloadOf(Name, digest, &why), std::nullopt);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(temporaries(), std::vector<std::string>());
    }
}

// The module of a linked image (its very buffer) gets the digest made
// while its caller goes on: that of its bytes, going on from the checked
// payload's note where the written stretches say the rest is unchanged. It
// is handed to work given while it is made or after, before the module is
// stored (the store waits for that work), and the store writes it.
TEST_F(BinaryCache, TheModuleOfAnImageHasTheDigestOfItsBytes)
{
    constexpr size_t Stretch = 16 * 1024;
    std::string payload(4 * Stretch + 300, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = char((i * 53) >> 3);
    payload[4] = 1; // release
    using Written = std::vector<std::pair<uint64_t, uint64_t>>;
    const struct {
        const char* what;
        size_t changedAt; // npos: none
        size_t length; // of the image
        std::optional<Written> written; // nothing: not linked over the payload
    } cases[] = {
        {"nothing written", std::string::npos, payload.size(), Written{}},
        {"a byte written in the second stretch", Stretch + 5, payload.size(), Written{{Stretch + 5, 1}}},
        {"the last byte written", payload.size() - 1, payload.size(), Written{{payload.size() - 1, 1}}},
        {"grown past the payload's end", payload.size() + 10, payload.size() + 2 * Stretch,
            Written{{payload.size(), 2 * Stretch}}},
        {"cut inside its third stretch", Stretch + 9, 2 * Stretch + 100, Written{{Stretch + 9, 1}}},
        {"a byte changed, not linked over the payload", 2 * Stretch + 1, payload.size(), std::nullopt},
    };
    for (const auto& c : cases) {
        for (const auto& [name, late] :
            {std::pair(Name, false), std::pair(Name, true), std::pair(StoreName, false), std::pair(StoreName, true)}) {
            SCOPED_TRACE(std::string(c.what) + ", " + name.toStdString() +
                (late ? ", handed over once made" : ", handed over while made"));
            const KString last = KString::fromLatin1(payload);
            ASSERT_TRUE(Helium::storeBinaryCache(name, Key, last));
            std::optional<KStringBytes> read =
                Helium::binaryCachePayloadOf(name, Helium::binaryCacheHeaderDigest(name, bytesOf(last)));
            ASSERT_TRUE(read);
            // The read began the next module's file, which the module's
            // store renames; the module store's read keeps the file read as
            // the base of a patch instead.
            const std::vector<std::string> begun = temporaries();
            EXPECT_EQ(begun.size(), name == StoreName ? 0u : 1u);
            KStringBytes image = std::move(*read);
            image.resize(c.length, '\x5a');
            if (c.changedAt < image.size())
                image.data()[c.changedAt] ^= 0x21;
            const std::string linked(image.view());
            const char* const buffer = image.data();
            std::string digest;
            KString storedWhenDigested;
            Helium::DigestFollowUp followUp;
            const KString module =
                Helium::binaryCacheModuleOf(name, std::move(image), c.written ? &*c.written : nullptr, &followUp);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) // a sanitizer's realloc moves every block
            EXPECT_EQ(module.constData(), buffer);
#else
            (void)buffer;
#endif
            ASSERT_EQ(std::string(module.constData(), size_t(module.length())), linked);
            // The module store writes a patch over the file read, unless
            // the image grew past its mapping: then the whole file, begun
            // now.
            const bool patched = name == StoreName && c.length <= payload.size();
            if (late) {
                Helium::binaryCacheSettle();
                EXPECT_EQ(temporaries().size(), begun.size() + (name == StoreName && !patched ? 1 : 0));
            }
            followUp.then([&](const std::string& hex) {
                storedWhenDigested = whole(name);
                digest = hex;
            });
            EXPECT_TRUE(Helium::storeBinaryCache(name, Key, module));
            EXPECT_EQ(digest, Helium::binaryCacheHeaderDigest(name, bytesOf(module)));
            EXPECT_EQ(storedWhenDigested, fileFor(last, Key, name));
            EXPECT_EQ(whole(name), fileFor(module, Key, name));
            EXPECT_EQ(stored(name).mid(104, 17) == KString("kivo-module-patch"), patched);
            EXPECT_EQ(temporaries(), std::vector<std::string>());
        }
    }
}

// The module's file is written from what the image's pages hold, not from
// the link's account of what it wrote: a byte changed where the account
// says nothing was written is in the stored file, whose header digest (made
// from that account) then refuses it, so a wrong module is never answered.
TEST_F(BinaryCache, TheModulesFileHoldsItsBytesWhereTheLinkNotedNoWrite)
{
    constexpr size_t Stretch = 16 * 1024;
    std::string payload(6 * Stretch + 700, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = char((i * 71) >> 3);
    payload[4] = 1; // release
    const KString last = KString::fromLatin1(payload);
    ASSERT_TRUE(Helium::storeBinaryCache(StoreName, Key, last));
    std::optional<KStringBytes> read =
        Helium::binaryCachePayloadOf(StoreName, Helium::binaryCacheHeaderDigest(StoreName, bytesOf(last)));
    ASSERT_TRUE(read);
    KStringBytes image = std::move(*read);
    const std::vector<std::pair<uint64_t, uint64_t>> written = {{Stretch + 3, 1}};
    image.data()[Stretch + 3] ^= 0x11;
    image.data()[4 * Stretch + 9] ^= 0x22; // not in the account
    const std::string linked(image.view());
    const KString linkedModule = Helium::binaryCacheModuleOf(StoreName, std::move(image), &written);
    EXPECT_TRUE(Helium::storeBinaryCache(StoreName, Key, linkedModule));
    const KString file = whole(StoreName);
    ASSERT_GT(file.length(), 104);
    EXPECT_TRUE(std::string_view(file.constData(), size_t(file.length())).substr(104) == linked);
    const KString fresh = module(true, 'f');
    testing::internal::CaptureStdout();
    EXPECT_EQ(Helium::loadBinaryCache(StoreName, Key, [&] { return fresh; }), fresh);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Discarding corrupted binary cache\n");
}

// The module store after an edit: each store of a module linked over the
// payload read writes a patch over the file read (the first time a hard
// link to it, named by its digest), and every reader gives the edit's
// module. A patch grown past its bound is compacted: a whole file, the
// bases gone, and the next edit patches over that file.
TEST_F(BinaryCache, EachEditsPatchGivesItsModuleUntilACompaction)
{
    constexpr size_t Block = 4096;
    std::string bytes(256 * Block + 500, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 61) >> 3);
    bytes[4] = 1; // release
    KString last = KString::fromLatin1(bytes);
    ASSERT_TRUE(Helium::storeBinaryCache(StoreName, Key, last));
    auto bases = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder + "/kivo")) {
            if (entry.path().extension() == ".base")
                names.push_back(entry.path().filename().string());
        }
        return names;
    };
    auto isPatch = [](const KString& file) { return file.mid(104, 17) == KString("kivo-module-patch"); };
    EXPECT_TRUE(bases().empty());
    int compactions = 0, patchesAfter = 0;
    std::string baseDigest = Helium::binaryCacheHeaderDigest(StoreName, bytesOf(last));
    size_t lastPatch = 0;
    for (int edit = 0; edit < 40 && patchesAfter < 2; ++edit) {
        SCOPED_TRACE("edit " + std::to_string(edit));
        std::optional<KStringBytes> read =
            Helium::binaryCachePayloadOf(StoreName, Helium::binaryCacheHeaderDigest(StoreName, bytesOf(last)));
        ASSERT_TRUE(read);
        ASSERT_TRUE(read->view() == bytesOf(last));
        KStringBytes image = std::move(*read);
        // Each edit writes a block of its own, the last one within the
        // payload's last, partial block.
        const size_t at = edit == 0 ? image.size() - 3 : size_t(edit) * 5 * Block + size_t(edit);
        image.data()[at] ^= 0x5a;
        const std::vector<std::pair<uint64_t, uint64_t>> written = {{at, 1}};
        const KString module = Helium::binaryCacheModuleOf(StoreName, std::move(image), &written);
        ASSERT_TRUE(Helium::storeBinaryCache(StoreName, Key, module));
        EXPECT_EQ(whole(StoreName), fileFor(module, Key, StoreName));
        EXPECT_EQ(Helium::loadBinaryCache(StoreName, Key,
                      [] {
                          ADD_FAILURE() << "compiled on a hit";
                          return KString();
                      }),
            module);
        const KString file = stored(StoreName);
        if (isPatch(file)) {
            // Only what the edits wrote: a few blocks, growing by one.
            EXPECT_GT(size_t(file.length()), lastPatch);
            EXPECT_LT(size_t(file.length()), bytes.size() / 8);
            lastPatch = size_t(file.length());
            EXPECT_EQ(bases(),
                std::vector<std::string>{"kivo-compilecache-" + StoreName.toStdString() + "." + baseDigest + ".base"});
            patchesAfter += compactions;
        } else {
            EXPECT_EQ(compactions, 0) << "compacted twice";
            EXPECT_GT(edit, 1);
            ++compactions;
            EXPECT_TRUE(bases().empty());
            baseDigest = Helium::binaryCacheHeaderDigest(StoreName, bytesOf(module));
            lastPatch = 0;
        }
        last = module;
    }
    EXPECT_EQ(compactions, 1);
    EXPECT_EQ(patchesAfter, 2);
    EXPECT_EQ(temporaries(), std::vector<std::string>());
}

// A patch or its base damaged, cut short, missing or another file: the read
// refuses it with its reason, a load discards it with one line and
// compiles, and the store of that compile leaves a whole file and no base.
TEST_F(BinaryCache, ADamagedPatchOrBaseIsRefusedAndRebuilt)
{
    constexpr size_t Block = 4096;
    const Patched patched = storeWholeThenPatch(64 * Block + 77, 9 * Block + 11);
    ASSERT_FALSE(patched.firstDigest.empty());
    const KString& first = patched.first;
    const KString& edited = patched.edited;
    const std::string& firstDigest = patched.firstDigest;
    const std::string digest = Helium::binaryCacheHeaderDigest(StoreName, bytesOf(edited));
    const KString basePath = Helium::binaryCacheSideFile(StoreName, KString::fromLatin1("." + firstDigest + ".base"));
    const KString patch = stored(StoreName);
    const KString base = KFile::readFile(basePath);
    ASSERT_EQ(patch.mid(104, 17), KString("kivo-module-patch"));
    ASSERT_EQ(base, fileFor(first, Key, StoreName));
    auto flipped = [](KString text, int at) {
        text.data()[at] ^= 0x04;
        return text;
    };
    const KString otherBase = fileFor(KString::fromLatin1(std::string(size_t(first.length()), 'o')), Key, StoreName);
    const struct {
        const char* what;
        KString patch, base; // an empty base: none
        const char* why;
    } cases[] = {
        {"a byte of the patch's blocks flipped", flipped(patch, patch.length() - 100), base,
            "the module cache's patch is damaged"},
        {"a byte of the patch's head flipped", flipped(patch, 104 + 30), base, "the module cache's patch is damaged"},
        {"the patch cut short", patch.left(patch.length() - 1), base, "the module cache's patch is damaged"},
        {"a byte of the base's payload flipped", patch, flipped(base, 104 + 30 * Block),
            "the module cache's payload is damaged"},
        {"the base cut short", patch, base.left(base.length() - 1), "the module cache's patch names another base"},
        {"the base another build's", patch, flipped(base, 0), "the module cache's patch names another base"},
        {"another base in its place", patch, otherBase, "the module cache's patch names another base"},
        {"the base missing", patch, KString(), "the module cache's patch names a missing base"},
    };
    const KString fresh = module(true, 'f');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.patch, StoreName);
        (void)KFile::remove(basePath);
        if (!c.base.isEmpty()) {
            ASSERT_TRUE(KFile::writeFile(basePath, c.base));
        }
        // The note of the edited module, which the refused read keeps.
        std::string why;
        EXPECT_EQ(Helium::binaryCachePayloadOf(StoreName, digest, &why), std::nullopt);
        EXPECT_EQ(why, c.why);
        int builds = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(Helium::loadBinaryCache(StoreName, Key,
                      [&] {
                          ++builds;
                          return fresh;
                      }),
            fresh);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Discarding corrupted binary cache\n");
        EXPECT_EQ(builds, 1);
        EXPECT_EQ(stored(StoreName), fileFor(fresh, Key, StoreName));
        EXPECT_FALSE(KFile::exists(basePath));
        // The note the next case's read takes, that of the edited module.
        (void)Helium::binaryCacheDigestOf(StoreName, edited);
        ASSERT_TRUE(Helium::storeBinaryCache(StoreName, Key, edited));
    }
}

// A base that went between the read and the store (a whole file stored
// meanwhile removes the bases): the store writes the whole file rather than
// put a patch in place that names a missing base.
TEST_F(BinaryCache, NoPatchIsPutInPlaceOverABaseThatWent)
{
    std::string bytes(32 * 4096 + 9, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 29) >> 3);
    bytes[4] = 1; // release
    KString last = KString::fromLatin1(bytes);
    ASSERT_TRUE(Helium::storeBinaryCache(StoreName, Key, last));
    const KString basePath = Helium::binaryCacheSideFile(
        StoreName, KString::fromLatin1("." + Helium::binaryCacheHeaderDigest(StoreName, bytesOf(last)) + ".base"));
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "over a base read" : "over the whole file read, made a base");
        std::optional<KStringBytes> read =
            Helium::binaryCachePayloadOf(StoreName, Helium::binaryCacheHeaderDigest(StoreName, bytesOf(last)));
        ASSERT_TRUE(read);
        KStringBytes image = std::move(*read);
        image.data()[5 * 4096] ^= 0x11;
        const std::vector<std::pair<uint64_t, uint64_t>> written = {{5 * 4096, 1}};
        const KString module = Helium::binaryCacheModuleOf(StoreName, std::move(image), &written);
        if (named) {
            ASSERT_TRUE(KFile::exists(basePath));
            ASSERT_TRUE(KFile::remove(basePath));
        }
        ASSERT_TRUE(Helium::storeBinaryCache(StoreName, Key, module));
        EXPECT_EQ(whole(StoreName), fileFor(module, Key, StoreName));
        EXPECT_EQ(stored(StoreName).mid(104, 17) == KString("kivo-module-patch"), !named);
        last = module;
    }
}

// A hit answers the cache file's own pages, a patch's blocks placed over
// its base in this process only: neither file is written, and the answer
// keeps its bytes when a later store replaces the file and removes the base.
TEST_F(BinaryCache, AHitsModuleHoldsTheFilesBytesWithoutWritingThem)
{
    const Patched patched = storeWholeThenPatch(40 * 4096 + 123, 7 * 4096 + 5);
    ASSERT_FALSE(patched.firstDigest.empty());
    const KString& first = patched.first;
    const KString& edited = patched.edited;
    const std::string& firstDigest = patched.firstDigest;
    const KString basePath = Helium::binaryCacheSideFile(StoreName, KString::fromLatin1("." + firstDigest + ".base"));
    const KString patchFile = stored(StoreName);
    const KString baseFile = KFile::readFile(basePath);
    ASSERT_EQ(patchFile.mid(104, 17), KString("kivo-module-patch"));
    auto hit = [&] {
        return Helium::loadBinaryCache(StoreName, Key, [] {
            ADD_FAILURE() << "compiled on a hit";
            return KString();
        });
    };

    const KString fromPatch = hit();
    EXPECT_EQ(fromPatch, edited);
    EXPECT_EQ(stored(StoreName), patchFile);
    EXPECT_EQ(KFile::readFile(basePath), baseFile);
    // A whole file stored over it (no read before: not a patch) removes the base.
    const KString other = module(true, 'o');
    ASSERT_TRUE(Helium::storeBinaryCache(StoreName, Key, other));
    ASSERT_FALSE(KFile::exists(basePath));
    EXPECT_EQ(fromPatch, edited);

    const KString fromWhole = hit();
    EXPECT_EQ(fromWhole, other);
    EXPECT_EQ(stored(StoreName), fileFor(other, Key, StoreName));
    ASSERT_TRUE(Helium::storeBinaryCache(StoreName, Key, first));
    EXPECT_EQ(fromWhole, other);
}

// Work given while a large module's digest is still made runs on the
// digest's thread, and the store of the module waits for it.
TEST_F(BinaryCache, TheStoreOfAModuleWaitsForWorkOnItsDigestsThread)
{
    // Tens of milliseconds of MD5: the work is given long before the end.
    KStringBytes image;
    image.resize(size_t(32) << 20, '\x33');
    image[4] = 1; // release
    Helium::DigestFollowUp followUp;
    const KString module = Helium::binaryCacheModuleOf(Name, std::move(image), nullptr, &followUp);
    std::thread::id ranOn;
    std::string digest;
    followUp.then([&](const std::string& hex) {
        ranOn = std::this_thread::get_id();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        digest = hex;
    });
    EXPECT_TRUE(Helium::storeBinaryCache(Name, Key, module));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(digest, module.md5Hex().toStdString());
    EXPECT_EQ(stored(), fileFor(module));
}

// The payload of the module of an image is written to a temporary file
// while its digest is made, and the store of that module renames it with
// its header; whatever else comes after, the temporary file goes and the
// cache file holds what was stored.
TEST_F(BinaryCache, TheModuleOfAnImageIsStoredWholeOrLeavesNoTemporaryFile)
{
    std::string image(3 * 16 * 1024 + 7, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char((i * 29) >> 2);
    image[4] = 1; // release
    std::string debugImage = image;
    debugImage[4] = 0;
    const KString other = module(true, 'o');
    const struct {
        const char* what;
        const std::string* image;
        // What comes after; the stored file expected after it.
        std::function<bool(const KString& copied)> then;
        std::function<KString(const KString& copied)> file;
    } cases[] = {
        {"the module stored", &image, [](const KString& copied) { return Helium::storeBinaryCache(Name, Key, copied); },
            [](const KString& copied) { return fileFor(copied); }},
        {"an equal module in another string stored", &image,
            [](const KString& copied) {
                return Helium::storeBinaryCache(Name, OtherKey, KString::fromLatin1(copied.toStdString()));
            },
            [](const KString& copied) { return fileFor(copied, OtherKey); }},
        {"another module stored", &image, [&](const KString&) { return Helium::storeBinaryCache(Name, Key, other); },
            [&](const KString&) { return fileFor(other); }},
        {"another digest made", &image,
            [&](const KString&) {
                (void)Helium::binaryCacheDigestOf(Name, other);
                return Helium::storeBinaryCache(Name, Key, other);
            },
            [&](const KString&) { return fileFor(other); }},
        {"the store refused: a module with debug data", &debugImage,
            [](const KString& copied) { return !Helium::storeBinaryCache(Name, Key, copied); },
            [](const KString&) { return KString("<none>"); }},
        {"the store refused: a short content key", &image,
            [](const KString& copied) { return !Helium::storeBinaryCache(Name, KString("short"), copied); },
            [](const KString&) { return KString("<none>"); }},
    };
    // The module made from an image, or a module digested with its file
    // written beside the digest (a cold compile's).
    const struct {
        const char* what;
        std::function<KString(const std::string& image)> make;
    } makers[] = {
        {"the module of an image",
            [](const std::string& bytes) { return Helium::binaryCacheModuleOf(Name, KStringBytes(bytes), nullptr); }},
        {"a module digested with its file written",
            [](const std::string& bytes) {
                const KString data = KString::fromLatin1(bytes);
                (void)Helium::binaryCacheDigestOf(Name, data, nullptr, true);
                return data;
            }},
    };
    for (const auto& maker : makers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(maker.what) + ", " + c.what);
            (void)KFile::remove(path());
            const KString copied = maker.make(*c.image);
            ASSERT_EQ(copied.length(), int(c.image->size()));
            EXPECT_EQ(temporaries().size(), c.image == &image ? 1u : 0u);
            EXPECT_TRUE(c.then(copied));
            EXPECT_EQ(stored(), c.file(copied));
            EXPECT_EQ(temporaries(), std::vector<std::string>());
        }
    }
}

// A prepared file is in place only once finished, with the bytes written
// over its own; one that is dropped, or whose write fell outside it, leaves
// the file that was there and no temporary file.
TEST_F(BinaryCache, APreparedFileIsPutInPlaceOnlyWholeAndFinished)
{
    const struct {
        const char* what;
        size_t at;
        std::string bytes;
        bool finishes;
        bool written; // the write's answer, and the finish's
        const char* file;
    } cases[] = {
        {"written over and finished", 5, "XY", true, true, "head-XYrm-tail"},
        {"written over its last byte", 13, "L", true, true, "head-form-taiL"},
        {"written past its end", 13, "LL", true, false, "old"},
        {"begun past its end", 15, "", true, false, "old"},
        {"dropped unfinished", 0, "H", false, true, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(KString("old"));
        std::unique_ptr<Helium::PreparedCacheFile> file =
            Helium::PreparedCacheFile::create(path(), {"head-", "", "form-", "tail"});
        ASSERT_TRUE(file);
        EXPECT_EQ(temporaries().size(), 1u);
        EXPECT_EQ(file->writeAt(c.at, c.bytes), c.written);
        EXPECT_EQ(stored(), KString("old"));
        if (c.finishes) {
            EXPECT_EQ(file->finish(), c.written);
        }
        file.reset();
        EXPECT_EQ(stored(), KString(c.file));
        EXPECT_EQ(temporaries(), std::vector<std::string>());
    }
}

} // namespace

// The code of every module begins each instruction with a handler word: a
// label distance in the interpreter, which the same sources built with other
// options (Release against RelWithDebInfo) lay out otherwise. Such a build
// must have another identifier, so that its cached modules and stored
// segments are not taken for this build's, and its modules must record
// another link digest, so that this build refuses them when they load.
TEST(BinaryCacheBuild, AnotherLayoutOfTheHandlerWordsIsAnotherBuild)
{
    const int64_t* ours = Ruda::VM::VME::handlerTable();
    EXPECT_EQ(Helium::binaryCacheBuildIdFor(ours), Helium::binaryCacheBuildId());
    EXPECT_EQ(LinkRecord::digest(ours), LinkRecord::digest());
    std::vector<int64_t> moved(ours, ours + Ruda::VM::OpcodeCount);
    std::vector<int64_t> swapped = moved;
    for (size_t n = 1; n < moved.size(); ++n)
        moved[n] += 16; // the handlers after InitFrame's placed further on
    std::swap(swapped[1], swapped[2]);
    for (const std::vector<int64_t>* other : {&moved, &swapped}) {
        const KString id = Helium::binaryCacheBuildIdFor(other->data());
        EXPECT_EQ(id.length(), Helium::binaryCacheBuildId().length());
        EXPECT_NE(id, Helium::binaryCacheBuildId());
        EXPECT_NE(LinkRecord::digest(other->data()), LinkRecord::digest());
    }
}
