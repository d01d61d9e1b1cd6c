// The text transform with 2,000 and 20,000 collapsed folds (one a line, as
// automatic folds of one-line data literals are): the cost of a mapping
// (source to display and back, the first after an edit included) and of a
// keystroke typed into the display in the middle of the text. The peer of the
// mappings is the linear walk over the transform list, in the same binary;
// both sides are checked to agree first, and the rounds alternate.

#include "core/text/text_document.h"
#include "ide/editor/text_document_transform.h"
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

// Mappings of random positions, each pair after a keystroke and its undoing
// (so that whatever the transform keeps for its mappings is stale), by the
// searches or by the walks. Answers the seconds a pair of mappings takes
// and a checksum.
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
        const auto start = KivoBench::Clock::now();
        const TextDocumentTransform& t = *setup.transform;
        *sum += walk ? t.walkToDisplay(p) + t.walkToSource(d) : t.mapToDisplay(p) + t.mapToSource(d);
        spent += KivoBench::seconds(start);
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

} // namespace

int main()
{
    for (int folds : {2000, 20000}) {
        Setup setup(folds);
        // Both sides agree at every position first.
        for (int p = 0; p <= setup.source.length(); ++p) {
            if (setup.transform->mapToDisplay(p) != setup.transform->walkToDisplay(p)) {
                std::fprintf(stderr, "mapToDisplay differs from the walk at %d\n", p);
                return 1;
            }
        }
        for (int d = 0; d <= setup.display.length(); ++d) {
            if (setup.transform->mapToSource(d) != setup.transform->walkToSource(d)) {
                std::fprintf(stderr, "mapToSource differs from the walk at %d\n", d);
                return 1;
            }
        }
        const int count = folds > 5000 ? 200 : 1000;
        std::vector<double> ours, walks, edits;
        long sum[2] = {0, 0};
        for (int round = 0; round < 5; ++round) {
            ours.push_back(mappings(setup, false, count, &sum[0]));
            walks.push_back(mappings(setup, true, count, &sum[1]));
            edits.push_back(keystrokes(setup, count));
        }
        if (sum[0] != sum[1]) {
            std::fprintf(stderr, "the searches and the walks answered differently\n");
            return 1;
        }
        const double map = KivoBench::median(ours);
        const double walk = KivoBench::median(walks);
        const double edit = KivoBench::median(edits);
        std::printf("%d folds: a pair of mappings after an edit %.2f us (the walk %.2f us), an edit %.2f us\n", folds,
            map * 1e6, walk * 1e6, edit * 1e6);
        std::printf("RATIO transform_mapping_%d_folds_vs_walk %.3f\n", folds, map / walk);
    }
    return 0;
}
