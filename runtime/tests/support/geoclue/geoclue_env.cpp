// A GeoClue2 service of its own for the location tests: a private bus of the
// system kind (dbus-daemon with system_bus.conf), the NMEA feeder
// (nmea_feeder.py: a fix a second for -33.86085, 151.2093), GeoClue itself
// reading it (in a network namespace with only a loopback device, so that
// its web-based sources find no network and send nothing), and this process
// as the location agent "geoclue-demo-agent", which Debian's GeoClue
// configuration allows, authorising every application at the exact level.
//
//   kivo_geoclue_env [--no-service] [--no-agent] --serve
//       prints the bus address once the service is ready and keeps it until
//       standard input closes
//   kivo_geoclue_env [--no-service] [--no-agent] -- <command> [arguments...]
//       runs the command with DBUS_SYSTEM_BUS_ADDRESS set and exits with its
//       status
// --no-service leaves GeoClue and the feeder out (the bus alone); --no-agent
// registers no agent, so GeoClue answers no GetClient.

#include <gio/gio.h>
#include <glib-unix.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. Both spawn and main copy the list to build a
// child's environment.
extern char** environ;

namespace {

// The argument types here have to agree with the format strings in agentCall, "su" in and "bu"
// out, and with the uint32 that agentProperty returns.
constexpr const char* AgentXml = "<node><interface name='org.freedesktop.GeoClue2.Agent'>"
                                 "<method name='AuthorizeApp'>"
                                 "<arg name='desktop_id' type='s' direction='in'/>"
                                 "<arg name='req_accuracy_level' type='u' direction='in'/>"
                                 "<arg name='authorized' type='b' direction='out'/>"
                                 "<arg name='allowed_accuracy_level' type='u' direction='out'/>"
                                 "</method>"
                                 "<property name='MaxAccuracyLevel' type='u' access='read'/>"
                                 "</interface></node>";

// Empty until the folder exists, which tells tearDown whether there is one to remove.
std::string g_folder;
// Helpers in the order they were started. The command run by main is not among them, as its own
// exit is what main waits for.
std::vector<pid_t> g_children;

// Only prints; the caller decides whether to go on.
void fail(const std::string& message)
{
    std::fprintf(stderr, "kivo_geoclue_env: %s\n", message.c_str());
}

// Polls every 20 ms and returns false once the time is over. The condition is tested before the
// clock, so it runs at least once, and a slow condition can stretch the wait beyond the given
// seconds.
bool waitFor(const std::function<bool()>& ready, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Starts a helper with its output in a log file of the folder.
pid_t spawn(
    const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment, const std::string& log)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.push_back(*e);
    for (const std::string& e : extraEnvironment)
        environment.push_back(e);
    std::vector<char*> argv;
    // posix_spawn takes pointers to writable characters, hence the copy. The pointers are
    // collected only when the strings are complete, since a vector that grows could move them.
    std::vector<std::string> copy = arguments;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in order: output must be the log already when the error stream is made a
    // duplicate of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // The error comes back as the return value, not through errno.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error) {
        fail("cannot run " + arguments[0] + ": " + std::strerror(error));
        return -1;
    }
    // Only a started helper is recorded. A pid of -1 in the list would make kill in tearDown
    // signal every process it may reach.
    g_children.push_back(pid);
    return pid;
}

// True on the one call that reaps the child. A child still running gives 0 and one reaped earlier
// gives -1, and both count as false.
bool exited(pid_t pid)
{
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

void tearDown()
{
    // Newest first: GeoClue before the feeder, the bus last.
    for (auto it = g_children.rbegin(); it != g_children.rend(); ++it) {
        ::kill(*it, SIGTERM);
        // A helper gets five seconds to end by itself; after SIGKILL the wait blocks, so that no
        // zombie is left.
        if (!waitFor([pid = *it] { return exited(pid); }, 5)) {
            ::kill(*it, SIGKILL);
            ::waitpid(*it, nullptr, 0);
        }
    }
    g_children.clear();
    if (!g_folder.empty()) {
        // rmdir removes only an empty folder, so a new log or socket must be added to this list.
        // Names that were never created just fail to unlink, which is ignored.
        for (const char* name : {"bus", "nmea.sock", "dbus.log", "feeder.log", "geoclue.log"})
            ::unlink((g_folder + "/" + name).c_str());
        ::rmdir(g_folder.c_str());
    }
}

// Copies a helper's log to the error stream, and prints nothing when the log cannot be opened.
void printLog(const char* name)
{
    const std::string path = g_folder + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        std::fprintf(stderr, "--- %s\n", name);
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            std::fwrite(buffer, 1, n, stderr);
        std::fclose(f);
    }
}

