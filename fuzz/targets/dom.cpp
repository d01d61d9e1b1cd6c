// The editable document: a fuzzed sequence of edits over a fuzzed file. The
// input is the source text (UTF-8), a NUL byte, then the bytes that choose
// the edits, their node handles and their arguments (the driver the
// document's random test uses). A file that does not parse cleanly is left
// alone; after every edit the document's text and tree must stay in step.

#include "compiler/dom/dom.h"
#include "support/dom_check.h"
#include "support/dom_edits.h"
#include "support/fuzz_support.h"

#include <cstring>

namespace {

// Choices read from the input bytes, two at a time; zero once they run out.
class ByteChoices : public DomChoices {
public:
    ByteChoices(const uint8_t* data, size_t size) : m_data(data), m_size(size) { }
    uint32_t pick(uint32_t n) override
    {
        uint32_t value = 0;
        for (int i = 0; i < 2 && m_at < m_size; ++i)
            value = value << 8 | m_data[m_at++];
        return value % n;
    }
    bool exhausted() const { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const void* nul = std::memchr(data, 0, size);
    if (!nul)
        return 0;
    const size_t textSize = size_t(static_cast<const uint8_t*>(nul) - data);
    RecordingDom dom(KivoFuzz::utf8(data, textSize), Silver::Dom::Strict);
    if (!dom.program())
        return 0;
    // A file whose tree does not match a fresh parse of itself is a parser
    // matter, not the document's.
    if (!checkDocument(dom, true).empty())
        return 0;
    ByteChoices choices(data + textSize + 1, size - textSize - 1);
    DomEditor editor(dom);
    for (int edits = 0; edits < 64 && !choices.exhausted() && dom.root(); ++edits) {
        const DomEditor::Step step = editor.step(choices);
        if (!step.failure.empty()) {
            std::fprintf(stderr, "%s\n", step.failure.c_str());
            KivoFuzz::fail("an edit left the document's text and tree out of step");
        }
    }
    return 0;
}
