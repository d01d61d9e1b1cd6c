#pragma once

#include <chrono>

namespace Helium {

// Compile timing: the seconds a compiler's compiles spend in each stage.
// Part of Helium::Compiler.
class StageClock {
public:
    // The stages of a compile, as the timing splits it: loading and parsing,
    // the script types (with the machine links and the imports), the
    // meta-object passes up to the environments, the object layout (with
    // the constraint pass, the freeze and the binding of machines and
    // environments), the property assignment, the module finalisation, and
    // in suggestion mode the code-suggestion passes that replace the last
    // four.
    enum class Stage : int {
        Load,
        Types,
        MetaObjects,
        Layout,
        Assignment,
        Finalisation,
        Suggestions
    };
    static constexpr int StageCount = 7;
    // Seconds of this compiler's compiles in the stage, the code generator's
    // time in it left out: that is counted apart, over all stages.
    double stageSeconds(Stage stage) const { return m_stageSeconds[int(stage)]; }
    double codegenSeconds() const { return m_codegenSeconds; }
    // Called by the compile driver with the time of one compilation.
    void addCodegenSeconds(double seconds) { m_codegenSeconds += seconds; }

protected:
    // Starts the stage clock; markStage adds the time since the last mark,
    // less the code generator's time since then, to the stage.
    void startStageClock()
    {
        m_stageMark = std::chrono::steady_clock::now();
        m_codegenMark = m_codegenSeconds;
    }
    void markStage(Stage stage)
    {
        const auto now = std::chrono::steady_clock::now();
        m_stageSeconds[int(stage)] +=
            std::chrono::duration<double>(now - m_stageMark).count() - (m_codegenSeconds - m_codegenMark);
        m_stageMark = now;
        m_codegenMark = m_codegenSeconds;
    }
    std::chrono::steady_clock::time_point m_stageMark;
    double m_codegenMark = 0;
    double m_stageSeconds[StageCount] = {};
    double m_codegenSeconds = 0;
};

} // namespace Helium
