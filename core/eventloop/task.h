#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// A minimal task library: a task runs a function on a scheduler, and a
// continuation runs on a scheduler of its own once the task has its value.
// Schedulers receive ready work as a TaskRunHandle.

// Move-only token for one piece of work that is ready to run. It can be
// released into an opaque pointer and rebuilt from it; running consumes it.
// Work that is destroyed without running abandons its task.
class TaskRunHandle {
public:
    class Work {
    public:
        virtual ~Work() = default;
        virtual void run() = 0;
    };

    TaskRunHandle() = default;
    explicit TaskRunHandle(std::unique_ptr<Work> work) : m_work(std::move(work)) { }
    TaskRunHandle(TaskRunHandle&&) noexcept = default;
    TaskRunHandle& operator=(TaskRunHandle&&) noexcept = default;

    explicit operator bool() const { return m_work != nullptr; }

    void* toVoidPointer() { return m_work.release(); }
    static TaskRunHandle fromVoidPointer(void* pointer)
    {
        return TaskRunHandle(std::unique_ptr<Work>(static_cast<Work*>(pointer)));
    }

    void run()
    {
        std::unique_ptr<Work> work = std::move(m_work);
        if (work)
            work->run();
    }

private:
    std::unique_ptr<Work> m_work;
};

// Where ready work runs. Schedulers outlive the tasks given to them.
class TaskScheduler {
public:
    virtual void schedule(TaskRunHandle handle) = 0;

protected:
    ~TaskScheduler() = default;
};

namespace TaskDetail {

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
class State {
public:
    using Value = Stored<T>;
    // Called with the value, or with null when the task was abandoned.
    using Continuation = std::function<void(const Value*)>;

    void complete(std::optional<Value> value)
    {
        std::vector<Continuation> continuations;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_done)
                return;
            m_done = true;
            m_value = std::move(value);
            continuations.swap(m_continuations);
        }
        m_condition.notify_all();
        for (auto& continuation : continuations)
            continuation(m_value ? &*m_value : nullptr);
    }

    void onDone(Continuation continuation)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_done) {
            m_continuations.push_back(std::move(continuation));
            return;
        }
        lock.unlock();
        continuation(m_value ? &*m_value : nullptr);
    }

    bool isDone()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_done;
    }

    // Blocks until done; true when the task produced its value.
    bool wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_condition.wait(lock, [this] { return m_done; });
        return m_value.has_value();
    }

    const std::optional<Value>& value() const { return m_value; }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_done = false;
    std::optional<Value> m_value;
    std::vector<Continuation> m_continuations;
};

template <class T, class F>
struct ContinuationResult {
    using type = std::invoke_result_t<F, const T&>;
};
template <class F>
struct ContinuationResult<void, F> {
    using type = std::invoke_result_t<F>;
};

template <class R, class F, class... A>
Stored<R> invokeStored(F& f, A&&... args)
{
    if constexpr (std::is_void_v<R>) {
        f(std::forward<A>(args)...);
        return std::monostate();
    } else {
        return f(std::forward<A>(args)...);
    }
}

// Runs a function and completes a state with its result; abandons the
// state when destroyed without having run.
template <class R, class F>
class Work final : public TaskRunHandle::Work {
public:
    Work(std::shared_ptr<State<R>> state, F f) : m_state(std::move(state)), m_f(std::move(f)) { }
    ~Work() override
    {
        if (m_state)
            m_state->complete(std::nullopt);
    }
    void run() override
    {
        auto state = std::move(m_state);
        state->complete(invokeStored<R>(m_f));
    }

private:
    std::shared_ptr<State<R>> m_state;
    F m_f;
};

} // namespace TaskDetail

template <class T>
class Task {
public:
    using Value = TaskDetail::Stored<T>;

    Task() = default;

    bool isValid() const { return m_state != nullptr; }
    bool isReady() const { return m_state && m_state->isDone(); }
    // Blocks until the task is done; false when it was abandoned (its work
    // destroyed without running) or the task is empty.
    bool wait() const { return m_state && m_state->wait(); }
    // Waits, then answers the value (a default value when abandoned).
    template <class U = T, std::enable_if_t<!std::is_void_v<U>, int> = 0>
    U get() const
    {
        if (!wait())
            return U();
        return *m_state->value();
    }

    // Runs f with this task's value (nothing for a void task) on the
    // scheduler once the value is there. An abandoned task abandons its
    // continuations.
    template <class F>
    auto then(TaskScheduler& scheduler, F f) const
    {
        using Result = typename TaskDetail::ContinuationResult<T, F>::type;
        auto next = std::make_shared<TaskDetail::State<Result>>();
        if (!m_state) {
            next->complete(std::nullopt);
            return Task<Result>(next);
        }
        m_state->onDone([next, &scheduler, f = std::move(f)](const Value* value) mutable {
            if (!value) {
                next->complete(std::nullopt);
                return;
            }
            auto bound = [f = std::move(f), v = *value]() mutable -> Result {
                if constexpr (std::is_void_v<T>)
                    return f();
                else
                    return f(std::as_const(v));
            };
            using W = TaskDetail::Work<Result, decltype(bound)>;
            scheduler.schedule(TaskRunHandle(std::make_unique<W>(next, std::move(bound))));
        });
        return Task<Result>(next);
    }

    explicit Task(std::shared_ptr<TaskDetail::State<T>> state) : m_state(std::move(state)) { }

private:
    std::shared_ptr<TaskDetail::State<T>> m_state;
};

// Starts f on the scheduler and answers its task.
template <class F>
auto spawnTask(TaskScheduler& scheduler, F f)
{
    using Result = std::invoke_result_t<F>;
    auto state = std::make_shared<TaskDetail::State<Result>>();
    using W = TaskDetail::Work<Result, F>;
    scheduler.schedule(TaskRunHandle(std::make_unique<W>(state, std::move(f))));
    return Task<Result>(state);
}
