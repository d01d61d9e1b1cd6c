#pragma once

#include "core/fs/path.h"
#include "core/image/kimage.h"
#include "core/string/kstring.h"
#include "ide/project/packaging/image_meta.h"

#include <vector>

namespace Packaging {

// Lines about files that could not be packed as asked. Each goes to standard
// error and, when a list is given, onto it.
using Problems = std::vector<KString>;
void reportProblem(Problems* problems, const KString& line);

// An image ready for the run time; an empty member is a part not written.
struct DeployedImage {
    KString normal; // part 0
    KString doubled; // part 1
    KString layout; // part 2
};

DeployedImage deployImage(const FS::Path& path, unsigned options, Problems* problems = nullptr);

} // namespace Packaging

// The layout record the run time reads with an image: flags, then stretch
// segments or the textured quad of a mipmapped image that is not a power of
// two; empty when no flag is set.
KString imageLayout(const ImageMeta& meta);
// RGBA 4-4-4-4 pixels with Floyd-Steinberg dithering, two to a 32-bit pixel
// (the left one in the lower half); an odd row's spare slot in the first row
// holds 0x0FFF.
KImage to16Bit(const KImage& image);
// What to16Bit's pixels look like, back at the input's size (premultiplied).
KImage preview16Bit(const KImage& image);
// The PNG through the outside crusher (plain: only when shorter). The bytes
// come back unchanged, with a problem line, when the crusher is missing or
// fails. Debian's pngcrush has no device form: the device form crushes
// plainly and takes the result whatever its size.
KString crushPng(const KString& png, bool deviceForm, Packaging::Problems* problems = nullptr);
unsigned nextPowerOfTwo(unsigned value);
