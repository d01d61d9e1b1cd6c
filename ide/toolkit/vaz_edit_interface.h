#pragma once

// How the Edit menu reaches the editor under the keyboard focus: an editor
// implements this interface and registers the items it owns; the menu walks
// from the focused item up its containers to the first registered interface
// that can perform the command, and runs it there.

#include <vector>

class Item;
class VazWindow;

class VazEditInterface {
public:
    enum Command {
        Undo,
        Redo,
        Cut,
        Copy,
        Paste,
        Delete,
        Duplicate,
    };

    VazEditInterface() = default;
    virtual ~VazEditInterface();
    VazEditInterface(const VazEditInterface&) = delete;
    VazEditInterface& operator=(const VazEditInterface&) = delete;

    virtual bool canUndo() { return false; }
    virtual bool canRedo() { return false; }
    // The text rule: the first registered text field's answer.
    virtual bool canCut();
    virtual bool canCopy();
    virtual bool canPaste();
    virtual bool canDelete();
    virtual bool canDuplicate() { return false; }
    virtual void undo() { }
    virtual void redo() { }
    // The text rule: on the first registered text field that can.
    virtual void cut();
    virtual void copy();
    virtual void paste();
    virtual void deleteSelection();
    virtual void duplicate() { }

    // Appends the item; the first interface to register an item owns it.
    void registerItem(Item* item);
    const std::vector<Item*>& items() const { return m_items; }

    // The first registered interface from the item up its containers.
    static VazEditInterface* forItem(Item* item);
    // The walk from the item: the first interface whose query answers true
    // (it runs the command for performAt). A focused text field registered
    // by none stops the walk.
    static bool canPerformAt(Item* item, Command command);
    static bool performAt(Item* item, Command command);
    // The window's own interface (VazWindow::editInterface).
    static bool canPerformIn(VazWindow* window, Command command);
    static bool performIn(VazWindow* window, Command command);

    bool can(Command command);
    void perform(Command command);

private:
    std::vector<Item*> m_items;
};
