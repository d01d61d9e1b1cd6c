#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Platform {

// Starts helper programs (xdg-open, gtk-launch) with an argument vector,
// never through a shell, and does not wait for them.
class Launcher {
public:
    using Function = std::function<bool(const std::vector<std::string>& arguments)>;

    // Spawns arguments[0], found on PATH, with the arguments as given; false
    // when it could not be started.
    static bool launch(const std::vector<std::string>& arguments);
    // Replaces the spawning (tests record the arguments); an empty function
    // restores it.
    static void setLaunchFunction(Function function);

    // Opens a URL or an absolute file path with its default application.
    static bool open(const std::string& target);
    // Opens an absolute file path with the default application for plain text.
    static bool openInTextEditor(const std::string& path);
    // Shows the folder that holds an absolute file path.
    static bool reveal(const std::string& path);

    // The desktop-entry id that mimeapps.list names as the default for a
    // content type ("text/plain"); empty when none is set.
    static std::string defaultApplication(const std::string& contentType);
};

} // namespace Platform
