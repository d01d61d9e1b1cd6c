#pragma once

#include <cstdint>

// The frame's vertex and index data while it is recorded: a growable byte
// buffer that owns its bytes. References into it (GLBufferRef, GLIndexRange)
// hold offsets, so they stay valid when the buffer grows.
class CanvasFrameData {
public:
    CanvasFrameData() = default;
    ~CanvasFrameData();
    CanvasFrameData(const CanvasFrameData&) = delete;
    CanvasFrameData& operator=(const CanvasFrameData&) = delete;

    // Makes room for n more bytes (capacity grows to the need plus half the
    // old capacity), copies them from src unless it is null, and returns the
    // first new byte. Earlier pointers are invalid afterwards.
    void* append(const void* src, int32_t n);
    // Capacity exactly n when it was smaller; length n.
    void resize(int32_t n);
    void swap(CanvasFrameData& other);
    void clear() { m_length = 0; }

    int32_t capacity() const { return m_capacity; }
    int32_t length() const { return m_length; }
    const uint8_t* bytes() const { return m_bytes; }
    uint8_t* bytes() { return m_bytes; }

private:
    void reserve(int64_t capacity);

    int32_t m_capacity = 0;
    int32_t m_length = 0;
    uint8_t* m_bytes = nullptr;
};

// A range of vertex bytes: buffer -1 is the frame's own vertex buffer.
struct GLBufferRef {
    int64_t byteSize = 0;
    int32_t buffer = 0;
    int64_t byteOffset = 0;
};

// A reserved range of vertex bytes, with where to write them while recording.
struct GLBufferWriteRef : GLBufferRef {
    void* data = nullptr;
};

// A range of 16-bit indices: buffer -1 is the frame's own index buffer.
struct GLIndexRange {
    static constexpr int32_t UnsignedShort = 0x1403; // GL_UNSIGNED_SHORT
    int32_t count = 0;
    int32_t type = UnsignedShort;
    int32_t buffer = 0;
    int64_t byteOffset = 0;
};
