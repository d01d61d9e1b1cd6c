#pragma once

// The generated project of the compile benchmarks: each file's bindings and
// functions, written as Kivo and as the equivalent Lua.

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace BenchProject {

// Binding k of a file, as Kivo and as Lua.
struct Expression {
    std::string kivo;
    std::string lua;
};

inline Expression bindingExpression(int k, int functionsPerFile)
{
    const std::string n = std::to_string(k);
    switch (k % 8) {
    case 0:
        return {"a * 3 + " + n, "self.a * 3 + " + n};
    case 1:
        return {"(a + " + n + ") * (c - 1)", "(self.a + " + n + ") * (self.c - 1)"};
    case 2:
        return {
            "a > c ? a - " + n + " : c + " + n, "(self.a > self.c) and (self.a - " + n + ") or (self.c + " + n + ")"};
    case 3:
        return {"b" + std::to_string(k - 1) + " + b" + std::to_string(k - 2) + " * 2",
            "self.b" + std::to_string(k - 1) + " + self.b" + std::to_string(k - 2) + " * 2"};
    case 4:
        return {"f" + std::to_string((k / 8) % functionsPerFile / 2 * 2) + "(a + " + n + ")",
            "self:f" + std::to_string((k / 8) % functionsPerFile / 2 * 2) + "(self.a + " + n + ")"};
    case 5:
        return {"a % 7 + c * " + n, "self.a % 7 + self.c * " + n};
    case 6:
        return {"a * a - c * " + n, "self.a * self.a - self.c * " + n};
    default:
        return {"(a + c + " + n + ") * 2", "(self.a + self.c + " + n + ") * 2"};
    }
}

// Function j of a file: a loop (even j) or a branch (odd j).
inline Expression functionText(int j)
{
    const std::string n = std::to_string(j);
    if (j % 2 == 0) {
        return {"    function f" + n +
                "(Int n) -> Int {\n"
                "        var total = 0\n"
                "        for (var i = 0; i < n; i++) {\n"
                "            total += i * " +
                n +
                " + 1\n"
                "        }\n"
                "        return total\n"
                "    }\n",
            "function M:f" + n +
                "(n)\n"
                "    local total = 0\n"
                "    for i = 0, n - 1 do\n"
                "        total = total + i * " +
                n +
                " + 1\n"
                "    end\n"
                "    return total\n"
                "end\n"};
    }
    return {"    function f" + n +
            "(Int x, Int y) -> Int {\n"
            "        if (x > y) {\n"
            "            return x - y * " +
            n +
            "\n"
            "        }\n"
            "        return y - x + " +
            n +
            "\n"
            "    }\n",
        "function M:f" + n +
            "(x, y)\n"
            "    if x > y then\n"
            "        return x - y * " +
            n +
            "\n"
            "    end\n"
            "    return y - x + " +
            n +
            "\n"
            "end\n"};
}

// Component file name of the project, with its machine's states file and
// the equivalent Lua module: the bindings, the functions, two anchored
// children and values for the states of the file's machine (a literal and
// the file's last binding).
struct ComponentFile {
    std::string kivo;
    std::string states;
    std::string lua;
};

inline ComponentFile componentFile(const std::string& name, int bindingsPerFile, int functionsPerFile)
{
    ComponentFile file;
    std::string& kivo = file.kivo;
    kivo = "Item {\n    width: 200\n    height: 100\n    property Int a: 2\n    property Int c: 3\n";
    std::string& lua = file.lua;
    lua = "local M = {}\nM.defaults = { width = 200, height = 100, a = 2, c = 3 }\n"
          "M.bindings = {\n";
    for (int k = 0; k < bindingsPerFile - 1; ++k) {
        const Expression e = bindingExpression(k, functionsPerFile);
        kivo += "    property Int b" + std::to_string(k) + ": " + e.kivo + "\n";
        lua += "    b" + std::to_string(k) + " = function(self) return " + e.lua + " end,\n";
    }
    lua += "}\n";
    for (int j = 0; j < functionsPerFile; ++j) {
        const Expression e = functionText(j);
        kivo += e.kivo;
        lua += e.lua;
    }
    // Two anchored children, and values for the states of the file's
    // machine: a literal and the file's last binding.
    kivo += "    Item {\n"
            "        anchor left = parent.left + 10\n"
            "        anchor right = parent.right - 10\n"
            "    }\n"
            "    Item {\n"
            "        anchor top = parent.top + 5\n"
            "        anchor height = 20\n"
            "    }\n"
            "    width@A: 300\n"
            "    height@B: a * 2 + 100\n"
            "}\n";
    lua += "M.children = {\n"
           "    { anchors = { left = function(self) return self.parent.left + 10 end,\n"
           "                  right = function(self) return self.parent.right - 10 end } },\n"
           "    { anchors = { top = function(self) return self.parent.top + 5 end, height = 20 } },\n"
           "}\n"
           "M.states = {\n"
           "    A = { width = 300 },\n"
           "    B = { height = function(self) return self.a * 2 + 100 end },\n"
           "}\n"
           "return M\n";
    file.states = "System.Vador.Machine {\n    elementName: \"" + name +
        "\"\n"
        "    State { id: 1\n name: \"A\" }\n    State { id: 2\n name: \"B\" }\n}\n";
    return file;
}

// The files of a generated project of files components, each with its
// machine's states file, and "Main.kivo", which holds one of each as a
// property: (file name, text) pairs in writing order.
inline std::vector<std::pair<std::string, std::string>> projectFiles(
    int files, int bindingsPerFile, int functionsPerFile)
{
    std::vector<std::pair<std::string, std::string>> written;
    std::string main = "Item {\n";
    for (int f = 0; f < files; ++f) {
        const std::string name = "C" + std::to_string(f);
        ComponentFile file = componentFile(name, bindingsPerFile, functionsPerFile);
        written.emplace_back(name + ".kivo", std::move(file.kivo));
        written.emplace_back(name + ".states.kivo", std::move(file.states));
        main += "    property " + name + " c" + std::to_string(f) + ": " + name + " { }\n";
    }
    written.emplace_back("Main.kivo", main + "}\n");
    return written;
}

// Writes the compile benchmarks' project into folder: files components of 20
// bindings and 4 functions, each with its states file, and mainName holding
// one of each as a property. Returns the components' texts in order.
inline std::vector<std::string> writeProject(
    const std::filesystem::path& folder, int files, const std::string& mainName)
{
    std::vector<std::string> texts;
    texts.reserve(size_t(files));
    std::string main = "Item {\n";
    for (int f = 0; f < files; ++f) {
        const std::string name = "C" + std::to_string(f);
        ComponentFile file = componentFile(name, 20, 4);
        std::ofstream(folder / (name + ".kivo")) << file.kivo;
        std::ofstream(folder / (name + ".states.kivo")) << file.states;
        main += "    property " + name + " c" + std::to_string(f) + ": " + name + " { }\n";
        texts.push_back(std::move(file.kivo));
    }
    std::ofstream(folder / mainName) << main + "}\n";
    return texts;
}

} // namespace BenchProject
