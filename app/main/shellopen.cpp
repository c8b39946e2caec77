// Handing a web address or one of the program's own files to the desktop.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/document/shellutil.h"
#include "app/main/modevaapp.h"
#include "app/main/shellopen.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/talmoerror.h"

namespace {

ShellStarter& Starter() {
    static ShellStarter starter;
    return starter;
}

bool StartsWith(const std::string& text, const char* prefix) {
    const std::string p = prefix;
    if (text.size() < p.size()) {
        return false;
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != p[i]) {
            return false;
        }
    }
    return true;
}

// A web address: http or https, a host after the slashes, no blank or
// control character anywhere.
bool IsWebAddress(const std::string& text) {
    std::size_t rest = 0;
    if (StartsWith(text, "https://")) {
        rest = 8;
    } else if (StartsWith(text, "http://")) {
        rest = 7;
    } else {
        return false;
    }
    if (text.size() <= rest || text[rest] == '/') {
        return false;
    }
    for (unsigned char c : text) {
        if (c <= ' ' || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// A file that exists inside the install's data folder (links followed):
// its full path in |full|.
bool IsDataFile(const std::string& text, std::string* full) {
    char folder[PATH_MAX];
    char file[PATH_MAX];
    if (::realpath(CFileSp::InstallDataFolder().c_str(), folder) == nullptr ||
        ::realpath(text.c_str(), file) == nullptr) {
        return false;
    }
    const std::string inside = std::string(folder) + "/";
    *full = file;
    return full->rfind(inside, 0) == 0;
}

}  // namespace

ShellStarter SetShellStarter(ShellStarter starter) {
    ShellStarter before = std::move(Starter());
    Starter() = std::move(starter);
    return before;
}

long ShellOpenPath(const char* path) {
    CAppl* appl = CAppl::appl_;
    const bool wasBusy = appl != nullptr && appl->PointerBusy();
    if (appl != nullptr && !wasBusy) {
        appl->SetPointerBusy();
    }
    if (appl != nullptr) {
        appl->PointerHeart(0);
    }
    long status = kTalmoNoResource;
    const std::string text = path != nullptr ? path : "";
    std::string target = text;
    if (IsWebAddress(text) || IsDataFile(text, &target)) {
        // One argument, no shell: the text cannot become a command, and a
        // file goes by its full path, which no option begins like.
        const std::vector<std::string> argv = {"xdg-open", target};
        const int failed = Starter() ? Starter()(argv) : SpawnDetached(argv);
        status = failed == 0 ? kTalmoNoErr : kTalmoNoResource;
    }
    if (appl != nullptr && !wasBusy) {
        appl->SetPointerReady();
    }
    if (appl != nullptr) {
        appl->PointerHeart(0);
    }
    return SetErr_(status);
}
