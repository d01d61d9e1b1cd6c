// The type matrix: for every script-visible value type, a generated project
// that gives a property of the type an initial value, binds a second one to
// it, stores and reads back, prints, compares, converts to text, keeps values
// in an Array and a Dictionary, passes them to and from a function and as a
// defaulted optional given by name; run through the test runner program. The
// expected text is each type's text form, written in the table.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct MatrixRow {
    const char* name; // the test's name
    const char* type; // the type as a program writes it
    const char* first; // two values of the type, as source
    const char* second;
    const char* firstText; // their text forms
    const char* secondText;
    bool concatenates; // whether "" + value is defined
    // Types without a literal take their two values from members the row
    // declares (properties written by a handler, results of a function):
    // members are added to the root object, which is written as root; the
    // runner gets args (input that raises the events), and when trigger is
    // set the checks run in app.check(), which the members call once both
    // values are there, instead of at start.
    const char* members = "";
    const char* root = "Object";
    const char* args = "";
    bool trigger = false;
    // Source after the root object (a program's root event handler), and
    // what the runner prints around the checks (its report of fed input).
    const char* outside = "";
    const char* before = "";
    const char* after = "";
};

// A touch moved twice and two wheel turns on a 100 x 100 root: the events of the
// single-touch, multi-touch, pan and wheel recognizers.
constexpr const char* touchArgs = "-touches 'press 1 at 10,10 @0ms | move 1 to 30,12 @16ms | move 1 to 50,20 @32ms | "
                                  "release 1 @48ms | wheel 0,1 at 3,4 @200ms | wheel 0,-1 at 5,6 @300ms'";
constexpr const char* eventRoot = "Item";

