#pragma once

// Map tiles for tests whose colour encodes where they belong: blue from the
// zoom, green from x, red from y. A picture then tells which tile landed
// where without any tile art.

#include "support/http_test_server.h"

#include <cstdint>

namespace KivoTest {

uint32_t codedTileColor(int z, int64_t x, int64_t y);

// Answers "/tiles/<z>/<x>/<y>.png" (any query) with a 256x256 PNG of that
// tile's colour, and everything else with 404.
HttpTestReply serveCodedTile(const HttpTestRequest& request);

} // namespace KivoTest
