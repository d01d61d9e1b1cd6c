#pragma once

#include "core/string/kstring.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace Kivo {

// What `main` keeps from the setting options for the start-up that follows
// them (the environment, play mode or the simulator agent).
struct StartupState {
    KString profileSuffix;
    KString newProjectPath;
    KString openTarget;
    bool openAsDownload = false;
    bool examples = false;
    KString documentationExportFolder;
    KString playPath;
    bool agent = false;
    KString agentName;
    int agentDescriptor = -1;
    bool visualTests = false;
    bool debugFeatures = false;
    bool watchdogEnabled = true;
    bool startupTiming = false;
    KString themeFile;
    int desktopStyle = 0; // 1 mac, 2 win
    KString documentationRoot;
    // When the process started, for the start-up time.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // Whether the options running out start the environment: `main` sets it;
    // other callers of the option loop stop there with a line and 1.
    bool startsEnvironment = false;
    // Set by `main`: the process ends when a tool returns, so a tool may end
    // it itself once its output is out.
    bool endsWithTool = false;
    // Set when the options ran out without a tool: the process goes on to
    // start the environment or the agent (play mode when playPath is set).
    bool startupReached = false;
};

// One run of a tool: the program name as typed, every word from the option on
// (words[0] is the option), the output streams and the start-up state.
struct ToolCall {
    const KString& programName;
    const std::vector<KString>& words;
    std::FILE* out;
    std::FILE* err;
    StartupState& state;
};

// A tool answers 0 on success, 1 on a failure it has reported, or -1 when its
// words do not fit (the caller then prints the full usage text).
using ToolFunction = int (*)(const ToolCall& call);
// A setting option stores its words in the start-up state; false when the
// words are unusable (the caller then prints the full usage text).
using SettingFunction = bool (*)(const std::vector<KString>& words, StartupState& state);

enum class OptionKind {
    Tool, // runs once and `main` returns its status
    Setting // removes its words from the front and the loop goes on
};

enum class UsageKind {
    Full,
    Short
};

// One row of the option table, in the order in which the loop tries them.
struct OptionRow {
    const char* text; // the option's word; "-psn" matches every word it begins
    const char* role;
    OptionKind kind;
    int minWords; // including the option itself
    int maxWords; // -1: no upper bound
    bool oddWords; // the total number of words must be odd
    UsageKind wrongWords; // the usage text that a wrong number of words prints
    bool shortUsage; // listed in the short usage text
    const char* usage; // the usage line after the program name
    ToolFunction tool; // Tool rows: null while the tool is not built
    SettingFunction setting; // Setting rows
    const char* missing; // why a row is not built: what it waits for
};

// Every option of the executable, in the order of recognition. A row with
// neither a tool nor a setting is not built: it prints one line naming what
// it waits for and exits with status 1.
const std::vector<OptionRow>& optionTable();

// Whether a row works in this build (listed by -help and the usage texts).
bool isBuilt(const OptionRow& row);

// The row that a word selects, null for a word that is no option.
const OptionRow* findOption(const KString& word);

// Whether a number of words fits the row (the pack listing's "-la" form is
// checked by the tool itself).
bool wordsFit(const OptionRow& row, int count);

} // namespace Kivo
