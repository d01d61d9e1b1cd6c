#pragma once

// Helpers of the environment's drive, packaging and shell tests: scratch
// folders, files, the main loop, and the Python pack peer.

#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"
#include "core/tests/support/process_output.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace IdeTest {

// The checkout the environment resolves against in tests: fixtures/ with its
// modules/ and ide/ui/. Set before anything asks for a resource.
inline void useFixtureSourceRoot()
{
    ::setenv("KIVO_SOURCE_ROOT", KIVO_FIXTURES_DIR "/", 1);
}

inline std::string scratch(const std::string& name)
{
    const char* base = std::getenv("KIVO_TEST_TMP");
    std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path() / "kivo_ide_tests";
    const std::filesystem::path folder = root / name;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    return std::filesystem::weakly_canonical(folder).string();
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline KString k(const std::string& text)
{
    return KString(text.data(), int(text.size()));
}

inline std::string s(const KString& text)
{
    return text.isNull() ? std::string() : std::string(text.constData(), size_t(text.length()));
}

inline std::string r(const KStringRef& ref)
{
    return ref.isNull() || ref.isEmpty() ? std::string() : std::string(ref.latin1Data(), size_t(ref.length()));
}

// Runs the main thread's loop until done answers true or the time is up.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    EventLoop::initMainLoop();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto runLoop = Platform::RunLoop::current();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        runLoop->runFor(5'000'000);
    }
    return true;
}

// Runs the main loop for that long, whatever happens.
inline void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

// The peer's standard output; status gets its exit status.
// What a shell command prints on its standard output; its exit status in
// status when asked (-1 when it did not exit normally or did not start).
inline std::string commandOutput(const std::string& command, int* status = nullptr)
{
    KivoTest::ProcessOutput result = KivoTest::runProcess(command);
    if (status)
        *status = result.second;
    return std::move(result.first);
}

inline std::string peer(const std::string& arguments, int* status = nullptr)
{
    return commandOutput("python3 " KIVO_PACK_PEER " " + arguments + " 2>&1", status);
}

// The pack's records as the peer reads them, one line each.
inline std::vector<std::string> peerRecords(const std::string& packPath, int* status = nullptr)
{
    std::vector<std::string> lines;
    const std::string out = peer("check " + packPath, status);
    size_t from = 0;
    while (from < out.size()) {
        size_t end = out.find('\n', from);
        if (end == std::string::npos)
            end = out.size();
        lines.push_back(out.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

inline std::string field(const std::string& line, int index)
{
    size_t from = 0;
    for (int i = 0; i < index; ++i) {
        from = line.find('\t', from);
        if (from == std::string::npos)
            return std::string();
        ++from;
    }
    const size_t end = line.find('\t', from);
    return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

} // namespace IdeTest
