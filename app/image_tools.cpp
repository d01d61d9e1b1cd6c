/*
 * Implements the command-line image tools: sprite sheets, scaling, posters, icon and cursor files,
 * and colour samples taken from screenshots. Images named on the command line pass through
 * loadImage, which prints its own failure line, so a tool that gets a null image adds no message.
 * Results leave through saveImage for an image and through writeBytes or KFile::writeFile for
 * finished bytes; a tool returns 0 on success and 1 on failure. The tools index call.words
 * directly, with the option itself as word 0, so the word counts of their option table rows must
 * hold before they are called.
 */
#include "app/pack_tools.h"
#include "app/tools.h"
#include "core/color/color.h"
#include "core/eventloop/child_process.h"
#include "core/file/kdir.h"
#include "core/file/kfile.h"
#include "core/file/platform/standard_paths.h"
#include "core/image/kimage.h"
#include "core/image/platform/image_codec.h"
#include "ide/project/packaging/image_deployment.h"
#include "ide/shell/process_environment.h"
#include "ide/shell/resources.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace Kivo {

namespace {

// The result is a temporary, so the pointer from its c_str() is good only until the end of the
// statement; callers use it inside the printing call itself.
std::string shown(const KString& text)
{
    return text.toUtf8().toStdString();
}

// An image file decoded for a tool; null after one line when it cannot be
// read, is too large or does not decode. `format` words the line as the tool's
// own message ("Couldn't load %s").
KImage loadImage(const KString& path, std::FILE* err, const char* format)
{
    // The size is tested before decoding, so a huge file is turned away without being read. When
    // stat fails the code goes on to tryLoad, which then supplies the reason. A file of exactly
    // MaxToolInputBytes still passes.
    struct stat info;
    const std::string system = systemPathOf(path);
    if (!system.empty() && ::stat(system.c_str(), &info) == 0 && info.st_size > MaxToolInputBytes) {
        std::fprintf(err, "%s: larger than 1 GiB; refused\n", shown(path).c_str());
        return KImage();
    }
    KResult<KImage> loaded = KImage::tryLoad(path);
    if (!loaded || loaded.value().isNull()) {
        // The caller's text is used as the printf format itself, so it must hold exactly one %s
        // and no other conversion. The line break is added separately because the decoder's reason
        // may still follow on the same line.
        std::fprintf(err, format, shown(path).c_str());
        if (!loaded)
            std::fprintf(err, " (%s)", shown(loaded.error().message()).c_str());
        std::fputc('\n', err);
        return KImage();
    }
    return loaded.value();
}

// Takes a format under the same rule as loadImage: exactly one %s, for the path, and no line
// break.
bool saveImage(const KImage& image, const KString& path, std::FILE* err, const char* format)
{
    if (image.save(path))
        return true;
    // Read before anything is printed, because fprintf may change errno. A zero means there is no
    // system reason to add.
    const int failure = errno;
    std::fprintf(err, format, shown(path).c_str());
    if (failure)
        std::fprintf(err, ": %s", std::strerror(failure));
    std::fputc('\n', err);
    return false;
}

// For results that are already encoded, such as PNG, ICO or CUR bytes; saveImage is for an image
// that still has to be encoded.
bool writeBytes(const KString& path, const KString& bytes, std::FILE* err)
{
    if (KFile::writeFile(path, bytes))
        return true;
    std::fprintf(err, "%s: cannot write: %s\n", shown(path).c_str(), std::strerror(errno));
    return false;
}

// Infinity and NaN are refused as well as text that is no number. The callers' range tests rely on
// this: NaN is neither below 0 nor above 1, so it would slip through the hotspot test in
// toolMakePdfCur.
bool parseDouble(const KString& text, double& value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

// Accepts plain decimal digits only, without sign or spaces. Nine digits at most keep the value
// below 1,000,000,000, so it fits an int and can be multiplied by an image side in 64 bits. "0"
// and "000" fail at the final test. On failure the value may hold a partial number and must not be
// used.
bool parsePositiveInt(const KString& text, int64_t& value)
{
    if (text.isEmpty() || text.length() > 9)
        return false;
    value = 0;
    for (int i = 0; i < text.length(); ++i) {
        const char16_t c = text.at(i).ucs;
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value > 0;
}

// The PNG quantiser: a copy in the installed resources, else the
// environment's (resource kind 4).
KString quantiserPath()
{
    const KString bundled = resourcePath(6) + KString::fromLiteral("pngquant");
    return KFile::exists(bundled) ? bundled : resourcePath(4);
}

} // namespace

// Lays the images out row by row in equal cells as large as the widest and the tallest image, each
// image at the top left of its cell. With five images and a largest cell of 600x400 there are
// min(5, 2048 / 600) = 3 columns and (5 + 2) / 3 = 2 rows, a sheet of 1800x800; the fifth image
// lands at 600,400. One image that does not load stops the tool before anything is written.
int toolSpriteSheet(const ToolCall& call)
{
    std::vector<KImage> images;
    int cellWidth = 0;
    int cellHeight = 0;
    bool alpha = false;
    for (size_t i = 2; i < call.words.size(); ++i) {
        KImage image = loadImage(call.words[i], call.err, "Couldn't load %s");
        if (image.isNull())
            return 1;
        cellWidth = std::max(cellWidth, image.width());
        cellHeight = std::max(cellHeight, image.height());
        alpha = alpha || image.hasAlphaChannel();
        images.push_back(std::move(image));
    }
    // The sheet is at most 2048 pixels wide: a wider cell leaves room for no column.
    if (cellWidth > 2048) {
        toolError(call, "an image %d pixels wide does not fit a sheet 2048 pixels wide", cellWidth);
        return 1;
    }
    // The divisions below need at least one image: without one, cellWidth and columns would be
    // zero. The option's minimum of three words guarantees an image name, and a failed load has
    // already returned.
    const int count = int(images.size());
    const int columns = std::min(count, 2048 / cellWidth);
    const int rows = (count + columns - 1) / columns;
    // The products are taken in 64 bits, so a long list of tall images cannot wrap round and pass
    // the test with a small number.
    if (!ImageCodec::sizeAllowed(uint64_t(columns) * uint64_t(cellWidth), uint64_t(rows) * uint64_t(cellHeight))) {
        toolError(call, "a sheet of %dx%d pixels is too large", columns * cellWidth, rows * cellHeight);
        return 1;
    }
    // One image with an alpha channel is enough to give the whole sheet one.
    KImage sheet(
        columns * cellWidth, rows * cellHeight, alpha ? KImage::Format_ARGB32_Premultiplied : KImage::Format_RGB32);
    if (sheet.isNull()) {
        toolError(call, "no memory for a sheet of %dx%d pixels", columns * cellWidth, rows * cellHeight);
        return 1;
    }
    // Smaller images and an unfilled last row leave parts of the sheet undrawn, so the pixels need
    // a defined value first.
    sheet.fill(uint32_t(0));
    for (int j = 0; j < count; ++j)
        sheet.draw(j % columns * cellWidth, j / columns * cellHeight, images[size_t(j)]);
    return saveImage(sheet, call.words[1], call.err, "Couldn't save %s") ? 0 : 1;
}

// Scales one image: the words are output, input, scale description, then flags in any order. The
// description gives a target size, which is rounded up to even sides unless "noround" or "round"
// was given. Without "quant" and "crush" the image is saved directly; with either, it is encoded
// as PNG whatever the output's name, and passed through the chosen steps in memory before being
// written.
int toolImageScale(const ToolCall& call)
{
    const KString& output = call.words[1];
    const KString& input = call.words[2];
    const KString& description = call.words[3];
    bool quant = false;
    bool crush = false;
    bool noround = false;
    bool badFlag = false;
    for (size_t i = 4; i < call.words.size(); ++i) {
        const KString& flag = call.words[i];
        if (flag == "quant") {
            quant = true;
        } else if (flag == "crush") {
            crush = true;
        } else if (flag == "noround") {
            noround = true;
        } else {
            // The loop goes on after a bad flag, so one run reports all unknown flags; the tool
            // stops only after the loop, before it loads the image.
            std::fprintf(call.err, "Unknown scale flag '%s'\n", shown(flag).c_str());
            badFlag = true;
        }
    }
    if (badFlag)
        return 1;
    const KImage image = loadImage(input, call.err, "Cannot open image '%s'");
    if (image.isNull())
        return 1;
    // Kept in 64 bits for the products below: a side of up to nine digits times an image height
    // can exceed an int.
    const int64_t width = image.width();
    const int64_t height = image.height();
    int64_t targetWidth = 0;
    int64_t targetHeight = 0;
    bool rounds = !noround;
    // The description without its unit letter, "300" for "300w". The "round" case does not use it.
    const KString value = description.left(description.length() - 1);
    double factor = 0;
    int64_t side = 0;
    if (description == "round") {
        // Clearing the lowest bit rounds down, so 101x75 becomes 100x74. Both sides are then even,
        // and the rounding up further down is switched off.
        targetWidth = width & ~int64_t(1);
        targetHeight = height & ~int64_t(1);
        rounds = false;
    } else if (description.endsWith(KChar('x')) && parseDouble(value, factor) && factor > 0 && factor < 5) {
        // The conversion drops the fraction: "0.5x" turns 101x75 into 50x37, which the later
        // rounding makes 50x38. The factor must be above 0 and below 5, so "5x" ends as an unknown
        // description.
        targetWidth = int64_t(double(width) * factor);
        targetHeight = int64_t(double(height) * factor);
    } else if (description.endsWith(KChar('w')) && parsePositiveInt(value, side)) {
        // The other side follows the image's proportions in whole numbers: "300w" on 640x480 gives
        // 300 * 480 / 640 = 225, rounded later to 226 unless "noround" was given. The "h" case
        // does the same with the sides exchanged.
        targetWidth = side;
        targetHeight = side * height / width;
    } else if (description.endsWith(KChar('h')) && parsePositiveInt(value, side)) {
        targetHeight = side;
        targetWidth = side * width / height;
    } else {
        std::fprintf(call.err, "Unknown scale description '%s'\n", shown(description).c_str());
        return 1;
    }
    // Adds one to an odd side and leaves an even one alone. This also applies to a side the user
    // asked for: "301w" gives a width of 302.
    if (rounds && (targetWidth % 2 || targetHeight % 2)) {
        const int64_t roundedWidth = targetWidth + targetWidth % 2;
        const int64_t roundedHeight = targetHeight + targetHeight % 2;
        std::fprintf(call.out, "Rounded from %lldx%lld to %lldx%lld\n", static_cast<long long>(targetWidth),
            static_cast<long long>(targetHeight), static_cast<long long>(roundedWidth),
            static_cast<long long>(roundedHeight));
        std::fflush(call.out);
        targetWidth = roundedWidth;
        targetHeight = roundedHeight;
    }
    // Tested while the sizes are still 64 bits wide, ahead of the conversions to int in the
    // scaling call.
    if (!ImageCodec::sizeAllowed(uint64_t(targetWidth), uint64_t(targetHeight))) {
        toolError(call, "a target size of %lldx%lld pixels is refused", static_cast<long long>(targetWidth),
            static_cast<long long>(targetHeight));
        return 1;
    }
    const KImage scaled = image.scaled(int(targetWidth), int(targetHeight));
    if (scaled.isNull()) {
        toolError(call, "the image could not be scaled to %lldx%lld", static_cast<long long>(targetWidth),
            static_cast<long long>(targetHeight));
        return 1;
    }
    if (!quant && !crush)
        return saveImage(scaled, output, call.err, "%s: cannot write") ? 0 : 1;
    KString bytes = scaled.encode(KImage::FileFormat_PNG);
    if (quant) {
        KString quantised;
        const KString quantiser = quantiserPath();
        // The final "-" makes pngquant read the image from standard input and write its result to
        // standard output, so no temporary file is needed. Speed 1 is its slowest setting, chosen
        // for quality over time.
        const int status = runProcess(quantiser,
            {KString::fromLiteral("--speed"), KString::fromLiteral("1"), KString::fromLiteral("-")}, bytes, &quantised);
        // Nothing is written unless the quantiser gave a PNG back.
        if (status != 0 || !quantised.startsWith(KString("\x89PNG\r\n\x1a\n", 8))) {
            toolError(call, "the quantiser %s failed (status %d, %d bytes out); nothing written",
                shown(quantiser).c_str(), status, quantised.length());
            return 1;
        }
        bytes = quantised;
    }
    if (crush) {
        // The crusher says on its own line when it could not crush; nothing
        // is written then.
        Packaging::Problems problems;
        // Crushing comes after quantising because the quantiser writes a new PNG, which would undo
        // the crusher's work. Failure is reported through problems, so the returned bytes count
        // only while that list is empty.
        bytes = crushPng(bytes, false, &problems);
        if (!problems.empty())
            return 1;
    }
    return writeBytes(output, bytes, call.err) ? 0 : 1;
}

// Places a 750x1334 screenshot on a 500x500 square of the given colour. Words after the colour are
// ignored.
int toolPoster(const ToolCall& call)
{
    const KImage shot = loadImage(call.words[2], call.err, "Cannot open image '%s'");
    if (shot.isNull())
        return 1;
    if (shot.width() != 750 || shot.height() != 1334) {
        std::fprintf(call.err, "'%s' is not an iPhone 6 screenshot\n", shown(call.words[2]).c_str());
        return 1;
    }
    bool ok = false;
    const Color colour = Color::parse(call.words[3], nullptr, &ok);
    if (!ok) {
        std::fprintf(call.err, "Invalid color: '%s'\n", shown(call.words[3]).c_str());
        return 1;
    }
    KImage poster(500, 500, KImage::Format_RGB32);
    poster.fill(colour);
    // The shot shrinks to 372x662, close to its own proportions. The left edge at 64 centres it,
    // (500 - 372) / 2; from the top edge at 74 it would reach row 736, so only its upper 426 rows
    // lie on the poster.
    poster.draw(64, 74, shot.scaled(372, 662));
    return saveImage(poster, call.words[1], call.err, "%s: cannot write") ? 0 : 1;
}

namespace {

// Shared by the icon and cursor tools. Unlike toolSpriteSheet, it passes over an image that does
// not load and writes a file from the rest, but still returns 1 so that a script notices. With no
// image left it writes nothing.
int makeIconFile(const ToolCall& call, bool cursor)
{
    std::vector<KImage> images;
    bool skipped = false;
    for (size_t i = 2; i < call.words.size(); ++i) {
        KImage image = loadImage(call.words[i], call.err, "Couldn't open '%s'");
        if (image.isNull()) {
            skipped = true;
            continue;
        }
        images.push_back(std::move(image));
    }
    if (images.empty()) {
        std::fprintf(call.err, "Error making ico file\n");
        return 1;
    }
    // The hotspot list runs parallel to the images, one entry each; here the entries are default
    // ones, while toolMakePdfCur computes its own. An empty result from either call means the file
    // could not be made.
    const KString file =
        cursor ? KImage::saveToCur(images, std::vector<KImage::Hotspot>(images.size())) : KImage::saveToIco(images);
    if (file.isEmpty()) {
        std::fprintf(call.err, "Error making ico file\n");
        return 1;
    }
    if (!writeBytes(call.words[1], file, call.err))
        return 1;
    // The file holds the images that loaded; the ones that did not are failures.
    return skipped ? 1 : 0;
}

// The PDF renderer is a module of its own, loaded when a cursor is made from a
// PDF: poppler and its libraries would otherwise load with every start of the
// program (the version tool's time).
using RenderFirstPage = int (*)(const char* data, int length, int size, uint32_t* pixels);

// Looks for the module beside the executable first, then at the built-in path. The search runs
// once per process and its outcome is kept, so a failed search is not tried again. The module
// stays open because the returned pointer leads into it. The text in why matters only when the
// result is null: it may still hold the first candidate's error after the second one loaded.
RenderFirstPage loadPdfRenderer(std::string& why)
{
    static RenderFirstPage render = nullptr;
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string candidates[] = {
            executableFolder().toUtf8().toStdString() + "/libkivo_pdf.so", KIVO_PDF_MODULE};
        for (const std::string& path : candidates) {
            // RTLD_NOW makes a missing library symbol fail here, where the next candidate can
            // still be tried, instead of at the first call. RTLD_LOCAL keeps the module's symbols
            // from resolving references in libraries loaded later.
            if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                render = reinterpret_cast<RenderFirstPage>(::dlsym(module, "kivoRenderPdfFirstPage"));
                if (render)
                    return;
            }
            // dlerror clears its message when read, so it is called once and the result kept. It
            // can also be null, and a null must not be assigned to a std::string.
            const char* error = ::dlerror();
            failure = error ? error : path + ": no renderer";
        }
    });
    why = failure;
    return render;
}

} // namespace