// Blocks for up to five seconds. The caller owns the returned reply and must unref it; null means
// failure, with the reason in error when one was passed. Freshly built parameters are consumed by
// the call.
GVariant* call(GDBusConnection* bus, const char* destination, const char* path, const char* interface,
    const char* method, GVariant* parameters, GError** error)
{
    return g_dbus_connection_call_sync(
        bus, destination, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error);
}

// Asks the bus itself who is connected. A failed call counts as not owned, so this can be polled
// while a service starts.
bool nameOwned(GDBusConnection* bus, const char* name)
{
    GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

void agentCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
    GDBusMethodInvocation* invocation, gpointer)
{
    if (std::strcmp(method, "AuthorizeApp") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
        return;
    }
    const char* desktopId = nullptr;
    guint32 level = 0;
    // "&s" borrows the string from parameters, so it is not freed here.
    g_variant_get(parameters, "(&su)", &desktopId, &level);
    // Grants what was asked for: a request at level 8 is answered with (true, 8).
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(bu)", TRUE, level));
}

// Needs no look at the property's name, because the interface declares a single one.
GVariant* agentProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer)
{
    return g_variant_new_uint32(8); // exact
}

// The setter stays null, as the declared property is read-only.
const GDBusInterfaceVTable AgentTable = {agentCall, agentProperty, nullptr, {}};

} // namespace

