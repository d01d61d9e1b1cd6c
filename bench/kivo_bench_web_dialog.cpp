// The web dialog over WebKitGTK (Release, Xvfb of its own, each side in a
// process of its own inside dbus-run-session, sides alternating so that
// neither inherits warm web processes):
// - from "navigateTo" to the load of a loopback page (the page's onload
//   reaching the server) against a bare WebKitWebView in a GtkWindow run by
//   GLib's own loop, loading the same page (goal: at most 1.1x);
// - from WebKit's response decision to the dialog's "applicationUrlRequested"
//   handler, in microseconds (goal: within one turn of the main loop);
// - 20 open and close cycles: resident memory after the last within 10 % of
//   after the first.
// Both sides' pages must have been asked for with the same user agent.

#include "bench/support/bench_report.h"
#include "core/eventloop/platform/runloop.h"
#include "runtime/web/platform/webkit_web_dialog.h"
#include "runtime/web/web_dialog.h"
#include "support/http_test_server.h"
#include "support/xvfb_server.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/custom_program.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#define G_DISABLE_CAST_CHECKS
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* Bench = "kivo_bench_web_dialog";
constexpr const char* UserAgent = "Mozilla/5.0 (iPhone; CPU iPhone OS 9_1 like Mac OS X) AppleWebKit/601.1.46 "
                                  "(KHTML, like Gecko) Version/9.0 Mobile/13B143 Safari/601.1";

// The page: loads, tells the server, then (for the scheme figure) goes to
// the dialog's scheme.
constexpr const char* Page = "<!doctype html><html><body style=\"background:#3070c0\"><script>"
                             "window.onload = function () { fetch('/loaded').then(function () {"
                             " if (location.search == '?scheme') location.href = 'bench://done?x=1'; }); };"
                             "</script></body></html>";

// The loopback server of one side's process, and when it was asked for /loaded.
struct Server {
    std::atomic<int64_t> loadedAt{0};
    std::atomic<int> loads{0};
    std::string agent;
    KivoTest::HttpTestServer http{[this](const KivoTest::HttpTestRequest& request) {
        if (request.target.rfind("/loaded", 0) == 0) {
            agent = request.header("User-Agent");
            loadedAt = Platform::runLoopNow();
            ++loads;
            return KivoTest::HttpTestReply::make(200, "ok");
        }
        return KivoTest::HttpTestReply::make(200, Page, "text/html");
    }};
};

long residentKilobytes()
{
    long pages = 0, resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(file);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The handler of "applicationUrlRequested": when it ran.
struct Heard : CustomProgram {
    int64_t at = 0;
    void hook(Context*, void*) override { at = Platform::runLoopNow(); }
};

WebDialog* makeDialog()
{
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(WebDialog), 0, 0, [](void* at) -> Object* { return new (at) WebDialog; });
    return context ? reinterpret_cast<WebDialog*>(reinterpret_cast<char*>(context) + context->rootOffset) : nullptr;
}

bool waitLoads(Server& server, int count, const std::function<void()>& turn)
{
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (server.loads < count && Clock::now() < until)
        turn();
    return server.loads >= count;
}

// Our side: a dialog's navigateTo to the load; with scheme, also the time
// from the response decision to the handler; with cycles, the memory of 20
// open and close cycles.
int runOurs(const std::string& mode)
{
    Ruda::VM::Runtime::instance();
    Platform::installWebKitDialogBackend();
    Server server;
    std::shared_ptr<Platform::RunLoop> loop = Platform::RunLoop::current();
    auto turn = [&] { loop->runFor(2000000); };
    GC::Root<WebDialog> dialog(makeDialog());
    if (mode == "cycles") {
        long first = 0, last = 0;
        for (int i = 0; i < 20; ++i) {
            dialog->navigateTo(KUrl(KString::fromUtf8(server.http.url("/page.html"))));
            if (!waitLoads(server, i + 1, turn))
                return 1;
            dialog->close();
            // The window is destroyed from an idle of GLib's.
            for (int k = 0; k < 50; ++k)
                turn();
            if (i == 0)
                first = residentKilobytes();
            last = residentKilobytes();
        }
        std::printf("cycles %ld %ld\n", first, last);
        return 0;
    }
    Heard heard;
    if (mode == "scheme") {
        dialog->setApplicationUrlScheme(KString::fromLiteral("bench"));
        MetaObject* meta = WebDialog::staticMetaObject();
        const auto* requested = reinterpret_cast<const MemberReference*>(
            meta->findProperty(KString::fromLiteral("applicationUrlRequested")));
        uint64_t word = heard.nodeWord();
        HandleOps::dispatch(HandleOps::AddDependent, dialog.get(), requested, &word);
    }
    const std::string url = server.http.url(mode == "scheme" ? "/page.html?scheme" : "/page.html");
    const int64_t start = Platform::runLoopNow();
    dialog->navigateTo(KUrl(KString::fromUtf8(url)));
    // Our own 16 ms timer while the page loads (GTK started, the window
    // open): how late it fires at most.
    constexpr int64_t Period = 16000000;
    int64_t due = Platform::runLoopNow() + Period, latest = 0;
    auto timer = std::make_shared<Platform::RunLoopTimer>(due, Period, [&] {
        const int64_t now = Platform::runLoopNow();
        latest = std::max(latest, now - due);
        due += ((now - due) / Period + 1) * Period;
    });
    loop->addTimer(timer);
    if (!waitLoads(server, 1, turn))
        return 1;
    const int64_t loaded = server.loadedAt;
    loop->removeTimer(timer);
    std::printf("late %.3f\n", double(latest) / 1e6);
    if (mode == "scheme") {
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (!heard.at && Clock::now() < until)
            turn();
        if (!heard.at)
            return 1;
        std::printf("scheme %.1f\n", double(heard.at - Platform::webKitLastResponseDecisionTime()) / 1000);
    }
    std::printf("load %.3f %s\n", double(loaded - start) / 1e6, server.agent.c_str());
    return 0;
}

