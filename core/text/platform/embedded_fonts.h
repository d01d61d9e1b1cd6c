#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The built-in font files, compiled into the program by a build step. A
// record whose stored size is below its full size holds a Brotli stream
// (large window) that expands to the file; otherwise the stored bytes are the
// file. Ids: 0-7 Roboto, 8-12 the display cut and 13-22 the text cut of the
// San Francisco stand-in, 23 "$MaterialDesignIcons", 24 "$MaterialDesignSymbols".
class EmbeddedFonts {
public:
    struct Record {
        const unsigned char* data;
        uint32_t storedSize;
        uint32_t fullSize;
    };

    static const Record records[];
    static const int count;

    // The file of a record: null when the id is out of range or the record does
    // not decode to exactly its full size.
    static std::shared_ptr<const std::string> file(int id);
    // The same for any record (the check that file applies).
    static std::shared_ptr<const std::string> decode(const Record& record);
};
