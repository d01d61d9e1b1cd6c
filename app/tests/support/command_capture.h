/*
 * Runs the command line in-process on temporary streams and returns its status, texts and startup
 * state; the expected usage comes from the option table, so a test can compare the two.
 */
#pragma once

#include "app/command_line.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Runs the option loop in the test's process with its streams captured.
struct CommandResult {
    int status = 0;
    std::string out;
    std::string err;
    Kivo::StartupState state;
};

inline std::string readWholeStream(std::FILE* f)
{
    std::string text;
    // Writing left the position at the end, and C requires a reposition or flush between writing
    // and reading one stream.
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return text;
}

inline CommandResult runKivo(const std::vector<std::string>& words)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::vector<KString> args;
    for (const std::string& w : words)
        args.push_back(KString::fromUtf8(w));
    CommandResult r;
    r.status = Kivo::runCommandLine(KString::fromLiteral("kivo"), std::move(args), out, err, r.state);
    r.out = readWholeStream(out);
    r.err = readWholeStream(err);
    std::fclose(out);
    std::fclose(err);
    return r;
}

// The usage texts as the table says they are.
inline std::string expectedUsage(bool full)
{
    // Pass 0 adds the built rows marked shortUsage and pass 1 the other built rows, so the full
    // text is the short one with lines appended.
    std::string text = "Usage: kivo\n";
    for (int pass = 0; pass < (full ? 2 : 1); ++pass) {
        for (const Kivo::OptionRow& row : Kivo::optionTable()) {
            if (Kivo::isBuilt(row) && row.shortUsage == (pass == 0))
                text += std::string("       kivo ") + row.usage + "\n";
        }
    }
    return text;
}
