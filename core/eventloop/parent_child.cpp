#include "core/eventloop/parent_child.h"

#include <algorithm>

ParentChild::ParentChild(ParentChild* parent) : m_parent(parent)
{
    if (m_parent)
        m_parent->m_children.push_back(this);
}

ParentChild::~ParentChild()
{
    if (m_parent) {
        auto& siblings = m_parent->m_children;
        auto it = std::find(siblings.begin(), siblings.end(), this);
        if (it != siblings.end())
            siblings.erase(it);
        m_parent = nullptr;
    }
    // Children go one at a time, oldest first. Each leaves the list before it
    // is deleted, so a child whose destructor deletes a sibling that is still
    // attached takes that sibling out of the list too and nothing is deleted
    // twice.
    while (!m_children.empty()) {
        ParentChild* child = m_children.front();
        m_children.erase(m_children.begin());
        child->m_parent = nullptr;
        delete child;
    }
    std::vector<ParentChild*>().swap(m_children);
}