int toolMakeIco(const ToolCall& call)
{
    return makeIconFile(call, false);
}

int toolMakeCur(const ToolCall& call)
{
    return makeIconFile(call, true);
}

// Renders the PDF's first page at four sizes into one cursor file. The hotspot comes as fractions
// of the page so that it fits each size. A failure at one size ends the tool before the file is
// written.
int toolMakePdfCur(const ToolCall& call)
{
    double hotspotX = 0;
    double hotspotY = 0;
    if (!parseDouble(call.words[3], hotspotX) || !parseDouble(call.words[4], hotspotY) || hotspotX < 0 ||
        hotspotX > 1 || hotspotY < 0 || hotspotY > 1) {
        toolError(call, "the hotspot must be two fractions from 0 to 1, not '%s' '%s'", shown(call.words[3]).c_str(),
            shown(call.words[4]).c_str());
        return 1;
    }
    const KString& pdf = call.words[2];
    KString bytes;
    if (!readToolInput(pdf, bytes, call.err))
        return 1;
    std::string why;
    const RenderFirstPage render = loadPdfRenderer(why);
    if (!render) {
        toolError(call, "the PDF renderer cannot be loaded: %s", why.c_str());
        return 1;
    }
    std::vector<KImage> images;
    std::vector<KImage::Hotspot> hotspots;
    for (int size : {128, 64, 48, 32}) {
        // The renderer gets only the side length and a bare pointer, so the buffer must hold
        // exactly size * size pixels, as the image built from it also expects.
        std::vector<uint32_t> pixels(size_t(size) * size_t(size));
        const int status = render(bytes.constData(), bytes.length(), size, pixels.data());
        if (status == 1) {
            std::fprintf(call.err, "%s: not a readable PDF\n", shown(pdf).c_str());
            return 1;
        }
        if (status != 0) {
            std::fprintf(call.err, "%s: the first page could not be rendered at %d pixels\n", shown(pdf).c_str(), size);
            return 1;
        }
        images.emplace_back(pixels.data(), size, size, KImage::Format_ARGB32_Premultiplied);
        // The fraction is scaled and cut to a whole pixel: 0.5 gives 64 at size 128 and 16 at size
        // 32, and 0.3 at size 48 gives 14.4, so 14.
        hotspots.push_back({int32_t(hotspotX * size), int32_t(hotspotY * size)});
    }
    const KString file = KImage::saveToCur(images, hotspots);
    if (file.isEmpty()) {
        std::fprintf(call.err, "Error making ico file\n");
        return 1;
    }
    if (!KFile::writeFile(call.words[1], file)) {
        std::fprintf(call.err, "Couldn't write '%s': %s\n", shown(call.words[1]).c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}

namespace {

// The order is the order in which the styles appear in the screenshots, since toolVibrancy counts
// black screens to index this list. Its limit of 8 there must match the number of entries.
const char* const kVibrancyStyles[] = {"default", "secondarylabel", "tertiarylabel", "quaternarylabel", "fill",
    "secondaryfill", "tertiaryfill", "separator"};

struct Rgb {
    int red, green, blue;
};

// The rounded mean of the 11 by 5 pixels around (x, y).
Rgb boxAverage(const KImage& image, int x, int y)
{
    // The caller must keep the whole box inside the image: five columns to each side of x and two
    // rows above and below y.
    int sums[3] = {0, 0, 0};
    for (int yy = y - 2; yy <= y + 2; ++yy) {
        for (int xx = x - 5; xx <= x + 5; ++xx) {
            const Color c = image.pixelColor(xx, yy);
            sums[0] += c.red();
            sums[1] += c.green();
            sums[2] += c.blue();
        }
    }
    // Adding 27, half of the 55 pixels, rounds to the nearest whole: a sum of 1402 gives 25 and
    // 1403 gives 26.
    return {(sums[0] + 27) / 55, (sums[1] + 27) / 55, (sums[2] + 27) / 55};
}

// Owns its file and closes it at the end of the scope, so the early returns in toolVibrancy need
// no clean-up. A copy would close the same file twice. Closing again is harmless, and opening
// closes the previous file first, which lets one object serve all the styles in turn.
struct OutputFile {
    std::FILE* file = nullptr;
    ~OutputFile() { close(); }
    void close()
    {
        if (file)
            std::fclose(file);
        file = nullptr;
    }
    bool open(const KString& path, std::FILE* err)
    {
        close();
        file = std::fopen(systemPathOf(path).c_str(), "w");
        if (!file)
            std::fprintf(err, "%s: cannot write: %s\n", shown(path).c_str(), std::strerror(errno));
        return file != nullptr;
    }
};

} // namespace

// Reads a sorted run of screenshots in which a black screen marks the start of the next style.
// Each shot gives three averages from its middle columns. The first and third go to the current
// style's file for every shot; the first and second go to the plain ".data" file during the first
// style only. Every path listed must load as an image of the expected size, or the run stops;
// files written so far remain.
int toolVibrancy(const ToolCall& call)
{
    const KString& folder = call.words[1];
    const KString& name = call.words[2];
    if (!KFile::isDir(folder)) {
        std::fprintf(call.err, "%s: not a folder\n", shown(folder).c_str());
        return 1;
    }
    std::vector<KString> paths = KDir(folder).entryPaths(2);
    // The sequence carries meaning, as the black screens divide it into styles, so it must come
    // from the names and not from the order in which the folder lists them.
    std::sort(paths.begin(), paths.end());
    int style = -1;
    bool previousBlack = false;
    OutputFile first;
    bool firstClosed = false;
    OutputFile styleFile;
    for (const KString& path : paths) {
        const KImage image = loadImage(path, call.err, "Null image: %s");
        if (image.isNull())
            return 1;
        if (image.height() != 2436) {
            std::fprintf(call.err, "Unexpected image height: %s\n", shown(path).c_str());
            return 1;
        }
        // Eleven columns are the least boxAverage can take: at width 11 the middle is 5 and the
        // box covers columns 0 to 10. The fixed height already keeps the three sampled rows inside
        // the image.
        if (image.width() < 11) {
            std::fprintf(call.err, "Unexpected image width: %s\n", shown(path).c_str());
            return 1;
        }
        const int x = image.width() / 2;
        const Rgb a = boxAverage(image, x, 344);
        const Rgb b = boxAverage(image, x, 1100);
        const Rgb c = boxAverage(image, x, 1950);
        const bool black = a.red <= 3 && a.green <= 3 && a.blue <= 3;
        // Only the first of several black shots in a row starts a style: black, grey, black,
        // black, grey makes two styles, starting at the first and third shots.
        if (black && !previousBlack) {
            // The count is raised before the test, so a ninth black run stops here, before the
            // style list would be read past its end.
            if (++style == 8) {
                std::fprintf(call.err, "Too many blacks seen: %s\n", shown(path).c_str());
                return 1;
            }
            if (style == 0) {
                if (!first.open(name + KString::fromLiteral(".data"), call.err))
                    return 1;
            } else {
                first.close();
                firstClosed = true;
            }
            const KString styleName = KString::fromLiteral(kVibrancyStyles[style]);
            // "vibrancy." goes in front of the name's last segment: a name with a
            // folder keeps its files in that folder.
            const int slash = name.lastIndexOf(KChar('/'));
            // For the name "out/cal" and the first style this gives
            // "out/vibrancy.cal.default.data". Without a slash the index is -1, so the folder part
            // is empty and the whole name follows the prefix.
            const KString stylePath = name.left(slash + 1) + KString::fromLiteral("vibrancy.") + name.mid(slash + 1) +
                KString::fromLiteral(".") + styleName + KString::fromLiteral(".data");
            if (!styleFile.open(stylePath, call.err))
                return 1;
            std::fprintf(call.out, "Reset: %s %s\n", shown(path).c_str(), shown(styleName).c_str());
        }
        previousBlack = black;
        // Reached only when the very first shot is not black. The test must come after the block
        // above, which moves the style from -1 to 0 at the first black shot.
        if (style < 0) {
            std::fprintf(call.err, "Non-black initiating screen: %s\n", shown(path).c_str());
            return 1;
        }
        if (first.file && !firstClosed)
            std::fprintf(first.file, "%d %d %d -> %d %d %d\n", a.red, a.green, a.blue, b.red, b.green, b.blue);
        if (styleFile.file)
            std::fprintf(styleFile.file, "%d %d %d -> %d %d %d\n", a.red, a.green, a.blue, c.red, c.green, c.blue);
    }
    std::fflush(call.out);
    return 0;
}

} // namespace Kivo
