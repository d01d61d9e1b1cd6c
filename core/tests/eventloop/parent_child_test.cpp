/*
 * Checks ownership in a parent/child tree: deleting a node deletes its subtree, and deleting a
 * child directly takes it out of its parent's list. Nodes write their name and current child count
 * to a shared log as they are destroyed, so the log shows both the order and what was still
 * attached.
 */
#include "core/eventloop/parent_child.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Node : ParentChild {
    Node(ParentChild* parent, std::string name, std::vector<std::string>* log)
        : ParentChild(parent), name(std::move(name)), log(log)
    {
    }
    ~Node() override
    {
        // The owner's own teardown runs while its children still exist.
        log->push_back(name + ":" + std::to_string(children().size()));
        // Runs before the ParentChild destructor deletes this node's own children. The check is
        // needed because calling an empty std::function throws.
        if (onDestroy)
            onDestroy();
    }
    std::string name;
    std::vector<std::string>* log;
    std::function<void()> onDestroy;
};

TEST(ParentChildTest, DeletesChildrenInAttachmentOrderWithTheirSubtrees)
{
    std::vector<std::string> log;
    auto* root = new Node(nullptr, "root", &log);
    auto* a = new Node(root, "a", &log);
    new Node(a, "a1", &log);
    new Node(root, "b", &log);
    new Node(root, "c", &log);
    EXPECT_EQ(root->children().size(), 3u);
    EXPECT_EQ(a->parent(), root);
    delete root;
    // Depth first: a1 goes together with a, before b is reached.
    EXPECT_EQ(log, (std::vector<std::string>{"root:3", "a:1", "a1:0", "b:0", "c:0"}));
}

TEST(ParentChildTest, ChildDeletedDirectlyLeavesItsParent)
{
    std::vector<std::string> log;
    auto* root = new Node(nullptr, "root", &log);
    new Node(root, "a", &log);
    auto* b = new Node(root, "b", &log);
    new Node(root, "c", &log);
    delete b;
    // Asserted rather than expected, since the next line indexes element 1.
    ASSERT_EQ(root->children().size(), 2u);
    EXPECT_EQ(static_cast<Node*>(root->children()[1])->name, "c");
    delete root;
    EXPECT_EQ(log, (std::vector<std::string>{"b:0", "root:2", "a:0", "c:0"}));
}

TEST(ParentChildTest, ChildThatDeletesALaterSiblingDuringTeardown)
{
    // A child owning a reference to a sibling may delete it from its own
    // destructor; the sibling leaves the list and is not deleted twice.
    std::vector<std::string> log;
    auto* root = new Node(nullptr, "root", &log);
    auto* a = new Node(root, "a", &log);
    auto* b = new Node(root, "b", &log);
    new Node(root, "c", &log);
    // Fires while root is still deleting its children: a is going, b is deleted from here, and c
    // must still follow.
    a->onDestroy = [b] { delete b; };
    delete root;
    EXPECT_EQ(log, (std::vector<std::string>{"root:3", "a:0", "b:0", "c:0"}));
}

} // namespace
