// The host services of the modeling core: the only way the core reaches the
// operating system and the application framework. They switch the working
// folder around image-library calls, work on files relative to the
// document's folder, fetch texts from the application's resource lists, and
// wrap the framework's data pool.
//
// Everything here runs on the application's one thread; the saved working
// folder is a single process-wide value (a second save replaces the first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/refstring.h"
#include "model/uistring.h"

// 32-bit pixel channels: alpha in the top byte, then red, green, blue.
inline constexpr unsigned kAlphaShift = 24;
inline constexpr unsigned kRedShift = 16;
inline constexpr unsigned kGreenShift = 8;
inline constexpr unsigned kBlueShift = 0;
inline constexpr std::uint32_t kAlphaMask = 0xFFu << kAlphaShift;
inline constexpr std::uint32_t kRedMask = 0xFFu << kRedShift;
inline constexpr std::uint32_t kGreenMask = 0xFFu << kGreenShift;
inline constexpr std::uint32_t kBlueMask = 0xFFu << kBlueShift;

// Working folder around image-library calls, used in the order save, enter,
// the library call, restore. Each answers 0; a failed change of directory
// leaves the previous one current.
long SaveWorkingDirectory();
long EnterImageLibraryDirectory();
long RestoreWorkingDirectory();
// The image library's folder, captured by the shell's image streamer.
void SetImageLibraryDirectory(const std::string& folder);
const std::string& GetImageLibraryDirectory();

// Document-folder file operations. Relative names resolve against the
// current directory; the folder operations refuse names that would leave
// the document's folder ("." , ".." or any name holding "/").
//
// False without a current document (or when its folder cannot be entered).
// Otherwise enters the document's folder; an empty |name| then gives true;
// else the folder |name| inside it becomes the working folder, created when
// missing, and the answer says whether that worked.
bool EnterDocumentSubfolder(TRefString name);
// False without a current document or for an empty |name|; otherwise enters
// the document's folder and removes the (empty) folder |name| in it.
bool RemoveDocumentFolder(TRefString name);
// Removes the file |name|; true when it was removed.
bool DeleteDocumentFile(TRefString name);
// True when the file |name| opens for reading.
bool DocumentFileExists(TRefString name);

// The size of the buffer resource texts are fetched into; longer texts are
// cut on a character boundary.
inline constexpr std::size_t kResourceTextBytes = 2048;
// Entry |n| (counted from 1) of the list "$engine strings" of the
// application's resources; empty when the entry or the list is missing.
TUIString GetEngineString(long n);
// Entry |n| (counted from 1) of the list "$low ascii"; empty when missing.
TRefString GetLowAsciiString(long n);
// The message for a document reading or writing error |code|: engine string
// 49 + code for the codes 0 to 13, engine string 63 for any other code.
TUIString EngineErrorMessage(int code);

// |size| bytes of the framework's data pool; throws TMemoryException when
// the pool has none.
void* PoolAllocate(std::size_t size);
// Returns a block of PoolAllocate; null is ignored.
void PoolFree(void* block);
// Sets |count| bytes at |block| to 0; a null block is ignored.
void PoolZero(void* block, std::size_t count);
// Copies |count| bytes from |src| to |dst|, which do not overlap.
void CopyBytes(void* dst, const void* src, std::size_t count);
