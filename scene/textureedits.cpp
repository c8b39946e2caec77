// Texture edits: the list, the changed-file scan and the "textures" record.
#include "scene/textureedits.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "model/persisttext.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/talmoerror.h"

namespace {

// Longest name the record's reader takes.
constexpr std::size_t kMaxNameLength = kPersistTokenSize - 1;

// A name the record can write and read back as the same single token.
bool IsSavableName(const char* name) {
    const std::size_t length = std::strlen(name);
    // Read takes a lone closing brace as the end of the record, so an object with that name would
    // cut the list short.
    return length > 0 && length <= kMaxNameLength && name[0] != '#' &&
           std::strcmp(name, "}") != 0 && std::strpbrk(name, "\"\n\r") == nullptr;
}

// A name that stays inside the edits folder: no folder separator (neither
// the system's, the framework's "|" nor the other system's "\") and no "..".
bool IsPlainFileName(const char* name) {
    // Two dots are refused anywhere in the name, so "a..b" fails too, as does a stem such as
    // "Box2-3." joined to an extension that brings its own dot.
    return IsSavableName(name) && std::strpbrk(name, "/\\|") == nullptr &&
           std::strstr(name, "..") == nullptr;
}

}  // namespace

TRefString TextureFileStem(const TRefString& objectName, std::uint32_t face) {
    char number[16];
    // The longest result is a dash, ten digits, a dot and the terminator, 13 characters in all, so
    // the buffer holds any 32-bit face.
    std::snprintf(number, sizeof number, "-%u.", face);
    return objectName + number;
}

TTextureEdits::TTextureEdits() = default;

TTextureEdits::~TTextureEdits() = default;

void TTextureEdits::Clear() {
    entries_.clear();
    entries_.shrink_to_fit();
}

