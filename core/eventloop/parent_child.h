#pragma once

#include <vector>

// An object in an ownership tree: destroying an owner deletes everything it
// owns, children in the order in which they were attached.
class ParentChild {
public:
    explicit ParentChild(ParentChild* parent = nullptr);
    virtual ~ParentChild();

    ParentChild(const ParentChild&) = delete;
    ParentChild& operator=(const ParentChild&) = delete;

    ParentChild* parent() const { return m_parent; }
    const std::vector<ParentChild*>& children() const { return m_children; }

private:
    ParentChild* m_parent;
    std::vector<ParentChild*> m_children;
};
