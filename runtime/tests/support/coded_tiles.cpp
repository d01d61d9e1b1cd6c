/*
 * Computes a flat colour from a tile's position and serves it as a PNG through the HTTP test
 * server's request handler.
 */
#include "support/coded_tiles.h"

#include "core/image/kimage.h"
#include "core/string/kstring.h"

#include <regex>
#include <string>

namespace KivoTest {

uint32_t codedTileColor(int z, int64_t x, int64_t y)
{
    // Tile z 1, x 2, y 3 gives red 28, green 20, blue 60: 0xFF1C143C. Colours repeat after 32
    // steps of x or y.
    return 0xFF000000u | uint32_t((y * 8 + 4) & 0xFF) << 16 | uint32_t((x * 8 + 4) & 0xFF) << 8 |
        uint32_t((z * 40 + 20) & 0xFF);
}

HttpTestReply serveCodedTile(const HttpTestRequest& request)
{
    static const std::regex path(R"(/tiles/(\d+)/(\d+)/(\d+)\.png.*)");
    std::smatch m;
    if (!std::regex_match(request.target, m, path))
        return HttpTestReply::make(404, "");
    KImage image(256, 256, KImage::Format_ARGB32);
    image.fill(codedTileColor(std::stoi(m[1]), std::stoll(m[2]), std::stoll(m[3])));
    const KString png = image.encode(KImage::FileFormat_PNG);
    return HttpTestReply::make(200, std::string(png.constData(), size_t(png.size())), "image/png");
}

} // namespace KivoTest