std::int64_t TTextureEdits::Find(const char* objectName, std::uint32_t face) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // The names are compared by content and case, the cheaper face test coming first.
        if (entries_[i].face == face && entries_[i].objectName == objectName) {
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

bool TTextureEdits::Add(const TRefString& objectName, std::uint32_t face,
                        const TRefString& fileName, std::int64_t time) {
    const std::int64_t i = Find(objectName.CharPointer(), face);
    if (i >= 0) {
        // The names already held passed the checks below when they were added, so only the time is
        // touched and the given file name is ignored.
        entries_[static_cast<std::size_t>(i)].time = time;
        return true;
    }
    // The object name may hold a separator, but the file name may not, since it is used as a path.
    if (!IsSavableName(objectName.CharPointer()) ||
        !IsPlainFileName(fileName.CharPointer()) || face > kPersistSignedLimit) {
        return false;
    }
    entries_.push_back({objectName.CharPointer(), face, fileName.CharPointer(), time});
    return true;
}

void TTextureEdits::Remove(const TRefString& objectName, std::uint32_t face) {
    const std::int64_t i = Find(objectName.CharPointer(), face);
    if (i >= 0) entries_.erase(entries_.begin() + i);
}

void TTextureEdits::RemoveObject(const TRefString& objectName) {
    const char* name = objectName.CharPointer();
    std::erase_if(entries_, [name](const sEntry& e) { return e.objectName == name; });
}

bool TTextureEdits::Contains(const TRefString& objectName, std::uint32_t face) const {
    return Find(objectName.CharPointer(), face) >= 0;
}

void TTextureEdits::RenameObject(const TRefString& oldName, const TRefString& newName) {
    const char* name = oldName.CharPointer();
    for (std::size_t i = 0; i < entries_.size();) {
        sEntry& e = entries_[i];
        if (e.objectName != name) {
            ++i;
            continue;
        }
        // What follows the old stem is the extension; a file name shorter
        // than the stem has none.
        const std::size_t stem = TextureFileStem(oldName, e.face).GetLength();
        // For Box2-3.pict the old stem "Box2-3." has 7 characters, which leaves "pict" to go
        // behind the new stem.
        const std::string rest = e.fileName.size() > stem ? e.fileName.substr(stem) : "";
        const std::string fileName =
            std::string(TextureFileStem(newName, e.face).CharPointer()) + rest;
        // The file name can fail where the object name passes: a name of 253 characters is
        // savable, but with "-3." it comes to 256, over the limit of 255.
        if (!IsSavableName(newName.CharPointer()) || !IsPlainFileName(fileName.c_str())) {
            // The next entry moves into this index, so the index stays put.
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        e.objectName = newName.CharPointer();
        e.fileName = fileName;
        ++i;
    }
}

bool TTextureEdits::NextChangedFile(TRefString& objectName, std::uint32_t& face,
                                    TRefString& fileName) {
    while (scanCursor_ < entries_.size()) {
        sEntry& e = entries_[scanCursor_];
        std::int64_t modified = 0;
        // Any error drops the entry, not just a missing file. With another folder current, entries
        // whose names are not found there would be lost from the list.
        if (CFile::GetModificationTimeNs(CFileSp(e.fileName.c_str()), modified) !=
            kTalmoNoErr) {
            // The file is gone: so is the edit. The entry that moves into
            // its place is looked at next.
            entries_.erase(entries_.begin() + scanCursor_);
            continue;
        }
        // The position moves on before the entry is answered, so the next call resumes behind it.
        ++scanCursor_;
        // Equal times count as unchanged: with 100 recorded, a file at 100 is passed over and one
        // at 101 is reported. Storing the new time keeps a later scan from reporting the same save
        // again.
        if (e.time < modified) {
            e.time = modified;
            objectName = TRefString(e.objectName.c_str());
            face = e.face;
            fileName = TRefString(e.fileName.c_str());
            return true;
        }
    }
    return false;
}

void TTextureEdits::ResetTimes() {
    for (sEntry& e : entries_) e.time = 0;
}

void TTextureEdits::TakeOver(TTextureEdits& other) {
    // Without this test, taking over from itself would end in the clear below and lose the
    // entries.
    if (&other == this) return;
    entries_ = std::move(other.entries_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    other.entries_.clear();
}

TRefString TTextureEdits::GetObjectName(std::uint32_t i) const {
    // An index past the end throws std::out_of_range.
    return TRefString(entries_.at(i).objectName.c_str());
}

TRefString TTextureEdits::GetFileName(std::uint32_t i) const {
    return TRefString(entries_.at(i).fileName.c_str());
}

bool TTextureEdits::Write(TStream& stream) {
    if (entries_.empty()) return true;
    PersistWriteKeyword(stream, kPersistTextures);
    PersistWriteKeyword(stream, kPersistOpenBrace);
    stream.PutChar('\n');
    for (const sEntry& e : entries_) {
        PersistWriteToken(stream, e.objectName.c_str());
        // Add refuses faces above the signed limit, so the cast keeps the value.
        PersistWriteLong(stream, static_cast<long>(e.face));
        PersistWriteToken(stream, e.fileName.c_str(), false);
        stream.PutChar('\n');
    }
    PersistWriteKeyword(stream, kPersistCloseBrace);
    stream.PutChar('\n');
    return true;
}

bool TTextureEdits::Read(TStream& stream) {
    PersistCheck(PersistReadKeyword(stream) == kPersistOpenBrace);
    // Entries are kept aside until the whole record has been read.
    std::vector<sEntry> read;
    for (;;) {
        char objectName[kPersistTokenSize];
        PersistReadToken(stream, objectName, sizeof objectName);
        // The brace has to be tested before the name check, which refuses it.
        if (PersistCompareKeyword(objectName, kPersistCloseBrace)) break;
        PersistCheck(IsSavableName(objectName));  // also the end of the stream
        std::int32_t face = 0;
        PersistReadLong(stream, face);
        // The test comes before the cast below, which would turn -1 into 4294967295.
        if (face < 0) throw MPersistent::kErrSignedRange;
        char fileName[kPersistTokenSize];
        PersistReadToken(stream, fileName, sizeof fileName);
        PersistCheck(IsPlainFileName(fileName));
        read.push_back({objectName, static_cast<std::uint32_t>(face), fileName, 0});
    }
    for (const sEntry& e : read) {
        // Nothing above has touched the list, so a throw leaves it unchanged. A face already
        // listed keeps its file name and gets time 0, which makes the next scan report its file.
        Add(TRefString(e.objectName.c_str()), e.face, TRefString(e.fileName.c_str()), 0);
    }
    return true;
}
