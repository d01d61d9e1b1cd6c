#include "core/fs/platform/fd_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> g_signals{0};

void countSignal(int)
{
    g_signals.fetch_add(1);
}

// A pipe, and SIGUSR1 handled without SA_RESTART so that it interrupts a
// blocked read or write with EINTR.
class FdIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        struct sigaction action { };
        action.sa_handler = countSignal;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
        g_signals = 0;
    }
    void TearDown() override
    {
        sigaction(SIGUSR1, &saved, nullptr);
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    // Signals the thread once it has had time to block, and waits until the
    // handler has run.
    static void interrupt(pthread_t thread)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(thread, SIGUSR1);
        while (g_signals.load() == 0)
            std::this_thread::yield();
    }

    int fds[2] = {-1, -1};
    struct sigaction saved { };
};

} // namespace

TEST_F(FdIo, WriteAllFinishesAcrossSignalsAndPartialWrites)
{
    // A full pipe first, so that the first write blocks before any byte.
    ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    size_t filled = 0;
    while (::write(fds[1], "f", 1) == 1)
        ++filled;
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);

    // More than a pipe holds: the writes stay partial while the reader drains.
    std::string data(1 << 20, 'k');
    data.back() = 'z';
    const pthread_t writer = pthread_self();
    std::string received;
    std::thread reader([&] {
        interrupt(writer);
        char block[65536];
        while (received.size() < filled + data.size()) {
            const ssize_t n = ::read(fds[0], block, sizeof block);
            if (n <= 0)
                break;
            received.append(block, size_t(n));
        }
    });
    EXPECT_TRUE(Platform::writeAll(fds[1], data.data(), data.size()));
    ::close(fds[1]); // the reader ends here even when bytes are missing
    fds[1] = -1;
    reader.join();
    EXPECT_EQ(g_signals.load(), 1);
    ASSERT_EQ(received.size(), filled + data.size());
    EXPECT_TRUE(received.compare(filled, std::string::npos, data) == 0);
}

TEST_F(FdIo, ReadSomeWaitsOutASignal)
{
    const pthread_t reader = pthread_self();
    std::thread writer([&] {
        interrupt(reader);
        ASSERT_EQ(::write(fds[1], "xy", 2), 2);
        ::close(fds[1]);
        fds[1] = -1;
    });
    char block[8];
    const ssize_t n = Platform::readSome(fds[0], block, sizeof block);
    writer.join();
    EXPECT_EQ(g_signals.load(), 1);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(std::string(block, 2), "xy");
    EXPECT_EQ(Platform::readSome(fds[0], block, sizeof block), 0); // the writer has closed
}

TEST(FdIoErrors, ReportTheCallsError)
{
    char block[4];
    errno = 0;
    EXPECT_FALSE(Platform::writeAll(-1, "abc", 3));
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(Platform::readSome(-1, block, sizeof block), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(Platform::writeAll(-1, "", 0)); // nothing to write: no call
}
