// The text transform with 2,000 and 20,000 collapsed folds (one a line, as
// automatic folds of one-line data literals are): the cost of a mapping
// (source to display and back, the first after an edit included), of a
// keystroke typed into the display in the middle of the text, and how both
// grow from 2,000 to 20,000 folds (a tree: by log n). The peer of the
// mappings is the linear walk over the transform list, in the same binary;
// both sides are checked to agree first, and the rounds alternate.

#include "core/text/text_document.h"
#include "ide/editor/text_document_transform.h"
#include "ide/tests/support/transform_walk.h"
#include "support/bench_timing.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Setup {
    TextDocument source;
    TextDocument display;
    std::unique_ptr<TextDocumentTransform> transform;

    explicit Setup(int folds)
    {
        std::string text;
        std::vector<int> starts;
        for (int i = 0; i < folds; ++i) {
            text += "    value" + std::to_string(i) + ": ";
            starts.push_back(int(text.size()));
            text += "[1, 2, 3]\n";
        }
        source.setText(KString::fromUtf8(text));
        display.setText(source.text());
        transform = std::make_unique<TextDocumentTransform>(&source, &display);
        const int group = transform->newGroup();
        for (int start : starts)
            transform->addFold(group, start, 9);
    }
};

// Mappings of random positions, each pair after a keystroke and its undoing,
// by the tree's searches or by the walks (whose copy of the list is made
// after the edit, outside the time). Answers the seconds a pair of mappings
// takes and a checksum.
double mappings(Setup& setup, bool walk, int count, long* sum)
{
    std::mt19937 random(7);
    const int middle = setup.display.length() / 2;
    double spent = 0;
    for (int i = 0; i < count; ++i) {
        setup.display.replace(middle, middle, KString("x"));
        setup.display.remove(middle, middle + 1);
        const int p = int(random() % unsigned(setup.source.length() + 1));
        const int d = int(random() % unsigned(setup.display.length() + 1));
        const TextDocumentTransform& t = *setup.transform;
        if (walk) {
            const TransformWalk list(t);
            const auto start = KivoBench::Clock::now();
            *sum += list.toDisplay(p) + list.toSource(d);
            spent += KivoBench::seconds(start);
        } else {
            const auto start = KivoBench::Clock::now();
            *sum += t.mapToDisplay(p) + t.mapToSource(d);
            spent += KivoBench::seconds(start);
        }
    }
    return spent / count;
}

// Keystrokes typed into the middle of the display, each undone by a
// Backspace: the seconds one edit takes.
double keystrokes(Setup& setup, int count)
{
    const int middle = setup.display.length() / 2;
    const auto start = KivoBench::Clock::now();
    for (int i = 0; i < count; ++i) {
        setup.display.replace(middle, middle, KString("x"));
        setup.display.remove(middle, middle + 1);
    }
    return KivoBench::seconds(start) / (2.0 * count);
}

struct Figures {
    double map = 0;
    double walk = 0;
    double edit = 0;
};

} // namespace

int main()
{
    const int sizes[2] = {2000, 20000};
    std::vector<std::unique_ptr<Setup>> setups;
    for (int folds : sizes) {
        setups.push_back(std::make_unique<Setup>(folds));
        Setup& setup = *setups.back();
        // Both sides agree at every position first.
        const TransformWalk walk(*setup.transform);
        for (int p = 0; p <= setup.source.length(); ++p) {
            if (setup.transform->mapToDisplay(p) != walk.toDisplay(p)) {
                std::fprintf(stderr, "mapToDisplay differs from the walk at %d\n", p);
                return 1;
            }
        }
        for (int d = 0; d <= setup.display.length(); ++d) {
            if (setup.transform->mapToSource(d) != walk.toSource(d)) {
                std::fprintf(stderr, "mapToSource differs from the walk at %d\n", d);
                return 1;
            }
        }
    }
    std::vector<double> ours[2], walks[2], edits[2];
    long sum[2][2] = {{0, 0}, {0, 0}};
    // The sizes alternate within each round as the two sides do.
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 2; ++i) {
            Setup& setup = *setups[size_t(i)];
            const int count = i ? 200 : 1000;
            ours[i].push_back(mappings(setup, false, count, &sum[i][0]));
            walks[i].push_back(mappings(setup, true, count, &sum[i][1]));
            edits[i].push_back(keystrokes(setup, 2000));
        }
    }
    Figures figures[2];
    for (int i = 0; i < 2; ++i) {
        if (sum[i][0] != sum[i][1]) {
            std::fprintf(stderr, "the searches and the walks answered differently\n");
            return 1;
        }
        figures[i] = {KivoBench::median(ours[i]), KivoBench::median(walks[i]), KivoBench::median(edits[i])};
        std::printf("%d folds: a pair of mappings after an edit %.3f us (the walk %.2f us), an edit %.2f us\n",
            sizes[i], figures[i].map * 1e6, figures[i].walk * 1e6, figures[i].edit * 1e6);
        std::printf("RATIO transform_mapping_%d_folds_vs_walk %.3f\n", sizes[i], figures[i].map / figures[i].walk);
    }
    // Growth with ten times the folds: a tree's cost grows by log n.
    std::printf("RATIO transform_edit_20000_vs_2000_folds %.3f\n", figures[1].edit / figures[0].edit);
    std::printf("RATIO transform_mapping_20000_vs_2000_folds %.3f\n", figures[1].map / figures[0].map);
    return 0;
}
