#pragma once

// Turns a project folder into one self-contained pack: compiles the project
// as saved on disk on a build compiler of its own, packs its files with the
// packager (sources left out), then adds the exact source texts the compile
// read, each under its path in the project, and a fresh "__kivo_exportHash"
// record last. Exactly one of packageReady and packageFailed follows an
// exportProject, on the thread that made the export, unless another
// exportProject or the destructor cancels the run first. Both are called
// after the export's state was reset, so they may start a new export.

#include "core/fs/path.h"
#include "core/string/kstring.h"

class KivoPackExport {
public:
    KivoPackExport();
    virtual ~KivoPackExport();
    KivoPackExport(const KivoPackExport&) = delete;
    KivoPackExport& operator=(const KivoPackExport&) = delete;

    // The main file the project record names.
    void exportProject(const FS::Path& projectFolder);
    void exportProject(const FS::Path& projectFolder, const FS::Path& mainFile);

    struct Private;

protected:
    // The finished pack image.
    virtual void packageReady(const KString& image);
    // "Compile error:\n" and one line per error, or what else went wrong.
    virtual void packageFailed(const KString& text);

private:
    Private* d;
    friend struct Private;
};
