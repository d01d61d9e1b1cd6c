#pragma once

#include "core/clipboard/platform/pasteboard.h"

#include <cstddef>
#include <memory>

namespace Platform {

class X11Connection;
class X11PasteboardPrivate;

// The X11 CLIPBOARD selection as a pasteboard. Writing makes us the selection's
// owner: a thread of our own answers other programs' requests (TARGETS,
// TIMESTAMP and each type we hold; data above chunkBytes in INCR chunks) until
// another program takes the selection. While we own it, reads come from our own
// items; otherwise the owner is asked for the one type read (TARGETS for the
// type list), INCR transfers included. The owner's data is untrusted: a
// transfer above the caller's byte limit is refused as soon as its size is
// known, and an owner that stops answering for timeout() is given up on.
// Every operation may be called from any thread.
class X11Pasteboard : public Pasteboard {
public:
    static constexpr int defaultTimeoutMs = 2000;
    static constexpr size_t chunkBytes = size_t(256) << 10;

    // Null, with one log line, when the connection is null or the selection
    // cannot be set up on it.
    static std::unique_ptr<X11Pasteboard> create(std::unique_ptr<X11Connection> connection);
    ~X11Pasteboard() override;

    // Clearing takes the selection with nothing on it, so other programs see
    // an empty clipboard. Adding to a selection another program owns starts
    // our own items afresh: its content cannot be added to.
    void clear() override;
    void addItem(Item item) override;
    // Our items, or the owner's data for each of its types (one item; entries
    // above Clipboard::maxDataBytes left out).
    std::vector<Item> items() const override;
    ReadResult read(const std::string& type, size_t maxBytes, std::string& data) const override;
    std::vector<std::vector<std::string>> itemTypes() const override;

    bool ownsSelection() const;
    // How long a read waits for each answer of the owner.
    void setTimeout(int milliseconds);
    int timeout() const;

private:
    explicit X11Pasteboard(std::unique_ptr<X11PasteboardPrivate> d);
    std::unique_ptr<X11PasteboardPrivate> d;
};

} // namespace Platform
