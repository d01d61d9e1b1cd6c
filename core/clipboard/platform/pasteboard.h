#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A pasteboard: an ordered list of items, each holding data under one or more
// types. Types are X11 selection target names ("UTF8_STRING", "text/uri-list",
// "image/png", "image/tiff", "text/html") or private type names. The general
// pasteboard and the drag pasteboard of a drag that enters a window share this
// interface. With a display the general one is the X11 CLIPBOARD selection
// (X11Pasteboard); without one it is held in memory (MemoryPasteboard).
class Pasteboard {
public:
    struct Entry {
        std::string type;
        std::string data;
    };
    using Item = std::vector<Entry>;

    virtual ~Pasteboard();

    virtual void clear() = 0;
    virtual void addItem(Item item) = 0;
    // A copy of the items in order; a pasteboard of another program may hand
    // out anything, so readers check sizes themselves.
    virtual std::vector<Item> items() const = 0;

    enum class ReadResult {
        Found,
        Missing,
        TooLarge
    };
    // The data for the type of the first item that answers with at most
    // maxBytes; a larger entry is passed over with one log line (TooLarge when
    // no later item answers). A pasteboard of another program reads only the
    // type asked for.
    virtual ReadResult read(const std::string& type, size_t maxBytes, std::string& data) const;
    // The types of each item, in order, without reading their data.
    virtual std::vector<std::vector<std::string>> itemTypes() const;

    // The general pasteboard: the one installed, else, made on first use and
    // kept for the process, forDisplay($DISPLAY).
    static Pasteboard& general();
    // The system's pasteboard for a display: the X11 CLIPBOARD selection when
    // the display is named and accepts the connection, else one in memory
    // (one log line when a named display refuses).
    static std::unique_ptr<Pasteboard> forDisplay(const char* display);
    // Installs a pasteboard as the general one (null goes back to memory).
    // The caller keeps it alive while installed.
    static void setGeneral(Pasteboard* pasteboard);

    // The text type, the file-names type and the image types.
    static constexpr const char* textType = "UTF8_STRING";
    static constexpr const char* fileNamesType = "text/uri-list";
    static constexpr const char* pngType = "image/png";
    static constexpr const char* tiffType = "image/tiff";
    static constexpr const char* htmlType = "text/html";
};

// The pasteboard held in process memory.
class MemoryPasteboard : public Pasteboard {
public:
    void clear() override { m_items.clear(); }
    void addItem(Item item) override { m_items.push_back(std::move(item)); }
    std::vector<Item> items() const override { return m_items; }

private:
    std::vector<Item> m_items;
};
