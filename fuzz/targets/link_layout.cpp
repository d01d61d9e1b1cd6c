// The stored link layout a new `kivo -compile` process reads beside its
// build record (the kept link's layout form, KeptLink::encode's), seeded over
// the module cache's payload of a small project compiled at start-up, then
// linked again as the process does: the held layouts kept, or some passed as
// the project's own segments of that name, whose pieces are copied in and
// relocated at the places the layout gives. The file's digests are past
// here: a forged layout is checked only by the reader. Properties: nothing
// is written or read outside the image, nothing is allocated past what the
// input holds, a layout read back is written again to the same bytes, and
// the project's own layout with its own segments links the project's bytes;
// a form seeded in place (its layouts decoded only as a link reads them) is
// taken, linked and refused as an eager seed of it is.
//
// Input: byte 0 the form, then the layout form (none: the project's). Bit 0 of the form: the
// payload is cut or padded with zeros to the size the form's last word
// claims (up to 1 MiB), else the project's payload as it is. Bits 1 to 6:
// the held layouts at those places (modulo 6) passed as the project's
// segments. Bit 7: linked again afterwards with the layouts first held.
//
// With KIVO_FUZZ_LINK_LAYOUT_SEED=<path>, start-up writes the project's
// layout there (input form 0), the corpus's seed. The project's segments
// passed for layouts take the file each layout names.

#include "compiler/components/compiler.h"
#include "compiler/link/module_link.h"
#include "ide/project/drives/ide_drive.h"
#include "support/fuzz_support.h"
#include "support/project_fuzz.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using KivoFuzz::check;

