// Suggestion compiles on worker threads with the compile stack the editor
// gives them, while the main thread runs its event loop and a full compile.

#include "compiler/components/compiler.h"
#include "compiler/tests/support/project_compile.h"
#include "core/eventloop/event_loop.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <functional>
#include <string>

using Helium::Compiler;

namespace {

// Passed as the stack size in startWorker, so a worker's compile doesn't depend on the platform's
// default thread stack.
constexpr size_t CompileStackBytes = 8 * 1024 * 1024;

// The new thread gets a pointer to this object and calls work through it, so a Worker must stay at
// its address until its thread is joined.
struct Worker {
    std::function<void()> work;
    pthread_t thread{};
};

bool startWorker(Worker& worker)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    // If the size is refused, sized short-circuits the creation below, so no thread runs on a
    // default stack, and the attributes are still destroyed.
    const bool sized = pthread_attr_setstacksize(&attributes, CompileStackBytes) == 0;
    auto run = [](void* argument) -> void* {
        static_cast<Worker*>(argument)->work();
        return nullptr;
    };
    const bool started = sized && pthread_create(&worker.thread, &attributes, run, &worker) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

// A compile that yields a module returns 0, so it counts as a mismatch against the expected
// counts, which are above zero.
size_t suggestionCount(const std::string& source, int32_t cursor)
{
    const auto project = compileProjectWith({{"p/Main.kivo", source}}, "p/Main.kivo",
        Compiler::SuggestionMode | Compiler::EnumFromInteger,
        [&](Compiler& compiler) { compiler.setCompletionSpan(KString("p/Main.kivo"), cursor, 1); });
    return project->module.isEmpty() ? project->compiler->suggestions().size() : 0;
}

TEST(SuggestionThreads, TwoWorkersBesideTheMainLoopAndAFullCompile)
{
    // The process-wide registrations happen once, before any worker starts.
    registerFixtureTypes();
    const std::string members = "FixtureItem {\n    width: this. \n}\n";
    // The dot is at offset 29, so the cursor is 30, just after "this.".
    const int32_t membersCursor = int32_t(members.find(". ") + 1);
    const std::string named = "FixtureItem {\n    function f(Int a, optional Int b = 1) -> Int { return a + b }\n"
                              "    width: f(1,  )\n}\n";
    // Two spaces after the comma match only the call f(1,  ), not the parameter list, and adding 2
    // puts the cursor between them.
    const int32_t namedCursor = int32_t(named.find(",  ") + 2);
    // Both counts are taken before any thread starts, as the baseline for each round.
    const size_t membersExpected = suggestionCount(members, membersCursor);
    const size_t namedExpected = suggestionCount(named, namedCursor);
    ASSERT_GT(membersExpected, 0u);
    ASSERT_EQ(namedExpected, 1u);

    EventLoop loop(EventLoop::Blocking);
    loop.bindToCurrentThread(EventLoop::Blocking);
    std::atomic<int> finished{0};
    std::atomic<int> wrong{0};
    Worker workers[2];
    for (int i = 0; i < 2; ++i) {
        // i is copied because the loop goes on changing it while the thread runs.
        workers[i].work = [&, i] {
            for (int round = 0; round < 200; ++round) {
                const size_t got =
                    i == 0 ? suggestionCount(members, membersCursor) : suggestionCount(named, namedCursor);
                if (got != (i == 0 ? membersExpected : namedExpected))
                    ++wrong;
            }
            // Posted rather than run here, so that the count and the quit happen in the main
            // thread's loop; the second worker to finish ends it.
            loop.post([&] {
                if (++finished == 2)
                    loop.quit();
            });
        };
        ASSERT_TRUE(startWorker(workers[i]));
    }
    // The main thread compiles a project of its own meanwhile.
    for (int round = 0; round < 50; ++round) {
        const auto full = compileProject(
            {{"p/Main.kivo", "FixtureItem {\n    width: 3 + height\n}\n"}}, "p/Main.kivo", Compiler::EnumFromInteger);
        EXPECT_FALSE(full->module.isEmpty());
    }
    loop.exec();
    for (Worker& worker : workers)
        pthread_join(worker.thread, nullptr);
    EXPECT_EQ(finished.load(), 2);
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