const MatrixRow rows[] = {
    {"Bool", "Bool", "true", "false", "true", "false", true},
    {"Int", "Int", "3", "-4", "3", "-4", true},
    {"UInt", "UInt", "3", "4", "3", "4", true},
    {"Float", "Float", "1.5", "2.25", "1.5", "2.25", true},
    {"String", "String", "\"a b\"", "\"c\"", "a b", "c", true},
    {"Url", "Url", "\"http://a.example/x\"", "\"file:///b\"", "http://a.example/x", "file:///b", true},
    {"Color", "Color", "#FF0000", "#00FF0080", "#FF0000", "#00FF0080", true},
    {"Vec2", "Vec2", "Vec2(1, 2)", "Vec2(3.5, -4)", "Vec2(1, 2)", "Vec2(3.5, -4)", true},
    {"Rect", "Rect", "Rect(1, 2, 3, 4)", "Rect(5, 6, 7, 8)", "Rect(1, 2, 3x4)", "Rect(5, 6, 7x8)", true},
    {"DateTime", "DateTime", "DateTime(2024, 3, 15, 15, 4, 5)", "DateTime(2025, 1, 2, 3, 4, 5)",
        "Fri Mar 15 15:04:05 2024", "Thu Jan 2 03:04:05 2025", true},
    {"Date", "DateTime.Date", "DateTime.Date(2024, 3, 15)", "DateTime.Date(2025, 1, 2)", "Fri Mar 15 2024",
        "Thu Jan 2 2025", true},
    {"Json", "Json", "Json.parse(\"[1, 2]\")", "Json.parse(\"{\\\"a\\\": true}\")", "[1,2]", "{\"a\":true}", true},
    {"Regex", "Regex", "Regex(\"a+\")", "Regex(\"b\")", "/a+/", "/b/", true},
    {"ArrayOfInt", "Array<Int>", "[1, 2]", "[3]", "Array(2)", "Array(1)", false},
    {"ArrayOfString", "Array<String>", "[\"x\"]", "[\"y\", \"z\"]", "Array(1)", "Array(2)", false},
    {"ArrayOfArray", "Array<Array<Int>>", "[[1], [2, 3]]", "[[4]]", "Array(2)", "Array(1)", false},
    {"Dictionary", "Dictionary<String, Int>", "[\"a\": 1]", "[\"b\": 2, \"c\": 3]", "Dictionary(1)", "Dictionary(2)",
        false},
    {"DictionaryOfArray", "Dictionary<String, Array<Int>>", "[\"a\": [1]]", "[\"b\": [2], \"c\": []]", "Dictionary(1)",
        "Dictionary(2)", false},
    // A task prints as its type name; two tasks are equal when they are one.
    // A task is no scalar: "" + task does not compile.
    {"Task", "Task<Int>", "app.one", "app.two", "Task", "Task", false,
        "    property Task<Int> one: app.later(1)\n"
        "    property Task<Int> two: app.later(2)\n"
        "    async function later(Int v) -> Int { return v }\n"},
    // The first ids a process generates are 2 and 4.
    {"Id", "Id", "app.one", "app.two", "Id(2)", "Id(4)", true,
        "    property Id one: Id.generate()\n"
        "    property Id two: Id.generate()\n"},
    {"SingleTouchEvent", "Gesture.SingleTouch.Event", "app.one", "app.two", "Gesture.SingleTouch.Event(Press (10, 10))",
        "Gesture.SingleTouch.Event(Release (50, 20))", true,
        "    width: 100\n    height: 100\n"
        "    property Gesture.SingleTouch.Event one\n"
        "    property Gesture.SingleTouch.Event two\n"
        "    with Gesture.SingleTouch {\n"
        "        on pressed(e) { app.one = e }\n"
        "        on released(e) { app.two = e; app.check() }\n"
        "    }\n",
        eventRoot, touchArgs, true},
    {"MultiTouchEvent", "Gesture.MultiTouch.Event", "app.one", "app.two",
        "Gesture.MultiTouch.Event(Press [Point(Press Id(2) 10,10)])",
        "Gesture.MultiTouch.Event(Release [Point(Release Id(2) 50,20)])", true,
        "    width: 100\n    height: 100\n"
        "    property Gesture.MultiTouch.Event one\n"
        "    property Gesture.MultiTouch.Event two\n"
        "    with Gesture.MultiTouch {\n"
        "        on touchEvent(e) {\n"
        "            if (e.phase == .Press) { app.one = e }\n"
        "            if (e.phase == .Release) { app.two = e; app.check() }\n"
        "        }\n"
        "    }\n",
        eventRoot, touchArgs, true},
    {"MultiTouchPoint", "Gesture.MultiTouch.Point", "app.one", "app.two",
        "Gesture.MultiTouch.Event.Point(Press Id(2) 10,10)", "Gesture.MultiTouch.Event.Point(Release Id(2) 50,20)",
        true,
        "    width: 100\n    height: 100\n"
        "    property Gesture.MultiTouch.Point one\n"
        "    property Gesture.MultiTouch.Point two\n"
        "    with Gesture.MultiTouch {\n"
        "        on touchEvent(e) {\n"
        "            if (e.phase == .Press) { app.one = e.points[0] }\n"
        "            if (e.phase == .Release) { app.two = e.points[0]; app.check() }\n"
        "        }\n"
        "    }\n",
        eventRoot, touchArgs, true},
    {"PanEvent", "Gesture.Pan.Event", "app.one", "app.two",
        "Gesture.Pan.Event(phase: Start, distance: Vec2(0, 0), delta: Vec2(0, 0), velocity: Vec2(0, 0))",
        "Gesture.Pan.Event(phase: Pan, distance: Vec2(20, 8), delta: Vec2(20, 8), velocity: Vec2(1.25, 0.5))", true,
        "    width: 100\n    height: 100\n"
        "    property Gesture.Pan.Event one\n"
        "    property Gesture.Pan.Event two\n"
        "    property Int pans: 0\n"
        "    with Gesture.Pan {\n"
        "        on started(e) { if (app.pans == 0) { app.one = e } }\n"
        "        on panned(e) {\n"
        "            app.pans = app.pans + 1\n"
        "            if (app.pans == 1) { app.two = e; app.check() }\n"
        "        }\n"
        "    }\n",
        eventRoot, touchArgs, true},
    {"WheelEvent", "Gesture.$Wheel.Event", "app.one", "app.two", "Gesture.$Wheel.Event(None (3, 4))",
        "Gesture.$Wheel.Event(None (5, 6))", true,
        "    width: 100\n    height: 100\n"
        "    property Gesture.$Wheel.Event one\n"
        "    property Gesture.$Wheel.Event two\n"
        "    property Int turns: 0\n"
        "    with Gesture.$Wheel {\n"
        "        on scrolled(e) {\n"
        "            app.turns = app.turns + 1\n"
        "            if (app.turns == 1) { app.one = e } else { app.two = e; app.check() }\n"
        "        }\n"
        "    }\n",
        eventRoot, touchArgs, true},
    // Keys no item takes reach the program's handler: key A, then Escape.
    {"KeysEvent", "Keys.Event", "app.one", "app.two",
        "Keys.Event(type: .Press, key: .Other, isAutoRepeat: false, modifiers: (), keyCode: 0, text: \"\")",
        "Keys.Event(type: .Press, key: .Escape, isAutoRepeat: false, modifiers: (), keyCode: 0, text: \"\")", true,
        "    property Keys.Event one\n"
        "    property Keys.Event two\n"
        "    property Int keys: 0\n",
        eventRoot, "-keys 29,14", true,
        "\non Item.unhandledKeyEvent(e) {\n"
        "    app.keys = app.keys + 1\n"
        "    if (app.keys == 1) { app.one = e } else { app.two = e; app.check() }\n"
        "    return true\n"
        "}\n",
        "key Key_A press: taken\n", "key Key_Escape press: taken\n"},
};

