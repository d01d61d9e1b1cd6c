#pragma once

// The link step: segments joined into one module image. The pieces of all
// segments are placed step by step, compounds in order within a step (the
// given order on a tie), each at the next position with its offset's
// remainder by 8; every relocated word gets the position its target's data
// offset lands at (data offsets; a relative word the distance between two
// such positions; a function or exported place, where the place in the
// target's list lands), its target's native base (native indices) or
// debug-location base (debug locations) or where the target's stretch of
// the static object lands (static members).

#include "compiler/link/segment.h"
#include "core/string/kstring_bytes.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Helium {

struct LinkedModule {
    // In a string buffer of its own: the module's KString takes it over
    // (KStringBytes::take) instead of copying it.
    KStringBytes image;
    // Where each segment's first piece lies, in the order given (0 without
    // pieces).
    std::vector<uint64_t> positions;
    // Where each piece of each segment lies, and the count of units of the
    // segments before each one (its unit base), in the order given: what the
    // debug records of the module's compounds are moved and renumbered by.
    std::vector<std::vector<uint64_t>> piecePositions;
    std::vector<uint32_t> unitBases;
    // Every segment's native instances, at their positions in the image.
    std::vector<Segment::Native> natives;
    uint32_t debugLocationCount = 0;
    // Where the static object's last stretch of static members ends (its
    // size as the segments' stretches give it).
    uint64_t staticEnd = Segment::StaticMembersStart;
};

// Links the segments. Refused with one log line and no
// module: two segments of one name, segments of different link digests, an
// import that no segment of the list provides or whose interface is not the
// one the importer was compiled against, and a relocated word whose value
// lies outside its target (a data offset outside the target's pieces, a
// native or debug index or a function or exported place past its count), a piece outside its data, and a
// relocated word or native outside the segment's pieces.
// With layout, the link's layout form (KeptLink::encode's) is appended to it.
std::optional<LinkedModule> linkSegments(const std::vector<const Segment*>& segments, std::string* layout = nullptr);

// The same link of segments whose data lies in place in image (splitModuleInPlace's;
// data in the segments' order), which it takes over: when each piece is
// placed where it lies, the module is made over the image itself, nothing
// copied; otherwise the pieces are copied out of it into an image of their
// own. The bytes and refusals are linkSegments' of the segments holding that
// data, and so is the layout form.
std::optional<LinkedModule> linkSegmentsInPlace(const std::vector<const Segment*>& segments,
    const std::vector<SegmentDataInPlace>& data, KStringBytes image, std::string* layout = nullptr);

// A link kept to link again: when the segments are the last link's, each
// the same object or one of the same layout (the same name, pieces, places
// of natives, functions and exported places, static stretch, units, file,
// debug locations and interface), the last image is kept and only the
// changed segments' pieces are copied in and their words relocated (the
// function tables written again when a function's types changed): no
// other byte can differ. Anything else is linked whole. The bytes are
// linkSegments' either way, and so are its refusals (after one, nothing
// is kept).
class KeptLink {
public:
    KeptLink();
    ~KeptLink();
    KeptLink(const KeptLink&) = delete;
    KeptLink& operator=(const KeptLink&) = delete;
    // A link seeded elsewhere (on a reading thread) is taken over whole.
    KeptLink(KeptLink&&) noexcept;
    KeptLink& operator=(KeptLink&&) noexcept;

    // The module, valid until the next link or forget; null when refused.
    // The segments are held until then: an unchanged one is known by
    // being the same object.
    const LinkedModule* link(const std::vector<std::shared_ptr<const Segment>>& segments);
    // Whether the last link started from the kept image.
    bool lastWasKept() const { return m_lastWasKept; }
    // When it did, every stretch of the image it wrote, as (position,
    // length): no byte outside them differs from the image it kept.
    const std::vector<std::pair<uint64_t, uint64_t>>& lastWritten() const { return m_written; }
    // Drops the kept image and segments.
    void forget();
    // The same, their memory left to the process's end: for a caller about
    // to exit, which would only spend its time freeing hundreds of layouts.
    void abandon();
    // The last link's image taken out for a caller done linking, which
    // hands it out as its module: nothing is linked over it again (the next
    // link is whole, or refused as needing segments when the rest was
    // seeded), and the rest goes with forget. Empty when none is kept.
    KStringBytes takeImage();
    // Whether an image is kept.
    bool holds() const;
    // Whether every link since the last seed started from the kept image
    // and changed no layout, function types or native types: encode then
    // gives the very form that seed took.
    bool layoutAsSeeded() const { return m_layoutAsSeeded && m_state; }

    // The kept link's layout form, appended to out (nothing when none is
    // kept): each held segment's layout (what a link again reads of a
    // segment that did not change: no bytes, no relocations), every
    // placement, the listed functions, the natives and the image's size.
    // The image itself is not part of it: the module cache keeps it.
    void encode(std::string& out) const;
    // Keeps the link of a layout form over image, the bytes that link made
    // (which the caller has checked), its segments held as layouts only;
    // false (nothing kept) when the form is cut short, does not fit
    // together, is of an image of another size or of one without the
    // module header. A layout passed back as a segment is known by being
    // the same object, as any held one: the held layouts, in link order.
    bool seed(std::string_view stored, KStringBytes image);
    // The same over a form whose bytes holder keeps (a stored file's
    // mapping): each layout is checked now but decoded only when a link
    // reads it (a changed segment, its imports; held and encode decode them
    // all), so the form is read in place. A layout's piece positions in a
    // linked module are filled as it is decoded (held fills them all).
    bool seed(std::string_view stored, KStringBytes image, std::shared_ptr<const void> holder);
    // The same over the link that made the form, its segments given whole
    // (a compile's own, in link order): each is held as it is once checked
    // to be of its layout and types there, so the next link starts from
    // this image and copies in only the segments that changed. False
    // (nothing kept) as seed, or when a segment is not the form's.
    bool seed(std::string_view stored, KStringBytes image, const std::vector<std::shared_ptr<const Segment>>& whole);
    // How many segments are held (seeded layouts not decoded for it).
    size_t heldCount() const;
    // Every held segment, seeded layouts decoded.
    const std::vector<std::shared_ptr<const Segment>>& held() const;
    // The held segment at place i when it is the one named name and each of
    // its pieces is in that place's order (a layout is never moved to
    // another place); null otherwise. A seeded layout is not decoded for it.
    std::shared_ptr<const Segment> heldAt(size_t i, const KString& name) const;
    // Whether the last link was refused only because a segment held as a
    // layout would have had to be linked whole: the caller links again
    // with every segment whole.
    bool lastNeededSegments() const { return m_neededSegments; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_lastWasKept = false;
    bool m_neededSegments = false;
    bool m_layoutAsSeeded = false;
    std::vector<std::pair<uint64_t, uint64_t>> m_written;
};

} // namespace Helium
