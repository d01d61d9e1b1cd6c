#pragma once

#include "core/eventloop/delegate.h"
#include "core/regex/regex.h"
#include "core/string/kstring.h"
#include "ide/project/export/pack_export.h"
#include "ide/project/packaging/packager.h"

#include <cstdio>
#include <vector>

namespace Kivo {

// A project packed from the command line: the packager's job, then the pack
// (under a record prefix, wrapped for the web player when asked) written to
// the output path. The packager delivers on the main loop, which the caller
// runs until `done`.
class CmdlinePack : public KivoPackager, public DelegateReceiver {
public:
    CmdlinePack(const KString& projectFolder, const KString& outputPath, int packageChoice, bool web,
        const KString& prefix, std::FILE* out, std::FILE* err);

    void writePackage(KString pack, KString digest, std::vector<KString> problems);

    bool done() const { return m_done; }
    int status() const { return m_status; }

private:
    KString m_outputPath;
    KString m_prefix; // empty, or ending in "/"
    bool m_web;
    std::FILE* m_out;
    std::FILE* m_err;
    bool m_done = false;
    int m_status = 1;
};

// A project exported from the command line: the pack export (compiled, then
// packed with the exact sources it read), filtered by the rules when there
// are any and written to the output path. The export delivers on the main
// loop, which the caller runs until `done`.
class CmdlinePackExport : public KivoPackExport {
public:
    struct Rule {
        Regex expression;
        bool include;
    };

    CmdlinePackExport(const KString& outputPath, std::vector<Rule> rules, std::FILE* out, std::FILE* err);

    // Whether a record stays in the filtered pack: component and side files
    // always do, the old export hash never; the rules decide the rest.
    static bool keeps(const KString& name, const std::vector<Rule>& rules);

    bool done() const { return m_done; }
    int status() const { return m_status; }

protected:
    void packageReady(const KString& image) override;
    void packageFailed(const KString& text) override;

private:
    KString m_outputPath;
    std::vector<Rule> m_rules; // in command-line order
    std::FILE* m_out;
    std::FILE* m_err;
    bool m_done = false;
    int m_status = 1;
};

} // namespace Kivo
