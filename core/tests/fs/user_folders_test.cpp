/*
 * Writes a small user-dirs.dirs file under a fresh temporary home and checks which values a lookup
 * by key returns, in which order, and where the file is looked for.
 */
#include "core/fs/platform/user_folders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

TEST(UserFolders, UserDirValuesInFileOrder)
{
    char pattern[] = "/tmp/kivo-user-dirs-XXXXXX";
    const std::string home = mkdtemp(pattern);
    const std::string config = home + "/.config";
    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
    {
        std::ofstream dirs(config + "/user-dirs.dirs");
        // Only the last three lines yield values: the leading blanks and the missing quotes are
        // accepted, while a comment, a relative value and a longer key are not.
        dirs << "# XDG_MUSIC_DIR=\"/commented\"\n"
                "XDG_MUSIC_DIR=\"relative/ignored\"\n"
                "XDG_MUSIC_DIRX=\"/other/key\"\n"
                "XDG_MUSIC_DIR=\"$HOME\"\n"
                "\t XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                "XDG_MUSIC_DIR=/plain\n";
    }
    const std::vector<std::string> expected = {home, home + "/Musik", "/plain"};
    EXPECT_EQ(Platform::UserFolders::userDirValues("XDG_MUSIC_DIR", config.c_str(), home), expected);
    // Without an absolute configuration folder, home/.config is read.
    EXPECT_EQ(Platform::UserFolders::userDirValues("XDG_MUSIC_DIR", nullptr, home), expected);
    EXPECT_EQ(Platform::UserFolders::userDirValues("XDG_MUSIC_DIR", ".config", home), expected);
    // This folder is absolute but holds no user-dirs.dirs, so the result is empty; home/.config is
    // not tried instead.
    EXPECT_TRUE(Platform::UserFolders::userDirValues("XDG_MUSIC_DIR", home.c_str(), home).empty());
    EXPECT_TRUE(Platform::UserFolders::userDirValues("XDG_VIDEOS_DIR", config.c_str(), home).empty());

    // rmdir removes only empty folders, so the order is file, .config, home.
    std::remove((config + "/user-dirs.dirs").c_str());
    rmdir(config.c_str());
    rmdir(home.c_str());
}
