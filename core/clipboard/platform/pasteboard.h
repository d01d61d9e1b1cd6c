#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A pasteboard: an ordered list of items, each holding data under one or more
// types. Types are X11 selection target names ("UTF8_STRING", "text/uri-list",
// "image/png", "image/tiff", "text/html") or private type names. The general
// pasteboard and the drag pasteboard of a drag that enters a window share this
// interface. Without a display it is held in memory (MemoryPasteboard); a
// window layer with an X connection installs its own as the general one.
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

    // The general pasteboard: the one installed, else a process-wide
    // MemoryPasteboard. Main thread only.
    static Pasteboard& general();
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
