// The running processes, from /proc, and drops onto their windows.
#include "app/dialogs/processlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/talmoerror.h"
#include "platform/win32/win32system.h"

namespace {

// The ids of the processes /proc lists, in increasing order.
std::vector<std::uint32_t> ProcessIds() {
    // An unreadable /proc gives an empty list, so callers see no running processes rather than an
    // error.
    std::vector<std::uint32_t> ids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return ids;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        // Only names made wholly of digits are processes: "12a" has a digit span of 2 against a
        // length of 3 and is skipped. The empty name needs its own test, since its span and length
        // are both 0.
        if (name[0] == '\0' || std::strspn(name, "0123456789") != std::strlen(name)) {
            continue;
        }
        const unsigned long id = std::strtoul(name, nullptr, 10);
        // A larger number is left out, because cutting it to 32 bits would name a different
        // process.
        if (id <= 0xFFFFFFFFul) {
            ids.push_back(std::uint32_t(id));
        }
    }
    ::closedir(proc);
    // readdir promises no order. Sorting makes the first record of a name the one with the lowest
    // id, which FirstNamed relies on.
    std::sort(ids.begin(), ids.end());
    return ids;
}

const SProcessRecord& RecordAt(const CDynTable& table, std::size_t index) {
    return *static_cast<const SProcessRecord*>(table.Entry(index));
}

// The first record named |name|, or null.
const SProcessRecord* FirstNamed(const CDynTable& table, const char* name) {
    // The answer points at the table's own entry, so the table must outlive it and stay unchanged
    // while it is used.
    for (std::size_t i = 0; i < table.Count(); ++i) {
        if (std::strcmp(RecordAt(table, i).name, name) == 0) {
            return &RecordAt(table, i);
        }
    }
    return nullptr;
}

bool IsTooltip(win32::HTOPWND window) {
    char name[256];
    win32::GetClassNameA(window, name, sizeof name);
    return std::strcmp(name, "tooltips_class32") == 0 ||
           std::strcmp(name, "ToolTips") == 0;
}

// The full path of |path| ("|" paths resolved, relative ones taken from
// the current folder).
std::string AbsolutePath(const TRefString& path) {
    const char* text = path.CharPointer() != nullptr ? path.CharPointer() : "";
    CFileSp fileSp;
    // When CFileSp refuses the text or ends up empty, the text itself is used as the path.
    const std::string resolved =
        fileSp.Set(text) == 0 && !fileSp.IsEmpty() ? fileSp.Path() : text;
    // With an error code the call reports a failure here instead of throwing, and the path then
    // stays as resolved.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(resolved, error);
    return error ? resolved : absolute.string();
}

// Runs |proc| under the busy pointer (unless it is busy already).
template <typename Proc>
auto UnderBusyPointer(Proc&& proc) {
    CAppl* appl = CAppl::appl_;
    // Without an application this counts as busy, so the one flag also keeps both pointer changes
    // off a null |appl|. A pointer that was already busy is left so for whoever set it.
    const bool wasBusy = appl == nullptr || appl->PointerBusy();
    if (!wasBusy) {
        appl->SetPointerBusy();
    }
    if (appl != nullptr) {
        appl->PointerHeart(0);
    }
    const auto result = proc();
    if (!wasBusy) {
        appl->SetPointerReady();
    }
    if (appl != nullptr) {
        appl->PointerHeart(0);
    }
    return result;
}

}  // namespace

unsigned char IsWindowsNT() {
    return (win32::GetVersion() & 0x80000000u) == 0 ? 1 : 0;
}

void FillProcessTable(CDynTable& table) {
    table.Clear();
    for (const std::uint32_t id : ProcessIds()) {
        char link[PATH_MAX + 1];
        const std::string exe = "/proc/" + std::to_string(id) + "/exe";
        // readlink writes no terminator, so one byte is held back for it. A process that ended
        // after its id was listed fails here and is skipped.
        const ssize_t length = ::readlink(exe.c_str(), link, sizeof link - 1);
        if (length <= 0) {
            continue;
        }
        link[length] = '\0';
        const char* slash = std::strrchr(link, '/');
        const char* name = slash != nullptr ? slash + 1 : link;
        SProcessRecord record;
        if (std::strlen(name) >= sizeof record.name) {
            continue;  // a name is never cut
        }
        // Id 0 is replaced so that 0 can mean "no process" in the functions that answer or compare
        // ids.
        record.processId = id != 0 ? id : kProcessIdZero;
        std::strcpy(record.name, name);
        table.Append(&record);
    }
}

