#pragma once

// The main window's three overlays and what they need of the environment:
// the quick open over the current project's names (Command-O), the quick
// switch between recent files and projects (Option-Tab, Option-grave, opened
// when Option is released) and the find bar with its result list (the Edit
// menu's Find submenu). The controller makes one after its panels; the
// menus reach the overlays through it.

#include "core/eventloop/delegate.h"
#include "core/log/kc_packet.h"
#include "core/string/kstring.h"
#include "ide/toolkit/vaz_window.h"

#include <cstdint>
#include <memory>

class KivoIDE;
class KivoFindPanel;
class KivoQuickOpen;
class KivoQuickSwitch;

class KivoIdeOverlays final : public VazWindow::KeyEventFilter, public DelegateReceiver {
public:
    explicit KivoIdeOverlays(KivoIDE* ide);
    ~KivoIdeOverlays();
    KivoIdeOverlays(const KivoIdeOverlays&) = delete;
    KivoIdeOverlays& operator=(const KivoIdeOverlays&) = delete;

    KivoQuickOpen* quickOpen() const;
    KivoQuickSwitch* quickSwitch() const;
    KivoFindPanel* findPanel() const;

    // "Open Quickly...": shown over the main window while it is key and a
    // local project is current.
    bool quickOpenEnabled() const;
    void showQuickOpen();
    // A current project that is not a share project (the file switcher and
    // the find entries); at least one project (the project switcher).
    bool hasLocalProject() const;
    bool hasProjects() const;

    // The preview connection's side of the find bar. The settings flags
    // (bit 0 while the bar is open) go to the device as packet 59 when they
    // change, the highlights of picked objects as packet 58, both through
    // sendToDevice; packetFromDevice takes the device's packets 15 (open or
    // close the bar) and 60 (picked objects). The deploy panel connects the
    // two to its link.
    delegate<void(const KCPacket&)> sendToDevice;
    void packetFromDevice(const KCPacket& packet);
    int32_t deploySettingsFlags() const { return m_deployFlags; }
    void setDeploySettingsFlags(int32_t flags);

    // The Option key's release commits a shown switcher; Escape closes the
    // quick open and the switcher.
    bool filter(VazWindow* window, const KeyEvent& event) override;

private:
    struct Environments;
    bool openFile(const KString& projectId, const KString& path);
    void openProject(const KString& id);
    void fileChanged(const KString& path);
    void findFieldChanged();
    void findTextWritten();
    void projectsChanged();
    void findPanelSends(const KCPacket& packet);
    void quickOpenResults();
    void panelHidden();
    void focusEditor();

    KivoIDE* m_ide;
    int32_t m_deployFlags = 0;
    std::unique_ptr<Environments> m_environments;
    std::unique_ptr<KivoQuickOpen> m_quickOpen;
    std::unique_ptr<KivoQuickSwitch> m_quickSwitch;
    std::unique_ptr<KivoFindPanel> m_findPanel;
};