std::string projectText(const MatrixRow& row)
{
    const std::string t = row.type, a = row.first, b = row.second;
    std::string text;
    text += std::string(row.root) + " as app {\n";
    text += row.members;
    text += "    property " + t + " p: " + a + "\n";
    text += "    property " + t + " bound: p\n";
    text += "    function id(" + t + " v) -> " + t + " { return v }\n";
    text += "    function opt(Int k, optional " + t + " v = " + a + ") -> " + t + " { return v }\n";
    if (row.trigger)
        text += "    function check() {\n";
    else
        text += "}\n\non start {\n";
    text += "    System.log(\"init\", app.p, app.bound)\n";
    text += "    app.p = " + b + "\n";
    text += "    System.log(\"store\", app.p, app.bound)\n";
    text += "    System.log(\"compare\", app.p == " + b + ", app.p != " + b + ", app.p == " + a + ")\n";
    if (row.concatenates)
        text += "    System.log(\"text\", \"<\" + app.p + \">\")\n";
    text += "    Array<" + t + "> list = [" + a + ", " + b + "]\n";
    text += "    System.log(\"array\", list[1], list.length)\n";
    text += "    Dictionary<String, " + t + "> map = [\"k\": " + a + "]\n";
    text += "    System.log(\"dictionary\", map[\"k\"], map.length)\n";
    text += "    System.log(\"function\", app.id(" + a + "), app.id(app.p))\n";
    text += "    System.log(\"optional\", app.opt(1), app.opt(1, v: " + b + "))\n";
    text += "    " + t + " local = " + a + "\n";
    text += "    local = app.p\n";
    text += "    System.log(\"local\", local)\n";
    text += "}\n";
    if (row.trigger)
        text += "}\n";
    text += row.outside;
    return text;
}

std::string expectedOutput(const MatrixRow& row)
{
    const std::string a = row.firstText, b = row.secondText;
    std::string out = row.before;
    out += "init " + a + " " + a + "\n";
    out += "store " + b + " " + b + "\n";
    out += "compare true false false\n";
    if (row.concatenates)
        out += "text <" + b + ">\n";
    out += "array " + b + " 2\n";
    out += "dictionary " + a + " 1\n";
    out += "function " + a + " " + b + "\n";
    out += "optional " + a + " " + b + "\n";
    out += "local " + b + "\n";
    out += row.after;
    return out;
}

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TypeMatrix : public testing::TestWithParam<MatrixRow> { };

TEST_P(TypeMatrix, EveryUseOfTheTypeRunsFromSource)
{
    const MatrixRow& row = GetParam();
    const char* tmp = std::getenv("KIVO_TEST_TMP");
    const std::filesystem::path base = tmp ? std::filesystem::path(tmp) : std::filesystem::temp_directory_path();
    const std::filesystem::path dir =
        base / ("type-matrix-" + std::string(row.name) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream main(dir / "App.kivo", std::ios::binary);
        main << projectText(row);
    }
    const std::string command = std::string(KIVO_TEST_RUNNER) + " " + row.args + " '" + (dir / "App.kivo").string() +
        "' >'" + (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const std::string out = readText(dir / "out.txt");
    const std::string err = readText(dir / "err.txt");
    EXPECT_EQ(status, 0) << err << "\n--- project\n" << projectText(row);
    EXPECT_EQ(out, expectedOutput(row)) << err;
    EXPECT_EQ(err, "");
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(ValueTypes, TypeMatrix, testing::ValuesIn(rows),
    [](const testing::TestParamInfo<MatrixRow>& info) { return std::string(info.param.name); });

} // namespace
