// Image links, link lists and library start and stop.
//
// A CImLink is the library's reference to an image source (a file, a
// scanner, an acquire plug-in, or a block of memory) with what is known of
// the image, so that lists of images can be shown without loading them. A
// file link can be stored with a document in a portable form (ShowFlatten /
// ShowExpand); links of other sources have none, and an expanded link is
// always a file link with a bounded path. A memory link keeps its block in a
// typed in-process field, never in a text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/talmo/filesp.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/spooldyntable.h"
#include "platform/talmo/stack.h"
#include "platform/talmo/talmovalues.h"
#include "rastrel/exfile.h"
#include "rastrel/formattable.h"
#include "rastrel/imageq.h"
#include "rastrel/rastrelexport.h"

class CImImageFile;
class CImLink;

using CImLinkList = CSpoolDynTable<CImLink*>;
// Receives each file an acquisition delivered.
using AcquireFileProc = long (*)(const CFileSp& file, void* data);

enum eOnlineStatus { kOnline = 0, kOffline = 1, kOnlineUnknown = 3 };

class RASTREL_EXPORT CImLink : public CBaseObject {
  public:
    enum EAcquireType { kFile = 0, kTwain = 1, kPSAcquire = 2, kMemory = 5, kNone = 6 };
    static constexpr std::size_t kNameBytes = 32;

    CImLink();
    CImLink(const CImLink& other);
    ~CImLink() override;

    // Starts the library once per process (a second call answers 0 at once).
    static long Initialize();
    // Stops it: hands the settings block to the preference store. Nothing
    // happens without Initialize.
    static long Terminate();
    static bool IsInitialized();

    // A link for |location|; 1 when |link| is not null.
    static long Acquire(CImLink*& link, CFileSp& location);
    // Type 0 runs the open dialog (24 when cancelled); types
    // 1 and 2 make an unlinked link of that type; type 5 a memory link for
    // |block| holding an image of |typeCode|; others 15.
    static long Acquire(CImLink*& link, void* owner, EAcquireType type,
                        const CMemBlock* block, std::uint32_t typeCode);

    virtual long SetTwainSpec() { return 1; }
    // Reads the image's information (size, type, resolution, depth).
    virtual long FileInfo();
    virtual void CopyImageInfoFromImImageFile(const CImImageFile& file);
    virtual bool IsValid() const { return valid_; }
    virtual bool IsLinked() const { return linked_; }
    virtual eOnlineStatus OnlineStatus() const { return online_; }
    virtual EAcquireType AcquireType() const { return acquireType_; }
    virtual eOnlineStatus DetermineOnlineStatus();
    virtual void SetFileSpec(const CFileSp& location);
    virtual void SetImageName(const char* name);
    virtual void SetImageName(const CFileSp& location);
    // The type's name; the text of (152, 0) for unknown codes, else the four
    // characters. One buffer the next call overwrites.
    virtual const char* ImageType();
    // (width, height) for acquire types 0 to 2 once read, else (0, 0).
    virtual C2iVector ImageSize();
    virtual void ImageDPI(float& h, float& v);
    virtual long GetOriginalImageBitdepth();
    virtual const CFileSp& FileSpec() const { return location_; }
    virtual const char* FileName();
    virtual const char* ImageName() const { return name_; }
    virtual void SetImageDescription(const char* text) { description_ = text; }
    virtual const char* ImageDescription() const { return description_; }

    std::uint32_t TypeCode() const { return type_; }
    std::uint32_t UserData(int i) const { return userData_[i & 3]; }
    void SetUserData(int i, std::uint32_t value) { userData_[i & 3] = value; }
    long ImageWidth() const { return width_; }
    long ImageHeight() const { return height_; }
    // The status word the thumbnail cache leaves (0 catalogued, 3 not).
    std::uint32_t StatusWord() const { return reserved_; }
    const CMemBlock* MemoryBlock() const { return memBlock_; }

    // Copies everything but the description and the reserved field.
    static void CopyCImLinkAbsoluteData(const CImLink& from, CImLink& to);
    // True when a valid file link of |list| has |location|'s path.
    static bool LinkExists(const CImLinkList* list, const CFileSp& location);
    // The last valid file link of |list| with |link|'s path, or null.
    static CImLink* FindSameLink(const CImLinkList* list, const CImLink& link);

  private:
    friend class CImLink2;
    void Init();
    bool valid_ = true;
    eOnlineStatus online_ = kOnlineUnknown;
    bool linked_ = false;
    std::uint32_t userData_[4] = {0, 0, 0, 0};
    EAcquireType acquireType_ = kNone;
    std::uint32_t type_ = 0;
    char name_[kNameBytes] = {};
    std::uint32_t reserved_ = 0;
    long width_ = 0;
    long height_ = 0;
    float hdpi_ = 72.0f;
    float vdpi_ = 72.0f;
    long bitDepth_ = 0;
    bool flag_ = true;
    const char* description_ = nullptr;
    CFileSp location_;
    const CMemBlock* memBlock_ = nullptr;  // memory links: the source block
};

