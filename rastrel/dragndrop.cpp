// Dropped files and the record of the library's own file groups.
#include "rastrel/dragndrop.h"

#include <algorithm>

#include "platform/talmo/appl.h"
#include "platform/talmo/modality.h"
#include "rastrel/texts.h"

namespace {

// Runs the application's callbacks over a group of dropped or named files, and separately keeps
// the library's record of the file groups it produces. The event, the string and the path list all
// end in RunGroup, which stores the count, index, file and folder flag in the object before each
// per-file call, so that a callback can ask for them. The record is shared by the whole library
// and not tied to a CDragNDrop object. A producer calls RecordGroupStart, then RecordGroupFile for
// each file, then RecordGroupEnd.
sGroupOfFilesDrop gDropGroup;
// Needed because a lastIndex of 0 cannot tell a group of one file from a group of none.
bool gDropGroupHasFile = false;

}  // namespace

// Only the pointer to the command line is kept, so the text must outlive this object and its
// copies.
CDragNDrop::CDragNDrop(const char* commandLine, void* window, DropGroupProc before,
                       DropFileProc perFile, DropGroupProc after)
    : valid_(true),
      commandLine_(commandLine),
      before_(before),
      perFile_(perFile),
      after_(after) {
    if (window != nullptr) windows_.push_back(window);
}

CDragNDrop::CDragNDrop(const CDragNDrop& other) : CBaseObject() {
    CopyFrom(other);
}

