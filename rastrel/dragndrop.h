// Files dropped on the program's window or named on its command line,
// turned into calls of three application callbacks: one before the group,
// one for each file (in order, until one answers non-zero) and one after
// the group, which runs whatever the files answered.
//
// Drops arrive from the window back end as kDropFiles events (SDL's file
// drop). The library's own producers of file groups (the slide import)
// record their progress in one library-wide sGroupOfFilesDrop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/talmo/eventqueue.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/mempool.h"
#include "rastrel/rastrelexport.h"
#include "rastrel/utilities.h"

using DropGroupProc = long (*)(unsigned long userWord);
using DropFileProc = long (*)(const CFileSp* file, unsigned char isFolder, long indexB1,
                              unsigned long userWord);

class RASTREL_EXPORT CDragNDrop : public CBaseObject {
  public:
    // Empty and not valid: no window, no command line, no callbacks.
    CDragNDrop() = default;
    // Accepts drops on |window| (not owned) and keeps |commandLine| (not
    // owned) for HandleDroppedFiles_From_StringOfPathnames(null).
    CDragNDrop(const char* commandLine, void* window, DropGroupProc before,
               DropFileProc perFile, DropGroupProc after);
    CDragNDrop(const CDragNDrop& other);
    CDragNDrop& operator=(const CDragNDrop& other);
    ~CDragNDrop() override;

    unsigned char IsValid() const { return valid_ ? 1 : 0; }
    // Accepts drops on another window too.
    void Set_AcceptDroppedFileCapability_For_Windows(void* window);
    bool AcceptsDropsOn(const void* window) const;

    // The files of a drop event, in order; the last per-file answer (0 when
    // the event holds no files, and then no callback runs).
    long HandleDroppedFiles_From_Event(const sTalmoEvent& drop, unsigned long userWord);
    // A list of paths separated by blanks, each possibly in '"' (so that it
    // may hold blanks); null takes the command line. 0 at once for an
    // empty list.
    long HandleDroppedFiles_From_StringOfPathnames(const char* paths,
                                                   unsigned long userWord);
    // The paths of |paths| as one group.
    long HandleDroppedFiles_From_PathList(const std::vector<std::string>& paths,
                                          unsigned long userWord);

    // The callbacks themselves; 0 when one is missing.
    long PreProcessDroppedFiles(unsigned long userWord);
    long ProcessDroppedFile(const CFileSp* file, unsigned char isFolder, long indexB1,
                            unsigned long userWord);
    long PostProcessDroppedFiles(unsigned long userWord);

    // The group being handled; 0 or null when not valid.
    long Get_NumberOfItemsBeingDropped() const;
    long Get_currentDroppedFileIndexB1() const;
    const CFileSp* Get_currentDroppedFileSp() const;
    unsigned char Get_currentDroppedFileIsFolder() const;
    void Set_NumberOfItemsBeingDropped(long count) { count_ = count; }
    void Set_currentDroppedFileIndexB1(long index) { indexB1_ = index; }
    void Inc_currentDroppedFileIndexB1() { ++indexB1_; }
    void Set_currentDroppedFileSp(const FSSpec* file);
    void Set_currentDroppedFileIsFolder(unsigned char isFolder) { isFolder_ = isFolder; }

    // Splits a list of paths as HandleDroppedFiles_From_StringOfPathnames
    // reads it.
    static std::vector<std::string> SplitPathList(const char* paths);

  private:
    void CopyFrom(const CDragNDrop& other);
    long RunGroup(const std::vector<std::string>& paths, unsigned long userWord,
                  bool idleFirst);

    bool valid_ = false;
    const char* commandLine_ = nullptr;
    std::vector<void*> windows_;
    DropGroupProc before_ = nullptr;
    DropFileProc perFile_ = nullptr;
    DropGroupProc after_ = nullptr;
    long count_ = 0;
    long indexB1_ = 0;
    CFileSp current_;
    unsigned char isFolder_ = 0;
};

// The progress of the last group of files the library produced.
struct sGroupOfFilesDrop {
    std::uint32_t reserved = 0;
    std::uint8_t recorded = 0;
    std::uint32_t lastIndex = 0;  // 0-based index of the last file written
    std::uint32_t count = 0;      // files expected (at the end: last index + 1)
    std::uint8_t complete = 0;
    std::uint8_t ended = 0;
    std::uint32_t total = 0;  // files over all groups of the program run
};

RASTREL_EXPORT sGroupOfFilesDrop* GetInfoForLastDroppedGroupOfFiles();

namespace rsdrop {

// What a producer of a file group records: the start with the files
// expected, each file written (0-based), the end.
RASTREL_EXPORT void RecordGroupStart(std::uint32_t count);
RASTREL_EXPORT void RecordGroupFile(std::uint32_t index);
RASTREL_EXPORT void RecordGroupEnd();

}  // namespace rsdrop
