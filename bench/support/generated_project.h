#pragma once

// The generated project of the compile benchmarks: each file's bindings and
// functions, written as Kivo and as the equivalent Lua.

#include <string>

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

} // namespace BenchProject
