#pragma once

#include <cstdint>
#include <vector>

// The scan behind a document's line table: the start of every line after
// the first goes to buffer[1...] (the index after each LF, each CR not
// followed by LF and each CR LF pair), and the number of terminators is
// returned. The buffer only grows, so that edits reuse it.
class TextLineScan {
public:
    // Best (and Avx2) take the 256-bit scan where the processor has AVX2.
    enum Kind {
        Best,
        Sse2,
        Avx2
    };
    static int scan(const unsigned char* text, int length, std::vector<int32_t>& buffer, Kind kind = Best);
    static int scan(const uint16_t* text, int length, std::vector<int32_t>& buffer, Kind kind = Best);
    static bool hasAvx2();
};
