/*
 * Runs a comma-separated script of actions against web dialog windows on an X display and prints
 * what it measures to stdout. Windows are found and given input through xdotool child processes,
 * while closing, geometry and pixels go over a lazily opened xcb connection. The dialogs live in
 * this same process, so waits are built from short turns of its main loop; a plain blocking wait
 * would stop the windows being waited for. Actions run in order and share one Driver, whose
 * request counts carry over from one load to the next.
 */
#include "app/tests/support/webkit_dialog_driver.h"

#include "core/eventloop/platform/runloop.h"
#include "core/string/kstring.h"
#include "runtime/web/web_dialog.h"
#include "support/http_test_server.h"
#include "support/xvfb_server.h"
#include "vm/object/gc.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KivoTest {

namespace {

using Clock = std::chrono::steady_clock;
// Limit for each single wait, not for the whole script; a script of several slow actions can take
// a multiple of it.
constexpr int DeadlineMs = 30000;
// GTK's window background, shown until the web view's first frame.
constexpr uint32_t WindowBackground = 0xf6f5f4;

// Keeps a reference to the hooks, so they must outlive it, and takes the run loop that is current
// when it is constructed.
struct Driver {
    explicit Driver(const WebKitDriverHooks& given) : hooks(given) { }
    const WebKitDriverHooks& hooks;
    std::shared_ptr<Platform::RunLoop> loop = Platform::RunLoop::current();

    // One slice of the main loop and the program's frames.
    void turn(int ms)
    {
        // The loop counts in nanoseconds: 10 ms becomes 10000000.
        loop->runFor(int64_t(ms) * 1000000);
        if (hooks.tick)
            hooks.tick();
    }

    void runFor(int ms)
    {
        // The end is fixed by the clock rather than by counting turns, since a tick may take
        // longer than its slice.
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until)
            turn(10);
    }

