#pragma once

#include <cstdint>

struct DFAlphaImageRecord;

// A shared 8-bit single-channel image. Copies share the pixels; any write
// access first gives the handle a private copy. Rows run top down with a
// stride of the width rounded up to 4 bytes, the texture upload's alignment.
// Handles may be passed between threads (the count is atomic); the bytes are
// not locked.
class DFAlphaImage {
public:
    DFAlphaImage() = default;
    // A width x height image with undefined contents; an empty handle when a
    // size is not positive, too large, or the memory cannot be had.
    DFAlphaImage(int32_t width, int32_t height);
    DFAlphaImage(const DFAlphaImage& other);
    DFAlphaImage(DFAlphaImage&& other) noexcept;
    DFAlphaImage& operator=(const DFAlphaImage& other);
    DFAlphaImage& operator=(DFAlphaImage&& other) noexcept;
    ~DFAlphaImage();

    bool isNull() const { return !d; }
    int32_t width() const;
    int32_t height() const;
    int32_t bytesPerLine() const;
    const uint8_t* constBits() const;
    // Detaches first; null for an empty handle or when the copy fails.
    uint8_t* bits();
    // Detaches, then sets every byte of the buffer.
    void fill(uint8_t value);
    // Drops this handle's reference; the handle becomes empty.
    void release();

private:
    bool detach();
    DFAlphaImageRecord* d = nullptr;
};