CDragNDrop& CDragNDrop::operator=(const CDragNDrop& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

CDragNDrop::~CDragNDrop() {
    valid_ = false;
    commandLine_ = nullptr;
    windows_.clear();
    before_ = after_ = nullptr;
    perFile_ = nullptr;
    count_ = indexB1_ = 0;
    current_ = CFileSp();
    isFolder_ = 0;
}

// Both the copy constructor and the assignment rely on this list, so a new member has to be added
// here or copies will lack it.
void CDragNDrop::CopyFrom(const CDragNDrop& other) {
    valid_ = other.valid_;
    commandLine_ = other.commandLine_;
    windows_ = other.windows_;
    before_ = other.before_;
    perFile_ = other.perFile_;
    after_ = other.after_;
    count_ = other.count_;
    indexB1_ = other.indexB1_;
    current_ = other.current_;
    isFolder_ = other.isFolder_;
}

void CDragNDrop::Set_AcceptDroppedFileCapability_For_Windows(void* window) {
    // Null and windows already listed are ignored. The pointers are only compared here, never
    // followed.
    if (window != nullptr && !AcceptsDropsOn(window)) windows_.push_back(window);
}

bool CDragNDrop::AcceptsDropsOn(const void* window) const {
    return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

long CDragNDrop::PreProcessDroppedFiles(unsigned long userWord) {
    return before_ != nullptr ? before_(userWord) : 0;
}

long CDragNDrop::ProcessDroppedFile(const CFileSp* file, unsigned char isFolder,
                                    long indexB1, unsigned long userWord) {
    return perFile_ != nullptr ? perFile_(file, isFolder, indexB1, userWord) : 0;
}

long CDragNDrop::PostProcessDroppedFiles(unsigned long userWord) {
    return after_ != nullptr ? after_(userWord) : 0;
}

long CDragNDrop::Get_NumberOfItemsBeingDropped() const {
    return valid_ ? count_ : 0;
}

long CDragNDrop::Get_currentDroppedFileIndexB1() const {
    return valid_ ? indexB1_ : 0;
}

const CFileSp* CDragNDrop::Get_currentDroppedFileSp() const {
    // Points into this object, so the file behind it changes as the group moves on. A callback
    // that wants to keep it must copy it.
    return valid_ ? &current_ : nullptr;
}

unsigned char CDragNDrop::Get_currentDroppedFileIsFolder() const {
    return valid_ ? isFolder_ : 0;
}

void CDragNDrop::Set_currentDroppedFileSp(const FSSpec* file) {
    current_ = file != nullptr ? rsutil::FileSpFromSpec(*file) : CFileSp();
}

std::vector<std::string> CDragNDrop::SplitPathList(const char* paths) {
    std::vector<std::string> items;
    if (paths == nullptr) return items;
    const char* p = paths;
    while (*p != '\0') {
        while (*p == ' ') ++p;
        if (*p == '\0') break;
        std::string item;
        // A quote opens an item and also ends an unquoted one, so /a.jpg"/b c.jpg" gives two
        // paths. There is no escape for a quote inside a path.
        if (*p == '"') {
            ++p;
            while (*p != '\0' && *p != '"') item.push_back(*p++);
            // An unclosed quote runs to the end of the text. The test keeps p from stepping past
            // the terminator.
            if (*p == '"') ++p;
        } else {
            while (*p != '\0' && *p != ' ' && *p != '"') item.push_back(*p++);
        }
        if (!item.empty()) items.push_back(std::move(item));
    }
    return items;
}

long CDragNDrop::RunGroup(const std::vector<std::string>& paths, unsigned long userWord,
                          bool idleFirst) {
    // Returns before anything is stored, so the count and the current file of an earlier group
    // stay as they were.
    if (paths.empty()) return 0;
    CPointerBusy busy;
    if (CAppl::appl_ != nullptr) CAppl::appl_->PointerHeart(0);
    // Set before the idle call and the first callback, which may already ask for the number of
    // items.
    count_ = static_cast<long>(paths.size());
    if (idleFirst) CRastrel_AppCallbacks::CallIdle();
    PreProcessDroppedFiles(userWord);
    long result = 0;
    for (long index = 1; index <= count_; ++index) {
        const std::string& path = paths[std::size_t(index - 1)];
        indexB1_ = index;
        current_ = CFileSp();
        // A skipped path still uses up its index, so the numbers given to the callback remain
        // positions in the list. The result of the file before it stands.
        if (current_.Set(path.c_str()) != 0) continue;  // no name to hand on
        // A path that names a folder, or ends without a name, is a folder.
        isFolder_ = (rsutil::IsFolder(path) || path.back() == '/') ? 1 : 0;
        result = ProcessDroppedFile(&current_, isFolder_, index, userWord);
        // Leaves the index and the current file at the one that stopped the group, where they can
        // still be read afterwards.
        if (result != 0) break;
    }
    PostProcessDroppedFiles(userWord);
    return result;
}

long CDragNDrop::HandleDroppedFiles_From_Event(const sTalmoEvent& drop,
                                               unsigned long userWord) {
    if (drop.kind != eTalmoEvent::kDropFiles) return 0;
    return RunGroup(drop.files, userWord, true);
}

long CDragNDrop::HandleDroppedFiles_From_StringOfPathnames(const char* paths,
                                                           unsigned long userWord) {
    // Only null falls back on the command line; an empty string means no files. A text of blanks
    // gets past the next test, but splits into an empty list, which RunGroup answers with 0.
    const char* text = paths != nullptr ? paths : commandLine_;
    if (text == nullptr || text[0] == '\0') return 0;
    return RunGroup(SplitPathList(text), userWord, false);
}

long CDragNDrop::HandleDroppedFiles_From_PathList(const std::vector<std::string>& paths,
                                                  unsigned long userWord) {
    return RunGroup(paths, userWord, true);
}

sGroupOfFilesDrop* GetInfoForLastDroppedGroupOfFiles() {
    // This is the live record and not a copy, so its values change with the next group.
    return &gDropGroup;
}

namespace rsdrop {

// lastIndex keeps the value of the previous group until a file is recorded, and total is never
// reset here.
void RecordGroupStart(std::uint32_t count) {
    gDropGroup.recorded = 1;
    gDropGroup.count = count;
    gDropGroup.complete = 0;
    gDropGroup.ended = 0;
    gDropGroupHasFile = false;
}

void RecordGroupFile(std::uint32_t index) {
    gDropGroup.recorded = 1;
    gDropGroup.lastIndex = index;
    gDropGroupHasFile = true;
}

void RecordGroupEnd() {
    gDropGroup.recorded = 1;
    gDropGroup.complete = 1;
    gDropGroup.ended = 1;
    // A group that wrote nothing counts no file.
    gDropGroup.count = gDropGroupHasFile ? gDropGroup.lastIndex + 1 : 0;
    gDropGroup.total += gDropGroup.count;
    // A second end without a new file then counts 0 and leaves total alone.
    gDropGroupHasFile = false;
}

}  // namespace rsdrop
