#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

struct xcb_connection_t;

namespace KivoTest {

// Another X client, written directly over XCB and apart from the product's
// pasteboard, to stand for the other program in clipboard tests: it pastes
// from the CLIPBOARD selection and owns it with data of its own.
class X11TestClient {
public:
    static constexpr size_t chunkBytes = size_t(64) << 10;

    explicit X11TestClient(const std::string& display);
    ~X11TestClient();
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    bool connected() const { return m_connection != nullptr; }

    struct Pasted {
        bool answered = false; // the owner converted the selection
        bool incr = false; // the data came in INCR chunks
        std::string data;
    };
    // Converts the selection to the target and reads it, INCR included. Stops
    // offering first: one thread at a time reads this client's events.
    Pasted paste(const std::string& target, int timeoutMs = 5000);
    // The owner's TARGETS, as names.
    std::vector<std::string> targets();

    struct Offer {
        std::map<std::string, std::string> data; // target -> bytes
        bool silent = false; // never answers a request
        uint32_t incrLowerBound = 0; // when non-zero, the size an INCR marker claims
    };
    // Takes the selection and serves requests on a thread of its own (data
    // above chunkBytes over INCR) until stopOffering or the destructor.
    void offer(Offer offer);
    void stopOffering();

    // A screenshot of a window's contents (GetImage of a 24- or 32-bit
    // window): red in the lowest byte, opaque, top row first. Empty when the
    // window cannot be read.
    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<uint32_t> pixels;
    };
    Picture grabWindow(uint32_t window);

private:
    uint32_t atom(const std::string& name);
    std::string atomName(uint32_t atom);
    void serve();

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_window = 0;
    uint32_t m_clipboard = 0;
    Offer m_offer;
    std::thread m_server;
    std::atomic<bool> m_stop{false};
};

} // namespace KivoTest
