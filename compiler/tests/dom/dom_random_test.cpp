// Seeded random runs of the document's edits over the parser fixtures and a
// few richer documents: after every edit the invariant checks run (the hooks
// replayed on the old text give the source, the tree equals a fresh parse of
// it, a refused edit changes nothing, a hostile edit is refused). Each seed
// runs until it has applied its share of edits. KIVO_DOM_SEED and
// KIVO_DOM_EDITS run one seed by hand.

#include "support/dom_edits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

using namespace Silver;
namespace fs = std::filesystem;

namespace {

class RandomChoices : public DomChoices {
public:
    explicit RandomChoices(uint32_t seed) : m_random(seed) { }
    uint32_t pick(uint32_t n) override { return uint32_t(m_random() % n); }

private:
    std::mt19937 m_random;
};

const char* const documents[] = {
    "Item {\n"
    "    id: root\n"
    "    x: 10\n"
    "    width: parent.width - 2\n"
    "    color: #102030\n"
    "    text: \"hello\"\n"
    "    visible: true\n"
    "    x@pressed: 20\n"
    "    anchor left\n"
    "    configuration \"c\"\n"
    "    static property Array<int> list: [A {}, B {}]\n"
    "    property int count: 0\n"
    "    y: f(1, .left, a: 2)\n"
    "    function go(a) { if (a) { a = b.c; f(a) } g(.up) }\n"
    "    on clicked { f() }\n"
    "    Rect as inner {\n"
    "        y: 2\n"
    "        Inner { x: 1 }\n"
    "    }\n"
    "    children: [Rect { }, Item { x: 3 }]\n"
    "    obj: Rect { y: 1 }\n"
    "}\n",
    "Rect {\n    Item { Text { text: h(1, 2) } }\n    Item { }\n}\nItem { x: a.b(c) }\n",
};

std::vector<std::unique_ptr<RecordingDom>> load()
{
    std::vector<std::unique_ptr<RecordingDom>> result;
    std::vector<KString> texts;
    for (const auto& entry : fs::directory_iterator(fs::path(KIVO_FIXTURES_DIR) / "parser" / "program")) {
        if (entry.path().extension() != ".txt")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        texts.push_back(KString::fromUtf8(text.str()));
    }
    for (const char* text : documents)
        texts.push_back(KString::fromUtf8(std::string(text)));
    for (const KString& text : texts) {
        auto dom = std::make_unique<RecordingDom>(text, Dom::Strict);
        if (dom->program() && dom->firstMember())
            result.push_back(std::move(dom));
    }
    return result;
}

// Applies edits until `applied` of them went through; returns the number
// applied, or fails with the seed and step that broke a check.
int run(uint32_t seed, int applied)
{
    RandomChoices choices(seed);
    std::vector<std::unique_ptr<RecordingDom>> doms = load();
    EXPECT_GE(doms.size(), 3u);
    std::vector<DomEditor> editors;
    for (auto& dom : doms)
        editors.emplace_back(*dom);
    int done = 0;
    // Documents that lost all their objects take no more edits; give up
    // rather than spin when every document is worn down.
    for (int step = 0; done < applied && step < 20 * applied; ++step) {
        const size_t which = choices.pick(uint32_t(doms.size()));
        const DomEditor::Step result = editors[which].step(choices);
        if (!result.failure.empty()) {
            ADD_FAILURE() << "seed " << seed << ", step " << step << ", document " << which << "\n" << result.failure;
            return done;
        }
        done += result.applied ? 1 : 0;
        // A document worn down to nothing starts over.
        if (!doms[which]->firstMember()) {
            doms[which] = std::move(load()[which]);
            editors[which] = DomEditor(*doms[which]);
        }
    }
    return done;
}

} // namespace

// One seed per test, so the runs go side by side; together they apply more
// than 10,000 edits.
class DomRandom : public ::testing::TestWithParam<uint32_t> { };

TEST_P(DomRandom, EditsOverTheFixturesKeepTextAndTreeInStep)
{
    EXPECT_GE(run(GetParam(), 2100), 2100);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DomRandom, ::testing::Values(20261219u, 1u, 2u, 3u, 4u));

// KIVO_DOM_SEED and KIVO_DOM_EDITS replay one seed by hand.
TEST(DomRandomReplay, OneSeedFromTheEnvironment)
{
    const char* seed = std::getenv("KIVO_DOM_SEED");
    if (!seed)
        GTEST_SKIP() << "KIVO_DOM_SEED is not set";
    const char* edits = std::getenv("KIVO_DOM_EDITS");
    run(uint32_t(std::strtoul(seed, nullptr, 10)), edits ? std::atoi(edits) : 2500);
}