    // Runs a helper program while the loop goes on (the windows must keep
    // answering the X server); its standard output, or false.
    bool run(const std::vector<std::string>& argv, std::string* out = nullptr)
    {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            return false;
        const pid_t pid = spawnWithDisplay(argv, hooks.display, pipeFds[1], -1);
        // The parent gives up its copy of the write end, leaving the child's side as the only
        // writer.
        close(pipeFds[1]);
        if (pid <= 0) {
            close(pipeFds[0]);
            std::fprintf(stderr, "-webkit: cannot start %s\n", argv[0].c_str());
            return false;
        }
        // Reads must return at once when the pipe is empty; a blocking read would hold up the main
        // loop until the helper writes or ends.
        fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
        std::string text;
        int status = 0;
        bool done = false;
        const auto until = Clock::now() + std::chrono::milliseconds(DeadlineMs);
        while (!done && Clock::now() < until) {
            char buffer[256];
            ssize_t n;
            while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
                text.append(buffer, size_t(n));
            // WNOHANG polls for the exit. The pipe is emptied on each round as well, so a helper
            // with much output does not stall on a full pipe and miss the deadline.
            done = waitpid(pid, &status, WNOHANG) == pid;
            if (!done)
                turn(5);
        }
        char buffer[256];
        ssize_t n;
        // Takes what the helper wrote between the last read and its exit.
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, size_t(n));
        close(pipeFds[0]);
        if (!done) {
            // The second wait may block, because a killed child ends soon, and it reaps the
            // process so that no zombie stays behind.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            std::fprintf(stderr, "-webkit: %s did not end in time\n", argv[0].c_str());
            return false;
        }
        // Output is handed over even when the exit status is not zero; only a helper that failed
        // to start or ran out of time leaves it untouched.
        if (out)
            *out = text;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The mapped windows of that exact title, oldest first.
    std::vector<uint32_t> windows(const std::string& title)
    {
        std::string out;
        // The result is ignored on purpose: a search without a match leaves the text empty, which
        // gives an empty list, and callers poll until that changes.
        run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &out);
        std::vector<uint32_t> ids;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty())
                ids.push_back(uint32_t(std::strtoul(line.c_str(), nullptr, 10)));
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The newest window of the title, waited for.
    uint32_t window(const std::string& title)
    {
        // Returns 0 once the deadline has passed. No X window has that id, so callers test it
        // before they use it.
        const auto until = Clock::now() + std::chrono::milliseconds(DeadlineMs);
        while (Clock::now() < until) {
            const std::vector<uint32_t> ids = windows(title);
            if (!ids.empty())
                return ids.back();
            turn(20);
        }
        std::fprintf(stderr, "-webkit: no window titled '%s'\n", title.c_str());
        return 0;
    }

    // xcb_connect returns an object even when it fails, so the error has to be asked for and the
    // failed object still released. The pointer then goes back to null, and the next call tries
    // again.
    xcb_connection_t* x()
    {
        if (!m_connection) {
            m_connection = xcb_connect(hooks.display.c_str(), nullptr);
            if (xcb_connection_has_error(m_connection)) {
                xcb_disconnect(m_connection);
                m_connection = nullptr;
            }
        }
        return m_connection;
    }

    // Interns the name on the server and gives 0 if no reply comes. It uses the connection
    // unchecked, so callers make sure first that x() is not null.
    xcb_atom_t atom(const char* name)
    {
        xcb_connection_t* c = x();
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : 0;
        std::free(reply);
        return value;
    }

    // Asks the window's owner to close it, by the WM_DELETE_WINDOW message a window manager would
    // send, so the program's own close handling runs. True means only that the request was sent;
    // the caller waits for the window to go.
    bool closeWindow(uint32_t id)
    {
        xcb_connection_t* c = x();
        if (!c)
            return false;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        xcb_send_event(c, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        // Requests are buffered, and without the flush this one could stay in the process while
        // the caller waits for its effect.
        xcb_flush(c);
        return true;
    }

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    bool geometry(uint32_t id, Geometry& g)
    {
        xcb_connection_t* c = x();
        if (!c)
            return false;
        xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        if (!reply)
            return false;
        g.width = reply->width;
        g.height = reply->height;
        const xcb_window_t root = reply->root;
        std::free(reply);
        // The window's origin is translated to root coordinates, because the geometry reply gives
        // a position relative to the parent, which need not be the root.
        xcb_translate_coordinates_reply_t* at =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr);
        if (!at)
            return false;
        g.x = at->dst_x;
        g.y = at->dst_y;
        std::free(at);
        return true;
    }

    // Reads one pixel at window coordinates as 0xRRGGBB. The bytes 33 66 cc, for example, give
    // 0xcc6633. It fails without a reply or at a depth other than 24 or 32.
    bool pixel(uint32_t id, int px, int py, uint32_t& rgb)
    {
        xcb_connection_t* c = x();
        if (!c)
            return false;
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, id, int16_t(px), int16_t(py), 1, 1, ~0u), nullptr);
        if (!image)
            return false;
        const bool ok = (image->depth == 24 || image->depth == 32) && xcb_get_image_data_length(image) >= 4;
        if (ok) {
            // 32 bits per pixel, blue first (the little-endian TrueColor layout).
            const uint8_t* p = xcb_get_image_data(image);
            rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
        }
        std::free(image);
        return ok;
    }

    // Counts by prefix, so /page also counts /page?x=1 and /page2.
    size_t countRequests(const std::string& path)
    {
        size_t count = 0;
        for (const HttpTestRequest& request : hooks.requests())
            count += request.target.rfind(path, 0) == 0 ? 1 : 0;
        return count;
    }

    ~Driver()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    xcb_connection_t* m_connection = nullptr;
    // Requests for each path that load= has seen.
    std::vector<std::pair<std::string, size_t>> m_seen;
};

