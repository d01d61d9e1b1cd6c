#pragma once

#include "core/fs/path.h"
#include "core/string/kstring.h"

#include <cstdint>

namespace Helium {

// The project record: the file "project.kivometa" at the root of a project,
// one `Project` element whose bindings are literals. It names the main source
// file and carries the project-wide settings.
class ProjectRecord {
public:
    enum Size : uint32_t {
        iPhone35 = 0x1,
        iPhone40 = 0x2,
        iPhone47 = 0x4,
        iPhone54 = 0x8,
        iPhone55 = 0x10,
        iPhone58 = 0x20,
        iPhone61 = 0x40,
        iPhone65 = 0x80,
        iPhone67 = 0x100,
        iPad97 = 0x200,
        iPad105 = 0x400,
        iPad11 = 0x800,
        iPad129 = 0x1000,
        AndroidGeneric = 0x2000,
        TV720 = 0x4000,
        TV1080 = 0x8000,
        Flexible = 0x10000,
    };
    static constexpr uint32_t AllSizes = 0x1FFFF;
    enum Orientation : uint32_t {
        Portrait = 0x1,
        Landscape = 0x2
    };
    static constexpr uint32_t AllOrientations = 0x3;
    enum InterfaceStyle : uint32_t {
        Light = 0x1,
        Dark = 0x2
    };
    static constexpr uint32_t AllInterfaceStyles = 0x3;

    void reset() { *this = ProjectRecord(); }
    // Resets, then reads the text; text that does not parse cleanly leaves
    // the defaults, and bindings of another form than expected are ignored.
    void parse(const KString& text);
    KString toText() const;
    // Reads the file (bytes taken as UTF-8) when it exists, else resets.
    void load(const FS::Path& path);
    // Writes toText as UTF-8, replacing the file.
    void save(const FS::Path& path) const;

    // The main file beside the record: null when main is empty.
    FS::Path mainFilePath(const FS::Path& recordPath) const;

    // The stored bits, or all bits when none is stored.
    uint32_t supportedSizes() const { return m_supportedSizes ? m_supportedSizes : AllSizes; }
    uint32_t supportedOrientations() const
    {
        return m_supportedOrientations ? m_supportedOrientations : AllOrientations;
    }
    uint32_t supportedInterfaceStyles() const
    {
        return m_supportedInterfaceStyles ? m_supportedInterfaceStyles : AllInterfaceStyles;
    }
    // Every bit set is stored as 0 ("all").
    void setSupportedSizes(uint32_t bits) { m_supportedSizes = bits == AllSizes ? 0 : bits; }
    void setSupportedOrientations(uint32_t bits) { m_supportedOrientations = bits == AllOrientations ? 0 : bits; }
    void setSupportedInterfaceStyles(uint32_t bits)
    {
        m_supportedInterfaceStyles = bits == AllInterfaceStyles ? 0 : bits;
    }
    // The status bar style a preview uses: overrides 1 and 2 win, 3 means
    // the default style, anything else the stored one.
    int32_t statusBarFor(int32_t override) const;

    const KString& main() const { return m_main; }
    void setMain(const KString& main) { m_main = main; }
    const KString& name() const { return m_name; }
    void setName(const KString& name) { m_name = name; }
    KString displayName(const KString& fallback) const { return m_name.isEmpty() ? fallback : m_name; }
    const KString& testControl() const { return m_testControl; }
    void setTestControl(const KString& testControl) { m_testControl = testControl; }
    const KString& mapboxAccessToken() const { return m_mapboxAccessToken; }
    void setMapboxAccessToken(const KString& token) { m_mapboxAccessToken = token; }
    int32_t syntaxVersion() const { return m_syntaxVersion; }
    void setSyntaxVersion(int32_t version) { m_syntaxVersion = version; }
    bool isSampleProject() const { return m_isSampleProject; }
    void setIsSampleProject(bool sample) { m_isSampleProject = sample; }
    int32_t statusBar() const { return m_statusBar; }
    void setStatusBar(int32_t statusBar) { m_statusBar = statusBar; }

private:
    KString m_main;
    KString m_name;
    KString m_testControl;
    KString m_mapboxAccessToken;
    uint32_t m_supportedSizes = 0;
    uint32_t m_supportedOrientations = 0;
    uint32_t m_supportedInterfaceStyles = 0;
    int32_t m_syntaxVersion = 0;
    bool m_isSampleProject = false;
    int32_t m_statusBar = 0;
};

// The record file of a project folder, on the folder's drive.
FS::Path projectRecordPath(const FS::Path& projectFolder);
// Loads the record at the path and gives its main file.
FS::Path mainFileForProject(const FS::Path& recordPath);
// Stores the main file, relative to the record's folder (empty when it lies
// outside), after the editor files have written their pending text.
void setProjectMainFile(const FS::Path& recordPath, const FS::Path& mainFile);

} // namespace Helium
