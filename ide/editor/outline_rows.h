#pragma once

#include "core/eventloop/delegate.h"
#include "core/eventloop/opaque_id.h"
#include "core/string/kstring.h"
#include "vm/models/model_index_map.h"
#include "vm/models/native_model.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Silver::AST {
class Node;
}

// One row of the code outline: an object definition or a `for` loop of the
// file, with what its script row object shows.
struct KivoOutlineNode {
    enum Flag : uint8_t {
        IsElement = 1,
        IsFor = 2,
        IsWith = 4,
        IsGroup = 8,
        IsHighlighted = 16
    };
    int32_t nesting = 0;
    uint8_t flags = 0;
    KString type;
    KString id;
    // Both point into the source model's current tree; every refresh points
    // every row at the new tree, so neither outlives its tree.
    Silver::AST::Node* node = nullptr;
    // The node whose children are the row's sub-rows and by which an
    // object's row is found: the definition, or the body of a `for` loop.
    Silver::AST::Node* contents = nullptr;

    bool has(Flag flag) const { return flags & flag; }
};

// The outline's rows as the rows of a "Model.$Native" object: rows keep
// their ids when they are rewritten in place, carry a dirty and a selected
// flag each, and every change of a turn reaches the script in one flush at
// the end of the turn, which writes only the dirty rows into their row
// objects and every row's selected state into its row information object.
class KivoOutlineRowModel {
public:
    using Node = KivoOutlineNode;
    // Connects a new script row object to the row of the id.
    using Binder = std::function<void(OpaqueId id, Object* rowObject)>;
    // Writes a row's fields into one of its row objects.
    using Writer = std::function<void(const Node& node, Object* rowObject)>;

    enum ValueFlag : uint8_t {
        Dirty = 1,
        Selected = 2
    };
    struct Value {
        uint8_t flags = 0;
        OpaqueId id;
        Node node;
    };

    KivoOutlineRowModel();
    ~KivoOutlineRowModel();
    KivoOutlineRowModel(const KivoOutlineRowModel&) = delete;
    KivoOutlineRowModel& operator=(const KivoOutlineRowModel&) = delete;

    void setBinder(Binder binder);
    void setWriter(Writer writer);
    // Becomes the rows of a script model object (null: none; the rows are
    // kept and flushes do nothing).
    void attach(NativeModel* model);
    bool isAttached() const;

    // The id every drag payload of these rows carries.
    OpaqueId modelId() const;

    int32_t size() const;
    const Node& at(int32_t index) const;
    OpaqueId idAt(int32_t index) const;
    bool isSelected(int32_t index) const;
    // The row of an id, -1 when there is none; cached until rows are
    // inserted or removed.
    int32_t indexOf(OpaqueId id) const;
    // The current row's index, -1 when none.
    int32_t currentIndex() const;

    // Replaces row i in place: dirty, id and selection kept.
    void rewrite(int32_t index, Node node);
    // Row i as a new tree gives it: rewritten when what it shows (nesting,
    // flags but the highlight, type, id) differs, else only pointed at the
    // new tree's nodes, with nothing to write. True when rewritten.
    bool update(int32_t index, Node node);
    // A new dirty row with a fresh id.
    void append(Node node);
    void remove(int32_t first, int32_t count);
    void clear();
    // 0 replace, 1 toggle, 2 toggle keeping one, 3 range.
    void select(int32_t index, int32_t mode);
    // The selection becomes exactly these rows; current is the last of them.
    void setSelection(const std::vector<int32_t>& indices);
    void markRowDirty(int32_t index);
    // Queues a flush at the end of the turn.
    void markDirty();
    // Runs a queued flush now.
    void flush();

    // Emitted after every change of the selection.
    delegate<void()> selectionChanged;
    delegate<void()> aboutToUpdate;
    delegate<void()> updated;

    // Counters for the tests: flushes that published, row writes, rows
    // rewritten (marked to be written).
    int32_t flushCount() const;
    int32_t rowWriteCount() const;
    int32_t rewriteCount() const;
    // The script row objects bound to a row.
    std::vector<Object*> rowObjects(OpaqueId id) const;

    class Private;

private:
    std::shared_ptr<Private> d;
};
