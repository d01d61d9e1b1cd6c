// "Location" against a real GeoClue service on a private bus of the system
// kind (support/geoclue/geoclue_env.cpp starts it: GeoClue fed a fix a second
// for -33.86085, 151.2093, and the location agent), and without a bus, a
// service or an agent.

#include "core/eventloop/event_loop.h"
#include "runtime/items/item_language.h"
#include "runtime/maps/location.h"
#include "runtime/maps/platform/geoclue_client.h"

#include "support/loop_helpers.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The service of one test: kivo_geoclue_env --serve with the given options,
// its bus in DBUS_SYSTEM_BUS_ADDRESS while it lives.
class GeoClueService {
public:
    explicit GeoClueService(std::vector<std::string> options)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> arguments{KIVO_GEOCLUE_ENV};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("--serve");
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
        // The address line, once the service is ready (GeoClue's start and
        // the agent's registration take well under a second alone).
        std::string line;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_pid > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            line.append(buffer, size_t(n));
        }
        ::close(out[0]);
        if (line.find('\n') != std::string::npos) {
            m_address = line.substr(0, line.find('\n'));
            setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
        }
    }
    ~GeoClueService()
    {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (m_input >= 0)
            ::close(m_input); // the service ends when its input closes
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    bool ready() const { return !m_address.empty(); }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    std::string m_address;
};

struct Counter {
    int calls = 0;
    void changed() { ++calls; }
};

// What the handlers of "locationUpdated" saw.
struct UpdateWatcher {
    Location* location = nullptr;
    Counter* latitudeChanges = nullptr;
    int calls = 0;
    std::vector<float> latitudes;
    std::vector<int> latitudeChangesSeen;
    void changed()
    {
        ++calls;
        latitudes.push_back(location->latitude());
        latitudeChangesSeen.push_back(latitudeChanges->calls);
    }
};

Location* makeLocation(RootedItems& objects)
{
    EventLoop::initMainLoop();
    Location* location = objects.make<Location>();
    location->completeInitialize();
    return location;
}

int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

// A new Location reads false and zeros and has no client; stopping one that
// never ran makes none; the three values refuse writes by name.
TEST(Location, NewStoppedAndReadOnly)
{
    RootedItems objects;
    Location* location = makeLocation(objects);
    EXPECT_FALSE(location->enabled());
    EXPECT_EQ(location->latitude(), 0.0f);
    EXPECT_EQ(location->longitude(), 0.0f);
    EXPECT_EQ(location->heading(), 0.0f);
    EXPECT_EQ(location->existingPrivateData(), nullptr);
    location->syncUpdates();
    location->setEnabled(false);
    EXPECT_EQ(location->existingPrivateData(), nullptr);

    Kivo::I::CallSiteCache sites[4];
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Kivo::I::kivoWrite(&sites[0], location, "latitude", 1.0f));
    EXPECT_FALSE(Kivo::I::kivoWrite(&sites[1], location, "longitude", 1.0f));
    EXPECT_FALSE(Kivo::I::kivoWrite(&sites[2], location, "heading", 1.0f));
    EXPECT_TRUE(Kivo::I::kivoWrite(&sites[3], location, "enabled", false));
    const std::string log = testing::internal::GetCapturedStderr();
    for (const char* name : {"latitude", "longitude", "heading"})
        EXPECT_NE(log.find(std::string("property '") + name + "' is readonly"), std::string::npos) << log;
    EXPECT_EQ(location->latitude(), 0.0f);
    EXPECT_EQ(location->existingPrivateData(), nullptr);
    objects.release();
}