unsigned char IsWindowOfProcess(win32::HTOPWND window, const char* name,
                                const CDynTable* table) {
    if (name == nullptr) {
        return 0;
    }
    // Declared outside the branch because |record| points into it until the end of the function.
    CDynTable own(sizeof(SProcessRecord));
    if (table == nullptr) {
        FillProcessTable(own);
        table = &own;
    }
    const SProcessRecord* record = FirstNamed(*table, name);
    if (record == nullptr) {
        return 0;
    }
    // Stays 0 when the window's process cannot be told, and 0 matches no record. With copies 100
    // and 200 of one program, a window of 200 answers 0, as only the first record counts.
    std::uint32_t pid = 0;
    win32::GetWindowThreadProcessId(window, &pid);
    return pid != 0 && pid == record->processId ? 1 : 0;
}

win32::HTOPWND FindApplicationWindow(const CFileSp& executable) {
    // The callback gets a single integer, so the name, the table and the result travel together
    // behind one pointer.
    struct sSearch {
        std::string name;
        CDynTable table{sizeof(SProcessRecord)};
        win32::HTOPWND found = 0;
    } search;
    search.name = executable.FileName();
    if (search.name.empty()) {
        return 0;
    }
    // Filled once for the whole walk; passing no table would make IsWindowOfProcess read /proc
    // again for each window.
    FillProcessTable(search.table);
    win32::EnumWindows(
        [](win32::HTOPWND window, std::intptr_t data) {
            auto* s = reinterpret_cast<sSearch*>(data);
            if (IsTooltip(window) ||
                !IsWindowOfProcess(window, s->name.c_str(), &s->table)) {
                // 1 goes on to the next window, 0 ends the walk.
                return 1;
            }
            s->found = window;
            return 0;
        },
        reinterpret_cast<std::intptr_t>(&search));
    return search.found;
}

long DropFileOnWindow(win32::HTOPWND window, const TRefString& path) {
    if (window == 0) {
        return SetErr_(win32::kDropRefused);
    }
    win32::SetForegroundWindow(window);
    win32::RECT inside;
    win32::POINT middle;
    if (win32::GetClientRect(window, &inside)) {
        // In the window's own coordinates: an inside from (0, 0) to (200, 100) gives (100, 50).
        middle.x = (inside.left + inside.right) / 2;
        middle.y = (inside.top + inside.bottom) / 2;
    }
    return SetErr_(win32::DropFiles(window, middle, AbsolutePath(path)));
}

long PostFileDropToThread(std::uint32_t threadId, const TRefString& path) {
    struct sSearch {
        std::uint32_t pid;
        win32::HTOPWND found = 0;
    } search{threadId};
    win32::EnumWindows(
        [](win32::HTOPWND window, std::intptr_t data) {
            auto* s = reinterpret_cast<sSearch*>(data);
            std::uint32_t pid = 0;
            win32::GetWindowThreadProcessId(window, &pid);
            // The id is compared with the window's process id, so only a main thread's id can
            // match.
            if (pid != s->pid || IsTooltip(window)) {
                return 1;
            }
            s->found = window;
            return 0;
        },
        reinterpret_cast<std::intptr_t>(&search));
    // A window of unknown process reads as id 0 and would match a |threadId| of 0, hence the
    // separate test.
    if (threadId == 0 || search.found == 0) {
        return SetErr_(win32::kDropRefused);
    }
    return SetErr_(win32::DropFiles(search.found, win32::POINT{}, AbsolutePath(path)));
}

std::uint32_t ProcessIdOfExecutable(const CFileSp& executable) {
    CDynTable table(sizeof(SProcessRecord));
    FillProcessTable(table);
    const SProcessRecord* record = FirstNamed(table, executable.FileName().c_str());
    return record != nullptr ? record->processId : 0;
}

bool WaitForFileAccess(const char* fileName, std::uint32_t seconds) {
    if (fileName == nullptr) {
        return false;
    }
    return UnderBusyPointer([&] {
        // The steady clock keeps the wait's length independent of changes to the system time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (true) {
            // Tried before the time is checked, so a wait of 0 seconds still makes one attempt.
            const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            // Blocks the calling thread between attempts; a wait of 1 second makes about 20 of
            // them.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
}

bool DropOnRunningProgram(const char* program, const char* file) {
    if (program == nullptr || file == nullptr) {
        return false;
    }
    const win32::HTOPWND window = FindApplicationWindow(CFileSp(program));
    if (window == 0) {
        return false;
    }
    // The drop's own answer is not passed on: true means a window was found, even if it refused
    // the file.
    DropFileOnWindow(window, TRefString(file));
    return true;
}
