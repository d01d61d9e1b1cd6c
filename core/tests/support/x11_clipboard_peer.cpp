// Runs a command against an X server of its own while another X client holds
// the CLIPBOARD selection with a given text ("UTF8_STRING") and answers for
// it. Exits with the command's status.
//   kivo_x11_clipboard_peer <text> <command> [arguments...]
#include "support/x11_test_client.h"
#include "support/xvfb_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kivo_x11_clipboard_peer <text> <command> [arguments...]\n");
        return 2;
    }
    KivoTest::XvfbServer server;
    if (!server.running()) {
        std::fprintf(stderr, "kivo_x11_clipboard_peer: %s\n", server.error().c_str());
        return 2;
    }
    KivoTest::X11TestClient client(server.display());
    if (!client.connected()) {
        std::fprintf(stderr, "kivo_x11_clipboard_peer: cannot connect to %s\n", server.display().c_str());
        return 2;
    }
    KivoTest::X11TestClient::Offer offer;
    offer.data = {{"UTF8_STRING", argv[1]}};
    client.offer(offer);

    // The command must reach the private server, so an inherited DISPLAY entry is dropped rather
    // than left ahead of the new one.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0)
            environment.push_back(*e);
    }
    environment.push_back("DISPLAY=" + server.display());
    std::vector<char*> envp;
    // Pointers are taken only once environment is complete: a later push_back could reallocate it
    // and leave them dangling.
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    // posix_spawnp returns the error number itself. argv + 2 serves as the command's argument list
    // as it stands, because argv ends with a null pointer.
    if (const int error = posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, envp.data())) {
        std::fprintf(stderr, "kivo_x11_clipboard_peer: cannot run %s: %s\n", argv[2], std::strerror(error));
        return 2;
    }
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // WNOHANG keeps the wait from blocking, so the 60 s limit can be enforced; a command over it
    // is killed and then reaped.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            std::fprintf(stderr, "kivo_x11_clipboard_peer: %s ran for more than 60 s\n", argv[2]);
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    client.stopOffering();
    // A command that exits with 3 gives 3 here; one ended by a signal gives 2, the value the setup
    // failures above also use.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
