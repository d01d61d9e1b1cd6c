#include "core/glyphs/df_atlas_packer.h"

#include <vector>

DFAtlasPacker::DFAtlasPacker(int32_t width, int32_t height)
{
    m_root.width = width;
    m_root.height = height;
}

DFAtlasPacker::~DFAtlasPacker()
{
    // Iterative, so that no tree shape can exhaust the stack.
    std::vector<Node*> pending;
    if (m_root.left)
        pending.push_back(m_root.left);
    if (m_root.right)
        pending.push_back(m_root.right);
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        if (node->left)
            pending.push_back(node->left);
        if (node->right)
            pending.push_back(node->right);
        delete node;
    }
}

int64_t DFAtlasPacker::insert(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return -1;
    // Depth first, left before right. A cut node whose left side failed goes
    // on with its right side.
    std::vector<Node*> pending{&m_root};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        if (node->left) {
            pending.push_back(node->right);
            pending.push_back(node->left);
            continue;
        }
        if (node->id != -1 || node->width < width || node->height < height)
            continue;
        // Cut free leaves until one is exactly the size asked for: at most
        // two cuts, the second of the other kind.
        while (node->width != width || node->height != height) {
            Node* left = new Node;
            Node* right = new Node;
            left->x = node->x;
            left->y = node->y;
            if (node->height - height < node->width - width) {
                left->width = width;
                left->height = node->height;
                right->x = node->x + width;
                right->y = node->y;
                right->width = node->width - width;
                right->height = node->height;
            } else {
                left->width = node->width;
                left->height = height;
                right->x = node->x;
                right->y = node->y + height;
                right->width = node->width;
                right->height = node->height - height;
            }
            node->left = left;
            node->right = right;
            node = left;
        }
        node->id = 1;
        return int64_t((uint64_t(uint32_t(node->y)) << 32) | uint32_t(node->x));
    }
    return -1;
}