// The peer: a WebKitWebView in a GtkWindow, run by GLib's own loop.
int runPeer()
{
    Server server;
    const std::string url = server.http.url("/page.html");
    const int64_t start = Platform::runLoopNow();
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr))
        return 1;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 600);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view), UserAgent);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    webkit_web_view_load_uri(view, url.c_str());
    if (!waitLoads(server, 1, [] { g_main_context_iteration(nullptr, TRUE); }))
        return 1;
    std::printf("load %.3f %s\n", double(server.loadedAt - start) / 1e6, server.agent.c_str());
    return 0;
}

// One side in a process of its own, in a D-Bus session of its own; its one
// line of figures.
std::string runSide(const char* self, const std::string& display, const std::string& side)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::string();
    const pid_t pid = KivoTest::spawnWithDisplay(
        {"dbus-run-session", "--", self, "--side=" + side}, display, fds[1], -1, {"NO_AT_BRIDGE=1"});
    close(fds[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        KivoBench::mismatch(Bench, "the " + side + " side failed:\n" + out);
    return out;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// "load <ms> <agent>" somewhere in a side's output.
double loadMs(const std::string& out, std::string& agent)
{
    const size_t at = out.find("load ");
    if (at == std::string::npos)
        KivoBench::mismatch(Bench, "no load time in:\n" + out);
    const double ms = std::atof(out.c_str() + at + 5);
    const size_t space = out.find(' ', at + 5);
    const size_t end = out.find('\n', at);
    agent = space == std::string::npos ? std::string() : out.substr(space + 1, end - space - 1);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strncmp(argv[i], "--side=", 7)) {
            const std::string side = argv[i] + 7;
            const int status = side == "peer" ? runPeer() : runOurs(side);
            std::fflush(stdout);
            // WebKit's and Mesa's threads end with the process.
            std::_Exit(status);
        }
    }
    KivoTest::XvfbServer xvfb(KivoTest::XvfbServer::windowTestOptions(false));
    if (!xvfb.running()) {
        std::fprintf(stderr, "%s: no Xvfb: %s\n", Bench, xvfb.error().c_str());
        return 1;
    }
    std::vector<double> ours, peer, late;
    std::string ourAgent, peerAgent;
    for (int run = 0; run < 5; ++run) {
        // Alternating which side goes first.
        for (int k = 0; k < 2; ++k) {
            const bool oursNow = (run + k) % 2 == 0;
            const std::string out = runSide(argv[0], xvfb.display(), oursNow ? "ours" : "peer");
            (oursNow ? ours : peer).push_back(loadMs(out, oursNow ? ourAgent : peerAgent));
            if (oursNow && out.find("late ") != std::string::npos)
                late.push_back(std::atof(out.c_str() + out.find("late ") + 5));
        }
        if (ourAgent != peerAgent || ourAgent != UserAgent)
            KivoBench::mismatch(
                Bench, "the sides' pages saw other user agents: '" + ourAgent + "', '" + peerAgent + "'");
    }
    const double ourMs = median(ours), peerMs = median(peer);
    std::printf("navigateTo to load: %.1f ms; bare WebKitWebView in GTK's loop: %.1f ms; %.2fx (goal <= 1.1x)\n", ourMs,
        peerMs, ourMs / peerMs);
    KivoBench::reportRatio(Bench, "navigate to load", "bare WebKitWebView", ourMs / peerMs, "<=", 1.1);
    std::printf(
        "a 16 ms timer of ours while the page loads: at most %.3f ms late (median of 5 runs' worst)\n", median(late));
    KivoBench::reportRatio(Bench, "16 ms timer lateness ms", "-", median(late));

    std::vector<double> scheme;
    for (int run = 0; run < 5; ++run) {
        const std::string out = runSide(argv[0], xvfb.display(), "scheme");
        const size_t at = out.find("scheme ");
        if (at == std::string::npos)
            KivoBench::mismatch(Bench, "no scheme time in:\n" + out);
        scheme.push_back(std::atof(out.c_str() + at + 7));
    }
    std::printf("response decision to applicationUrlRequested: %.1f us (median of 5; inside the decision's turn)\n",
        median(scheme));
    KivoBench::reportRatio(Bench, "response decision to handler us", "-", median(scheme));

    const std::string cycles = runSide(argv[0], xvfb.display(), "cycles");
    long first = 0, last = 0;
    const size_t at = cycles.find("cycles ");
    if (at == std::string::npos || std::sscanf(cycles.c_str() + at, "cycles %ld %ld", &first, &last) != 2 || !first)
        KivoBench::mismatch(Bench, "no memory figures in:\n" + cycles);
    std::printf("20 open and close cycles: %ld kB resident after the first, %ld kB after the last; %.3fx (goal "
                "<= 1.1x)\n",
        first, last, double(last) / double(first));
    KivoBench::reportRatio(
        Bench, "resident after 20 cycles", "after the first", double(last) / double(first), "<=", 1.1);
    return 0;
}
