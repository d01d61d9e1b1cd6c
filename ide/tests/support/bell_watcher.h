#pragma once

// Another X client that counts the server's XkbBellNotify events: the bell
// rung by any client of the display.
#include <atomic>
#include <string>
#include <thread>

struct xcb_connection_t;

namespace KivoTest {

class BellWatcher {
public:
    explicit BellWatcher(const std::string& display);
    ~BellWatcher();
    BellWatcher(const BellWatcher&) = delete;
    BellWatcher& operator=(const BellWatcher&) = delete;

    bool watching() const { return m_watching; }
    int count() const { return m_count; }
    // Waits until the count is at least n (true) or the timeout passed.
    bool waitFor(int n, int timeoutMs = 5000) const;

private:
    void run();
    xcb_connection_t* m_connection = nullptr;
    bool m_watching = false;
    std::atomic<int> m_count{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace KivoTest
