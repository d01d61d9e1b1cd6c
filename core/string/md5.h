#pragma once

#include <cstddef>
#include <cstdint>

// MD5 message digest (RFC 1321): initialise, feed bytes in any number of
// pieces, then finish into the 16 digest bytes.
class Md5Digest {
public:
    Md5Digest();

    void update(const void* data, size_t size);
    // Writes the 16 digest bytes and resets the state for a new message.
    void finish(uint8_t digest[16]);

    // The running state after a whole number of 64-byte blocks: a digest of
    // a longer message with the same start goes on from it instead of
    // digesting that start again.
    struct Midstate {
        uint32_t words[4];
        uint64_t byteCount; // a multiple of 64
    };
    // Valid only when the bytes given so far are a multiple of 64.
    Midstate midstate() const;
    // A digest whose first midstate.byteCount bytes are the ones the
    // midstate was taken after; false (and nothing changed) when the count
    // is no multiple of 64.
    bool resume(const Midstate& midstate);

private:
    void transform(const uint8_t block[64]);

    uint32_t m_state[4];
    uint64_t m_byteCount;
    uint8_t m_block[64];
};

// One-shot digest of a byte range.
void md5Digest(const void* data, size_t size, uint8_t digest[16]);
