#include "compiler/parser/token_kind.h"

namespace Silver {

namespace {

const char* const displayTexts[TokenKindCount] = {
    "end of file", // 0
    "anchor", // 1
    "&", // 2
    "&&", // 3
    "&=", // 4
    "&^", // 5
    "&^=", // 6
    "alias", // 7
    "Array", // 8
    "async", // 9
    "__attached", // 10
    "await", // 11
    "behavior", // 12
    "break", // 13
    "case", // 14
    "catch", // 15
    "cast", // 16
    ":", // 17
    "#color", // 18
    ",", // 19
    "configuration", // 20
    "constraint", // 21
    "continue", // 22
    "<->", // 23
    "__debug", // 24
    "default", // 25
    "delegate", // 26
    "delete", // 27
    "__designer", // 28
    "Dictionary", // 29
    "/", // 30
    "/=", // 31
    "do", // 32
    ".", // 33
    "..", // 34
    "...", // 35
    "..<", // 36
    "__editor", // 37
    "__editor_data", // 38
    "element", // 39
    "else", // 40
    "entered", // 41
    "enum", // 42
    "exited", // 43
    "=", // 44
    "==", // 45
    "event", // 46
    "finally", // 47
    "for", // 48
    "fallthrough", // 49
    "function", // 50
    ">=", // 51
    ">", // 52
    ">>", // 53
    ">>=", // 54
    "identifier", // 55
    "identifier", // 56
    "identifier", // 57
    "identifier", // 58
    "if", // 59
    "in", // 60
    "integer", // 61
    "<-", // 62
    "{", // 63
    "[", // 64
    "<=", // 65
    "(", // 66
    "(", // 67
    "<", // 68
    "<<", // 69
    "<<=", // 70
    "-", // 71
    "-=", // 72
    "--", // 73
    "new", // 74
    "!", // 75
    "!=", // 76
    "number", // 77
    "optional", // 78
    "|", // 79
    "|=", // 80
    "||", // 81
    "placeholder", // 82
    "+", // 83
    "+=", // 84
    "++", // 85
    "^", // 86
    "^=", // 87
    "private", // 88
    "?", // 89
    "->", // 90
    "}", // 91
    "]", // 92
    "%", // 93
    "%=", // 94
    "return", // 95
    ")", // 96
    ";", // 97
    nullptr, // 98
    "*", // 99
    "*=", // 100
    "string", // 101
    "property", // 102
    "readonly", // 103
    "switch", // 104
    "static", // 105
    "__static_config", // 106
    "Task", // 107
    "this", // 108
    "throw", // 109
    "~", // 110
    "try", // 111
    "typeof", // 112
    "\"", // 113
    "var", // 114
    "void", // 115
    "while", // 116
    "with", // 117
    "|^", // 118
    "|^=", // 119
    "null", // 120
    "true", // 121
    "false", // 122
    "const", // 123
    "parent", // 124
    "debugger", // 125
    "reserved word", // 126
    "multiline string", // 127
    "block string", // 128
    "data string", // 129
    "line comment", // 130
    "block comment", // 131
    "@", // 132
    "public", // 133
    "import", // 134
    "as", // 135
    "on", // 136
    "changed", // 137
    nullptr, // 138
    "code_completion", // 139
    "code_completion", // 140
    nullptr, // 141
    nullptr, // 142
    nullptr, // 143
    nullptr, // 144
    nullptr, // 145
    nullptr, // 146
    nullptr, // 147
    nullptr, // 148
    nullptr, // 149
    nullptr, // 150
    nullptr, // 151
    nullptr, // 152
    nullptr, // 153
    nullptr, // 154
    nullptr, // 155
    nullptr, // 156
    nullptr, // 157
};

} // namespace

const char* tokenDisplayText(int kind)
{
    if (kind < 0 || kind >= TokenKindCount)
        return nullptr;
    return displayTexts[kind];
}

} // namespace Silver
