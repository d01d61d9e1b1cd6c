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
};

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
};

std::string projectText(const MatrixRow& row)
{
    const std::string t = row.type, a = row.first, b = row.second;
    std::string text;
    text += "Object as app {\n";
    text += "    property " + t + " p: " + a + "\n";
    text += "    property " + t + " bound: p\n";
    text += "    function id(" + t + " v) -> " + t + " { return v }\n";
    text += "    function opt(Int k, optional " + t + " v = " + a + ") -> " + t + " { return v }\n";
    text += "}\n\n";
    text += "on start {\n";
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
    return text;
}

std::string expectedOutput(const MatrixRow& row)
{
    const std::string a = row.firstText, b = row.secondText;
    std::string out;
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
    const std::string command = std::string(KIVO_TEST_RUNNER) + " '" + (dir / "App.kivo").string() + "' >'" +
        (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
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
