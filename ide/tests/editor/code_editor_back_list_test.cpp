// The back list of "Go to element" steps: labels, the trail kept while the
// panel steps into elements, and returning with the microscope's selection.
#include "ide/editor/code_editor_back_list.h"
#include "support/ide_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using IdeTest::k;
using BackList = KivoCodeEditorBackList;

namespace {

// The microscope and the project browser: opening a file reports it to the
// list as the panel does when it loads one.
class Environment : public BackList::Environment {
public:
    BackList::Selection microscopeSelection() override { return selection; }
    void setMicroscopeSelection(const BackList::Selection& to) override { selection = to; }
    bool openFile(const FS::Path& path) override
    {
        if (missing.count(path.path().toStdString()))
            return false;
        list->fileOpened(path);
        return true;
    }
    void focusEditorStack() override { ++focused; }
    BackList* list = nullptr;
    BackList::Selection selection;
    std::set<std::string> missing;
    int focused = 0;
};

FS::Path file(const char* name)
{
    return FS::Path(nullptr, k(std::string("/p/") + name));
}

std::string labels(const BackList& list)
{
    std::string out;
    for (int i = 0; i < list.size(); ++i)
        out += (i ? "," : "") + BackList::backEntryLabel(list.at(i).file).toStdString();
    return out;
}

TEST(CodeEditorBackList, TheTrailOfElementsAndReturningAlongIt)
{
    EventLoop::initMainLoop();
    Environment environment;
    BackList list(nullptr, &environment);
    environment.list = &list;

    environment.selection = {0x100000001, 1, 2};
    list.fileOpened(file("A.kivo"));
    list.fileOpened(file("A.kivo")); // the same file again changes nothing
    EXPECT_EQ(labels(list), "A");
    list.goToElement(file("B.kivo"), {0x200000002, 3, 4});
    list.goToElement(file("C.kivo"), {0x300000003, 5, 6});
    EXPECT_EQ(labels(list), "A,B,C");
    EXPECT_EQ(list.selectedRow(), 2);
    EXPECT_EQ(list.at(0).selection, (BackList::Selection{0x100000001, 1, 2}));

    // The current entry: the list stays and its selection comes back.
    environment.selection = {0x900000009, 0, 0};
    list.goBackTo(2);
    EXPECT_EQ(labels(list), "A,B,C");
    EXPECT_EQ(environment.selection, (BackList::Selection{0x300000003, 5, 6}));
    EXPECT_EQ(list.at(1).selection, (BackList::Selection{0x200000002, 3, 4}));

    // Back to A: the trail after it goes and A's selection is restored.
    list.goBackTo(0);
    EXPECT_EQ(labels(list), "A");
    EXPECT_EQ(list.selectedRow(), 0);
    EXPECT_EQ(environment.selection, (BackList::Selection{0x100000001, 1, 2}));
    EXPECT_EQ(environment.focused, 4);

    // Opening a file another way starts a new trail.
    list.goToElement(file("B.kivo"), {});
    list.fileOpened(file("D.kivo"));
    EXPECT_EQ(labels(list), "D");
}

TEST(CodeEditorBackList, AFileThatCannotOpenResetsTheTrailToTheCurrentFile)
{
    EventLoop::initMainLoop();
    Environment environment;
    BackList list(nullptr, &environment);
    environment.list = &list;
    list.fileOpened(file("A.kivo"));
    list.goToElement(file("B.kivo"), {});
    environment.missing.insert("/p/A.kivo");
    list.goBackTo(0);
    EXPECT_EQ(labels(list), "B");
    EXPECT_EQ(list.selectedRow(), 0);
    // Rows that are gone are ignored.
    list.goBackTo(5);
    list.activated(OpaqueId());
    EXPECT_EQ(labels(list), "B");
}

TEST(CodeEditorBackList, Labels)
{
    struct Case {
        const char* name;
        const char* label;
    } cases[] = {{"Button.kivo", "Button"}, {"Button.kivo.txt", "Button.kivo.txt"}, {"notes", "notes"}, {".kivo", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(BackList::backEntryLabel(file(c.name)).toStdString(), c.label) << c.name;
}

} // namespace
