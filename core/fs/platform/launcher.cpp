/*
 * Builds argument vectors for desktop helper programs and passes them to launch, which calls the
 * replacement function if one is set and otherwise spawns a process. Success means only that the
 * helper started, since its exit status is reaped and dropped. Targets that are empty or start
 * with '-' are refused before anything is launched. The default application comes from the
 * mimeapps.list files, searched in a fixed order.
 */
#include "core/fs/platform/launcher.h"

#include "core/eventloop/child_process.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace Platform {

namespace {

// Guards g_function, which may be replaced while another thread launches.
std::mutex g_mutex;
Launcher::Function g_function;

bool spawnDetached(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return false;
    std::vector<char*> argv;
    // The pointers refer to the strings in arguments, which must stay unchanged until the spawn
    // returns. posix_spawnp wants non-const pointers and a null entry at the end.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    childSignalAttributes(attributes);
    pid_t pid = 0;
    // Returns the error number itself, so 0 is success. The attributes are destroyed on both
    // outcomes.
    const int spawned = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return false;
    // Reap the helper when it ends so that it leaves no zombie behind.
    std::thread([pid] {
        int status = 0;
        // pid is captured by value because this function returns while the thread still waits. A
        // wait interrupted by a signal is repeated.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
    return true;
}

std::string envOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return (value && *value) ? std::string(value) : fallback;
}

std::vector<std::string> splitColons(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // A trailing ':' puts start at text.size(), where substr still gives an empty part. Empty
    // parts are dropped: "/a::/b" yields "/a" and "/b".
    while (start <= text.size()) {
        const size_t end = text.find(':', start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty())
            parts.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

// The first entry for contentType in the [Default Applications] group.
std::string defaultFromList(const std::string& file, const std::string& contentType)
{
    // A file that cannot be opened yields no lines, and so an empty result.
    std::ifstream in(file);
    std::string line;
    bool inDefaults = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            inDefaults = line.rfind("[Default Applications]", 0) == 0;
            continue;
        }
        if (!inDefaults || line.compare(0, contentType.size(), contentType) != 0)
            continue;
        // The type must be followed by optional spaces and '=', so "text/plain" does not match a
        // longer key that begins with it. "text/plain = a.desktop;b.desktop" gives "a.desktop".
        size_t i = contentType.size();
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i >= line.size() || line[i] != '=')
            continue;
        std::string value = line.substr(i + 1);
        value = value.substr(0, value.find(';'));
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\r'))
            value.pop_back();
        if (!value.empty())
            return value;
    }
    return std::string();
}

// Arguments that an option parser could take for an option are refused.
bool isSafeTarget(const std::string& target)
{
    return !target.empty() && target[0] != '-';
}

} // namespace

bool Launcher::launch(const std::vector<std::string>& arguments)
{
    Function function;
    {
        // The function is copied under the lock and called outside it, so it may itself call
        // setLaunchFunction without a deadlock.
        std::lock_guard<std::mutex> lock(g_mutex);
        function = g_function;
    }
    return function ? function(arguments) : spawnDetached(arguments);
}

void Launcher::setLaunchFunction(Function function)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_function = std::move(function);
}

bool Launcher::open(const std::string& target)
{
    if (!isSafeTarget(target))
        return false;
    return launch({"xdg-open", target});
}

bool Launcher::openInTextEditor(const std::string& path)
{
    if (!isSafeTarget(path))
        return false;
    std::string application = defaultApplication("text/plain");
    // Cuts the 8 characters of ".desktop", so "edit.desktop" becomes "edit"; a name that is only
    // the suffix is left alone.
    if (application.size() > 8 && application.compare(application.size() - 8, 8, ".desktop") == 0)
        application.erase(application.size() - 8);
    // The id comes from a file, so it must pass the same '-' test. xdg-open is the fallback only
    // when no usable id is found or gtk-launch does not start, not when gtk-launch fails later.
    if (!application.empty() && isSafeTarget(application) && launch({"gtk-launch", application, path}))
        return true;
    return launch({"xdg-open", path});
}

bool Launcher::reveal(const std::string& path)
{
    if (!isSafeTarget(path))
        return false;
    const size_t slash = path.rfind('/');
    // "/a/b" gives "/a", "/b" gives "/" and a bare name gives ".".
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : path.substr(0, slash);
    return isSafeTarget(folder) && launch({"xdg-open", folder});
}

std::string Launcher::defaultApplication(const std::string& contentType)
{
    const std::string home = envOr("HOME", std::string());
    // The order sets the priority, because the first file with an entry wins: user configuration,
    // system configuration, user data, system data.
    std::vector<std::string> files;
    files.push_back(envOr("XDG_CONFIG_HOME", home + "/.config") + "/mimeapps.list");
    for (const std::string& dir : splitColons(envOr("XDG_CONFIG_DIRS", "/etc/xdg")))
        files.push_back(dir + "/mimeapps.list");
    files.push_back(envOr("XDG_DATA_HOME", home + "/.local/share") + "/applications/mimeapps.list");
    for (const std::string& dir : splitColons(envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share")))
        files.push_back(dir + "/applications/mimeapps.list");
    for (const std::string& file : files) {
        std::string application = defaultFromList(file, contentType);
        if (!application.empty())
            return application;
    }
    return std::string();
}

} // namespace Platform
