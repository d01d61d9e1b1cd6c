#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct Captured {
    int status;
    std::string out;
    std::string err;
};

std::string readAll(std::FILE* f)
{
    std::string text;
    std::rewind(f);
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return text;
}

Captured run(const std::vector<std::string>& words)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::vector<KString> args;
    for (const std::string& w : words)
        args.push_back(KString::fromUtf8(w));
    Captured c;
    c.status = Kivo::runCommandLine(KString::fromLiteral("kivo"), std::move(args), out, err);
    c.out = readAll(out);
    c.err = readAll(err);
    std::fclose(out);
    std::fclose(err);
    return c;
}

const std::string shortUsage = "Usage: kivo\n"
                               "       kivo -version\n"
                               "       kivo -openglversion\n"
                               "       kivo -exportpack <kivo.fs file> [-exclude <regex>] <directory/main file>\n";

TEST(CommandLine, VersionAndHelp)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"-version"}, 0, "internal\n", ""}, {{"-version", "-help"}, 0, "internal\n", ""}, // only the first word counts
        {{"-help"}, -1, "", shortUsage}, {{"-help", "-version"}, -1, "", shortUsage},
        {{"-psn_0_12345", "-version"}, 0, "internal\n", ""}, {{"-psn"}, -1, "", shortUsage},
        {{"-nonsense"}, -1, "", shortUsage}, {{"-Version"}, -1, "", shortUsage}, // matching is case-sensitive
    };
    for (const Case& c : cases) {
        Captured r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.front();
        EXPECT_EQ(r.out, c.out) << c.args.front();
        EXPECT_EQ(r.err, c.err) << c.args.front();
    }
}

} // namespace