class RASTREL_EXPORT CImLink2 : public CBaseObject {
  public:
    // The portable form of a file link pushed onto |stack| (links of other
    // sources push nothing and answer 0).
    static long ShowFlatten(const CImLink& link, CStack& stack);
    // Pops it back; refuses (1, the link unchanged) a form that is not of a
    // file link or whose path is not terminated within its field.
    static long ShowExpand(CImLink& link, CStack& stack);
    static long GetImageTypeCode(CImLink& link, std::uint32_t& code);

    // Loads |link| into |image| (which must be empty): 15 when it is not or
    // the link is invalid; -43 for a missing file; 2 when no reader takes it.
    static long LoadImageCommon(CImLink* link, CImageQ* image, AcquireFileProc proc,
                                void* data, bool keepImage);
    static long LoadImage_IntoType_FromCImLink(CImLink* link, eImageIs_What kind,
                                               void*& image);
    static long LoadImage_IntoType_FromCFileSp(const CFileSp* location,
                                               eImageIs_What kind, void*& image);

    // The preview of |link|'s file from the thumbnail cache (thumbcache.h)
    // into the empty |image|: 0 with the preview, 1 when there is no usable
    // one (not catalogued, or out of date or of another size when those are
    // required) or |link| is no file link. |upToDate| and |sizeMatches|
    // report the entry's state; with |createIfMissing| a missing or unusable
    // preview is made from the image (fitted into |size| x |size|) and
    // stored. The link's status word becomes 0 when the file is catalogued,
    // 3 when it is not.
    static long LoadThumbnailImage(CImLink* link, CImageQ* image, long size,
                                   unsigned char needCurrentStatus,
                                   unsigned char needUpToDate, unsigned char needSize,
                                   unsigned char* upToDate, unsigned char* sizeMatches,
                                   unsigned char createIfMissing);
    static long LoadThumbnailImage_IntoType_FromCImLink(
        CImLink* link, eImageIs_What kind, void*& image, long size,
        unsigned char needCurrentStatus, unsigned char needUpToDate,
        unsigned char needSize, unsigned char* upToDate, unsigned char* sizeMatches,
        unsigned char createIfMissing);
    static long LoadThumbnailImage_IntoType_FromCFileSp(
        const CFileSp* file, eImageIs_What kind, void*& image, long size,
        unsigned char needCurrentStatus, unsigned char needUpToDate,
        unsigned char needSize, unsigned char* upToDate, unsigned char* sizeMatches,
        unsigned char createIfMissing);

    // The common save path (see exfile.h); every save entry point starts
    // the library first.
    static long SaveImageCommon(CImLink* link, CImageQ* image, std::uint32_t depth,
                                float hdpi, float vdpi, bool popup, SaveCallback before,
                                SaveCallback after, std::uint32_t type, long option,
                                const char* extension, bool showDialog);
    static long SaveImageWithLinkCommon(CImLink* link, CImageQ* image, CImLink*& newLink,
                                        std::uint32_t depth, float hdpi, float vdpi,
                                        bool popup, SaveCallback before,
                                        SaveCallback after, std::uint32_t type,
                                        long option, const char* extension,
                                        bool showDialog);
    static long SaveImage_FromType_ViaCImLink(CImLink* link, eImageIs_What kind,
                                              void* image, std::uint32_t depth,
                                              float hdpi, float vdpi, bool popup,
                                              SaveCallback before, SaveCallback after,
                                              std::uint32_t type, long option,
                                              const char* extension, bool showDialog);
    static long SaveImage_FromType_IntoCFileSp(const CFileSp* file, eImageIs_What kind,
                                               void* image, std::uint32_t depth,
                                               float hdpi, float vdpi, bool popup,
                                               SaveCallback before, SaveCallback after,
                                               std::uint32_t type, long option,
                                               const char* extension, bool showDialog);

  private:
    static long SaveWithLink(CImLink* link, CImageQ* image, const CFileSp* target,
                             CImLink** newLink, std::uint32_t depth, float hdpi,
                             float vdpi, bool popup, SaveCallback before,
                             SaveCallback after, std::uint32_t type, long option,
                             const char* extension, bool showDialog);
};

class RASTREL_EXPORT CImLinkListOps : public CBaseObject {
  public:
    static long Create_CImLinkList(CImLinkList*& list);
    static long Delete_CImLinkList(CImLinkList*& list);
    // Deletes links |first|..|last| (clamped), leaving null entries.
    static long Delete_CImLinkList_Range(CImLinkList*& list, long first, long last);
    static CImLink* GetNthCImLinkFromCImLinkList(const CImLinkList* list, long n);
    // A link for the file |location| (not added again), or with |folder| links
    // for all readable files below the folder |location|. |ask| needs the
    // dialogs, absent in the headless build (24).
    static long Append_CImLinks_ForCFileSp_To_CImLinkList(bool ask,
                                                          const CFileSp* location,
                                                          bool folder, CImLinkList* list);
};

class RASTREL_EXPORT CRastrel_Hack : public CBaseObject {
  public:
    static void Save_CImLinkList_Pointer(CImLinkList*& list);
    static void Load_CImLinkList_Pointer(CImLinkList*& list);
};
