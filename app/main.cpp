#include "app/command_line.h"
#include "compiler/driver/native_compile_services.h"
#include "compiler/parser/script_tokenizer.h"
#include "core/fs/kurl.h"
#include "core/http/http_drive.h"
#include "runtime/web/platform/webkit_web_dialog.h"
#include "vm/debug/script_log_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    // The run time reads load hints with the lexer and compiles its built-in
    // components through the compiler.
    Silver::registerScriptTokenizer();
    Helium::installNativeCompileServices();
    // Web URLs that scripts name are fetched over HTTP.
    HttpDrive::install();
    // Web dialogs open WebKitGTK windows (GTK starts with the first).
    Platform::installWebKitDialogBackend();
    if (std::getenv("KIVO_DEBUG_MEMORY"))
        std::fputs(">>> Explicit memory debugging enabled\n", stderr);
    std::vector<KString> args;
    for (int i = 1; i < argc; ++i)
        // Arguments are the bytes the system gave: names that are not UTF-8 keep them.
        args.push_back(KUrl::fromFileSystemRepresentation(KString(argv[i], int(std::strlen(argv[i])))));
    // Log records resolve script locations through the loaded modules' debug data.
    Ruda::VM::registerScriptLogHost(Kivo::ideVersion() == "internal");
    const KString program = KString::fromCString(argc > 0 ? argv[0] : "kivo");
    Kivo::StartupState state;
    state.startsEnvironment = true;
    state.endsWithTool = true;
    const int status = Kivo::runCommandLine(program, std::move(args), stdout, stderr, state);
    // Play mode and the environment end here (they start crash reporting
    // and the watchdog themselves, as they need them): Mesa's threads and the
    // X connection end with the process rather than in static destruction.
    if (state.startupReached) {
        std::fflush(nullptr);
        std::_Exit(status < 0 ? 255 : status);
    }
    return status;
}
