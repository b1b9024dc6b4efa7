// url_open and its forms: a web address goes to the user's browser as it
// is; a bare file name becomes a file URL of the saved or shipped file.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "data/file/LoadSave.h"
#include "net/platformservices/PlatformBackend.h"
#include "net/platformservices/PlatformBuiltins.h"

namespace {

// Backslashes become slashes; every run of slashes becomes one, except the
// "//" right after a ":".
std::string PlatformUrl_Normalise(const char* url) {
    // One pass: a slash after a slash is dropped unless that one follows a
    // colon ("http://" keeps its two). Erasing one at a time took time in
    // the square of the length.
    std::string text;
    for (const char* at = url; *at; ++at) {
        const char c = *at == '\\' ? '/' : *at;
        const size_t n = text.size();
        if (c == '/' && n > 0 && text[n - 1] == '/' && !(n >= 2 && text[n - 2] == ':')) continue;
        text.push_back(c);
    }
    return text;
}

void PlatformUrl_Open(RValue* result, int argc, RValue* args) {
    PlatformBuiltin_SetReal(result, 0.0);
    if (argc != 1) {
        Error_Report("Illegal argument count");
        return;
    }
    if (args[0].Kind() != RValueKind::String) {
        Error_Report("Illegal argument type");
        return;
    }
    const char* text = Arg_GetString(args, argc, 0);
    const char* colon = std::strchr(text, ':');
    if (!colon || colon == text + 1) {
        std::string path;
        if (LoadSave_SaveFileExists(text))
            path = LoadSave_SavePath(text);
        else if (LoadSave_BundleFileExists(text))
            path = LoadSave_BundlePath(text);
        else {
            Error_Report("Protocol missing from URL. Should start with http, https, mailto etc or reference a "
                         "saved or included file.");
            return;
        }
        if (!path.empty()) {
            std::error_code error;
            const std::filesystem::path absolute = std::filesystem::absolute(path, error);
            const std::string full = error ? path : absolute.lexically_normal().string();
            PlatformBuiltin_SetReal(result, Platform_OpenURL(("file:" + full).c_str()));
            return;
        }
    }
    // Tested on the text the opener gets: "file:\\etc" reaches it as
    // "file:/etc", and "file:etc" opens a local file as well.
    if (strncasecmp(PlatformUrl_Normalise(text).c_str(), "file:", 5) == 0) {
        Error_Report("file URI protocol not support.");
        return;
    }
    PlatformBuiltin_SetReal(result, Platform_OpenURL(text));
}

} // namespace

double Platform_OpenURL(const char* url) {
    const std::string text = PlatformUrl_Normalise(url ? url : "");
    // An argument starting with "-" would reach the opener as an option.
    if (text.empty() || text[0] == '-') {
        g_DebugConsole->Output("OpenURL: refused URL.");
        Error_Report("Could not launch openUrl");
        return 1.0;
    }
    if (PlatformUrl_Launch({"xdg-open", text})) return 0.0;
    // Without a desktop opener, the browser the user named.
    if (const char* browser = std::getenv("BROWSER"); browser && *browser)
        if (PlatformUrl_Launch({browser, text})) return 0.0;
    g_DebugConsole->Output("OpenURL: ShellExecute failed.");
    Error_Report("Could not launch openUrl");
    return 1.0;
}

void F_UrlOpen(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PlatformUrl_Open(result, argc, args);
}

void F_UrlOpenExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PlatformUrl_Open(result, argc < 1 ? argc : 1, args);
}

void F_UrlOpenFull(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PlatformUrl_Open(result, argc < 1 ? argc : 1, args);
}

void F_UrlGetDomain(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetString(result, "localhost");
}
