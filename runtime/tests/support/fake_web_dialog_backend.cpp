/*
 * Stands in for the web-dialog backend by keeping a shared record per window and writing a line
 * for what happens to it. Opening a window hands the caller a handle and keeps the record here, so
 * a closed window can still be reported on. Page loads go through the delegate, which is held
 * weakly and may be gone by then. Calls for the user's actions pick the newest open record.
 */
#include "support/fake_web_dialog_backend.h"

#include <cstdio>

namespace {

// The caller's side of a window. It shares the record but holds the backend by plain pointer, so
// the backend must outlive it.
class FakeWindow final : public WebDialogWindow {
public:
    FakeWindow(FakeWebDialogBackend* backend, std::shared_ptr<FakeWebDialogBackend::Window> window)
        : m_backend(backend), m_window(std::move(window))
    {
    }
    ~FakeWindow() override
    {
        // A window the user closed has its line already; dropping the handle afterwards writes no
        // second one.
        if (!m_window->open)
            return;
        m_window->open = false;
        m_backend->note("web #" + std::to_string(m_window->number) + " closed");
    }

private:
    FakeWebDialogBackend* m_backend;
    std::shared_ptr<FakeWebDialogBackend::Window> m_window;
};

} // namespace

// The previous backend is read before this one replaces it. Nested fakes must therefore be
// destroyed in reverse order to restore the right one.
FakeWebDialogBackend::FakeWebDialogBackend() : m_previous(WebDialogBackend::current())
{
    WebDialogBackend::install(this);
}

FakeWebDialogBackend::~FakeWebDialogBackend()
{
    WebDialogBackend::install(m_previous);
}

void FakeWebDialogBackend::note(const std::string& line)
{
    lines.push_back(line);
    if (echo) {
        std::printf("%s\n", line.c_str());
        // Flushed line by line so that a reader on a pipe sees each event as it happens.
        std::fflush(stdout);
    }
}

void FakeWebDialogBackend::load(Window& window, const std::string& url)
{
    const std::string name = "web #" + std::to_string(window.number);
    // The locked pointer keeps the delegate alive while it decides on the address.
    const std::shared_ptr<WebDialogDelegate> delegate = window.delegate.lock();
    if (!delegate) {
        note(name + " has no dialog for " + url);
        return;
    }
    if (delegate->shouldNavigate(KString::fromUtf8(url), true)) {
        window.url = url;
        note(name + " loads " + url);
    } else {
        note(name + " does not load " + url);
    }
}

std::unique_ptr<WebDialogWindow> FakeWebDialogBackend::open(
    const KString& url, const KString& title, int width, int height, std::weak_ptr<WebDialogDelegate> delegate)
{
    auto window = std::make_shared<Window>();
    // Numbers start at 1 and follow the position in windows, which reportDismissed relies on to
    // find a record; closed records therefore stay in the list.
    window->number = int(windows.size()) + 1;
    window->title = title.toUtf8().toStdString();
    window->width = width;
    window->height = height;
    window->delegate = std::move(delegate);
    windows.push_back(window);
    note("web #" + std::to_string(window->number) + " opens");
    auto handle = std::make_unique<FakeWindow>(this, window);
    load(*window, url.toStdString());
    return handle;
}

std::shared_ptr<FakeWebDialogBackend::Window> FakeWebDialogBackend::newestOpen() const
{
    // With windows 1, 2 and 3 where 3 is closed, this finds 2.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if ((*it)->open)
            return *it;
    }
    return nullptr;
}

bool FakeWebDialogBackend::navigate(const std::string& url)
{
    const std::shared_ptr<Window> window = newestOpen();
    if (!window)
        return false;
    load(*window, url);
    return true;
}

bool FakeWebDialogBackend::dismiss()
{
    const std::shared_ptr<Window> window = newestOpen();
    if (!window)
        return false;
    // Marked closed before the delegate hears of it: should the delegate drop its handle in
    // dismissed(), the handle's destructor finds nothing left to close.
    window->open = false;
    note("web #" + std::to_string(window->number) + " closed by the user");
    reportDismissed(window->number);
    return true;
}

void FakeWebDialogBackend::reportDismissed(int number)
{
    if (number < 1 || number > int(windows.size()))
        return;
    const std::shared_ptr<Window> window = windows[size_t(number - 1)];
    if (const std::shared_ptr<WebDialogDelegate> delegate = window->delegate.lock())
        delegate->dismissed();
    else
        note("web #" + std::to_string(number) + " dismissal reaches nothing");
}

int FakeWebDialogBackend::openCount() const
{
    int count = 0;
    for (const auto& window : windows)
        count += window->open ? 1 : 0;
    return count;
}

void FakeWebDialogBackend::resizeAll(int width, int height)
{
    for (const auto& window : windows) {
        if (!window->open)
            continue;
        window->width = width;
        window->height = height;
        note("web #" + std::to_string(window->number) + " resized to " + std::to_string(width) + " x " +
            std::to_string(height));
    }
}

void FakeWebDialogBackend::raiseAll()
{
    for (const auto& window : windows) {
        if (window->open)
            note("web #" + std::to_string(window->number) + " raised");
    }
}