// Positions from GeoClue: the first soon after enabling, stored as the
// nearest floats; an equal position again notifies the values once but the
// event each time, and the event's handlers see the values already
// notified. Disabling keeps the last position; the context's end stops the
// service's client.
TEST(Location, PositionsFromGeoClue)
{
    GeoClueService service({});
    ASSERT_TRUE(service.ready());
    const int sessionsBefore = Platform::GeoClueClient::liveSessions();
    {
        RootedItems objects;
        Location* location = makeLocation(objects);
        Counter latitudeChanges, longitudeChanges;
        UpdateWatcher updates;
        updates.location = location;
        updates.latitudeChanges = &latitudeChanges;
        Kivo::I::CallSiteCache sites[3];
        auto* a = Kivo::I::kivoConnect(&sites[0], location, "latitude", &latitudeChanges, &Counter::changed);
        auto* b = Kivo::I::kivoConnect(&sites[1], location, "longitude", &longitudeChanges, &Counter::changed);
        auto* c = Kivo::I::kivoConnect(&sites[2], location, "locationUpdated", &updates, &UpdateWatcher::changed);
        ASSERT_TRUE(a && b && c);

        const auto enabled = std::chrono::steady_clock::now();
        location->setEnabled(true);
        ASSERT_NE(location->existingPrivateData(), nullptr);
        ASSERT_TRUE(KivoTest::runUntil([&] { return updates.calls >= 1; }, 10000));
        const double firstMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - enabled).count();
        std::printf("first position %.0f ms after enabling\n", firstMs);
        // Well under a second when the machine is idle; the bound leaves room
        // for a loaded one.
        EXPECT_LT(firstMs, 5000);
        EXPECT_EQ(location->latitude(), float(-33.86085));
        EXPECT_EQ(location->longitude(), float(151.2093));
        char text[32];
        std::snprintf(text, sizeof text, "%.7f", double(location->longitude()));
        EXPECT_STREQ(text, "151.2093048");
        // GeoClue's NMEA fixes carry no heading (-1): none is written.
        EXPECT_EQ(location->heading(), 0.0f);

        // The feeder repeats the fix every second.
        ASSERT_TRUE(KivoTest::runUntil([&] { return updates.calls >= 2; }, 10000));
        EXPECT_EQ(latitudeChanges.calls, 1);
        EXPECT_EQ(longitudeChanges.calls, 1);
        ASSERT_GE(updates.latitudes.size(), 2u);
        EXPECT_EQ(updates.latitudes[0], float(-33.86085));
        EXPECT_EQ(updates.latitudeChangesSeen[0], 1);

        location->setEnabled(false);
        EXPECT_FALSE(location->existingPrivateData()->running());
        const int seen = updates.calls;
        KivoTest::runUntil([] { return false; }, 1500);
        EXPECT_EQ(updates.calls, seen);
        EXPECT_EQ(location->latitude(), float(-33.86085));
        a->disconnect();
        b->disconnect();
        c->disconnect();
        objects.release();
    }
    // The client's session goes once the service has answered its Stop.
    EXPECT_TRUE(KivoTest::runUntil([&] { return Platform::GeoClueClient::liveSessions() == sessionsBefore; }, 10000));
}

// Without a bus, without the service or without an agent: one log line each,
// no position, and the client gives up instead of hanging.
TEST(Location, NoBusNoServiceNoAgent)
{
    struct Case {
        const char* name;
        std::vector<std::string> options; // empty name: no service at all
        const char* line;
    };
    const Case cases[] = {
        {"no bus", {}, "[WARNING] location: no system bus: "},
        {"no service", {"--no-service"}, "[WARNING] location: GetClient failed: "},
        {"no agent", {"--no-agent"},
            "[WARNING] location: GeoClue did not answer GetClient within 5 s (no location agent is running)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<GeoClueService> service;
        if (std::string(c.name) == "no bus") {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kivo-location-test-bus", 1);
        } else {
            service = std::make_unique<GeoClueService>(c.options);
            ASSERT_TRUE(service->ready());
        }
        RootedItems objects;
        Location* location = makeLocation(objects);
        Counter updates;
        Kivo::I::CallSiteCache site;
        auto* connection = Kivo::I::kivoConnect(&site, location, "locationUpdated", &updates, &Counter::changed);
        ASSERT_NE(connection, nullptr);
        const auto enabled = std::chrono::steady_clock::now();
        location->setEnabled(true);
        // A failure leaves the client stopped, after its log line.
        testing::internal::CaptureStdout();
        const bool gaveUp = KivoTest::runUntil([&] { return !location->existingPrivateData()->running(); }, 20000);
        // A little more time for a second line that must not come.
        KivoTest::runUntil([] { return false; }, 300);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(gaveUp);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - enabled).count();
        EXPECT_EQ(countOf(log, "[WARNING] location:"), 1) << log;
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_LT(ms, 15000);
        EXPECT_EQ(updates.calls, 0);
        EXPECT_EQ(location->latitude(), 0.0f);
        connection->disconnect();
        objects.release();
        if (!service)
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}
