// The PDF renderer module of -makepdfcur: poppler renders a PDF's first page.
// Loaded by the program only when a cursor is made from a PDF.

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// Poppler's own complaints stay out of the tool's output: the tool says in
// one line what failed.
void quietPoppler(const std::string&, void*)
{
}

poppler::image renderOnPaper(const poppler::page& page, int size, poppler::argb paper)
{
    const poppler::rectf box = page.page_rect();
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(paper);
    renderer.set_image_format(poppler::image::format_argb32);
    return renderer.render_page(&page, 72.0 * size / box.width(), 72.0 * size / box.height(), 0, 0, size, size);
}

} // namespace

// The first page at size x size pixels into `pixels` (bytes red, green, blue,
// alpha, premultiplied): 0, or 1 for data that is no readable PDF, 2 when the
// page does not render. The renderer always paints on paper: the page drawn
// over black paper and over white paper gives each pixel's coverage (what the
// white shows through) and its premultiplied colour (what covers the black).
extern "C" __attribute__((visibility("default"))) int kivoRenderPdfFirstPage(
    const char* data, int length, int size, uint32_t* pixels)
{
    poppler::set_debug_error_function(quietPoppler, nullptr);
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(data, length));
    std::unique_ptr<poppler::page> page(document && !document->is_locked() ? document->create_page(0) : nullptr);
    if (!page)
        return 1;
    const poppler::rectf box = page->page_rect();
    if (box.width() <= 0 || box.height() <= 0 || size < 1)
        return 2;
    const poppler::image black = renderOnPaper(*page, size, 0xFF000000);
    const poppler::image white = renderOnPaper(*page, size, 0xFFFFFFFF);
    if (!black.is_valid() || !white.is_valid() || black.width() != size || black.height() != size ||
        white.width() != size || white.height() != size)
        return 2;
    for (int y = 0; y < size; ++y) {
        const auto* onBlack = reinterpret_cast<const uint32_t*>(black.const_data() + size_t(y) * black.bytes_per_row());
        const auto* onWhite = reinterpret_cast<const uint32_t*>(white.const_data() + size_t(y) * white.bytes_per_row());
        for (int x = 0; x < size; ++x) {
            // 0x00RRGGBB words: the colour over black is premultiplied already.
            const uint32_t b = onBlack[x];
            const uint32_t w = onWhite[x];
            int shown = 0;
            for (int shift = 0; shift < 24; shift += 8)
                shown += int((w >> shift) & 0xFF) - int((b >> shift) & 0xFF);
            const uint32_t alpha = uint32_t(std::clamp(255 - (shown + 1) / 3, 0, 255));
            auto channel = [&](int shift) { return std::min((b >> shift) & 0xFF, alpha); };
            pixels[size_t(y) * size_t(size) + size_t(x)] =
                channel(16) | channel(8) << 8 | channel(0) << 16 | alpha << 24;
        }
    }
    return 0;
}