namespace {

const char* const Main = "Item {\n    Card { width: 4 }\n    Tag { height: 2 }\n}\n";
const char* const Card = "Item {\n    property Int count: 2\n    height: count * 3\n    Tag { width: 3 }\n}\n";
const char* const Tag =
    "Item {\n    static property Int made: 7\n    property Int size: 1\n    function grow() { size = size + 1 }\n}\n";

// The project's segments by name, its layout form and payload.
std::vector<std::shared_ptr<const Helium::Segment>> segments;
std::string projectForm, projectImage;

std::shared_ptr<const Helium::Segment> projectSegment(const KString& name)
{
    for (const std::shared_ptr<const Helium::Segment>& segment : segments) {
        if (segment->name == name)
            return segment;
    }
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    (void)KivoFuzz::quietRunner();
    KivoTest::prepareRunTime();
    // One folder for every process, so that the layouts of the seeds name
    // the project's segments (whose names hold the main file's path); each
    // file written whole beside it and renamed, as workers share it.
    const std::filesystem::path folder = "/tmp/kivo-fuzz-link-layout";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    for (const auto& [name, text] : {std::pair{"App.kivo", Main}, {"Card.kivo", Card}, {"Tag.kivo", Tag}}) {
        const std::filesystem::path file = folder / name;
        const std::filesystem::path part = file.string() + "." + std::to_string(::getpid());
        std::ofstream(part, std::ios::binary) << text;
        std::filesystem::rename(part, file, ignored);
    }
    const KString mainPath = KString::fromUtf8((folder / "App.kivo").string());
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    {
        Helium::Compiler compiler;
        compiler.setKeepsSegments(true);
        const KString module = compiler.compile(FS::Path(drive, mainPath));
        // A project that no longer compiles says why.
        for (const Helium::Error& error : compiler.errors())
            std::fprintf(stderr, "%s\n", error.message().toUtf8().toStdString().c_str());
        check(!module.isEmpty(), "the project compiles");
        check(compiler.segments() && !compiler.linkLayout().empty(), "the project links through segments");
        for (const Helium::Segment& segment : *compiler.segments())
            segments.push_back(std::make_shared<const Helium::Segment>(segment));
        projectForm = compiler.linkLayout();
    }
    // The payload: the image the layout's link made.
    std::vector<const Helium::Segment*> order;
    for (const std::shared_ptr<const Helium::Segment>& segment : segments)
        order.push_back(segment.get());
    std::optional<Helium::LinkedModule> linked = Helium::linkSegments(order);
    check(linked.has_value(), "the project's segments link");
    projectImage = std::string(linked->image.view());
    drive->release();
    if (const char* seed = std::getenv("KIVO_FUZZ_LINK_LAYOUT_SEED"))
        std::ofstream(seed, std::ios::binary) << '\0' << projectForm;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t form = data[0];
    // The form byte alone stands for the project's own layout.
    const std::string stored = size == 1 ? projectForm : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    KStringBytes image(projectImage);
    if ((form & 1) && stored.size() >= 8) {
        uint64_t claimed = 0;
        std::memcpy(&claimed, stored.data() + stored.size() - 8, 8);
        if (claimed > (uint64_t(1) << 20))
            return 0;
        image.resize(size_t(claimed), '\0');
    }
    const size_t imageSize = image.size();

    // Seeded in place, as the process seeds the mapped file, and eagerly:
    // both take or refuse the same forms.
    auto inPlace = std::make_shared<std::string>(stored);
    Helium::KeptLink link;
    const bool seeded = link.seed(*inPlace, KStringBytes(image.view()), inPlace);
    Helium::KeptLink eager;
    check(eager.seed(stored, std::move(image)) == seeded, "a form seeded in place is taken as an eager seed takes it");
    if (!seeded) {
        check(!link.holds() && !eager.holds(), "a refused layout keeps nothing");
        return 0;
    }
    // Read back, it is written again to the same bytes.
    std::string again;
    eager.encode(again);
    {
        Helium::KeptLink reread;
        std::string twice;
        KStringBytes zeros;
        zeros.resize(imageSize);
        check(reread.seed(again, std::move(zeros)), "a layout written again reads");
        reread.encode(twice);
        check(twice == again, "a layout read back writes the same bytes");
    }

    // The layouts kept are passed as the process passes them, found at
    // their places without being decoded; the eager link gets its own.
    const std::vector<std::shared_ptr<const Helium::Segment>> held = eager.held();
    check(link.heldCount() == held.size(), "both seeds hold every layout");
    std::vector<std::shared_ptr<const Helium::Segment>> order = held, inPlaceOrder(held.size());
    bool allProject = true;
    for (size_t i = 0; i < order.size(); ++i) {
        std::shared_ptr<const Helium::Segment> own;
        if (form & (2u << (i % 6)))
            own = projectSegment(order[i]->name);
        if (own) {
            // Of the file the layout names, wherever the project was.
            if (own->file != order[i]->file) {
                auto moved = std::make_shared<Helium::Segment>(*own);
                moved->file = order[i]->file;
                own = std::move(moved);
            }
            order[i] = own;
            inPlaceOrder[i] = std::move(own);
        } else
            allProject = false;
    }
    // The layouts held in place, as found at their places; one not at its
    // place's order is passed as held (every layout decoded then).
    std::vector<std::shared_ptr<const Helium::Segment>> heldInPlace(held.size());
    for (size_t i = 0; i < order.size(); ++i) {
        heldInPlace[i] = link.heldAt(i, held[i]->name);
        if (!heldInPlace[i])
            heldInPlace[i] = link.held()[i];
        if (!inPlaceOrder[i])
            inPlaceOrder[i] = heldInPlace[i];
    }
    const Helium::LinkedModule* linkedInPlace = link.link(inPlaceOrder);
    const Helium::LinkedModule* eagerLinked = eager.link(order);
    check((linkedInPlace != nullptr) == (eagerLinked != nullptr), "a link in place links what an eager one links");
    if (linkedInPlace && eagerLinked) {
        check(linkedInPlace->image.view() == eagerLinked->image.view(), "a link in place gives an eager link's bytes");
        check(link.lastWasKept() == eager.lastWasKept(), "a link in place keeps what an eager one keeps");
    }
    const Helium::LinkedModule* linked = linkedInPlace;
    if (linked && link.lastWasKept()) {
        // Every stretch the link wrote lies inside the image, but the
        // function tables' (from where they start to the end).
        for (const auto& [at, length] : link.lastWritten()) {
            if (length == UINT64_MAX - at)
                continue;
            check(at <= linked->image.size() && length <= linked->image.size() - at, "a write inside the image");
        }
    }
    // The project's own layout over its payload, linked with its own
    // segments, gives the project's bytes.
    if (allProject && size == 1 && !(form & 1)) {
        check(linked && link.lastWasKept(), "the project's layout links its own segments");
        check(linked->image == projectImage, "the project's layout links the project's bytes");
    }
    if (form & 0x80) {
        const Helium::LinkedModule* back = link.link(heldInPlace);
        const Helium::LinkedModule* eagerBack = eager.link(held);
        check((back != nullptr) == (eagerBack != nullptr), "linked back in place as an eager link is");
    }
    return 0;
}
