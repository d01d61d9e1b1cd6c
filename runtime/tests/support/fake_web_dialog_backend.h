#pragma once

// A web-dialog backend for tests: windows are records, the "page" loads
// whatever its delegate allows, and the user's actions are calls. Every
// event is written as a line ("web #1 opens https://a/"), kept in lines and,
// with echo set, printed to standard output.

#include "runtime/web/web_dialog_backend.h"

#include <memory>
#include <string>
#include <vector>

class FakeWebDialogBackend final : public WebDialogBackend {
public:
    struct Window {
        int number = 0;
        std::string url; // the address loaded last
        std::string title;
        int width = 0; // the content size it opened with or was last given
        int height = 0;
        std::weak_ptr<WebDialogDelegate> delegate;
        bool open = true;
    };

    // Installs itself; the previous backend comes back on destruction.
    FakeWebDialogBackend();
    ~FakeWebDialogBackend() override;

    std::unique_ptr<WebDialogWindow> open(const KString& url, const KString& title, int width, int height,
        std::weak_ptr<WebDialogDelegate> delegate) override;
    void resizeAll(int width, int height) override;
    void raiseAll() override;

    // The page of the newest open window goes to url; false without one.
    bool navigate(const std::string& url);
    // The user closes the newest open window; false without one.
    bool dismiss();
    // A close report of window number arrives, whether or not it is still
    // open (a report a real window may deliver late).
    void reportDismissed(int number);
    // The number of windows open now.
    int openCount() const;

    void note(const std::string& line);

    std::vector<std::shared_ptr<Window>> windows;
    std::vector<std::string> lines;
    bool echo = false;

private:
    std::shared_ptr<Window> newestOpen() const;
    void load(Window& window, const std::string& url);
    WebDialogBackend* m_previous = nullptr;
};
