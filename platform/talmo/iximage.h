// Indexed image lists of resource environments: the images of a button's
// states, of a highlighted and a plain frame, and the like, shown by index.
//
//   'ixim' data  count    u32      number of images
//                images   count times: width u32, height u32 (each at most
//                         kIxImageMaxSide), then width x height pixels of
//                         u32 A<<24 | R<<16 | G<<8 | B, rows top to bottom
//
// big-endian like every container field; nothing may follow.
//
// The list owns its images and reports them as shared: a user shows them
// and never destroys them. Their pixels are read again from the record
// when the spool system purged them, so the environment must outlive the
// list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/talmo/image.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmovalues.h"

// The record type of indexed image lists.
inline constexpr std::uint32_t kIxImageResType = FourCC_("ixim");
inline constexpr long kIxImageMaxSide = 16384;

class CIxImage : public CBaseObject {
  public:
    // The list named |name| (or with |id|) of |env|, its images in |sys|,
    // positioned at |index|; an index beyond the list positions it before
    // the first entry. Not valid without a spool system
    // (kTalmoBadParameter), when there is no such list
    // (kTalmoNoResource), it is malformed (kTalmoBadContainer) or an image
    // cannot be made (kTalmoMemory).
    CIxImage(CSpoolSys* sys, const CResourceEnv& env, const char* name,
             unsigned long index);
    CIxImage(CSpoolSys* sys, const CResourceEnv& env, long id, unsigned long index);
    ~CIxImage() override;

    // Image |n|, null beyond the list; |shared| says whether the list keeps
    // ownership (always 1).
    CImage* Image(unsigned long n, unsigned char& shared) const;
    // The current image; null when on no entry.
    CImage* Image(unsigned char& shared) const;
    // Moves to entry |n|: kTalmoNoResource (unchanged) beyond the list.
    long SetIndex(unsigned long n);
    long Index() const { return index_; }
    // Whether |image| is one of the list's.
    bool Holds(const CImage* image) const;

    struct sEntry {
        long width = 0;
        long height = 0;
        std::vector<std::uint32_t> pixels;  // width x height, rows top to bottom
    };
    // The data of an 'ixim' record holding |images|.
    static std::string Write(const std::vector<sEntry>& images);

    unsigned long entries_ = 0;

  private:
    void Load(CSpoolSys* sys, const sResRecord* record, unsigned long index);

    std::vector<CImage*> images_;
    long index_ = -1;
};
