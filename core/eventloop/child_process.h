#pragma once

#include "core/eventloop/delegate.h"
#include "core/string/kstring.h"

#include <functional>
#include <spawn.h>
#include <vector>

// A child starts with no signal blocked and SIGTERM and SIGINT at their
// default action, whatever this process holds or catches: the environment
// holds SIGTERM and SIGINT for its orderly quit, and a child must still end
// on them. The attributes are for posix_spawn (destroy them after the call;
// an executed program also gets SIGPIPE's default); resetChildSignals is for
// the child side of a fork.
void childSignalAttributes(posix_spawnattr_t& attributes);
void resetChildSignals();

// Forks the process, runs a function in the child (which normally replaces
// itself with another program) and emits exited on the starting thread's run
// loop when the child has ended. The end is seen through a process descriptor,
// so descriptors that the child inherits do not matter; where the system has
// none, a thread waits for the child and reports its end through a pipe that
// the starting loop watches, so start never blocks.
class KUnixFork {
public:
    enum ExitType {
        Exited = 0,
        Crashed = 1
    };

    KUnixFork();
    ~KUnixFork();
    KUnixFork(const KUnixFork&) = delete;
    KUnixFork& operator=(const KUnixFork&) = delete;

    // The child's process id; 0 (and no child) when it could not be started.
    int start(std::function<void()> child);
    int pid() const;
    // Off: children started afterwards are watched as on a system without
    // process descriptors (for tests of that path).
    static void setUseProcessDescriptors(bool use);

    delegate<void(ExitType)> exited;

    class Private;

private:
    void detach();
    Private* d = nullptr;
};

// Names the program that a runProcess call waits for, so that another thread
// can interrupt it.
struct ProcessTask {
    int processDescriptor = -1; // set while the program runs
};

// Runs a program (a path, not searched for) with arguments, writes input to
// its standard input while reading its standard output into output (when
// given), waits for it and answers its exit status, or the number of the
// signal that ended it; -1 when it could not be started.
int runProcess(const KString& program, const std::vector<KString>& arguments, const KString& input, KString* output,
    ProcessTask* task = nullptr);
int runProcess(
    const KString& program, const std::vector<KString>& arguments, KString* output, ProcessTask* task = nullptr);
// Sends an interrupt to the program that runProcess runs for the task.
void interruptProcess(ProcessTask* task);
