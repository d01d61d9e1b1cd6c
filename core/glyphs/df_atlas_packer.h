#pragma once

#include <cstdint>

// Places rectangles in one atlas page: a binary tree that cuts the free area,
// guillotine fashion, into the rectangle asked for and the rest. Rectangles
// are only ever added.
class DFAtlasPacker {
public:
    struct Node {
        Node* left = nullptr;
        Node* right = nullptr;
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t id = -1; // -1 while free
    };

    DFAtlasPacker(int32_t width, int32_t height);
    ~DFAtlasPacker();
    DFAtlasPacker(const DFAtlasPacker&) = delete;
    DFAtlasPacker& operator=(const DFAtlasPacker&) = delete;

    // The position of a new width x height rectangle, x in the low and y in
    // the high 32 bits; -1 when it fits nowhere or a size is not positive
    // (the tree is then unchanged).
    int64_t insert(int32_t width, int32_t height);

    static int32_t positionX(int64_t position) { return int32_t(uint32_t(uint64_t(position))); }
    static int32_t positionY(int64_t position) { return int32_t(uint32_t(uint64_t(position) >> 32)); }

private:
    Node m_root;
};
