// The running processes with their executables' names, and what the shell
// does with them: finding the main window of a running program (the image
// editor) and handing it a file as if it had been dropped onto it.
//
// Executable names compare exactly, as the file system does.
#pragma once

#include <cstdint>

#include "model/refstring.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/mempool.h"
#include "platform/win32/win32windows.h"

// One running process.
struct SProcessRecord {
    // The process's id; a process of id 0 is kept as kProcessIdZero.
    std::uint32_t processId = 0;
    // The executable's file name, without its folder.
    char name[256] = {};
};
inline constexpr std::uint32_t kProcessIdZero = 0xFFFFFFFEu;

// 1 on the NT family of the system (the version word's top bit clear).
unsigned char IsWindowsNT();

// Empties |table| (of SProcessRecord entries) and lists the running
// processes in it, by increasing id. A process whose executable cannot be
// read (a kernel thread, another user's process) is left out, as is one
// whose executable's name does not fit the record; a record the table
// cannot take is dropped.
void FillProcessTable(CDynTable& table);

// Whether |window| belongs to the first listed process named |name|, from
// |table| or, when it is null, from a list of its own.
unsigned char IsWindowOfProcess(win32::HTOPWND window, const char* name,
                                const CDynTable* table);

// The first top-level window (tooltips left out) of the first running
// process of |executable|'s file name; 0 when there is none.
win32::HTOPWND FindApplicationWindow(const CFileSp& executable);

// Brings |window| to the front and drops the file |path| (relative to the
// current folder, or absolute) at the middle of its inside: 0 when the
// window took it, 1 when it refused or did not answer, 9 out of memory.
long DropFileOnWindow(win32::HTOPWND window, const TRefString& path);

// As DropFileOnWindow, to the first window of the process |threadId| (a
// process's main thread has the process's id), at (0, 0), without
// bringing anything to the front. 1 when the process has no window.
long PostFileDropToThread(std::uint32_t threadId, const TRefString& path);

// The id of the first listed process running |executable|'s file name,
// or 0.
std::uint32_t ProcessIdOfExecutable(const CFileSp& executable);

// Under the busy pointer, tries to open |fileName| for reading until it
// opens or |seconds| have passed; true when it opened.
bool WaitForFileAccess(const char* fileName, std::uint32_t seconds);

// Drops |file| (an absolute path) on the window of a running copy of the
// program |program|; false when none runs. The image editor's start hands
// a texture to a running editor with it.
bool DropOnRunningProgram(const char* program, const char* file);
