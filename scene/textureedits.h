// Texture edits: the faces whose textures were handed to an outside image
// editor, each with the file it went out in and that file's modification
// time as last seen, so that changed files can be found and put back.
//
// File names are relative to the document's edits folder, which must be the
// current folder whenever the files are looked at (NextChangedFile). They
// are plain names inside that folder: a name with a separator or ".." is
// never held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/persistent.h"
#include "model/refstring.h"
#include "model/stream.h"

// "<name>-<face>.", the start of the edit file of face |face| of the object
// |objectName| ("Box2-3." for face 3 of Box2); the caller appends the image
// format's extension.
TRefString TextureFileStem(const TRefString& objectName, std::uint32_t face);

class TTextureEdits : public MPersistent {
  public:
    TTextureEdits();
    ~TTextureEdits() override;
    TTextureEdits(const TTextureEdits&) = delete;
    TTextureEdits& operator=(const TTextureEdits&) = delete;

    // Drops every entry.
    void Clear();
    // Records that face |face| of |objectName| went out in |fileName|,
    // modified at |time| (nanoseconds since the epoch, the file's status
    // time to the nanosecond: a second save within one second is still a
    // change). When the face has an entry already only
    // its time changes (the file name stays). False, and nothing recorded,
    // when a new entry would not be a plain file name (empty, "..", a
    // separator "/", "\" or "|") or could not be saved and read back (an
    // empty name, a double quote or line break, a leading "#", a lone "}",
    // more than 255 characters, a face above 10000).
    bool Add(const TRefString& objectName, std::uint32_t face, const TRefString& fileName,
             std::int64_t time);
    // Drops the entry of |objectName| and |face|, if any.
    void Remove(const TRefString& objectName, std::uint32_t face);
    // Drops every entry of |objectName|.
    void RemoveObject(const TRefString& objectName);
    bool Contains(const TRefString& objectName, std::uint32_t face) const;
    // Moves the entries of |oldName| to |newName|: each file name becomes the
    // new name's stem followed by what came after the old name's stem (its
    // extension), so Box2-3.pict becomes Roof1-3.pict. The file itself is not
    // renamed. An entry whose new file name would not be a plain, savable
    // name is dropped.
    void RenameObject(const TRefString& oldName, const TRefString& newName);

    // The changed-file scan: rewind, then call NextChangedFile until it
    // answers false. Each call looks at the entries from the scan position
    // on: an entry whose file is gone is dropped; the first one whose file is
    // newer than its recorded time gets the file's time and is answered
    // (true, with its object name, face and file name).
    void RewindScan() { scanCursor_ = 0; }
    bool NextChangedFile(TRefString& objectName, std::uint32_t& face,
                         TRefString& fileName);
    // Every recorded time becomes 0, so the next scan reports every file
    // still there.
    void ResetTimes();

    // Takes |other|'s entries, dropping this list's own; |other| is left
    // empty. The scan position is not taken.
    void TakeOver(TTextureEdits& other);

    // The entries in list order.
    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(entries_.size()); }
    TRefString GetObjectName(std::uint32_t i) const;
    std::uint32_t GetFace(std::uint32_t i) const { return entries_.at(i).face; }
    TRefString GetFileName(std::uint32_t i) const;
    std::int64_t GetTime(std::uint32_t i) const { return entries_.at(i).time; }

    // The "textures" record: "textures", "{", per entry the object name, the
    // face and the file name (the last on a line of its own end), "}".
    // Write writes nothing without entries. Read starts after the keyword,
    // appends the entries read (with time 0) and throws an MPersistent::EError
    // code on malformed input, a negative face or a file name that is not a
    // plain name, leaving the list as it was.
    bool Read(TStream& stream) override;
    bool Write(TStream& stream) override;

  private:
    struct sEntry {
        std::string objectName;
        std::uint32_t face;
        std::string fileName;
        std::int64_t time;
    };

    // The index of the entry of |objectName| and |face|, or -1.
    std::int64_t Find(const char* objectName, std::uint32_t face) const;

    std::vector<sEntry> entries_;
    std::uint32_t scanCursor_ = 0;
};
