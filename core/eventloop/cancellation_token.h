#pragma once

#include <atomic>
#include <memory>

// A shared flag with which one thread tells a job on another that its result
// is no longer wanted. A default token is null; copies share the flag.
class CancellationToken {
public:
    CancellationToken() = default;

    // A live token whose flag is not set.
    static CancellationToken create();

    bool isNull() const { return !m_flag; }
    // Sets the flag; on a null token it reports the mistake and does nothing.
    void cancel();
    bool isCancelled() const { return m_flag && m_flag->load(std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};