int main(int argc, char** argv)
{
    bool service = true, agent = true, serve = false;
    int command = -1;
    // Options are read up to "--"; what follows belongs to the command. A "--" with nothing behind
    // it sets no command and, without --serve, leads to the usage text. Other words are ignored.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-service") == 0) {
            service = false;
        } else if (std::strcmp(argv[i], "--no-agent") == 0) {
            agent = false;
        } else if (std::strcmp(argv[i], "--serve") == 0) {
            serve = true;
        } else if (std::strcmp(argv[i], "--") == 0 && i + 1 < argc) {
            command = i + 1;
            break;
        }
    }
    if (!serve && command < 0) {
        std::fprintf(stderr, "usage: kivo_geoclue_env [--no-service] [--no-agent] (--serve | -- <command>...)\n");
        return 2;
    }
    // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
    char folder[] = "/tmp/kivo-geoclue-XXXXXX";
    if (!mkdtemp(folder)) {
        fail("cannot make a folder");
        return 2;
    }
    g_folder = folder;
    const std::string address = "unix:path=" + g_folder + "/bus";
    const std::string support = KIVO_GEOCLUE_SUPPORT_DIR;

    // Shared way out for a failed start. The log is printed before tearDown deletes it, and the
    // result 2 becomes the exit status.
    auto giveUp = [](const std::string& message, const char* log) {
        fail(message);
        if (log)
            printLog(log);
        tearDown();
        return 2;
    };

    // --nofork keeps the daemon in the process whose pid is recorded, so that exited and tearDown
    // act on the right one.
    const pid_t daemon =
        spawn({"dbus-daemon", "--config-file=" + support + "/system_bus.conf", "--address=" + address, "--nofork"}, {},
            g_folder + "/dbus.log");
    GDBusConnection* bus = nullptr;
    // The daemon needs a moment to create its socket, so connecting is retried. A daemon that
    // could not be started or has ended stops the retries early instead of using up the ten
    // seconds.
    waitFor(
        [&] {
            bus = g_dbus_connection_new_for_address_sync(address.c_str(),
                GDBusConnectionFlags(
                    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            return bus != nullptr || daemon < 0 || exited(daemon);
        },
        10);
    if (!bus)
        return giveUp("the private bus did not start", "dbus.log");

    if (service) {
        const std::string socketPath = g_folder + "/nmea.sock";
        spawn({"python3", support + "/nmea_feeder.py", socketPath}, {}, g_folder + "/feeder.log");
        // The socket file appearing is the sign that the feeder is ready; GeoClue is given the
        // same path next.
        struct stat info;
        if (!waitFor([&] { return ::stat(socketPath.c_str(), &info) == 0; }, 10))
            return giveUp("the NMEA feeder did not start", "feeder.log");
        // A network namespace of its own: GeoClue's web sources must not
        // reach any network from a test.
        const pid_t geoclue =
            spawn({"unshare", "--net", "/usr/libexec/geoclue", "--timeout=0", "--nmea-socket=" + socketPath},
                {"DBUS_SYSTEM_BUS_ADDRESS=" + address}, g_folder + "/geoclue.log");
        // The wait ends on either outcome, name taken or process gone, so ownership is asked once
        // more to tell them apart.
        if (geoclue < 0 ||
            !waitFor([&] { return nameOwned(bus, "org.freedesktop.GeoClue2") || exited(geoclue); }, 15) ||
            !nameOwned(bus, "org.freedesktop.GeoClue2"))
            return giveUp("GeoClue did not start", "geoclue.log");
    }

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    if (service && agent) {
        // The agent object is registered before AddAgent is sent, because GeoClue calls back into
        // it during that request.
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(AgentXml, nullptr);
        g_dbus_connection_register_object(
            bus, "/org/freedesktop/GeoClue2/Agent", info->interfaces[0], &AgentTable, nullptr, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        // GeoClue reads the agent's properties while it handles AddAgent, so
        // the call is answered while this loop serves them.
        struct Added {
            GMainLoop* loop;
            bool ok = false;
            std::string error;
        } added{loop, false, {}};
        // The callback writes into a local of main, which stays valid because main sits in the
        // loop below until the callback quits it. The ten-second limit brings the callback even
        // when no answer arrives.
        g_dbus_connection_call(
            bus, "org.freedesktop.GeoClue2", "/org/freedesktop/GeoClue2/Manager", "org.freedesktop.GeoClue2.Manager",
            "AddAgent", g_variant_new("(s)", "geoclue-demo-agent"), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* added = static_cast<Added*>(data);
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                added->ok = reply != nullptr;
                if (reply)
                    g_variant_unref(reply);
                if (error) {
                    added->error = error->message;
                    g_error_free(error);
                }
                g_main_loop_quit(added->loop);
            },
            &added);
        g_main_loop_run(loop);
        if (!added.ok)
            return giveUp("AddAgent failed: " + added.error, "geoclue.log");
    }

    int status = 0;
    if (serve) {
        // The address doubles as the ready signal for whoever started this process. It is flushed
        // because output to a pipe is otherwise held back in a buffer.
        std::printf("%s\n", address.c_str());
        std::fflush(stdout);
        g_unix_fd_add(
            0, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
            [](gint fd, GIOCondition, gpointer data) -> gboolean {
                char buffer[256];
                // Input is read and thrown away. A result of 0, the end of input, or an error ends
                // the service.
                if (::read(fd, buffer, sizeof buffer) > 0)
                    return G_SOURCE_CONTINUE;
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            loop);
        g_main_loop_run(loop);
    } else {
        std::vector<std::string> extra = {"DBUS_SYSTEM_BUS_ADDRESS=" + address};
        // An inherited bus address is left out and the private one added, so the command finds a
        // single entry for it. The 24 is the length of the name with its equals sign.
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "DBUS_SYSTEM_BUS_ADDRESS=", 24) != 0)
                environment.push_back(*e);
        }
        environment.push_back(extra[0]);
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t child = -1;
        // argv ends with a null pointer, so its tail serves directly as the command's argument
        // list. Without file actions the command keeps this process's input and output.
        if (const int error = posix_spawnp(&child, argv[command], nullptr, nullptr, argv + command, envp.data()))
            return giveUp(std::string("cannot run ") + argv[command] + ": " + std::strerror(error), nullptr);
        struct Waiting {
            GMainLoop* loop;
            int status = 0;
        } waiting{loop, 0};
        // The watch reaps the child and delivers its raw wait status, while the loop goes on
        // serving the agent for the command's location requests.
        g_child_watch_add(
            child,
            [](GPid, gint childStatus, gpointer data) {
                auto* waiting = static_cast<Waiting*>(data);
                waiting->status = childStatus;
                g_main_loop_quit(waiting->loop);
            },
            &waiting);
        g_main_loop_run(loop);
        // A command that exits with 3 yields 3; one ended by a signal yields 1.
        status = WIFEXITED(waiting.status) ? WEXITSTATUS(waiting.status) : 1;
    }
    g_object_unref(bus);
    g_main_loop_unref(loop);
    tearDown();
    return status;
}
