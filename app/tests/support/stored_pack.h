#pragma once

#include "compiler/link/segment.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace KivoTest {

// The forms a stored pack of segments places (its index found by the
// footer's offset and count), each with its key and its offset in the pack,
// in the index's order; nothing for bytes too short to hold a footer.
struct PackForm {
    Helium::SegmentDigest key{};
    size_t offset = 0;
    std::string bytes;
};

inline std::vector<PackForm> packForms(const std::string& pack)
{
    std::vector<PackForm> forms;
    auto word = [&pack](size_t at) {
        uint64_t value = 0;
        std::memcpy(&value, pack.data() + at, 8);
        return value;
    };
    if (pack.size() < 80)
        return forms;
    const uint64_t index = word(pack.size() - 32);
    const uint64_t count = word(pack.size() - 24);
    if (index > pack.size() - 32 || count > (pack.size() - 32 - index) / 48)
        return forms;
    for (uint64_t i = 0; i < count; ++i) {
        const size_t entry = size_t(index + i * 48);
        PackForm form;
        std::memcpy(form.key.data(), pack.data() + entry, form.key.size());
        form.offset = size_t(word(entry + 32));
        form.bytes = pack.substr(form.offset, size_t(word(entry + 40)));
        forms.push_back(std::move(form));
    }
    return forms;
}

} // namespace KivoTest
