#pragma once

#include "core/string/kstring.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace KivoTest {

// A string of KString::MaxLength units that costs only address space: a borrowed record
// (the layout constant data uses) whose units lie in an untouched anonymous
// mapping. Nothing reads those units unless a test makes it.
class HugeString {
public:
    explicit HugeString(bool utf16)
    {
        m_bytes = sizeof(KString) + size_t(KString::MaxLength) * (utf16 ? 2 : 1);
        void* p = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
            return;
        m_record = static_cast<char*>(p);
        const uint64_t buffer = 0;
        const uint32_t lengthWord =
            (uint32_t(KString::MaxLength) << 2) | KString::BorrowedBit | (utf16 ? KString::Utf16Bit : 0);
        const uint32_t padding = 0;
        const uint64_t inlineData = ~uint64_t(0);
        std::memcpy(m_record, &buffer, 8);
        std::memcpy(m_record + 8, &lengthWord, 4);
        std::memcpy(m_record + 12, &padding, 4);
        std::memcpy(m_record + 16, &inlineData, 8);
        // The last unit is not zero, so a terminated copy must grow.
        m_record[m_bytes - (utf16 ? 2 : 1)] = 'z';
    }
    ~HugeString()
    {
        if (m_record)
            munmap(m_record, m_bytes);
    }
    bool ok() const { return m_record != nullptr; }
    const KString& text() const { return *reinterpret_cast<const KString*>(m_record); }

private:
    char* m_record = nullptr;
    size_t m_bytes = 0;
};

} // namespace KivoTest