// "<title>:<rest>"; false without the colon.
bool split(const std::string& text, std::string& title, std::string& rest)
{
    // The last colon splits, so a title may hold colons itself: "Log in: A:10x20" gives "Log in:
    // A" and "10x20".
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    title = text.substr(0, colon);
    rest = text.substr(colon + 1);
    return true;
}

// Reads "640x480" as 640 and 480. It serves positions as well as sizes, so negative numbers are
// accepted.
bool pair(const std::string& text, int& a, int& b)
{
    return std::sscanf(text.c_str(), "%dx%d", &a, &b) == 2;
}

} // namespace

// Returns 0 when every entry succeeded and 1 at the first that fails or is unknown; later entries
// are not run. An entry whose value lacks the form its action needs, such as a key without a
// colon, falls through to the unknown case.
int runWebKitActions(const std::string& actions, const WebKitDriverHooks& hooks)
{
    Driver driver(hooks);
    std::istringstream in(actions);
    std::string entry;
    while (std::getline(in, entry, ',')) {
        // Only the first equals sign separates, so a value may contain more of them. A comma
        // cannot be part of a value, as it ends the entry.
        const size_t equals = entry.find('=');
        const std::string name = entry.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
        std::string title, rest;
        int a = 0, b = 0;
        bool ok = true;
        if (name == "load") {
            // The reference points into m_seen, which must not grow while it is in use; a new path
            // is appended before the reference is taken.
            size_t& seen = [&]() -> size_t& {
                for (auto& [path, count] : driver.m_seen) {
                    if (path == value)
                        return count;
                }
                driver.m_seen.emplace_back(value, 0);
                return driver.m_seen.back().second;
            }();
            const auto until = Clock::now() + std::chrono::milliseconds(DeadlineMs);
            while (driver.countRequests(value) <= seen && Clock::now() < until)
                driver.turn(10);
            ok = driver.countRequests(value) > seen;
            // All requests so far count as seen. If three came in during this wait, the next load
            // of the same path needs a fourth.
            seen = driver.countRequests(value);
        } else if (name == "wait") {
            driver.runFor(std::atoi(value.c_str()));
        } else if (name == "key" && split(value, title, rest)) {
            // The key press goes to whichever window has the focus, so the focus is moved first
            // and waited for.
            const uint32_t id = driver.window(title);
            ok = id && driver.run({"xdotool", "windowfocus", "--sync", std::to_string(id)}) &&
                driver.run({"xdotool", "key", "--clearmodifiers", rest});
        } else if (name == "click" && split(value, title, rest) && pair(rest, a, b)) {
            const uint32_t id = driver.window(title);
            // Raised first: without a window manager, windows opened later
            // cover it.
            ok = id && driver.run({"xdotool", "windowraise", std::to_string(id)}) &&
                driver.run({"xdotool", "windowfocus", "--sync", std::to_string(id)}) &&
                driver.run({"xdotool", "mousemove", "--sync", "--window", std::to_string(id), std::to_string(a),
                    std::to_string(b), "click", "1"});
        } else if (name == "move" && split(value, title, rest) && pair(rest, a, b)) {
            const uint32_t id = driver.window(title);
            ok = id &&
                driver.run(
                    {"xdotool", "windowmove", "--sync", std::to_string(id), std::to_string(a), std::to_string(b)});
        } else if (name == "await" && split(value, title, rest)) {
            const size_t wanted = size_t(std::atoi(rest.c_str()));
            const auto until = Clock::now() + std::chrono::milliseconds(DeadlineMs);
            while (driver.windows(title).size() != wanted && Clock::now() < until)
                driver.turn(20);
            // Asked again after the loop, so the outcome rests on a fresh search whether the loop
            // ended by count or by time.
            ok = driver.windows(title).size() == wanted;
        } else if (name == "close") {
            // Until the window went, so that the next close finds another.
            const uint32_t id = driver.window(value);
            // The wait below follows this id, not the title, so another window of the same title
            // may stay open.
            ok = id && driver.closeWindow(id);
            const auto until = Clock::now() + std::chrono::milliseconds(DeadlineMs);
            auto open = [&] {
                const std::vector<uint32_t> ids = driver.windows(value);
                return std::find(ids.begin(), ids.end(), id) != ids.end();
            };
            while (ok && open() && Clock::now() < until)
                driver.turn(20);
            ok = ok && !open();
        } else if (name == "gone") {
            const auto until = Clock::now() + std::chrono::milliseconds(DeadlineMs);
            while (!driver.windows(value).empty() && Clock::now() < until)
                driver.turn(20);
            ok = driver.windows(value).empty();
        } else if (name == "title") {
            WebDialog::setDialogTitle(KString::fromUtf8(value));
        } else if (name == "size" && pair(value, a, b)) {
            WebDialog::setDialogSize(a, b);
        } else if (name == "raise") {
            WebDialog::raiseAll();
        } else if (name == "count") {
            std::printf("windows %s: %zu\n", value.c_str(), driver.windows(value).size());
        } else if (name == "geometry") {
            // With no such window nothing is printed and the action succeeds.
            for (uint32_t id : driver.windows(value)) {
                Driver::Geometry g;
                ok = ok && driver.geometry(id, g);
                std::printf("%s: %d x %d at %d, %d\n", value.c_str(), g.width, g.height, g.x, g.y);
            }
        } else if (name == "pixel" && split(value, title, rest) && pair(rest, a, b)) {
            // The page's colour once painted: white until the first frame.
            const uint32_t id = driver.window(title);
            uint32_t rgb = 0;
            const auto until = Clock::now() + std::chrono::milliseconds(DeadlineMs);
            do {
                ok = id && driver.pixel(id, a, b, rgb);
                // Black and the window background count as unpainted too. A page really of such a
                // colour uses up the whole deadline, and its last reading is then printed.
                if (ok && rgb != 0xffffff && rgb != 0 && rgb != WindowBackground)
                    break;
                driver.turn(20);
            } while (Clock::now() < until);
            std::printf("%s at %d, %d: #%06x\n", title.c_str(), a, b, rgb);
        } else if (name == "rest") {
            // The process's processor time over a stretch of the main loop.
            auto used = [] {
                // User and system time of all threads in this process; helper processes are not
                // included.
                rusage usage{};
                getrusage(RUSAGE_SELF, &usage);
                return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            };
            const double before = used();
            // The loop alone, as a program at rest runs it: no frames between.
            const auto start = Clock::now();
            const auto until = start + std::chrono::milliseconds(std::atoi(value.c_str()));
            while (Clock::now() < until)
                driver.loop->runFor(std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()).count());
            // For example, 0.05 s of processor time over 2 s gives 2.5. Shares below 1 print one
            // fixed line, so small variations do not change the output.
            const double share = (used() - before) / std::chrono::duration<double>(Clock::now() - start).count() * 100;
            if (share < 1)
                std::printf("at rest: under 1%% of a core\n");
            else
                std::printf("at rest: %.2f%% of a core\n", share);
        } else if (name == "collect") {
            GC::requestCollection();
            GC::collect();
        } else if (name == "agent") {
            std::string agent = "(no request)";
            // The loop runs on after a match, so the latest matching request is the one reported.
            for (const HttpTestRequest& request : hooks.requests()) {
                if (request.target.rfind(value, 0) == 0)
                    agent = request.header("User-Agent");
            }
            std::printf("agent %s: %s\n", value.c_str(), agent.c_str());
        } else {
            std::fprintf(stderr, "-webkit: '%s' is not an action\n", entry.c_str());
            return 1;
        }
        // Pushes out each action's line at once, which keeps it ahead of a failure message on the
        // unbuffered stderr.
        std::fflush(stdout);
        if (!ok) {
            std::fprintf(stderr, "-webkit: '%s' failed\n", entry.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace KivoTest
