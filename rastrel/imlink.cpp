// Image links, link lists, library start and stop, and the load entry points.
#include "rastrel/imlink.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/talmo/talmoerror.h"
#include "rastrel/folderwalk.h"
#include "rastrel/imdialogs.h"
#include "rastrel/imfile.h"
#include "rastrel/pshostacquire.h"
#include "rastrel/rsdrivers.h"
#include "rastrel/settings.h"
#include "rastrel/texts.h"
#include "rastrel/utilities.h"

namespace {

// A static inside a function is set up on first use, so links built while other static objects are
// being constructed find it ready.
bool& Started() {
    static bool started = false;
    return started;
}

// Pushes |value| as 4 big-endian bytes.
long PushLong(CStack& stack, std::uint32_t value) {
    // Shifting fixes the byte order whatever the machine uses: 0x01020304 is pushed as 1, 2, 3, 4.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return stack.Push(bytes, 4);
}

// The inverse of PushLong. If the pop fails, value keeps what it had.
long PopLong(CStack& stack, std::uint32_t& value) {
    unsigned char bytes[4];
    TALMO_RETURN_IF_ERROR(stack.Pop(bytes, 4));
    value = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
            std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
    return 0;
}

// The size includes the ending zero, so the longest path that fits has 511 bytes. It is part of
// the stored layout: with another size, forms written earlier could no longer be popped correctly.
constexpr std::size_t kPortablePathBytes = 512;

}  // namespace

// --- start and stop -------------------------------------------------------------

bool CImLink::IsInitialized() {
    return Started();
}

// Repeated calls cost one test. The default constructor of CImLink and LoadImageCommon both call
// this, so callers need not start the library themselves.
long CImLink::Initialize() {
    if (Started()) {
        return 0;
    }
    // Set before the work below, so a nested Initialize call returns at once instead of starting
    // over.
    Started() = true;
    ReadLibraryTexts();
    std::string block;
    const long got = PreferenceStore().Get(kSettingsSection, kSettingsKey, block);
    // Missing or unreadable settings are not an error: LoadSettings then gets a null block of size
    // 0 and start-up goes on.
    LoadSettings(got == 0 ? block.data() : nullptr, got == 0 ? block.size() : 0);
    // Zero-filled, so the format table gets an empty list if a text is not written. Index 0 holds
    // the readers to turn off and index 1 the writers.
    char readersOff[257] = {}, writersOff[257] = {};
    ReadNamedText(readersOff, "TurnedOffFeatures", 0, sizeof readersOff);
    ReadNamedText(writersOff, "TurnedOffFeatures", 1, sizeof writersOff);
    CRastrel_InternalRW::ResetFormatTable(readersOff, writersOff);
    rsdrivers::InstallDefaults();
    return 0;
}

// Settings are written back here, so changes made since Initialize are not stored if this is not
// called. The started flag is cleared even when Put fails; the status reports the failure, and a
// later Initialize loads the stored settings again.
long CImLink::Terminate() {
    if (!Started()) {
        return 0;
    }
    const std::string block = SaveSettings();
    const long status = PreferenceStore().Put(kSettingsSection, kSettingsKey, block);
    Started() = false;
    return status;
}

// --- links ----------------------------------------------------------------------

CImLink::CImLink() {
    // Building a link starts the library if needed. The status is not looked at, as Initialize
    // returns 0 on both of its paths.
    Initialize();
}

CImLink::CImLink(const CImLink& other) : CBaseObject() {
    // This must come first: the helper clears reserved_ and description_, which the next lines
    // then copy. It also leaves valid_ alone, so that is copied here too.
    CopyCImLinkAbsoluteData(other, *this);
    reserved_ = other.reserved_;
    description_ = other.description_;
    valid_ = other.valid_;
}

CImLink::~CImLink() = default;

// link must come in null; a link already there is refused with 1, so it is neither overwritten nor
// leaked. On success the caller owns the new link. The file is not opened or checked here: the
// link stays unlinked until FileInfo or a load succeeds.
long CImLink::Acquire(CImLink*& link, CFileSp& location) {
    if (link != nullptr) {
        return 1;
    }
    auto* made = new CImLink();
    if (made == nullptr) {
        return kTalmoMemory;
    }
    made->SetFileSpec(location);
    made->SetImageName(location);
    link = made;
    return 0;
}

long CImLink::Acquire(CImLink*& link, void* owner, EAcquireType type,
                      const CMemBlock* block, std::uint32_t typeCode) {
    (void)owner;
    if (link != nullptr) {
        return 1;
    }
    switch (type) {
        case kFile: {
            CFileSp chosen;
            std::uint32_t fileType = 0;
            // A cancelled or failed dialog returns its status and leaves link null.
            TALMO_RETURN_IF_ERROR(rsdialog::OpenImageFile(chosen, fileType));
            return Acquire(link, chosen);
        }
        // The two kinds differ here only in acquireType_. No image is fetched yet; that happens
        // when LoadImageCommon calls AcquireForLink.
        case kTwain:
        case kPSAcquire: {
            auto* made = new CImLink();
            if (made == nullptr) return kTalmoMemory;
            char name[kNameBytes];
            ReadLibraryText(name, 152, 3, sizeof name, "");
            made->SetImageName(name);
            made->acquireType_ = type;
            link = made;
            return 0;
        }
        case kMemory: {
            if (block == nullptr || block->Size() == 0) return 1;
            auto* made = new CImLink();
            if (made == nullptr) return kTalmoMemory;
            made->acquireType_ = kMemory;
            // The link refers to the block and does not copy its bytes. FileInfo and
            // LoadImageCommon read them later, so the block has to last as long as the link is
            // used.
            made->memBlock_ = block;
            made->type_ = typeCode;
            char name[kNameBytes];
            rsutil::CodeToText(typeCode, name);
            // A space replaces the end of the four-character code text, so a new ending zero is
            // needed after it.
            name[4] = ' ';
            name[5] = '\0';
            made->SetImageName(name);
            link = made;
            return 0;
        }
        default:
            return 15;
    }
}

// Pointing a link at a file also turns a memory link into a file link. Clearing linked_ makes the
// next query read the header again; until then size, type and resolution still hold the old
// values.
void CImLink::SetFileSpec(const CFileSp& location) {
    location_ = location;
    acquireType_ = kFile;
    linked_ = false;
    memBlock_ = nullptr;
}

// A null name becomes empty, and the copy is limited to the kNameBytes of name_.
void CImLink::SetImageName(const char* name) {
    rsutil::StrCopy(name_, name != nullptr ? name : "", kNameBytes);
}

void CImLink::SetImageName(const CFileSp& location) {
    SetImageName(location.FileName().c_str());
}

// Opens the source for its header alone and copies what the reader found. If that fails, the
// link's fields and linked_ stay as they were.
long CImLink::FileInfo() {
    // Device links have no header to read here, so the answer is 0 if they are linked already and
    // 1 otherwise.
    if (acquireType_ != kFile && acquireType_ != kMemory) {
        return (linked_ && (acquireType_ == kTwain || acquireType_ == kPSAcquire)) ? 0
                                                                                   : 1;
    }
    CImImageFile driver;
    sLoadSource source;
    source.location = location_;
    sMemorySource memory;
    // A memory link without a block leaves source.memory null, which Open refuses with 1. The
    // reader base copies this small struct, but the bytes stay in the block.
    if (acquireType_ == kMemory && memBlock_ != nullptr) {
        memory.bytes = memBlock_->Ptr();
        memory.size = memBlock_->Size();
        source.memory = &memory;
        source.memoryType = type_;
    }
    // The Photoshop format plug-ins would be tried when no reader takes the
    // file; they are not part of this build.
    TALMO_RETURN_IF_ERROR(driver.OpenDefault(source, acquireType_, true));
    CopyImageInfoFromImImageFile(driver);
    linked_ = true;
    if (acquireType_ == kFile) SetImageName(location_);
    return 0;
}

void CImLink::CopyImageInfoFromImImageFile(const CImImageFile& file) {
    const CImFile* reader = file.Reader();
    if (reader == nullptr) return;
    // The file's own size, also when the reader was asked for smaller rows.
    width_ = reader->GetNativeWidth();
    height_ = reader->GetNativeHeight();
    type_ = reader->FileType();
    // A reader that found no resolution reports 0, which would be useless for computing print
    // sizes; 72 takes its place, separately for the two directions.
    hdpi_ = reader->GetHDPI() > 0 ? reader->GetHDPI() : 72.0f;
    vdpi_ = reader->GetVDPI() > 0 ? reader->GetVDPI() : 72.0f;
    bitDepth_ = long(reader->GetOriginalImageBitdepth());
}

// Looks at the disk on each call for a file link and keeps the answer in online_, which is the
// value ShowFlatten stores. It does not change linked_.
eOnlineStatus CImLink::DetermineOnlineStatus() {
    if (acquireType_ != kFile) {
        online_ = kOnlineUnknown;
    } else {
        online_ = rsutil::FileExists(location_.Path()) ? kOnline : kOffline;
    }
    return online_;
}

// The text lives in one static buffer shared by all links, so the next call overwrites it; copy it
// to keep it. The format table's name is preferred, then a library text for codes that name no
// type, then the code's own characters.
const char* CImLink::ImageType() {
    static char text[256];
    if (CRastrel_InternalRW::GetFormatName(type_, text, sizeof text) == 0) {
        return text;
    }
    if (type_ == 0 || type_ == 0x20202020u || type_ == kUnknownType) {
        ReadLibraryText(text, 152, 0, sizeof text, "");
    } else {
        rsutil::CodeToText(type_, text);
    }
    return text;
}

C2iVector CImLink::ImageSize() {
    // Acquire types numbered above kPSAcquire give 0 x 0 at once, whatever width_ and height_
    // hold.
    if (acquireType_ > kPSAcquire) {
        return C2iVector{0, 0};
    }
    if (!linked_ && acquireType_ == kFile) {
        // The status is dropped because linked_ tells the outcome: if the header cannot be read,
        // the size is 0 x 0.
        FileInfo();
    }
    if (!linked_) {
        return C2iVector{0, 0};
    }
    return C2iVector{width_, height_};
}

// Unlike ImageSize, this tries FileInfo for an unlinked link of any type and has no failure value:
// if that fails, h and v get what the link held before.
void CImLink::ImageDPI(float& h, float& v) {
    if (!linked_) FileInfo();
    h = hdpi_;
    v = vdpi_;
}

// A failed FileInfo goes unreported, and the depth stored earlier is returned.
long CImLink::GetOriginalImageBitdepth() {
    if (!linked_) FileInfo();
    return bitDepth_;
}

// The result points into the link itself, so it ends with the link and changes when the name is
// set again.
const char* CImLink::FileName() {
    if (!linked_) SetImageName(location_);
    return name_;
}

// Copies the fields that describe the image and its source. description_ and reserved_ are reset
// and valid_ is left alone, so a caller wanting a full copy must handle those three, as the copy
// constructor does. Both links then refer to the same memory block.
void CImLink::CopyCImLinkAbsoluteData(const CImLink& from, CImLink& to) {
    to.online_ = from.online_;
    to.linked_ = from.linked_;
    std::memcpy(to.userData_, from.userData_, sizeof to.userData_);
    to.acquireType_ = from.acquireType_;
    to.type_ = from.type_;
    std::memcpy(to.name_, from.name_, kNameBytes);
    to.width_ = from.width_;
    to.height_ = from.height_;
    to.hdpi_ = from.hdpi_;
    to.vdpi_ = from.vdpi_;
    to.bitDepth_ = from.bitDepth_;
    to.flag_ = from.flag_;
    to.location_ = from.location_;
    to.memBlock_ = from.memBlock_;
    to.description_ = nullptr;
    to.reserved_ = 0;
}

// Paths are compared without regard to case, over at most 4096 characters. Links that are not file
// links are passed over, and so are the null slots that Delete_CImLinkList_Range leaves.
bool CImLink::LinkExists(const CImLinkList* list, const CFileSp& location) {
    if (list == nullptr) return false;
    list->Hold();
    bool found = false;
    // Counting down with i-- > 0 suits an unsigned index: 3 links are visited as 2, 1, 0, and an
    // empty list ends at once without wrapping.
    for (std::size_t i = list->Count(); i-- > 0 && !found;) {
        const CImLink* l = (*list)[i];
        found =
            l != nullptr && l->IsValid() && l->AcquireType() == kFile &&
            rsutil::StrCompareNoCase(l->FileSpec().Path(), location.Path(), 4096) == 0;
    }
    list->Release();
    return found;
}

// Matches like LinkExists but returns the link, which still belongs to the list. With several
// matches the one added last wins, and link itself can be the result if it is in the list.
CImLink* CImLink::FindSameLink(const CImLinkList* list, const CImLink& link) {
    if (list == nullptr) return nullptr;
    list->Hold();
    CImLink* found = nullptr;
    for (std::size_t i = list->Count(); i-- > 0 && found == nullptr;) {
        CImLink* l = (*list)[i];
        if (l != nullptr && l->IsValid() && l->AcquireType() == kFile &&
            rsutil::StrCompareNoCase(l->FileSpec().Path(), link.FileSpec().Path(),
                                     4096) == 0) {
            found = l;
        }
    }
    list->Release();
    return found;
}

// --- the portable form -----------------------------------------------------------

long CImLink2::ShowFlatten(const CImLink& link, CStack& stack) {
    // A link that is not a file pushes nothing and still returns 0, so the status does not say
    // whether a form was written.
    if (link.acquireType_ != CImLink::kFile) {
        return 0;
    }
    const std::string path = link.location_.Path();
    // Tested before the first push, so a refused path leaves the stack untouched. A path of 511
    // bytes fits with its ending zero; one of 512 does not.
    if (path.size() >= kPortablePathBytes) {
        return 19;  // the path does not fit its field
    }
    // The order from here on is the stored format, and ShowExpand pops it exactly backwards; a
    // field changed here must change there too. A form takes 16 longs, the name and the path: 64 +
    // kNameBytes + 512 bytes.
    TALMO_RETURN_IF_ERROR(PushLong(stack, std::uint32_t(link.online_)));
    TALMO_RETURN_IF_ERROR(PushLong(stack, link.linked_ ? 1 : 0));
    for (std::uint32_t u : link.userData_) TALMO_RETURN_IF_ERROR(PushLong(stack, u));
    TALMO_RETURN_IF_ERROR(PushLong(stack, std::uint32_t(link.acquireType_)));
    TALMO_RETURN_IF_ERROR(PushLong(stack, link.type_));
    TALMO_RETURN_IF_ERROR(stack.Push(link.name_, CImLink::kNameBytes));
    TALMO_RETURN_IF_ERROR(PushLong(stack, std::uint32_t(link.width_)));
    TALMO_RETURN_IF_ERROR(PushLong(stack, std::uint32_t(link.height_)));
    // Resolutions travel as their bit patterns, so they come back exactly, without rounding.
    TALMO_RETURN_IF_ERROR(PushLong(stack, rsutil::FloatBits(link.hdpi_)));
    TALMO_RETURN_IF_ERROR(PushLong(stack, rsutil::FloatBits(link.vdpi_)));
    TALMO_RETURN_IF_ERROR(PushLong(stack, std::uint32_t(link.bitDepth_)));
    TALMO_RETURN_IF_ERROR(PushLong(stack, link.flag_ ? 1 : 0));
    // The volume and directory numbers of the original platform: 0 here.
    TALMO_RETURN_IF_ERROR(PushLong(stack, 0));
    TALMO_RETURN_IF_ERROR(PushLong(stack, 0));
    // Zero-filling ends the path and keeps leftover stack contents out of the stored form.
    char field[kPortablePathBytes] = {};
    std::memcpy(field, path.data(), path.size());
    return stack.Push(field, sizeof field);
}

long CImLink2::ShowExpand(CImLink& link, CStack& stack) {
    // Everything is popped into locals first: a refused form changes nothing.
    char field[kPortablePathBytes];
    std::uint32_t directory = 0, volume = 0, flag = 0, depth = 0, vdpi = 0, hdpi = 0,
                  height = 0, width = 0, type = 0, acquire = 0, linked = 0, online = 0;
    std::uint32_t user[4];
    char name[CImLink::kNameBytes];
    TALMO_RETURN_IF_ERROR(stack.Pop(field, sizeof field));
    TALMO_RETURN_IF_ERROR(PopLong(stack, directory));
    TALMO_RETURN_IF_ERROR(PopLong(stack, volume));
    TALMO_RETURN_IF_ERROR(PopLong(stack, flag));
    TALMO_RETURN_IF_ERROR(PopLong(stack, depth));
    TALMO_RETURN_IF_ERROR(PopLong(stack, vdpi));
    TALMO_RETURN_IF_ERROR(PopLong(stack, hdpi));
    TALMO_RETURN_IF_ERROR(PopLong(stack, height));
    TALMO_RETURN_IF_ERROR(PopLong(stack, width));
    TALMO_RETURN_IF_ERROR(stack.Pop(name, sizeof name));
    TALMO_RETURN_IF_ERROR(PopLong(stack, type));
    TALMO_RETURN_IF_ERROR(PopLong(stack, acquire));
    // User data was pushed from 0 to 3, so it comes off from 3 to 0.
    for (int i = 3; i >= 0; --i) TALMO_RETURN_IF_ERROR(PopLong(stack, user[i]));
    TALMO_RETURN_IF_ERROR(PopLong(stack, linked));
    TALMO_RETURN_IF_ERROR(PopLong(stack, online));
    (void)directory;
    (void)volume;
    // Only file links have a portable form, and their path must end in its
    // field: a document names files, never memory.
    if (acquire != CImLink::kFile || std::memchr(field, 0, sizeof field) == nullptr) {
        // The link is unchanged, but the form has already been popped from the stack.
        return 1;
    }
    // A stored status outside 0 to 3 becomes unknown instead of an enum value that does not exist.
    link.online_ = online <= 3 ? eOnlineStatus(online) : kOnlineUnknown;
    // Only the low byte counts, so 0x100 reads as false; ShowFlatten itself writes 0 or 1.
    link.linked_ = (linked & 0xFF) != 0;
    std::memcpy(link.userData_, user, sizeof user);
    link.acquireType_ = CImLink::kFile;
    link.type_ = type;
    // The stored name need not contain a zero, so its last byte is forced to one before it is used
    // as text.
    name[CImLink::kNameBytes - 1] = '\0';
    std::memcpy(link.name_, name, sizeof name);
    // Going through a signed 32-bit value keeps the sign where long is wider: 0xFFFFFFFF becomes
    // -1, not 4294967295.
    link.width_ = static_cast<std::int32_t>(width);
    link.height_ = static_cast<std::int32_t>(height);
    link.hdpi_ = rsutil::BitsFloat(hdpi);
    link.vdpi_ = rsutil::BitsFloat(vdpi);
    link.bitDepth_ = static_cast<std::int32_t>(depth);
    link.flag_ = (flag & 0xFF) != 0;
    link.memBlock_ = nullptr;
    if (field[0] != '\0') {
        link.location_.Set(field);
    } else {
        link.location_ = CFileSp();
    }
    return 0;
}

// code is set even when FileInfo fails, to the type the link held before, so check the status
// first.
long CImLink2::GetImageTypeCode(CImLink& link, std::uint32_t& code) {
    long status = 0;
    if (!link.IsLinked()) status = link.FileInfo();
    code = link.TypeCode();
    return status;
}

// --- loading ----------------------------------------------------------------------

long CImLink2::LoadImageCommon(CImLink* link, CImageQ* image, AcquireFileProc proc,
                               void* data, bool keepImage) {
    CImLink::Initialize();
    // The adapter must come in empty. Because of that, driver.Read allocates the pixels itself and
    // drops them again if it fails.
    if (link == nullptr || image == nullptr || !link->IsValid() ||
        image->MainImage() != nullptr) {
        return 15;
    }
    long status = 0;
    switch (link->AcquireType()) {
        case CImLink::kFile:
            if (!rsutil::FileExists(link->FileSpec().Path())) {
                // The file moved: look for it, asking the user last; a
                // cancel ends the load without an image.
                CFileSp moved = link->FileSpec();
                unsigned char found = 0;
                const long where = CRastrel_Utilities_File::FileExists_IfNot_FindIt(
                    moved, &found, 1, 1, 1);
                // A cancel returns 0 with the adapter still empty, so a caller that needs an image
                // must check for one as well as the status.
                if (where == 24) return 0;
                if (where != 0) return where;
                // The link keeps the place where the file was found, even if the load below fails.
                // linked_ is cleared until the load succeeds.
                link->SetFileSpec(moved);
            }
            [[fallthrough]];
        case CImLink::kMemory: {
            CImImageFile driver;
            sLoadSource source;
            source.location = link->FileSpec();
            sMemorySource memory;
            if (link->AcquireType() == CImLink::kMemory) {
                if (link->MemoryBlock() == nullptr) return 1;
                memory.bytes = link->MemoryBlock()->Ptr();
                memory.size = link->MemoryBlock()->Size();
                source.memory = &memory;
                source.memoryType = link->TypeCode();
            }
            // Acquire types are passed on as plain numbers, so kFile and kMemory must keep the
            // values 0 and 5 that Open accepts.
            status = driver.OpenDefault(source, link->AcquireType(), false);
            if (status == 0) status = driver.Read(image);
            if (status == 0) {
                link->CopyImageInfoFromImImageFile(driver);
                link->linked_ = true;
            } else if (status == 2 && link->AcquireType() == CImLink::kFile) {
                // No reader of the table takes the file: the format modules
                // of the plug-in host may.
                status = ReadThroughFormatModules(link->FileSpec(), image, link->width_,
                                                  link->height_, link->hdpi_, link->vdpi_,
                                                  link->bitDepth_, link->type_);
                // The host was given the link's own fields to fill in, so no reader information is
                // copied on this path.
                if (status == 0) link->linked_ = true;
            }
            break;
        }
        case CImLink::kTwain:
        case CImLink::kPSAcquire:
            status =
                AcquireForLink(link->AcquireType() == CImLink::kTwain, image, proc, data);
            break;
        default:
            return 15;
    }
    // Status 25 is reported as success. When it comes from driver.Read, the image has been dropped
    // already, so this is another way to get 0 with an empty adapter.
    if (status == 25) status = 0;
    if (status == 0 && !keepImage) {
        // The caller wanted just the link's information. Detach empties the adapter, and the
        // temporary one deletes the image as it goes out of scope.
        void* made = image->Detach();
        CImageQ dropped(made, image->Kind());
    }
    return status;
}

long CImLink2::LoadImage_IntoType_FromCImLink(CImLink* link, eImageIs_What kind,
                                              void*& image) {
    // Cleared first, so the caller finds null after any failure.
    image = nullptr;
    std::unique_ptr<CImageQ> adapter(new CImageQ(nullptr, kind));
    if (adapter == nullptr) return kTalmoMemory;
    TALMO_RETURN_IF_ERROR(LoadImageCommon(link, adapter.get(), nullptr, nullptr, true));
    // The image now belongs to the caller, who must delete it as the kind asked for; the adapter
    // is destroyed on return.
    image = CImageQ_External::HandOverMainImage_CImageQ(adapter.get());
    return 0;
}

long CImLink2::LoadImage_IntoType_FromCFileSp(const CFileSp* location, eImageIs_What kind,
                                              void*& image) {
    image = nullptr;
    if (location == nullptr) {
        return 24;  // the open dialog is not part of the headless build
    }
    CImLink* link = nullptr;
    // Acquire takes a reference it may change, so it gets a copy of the const location.
    CFileSp copy = *location;
    TALMO_RETURN_IF_ERROR(CImLink::Acquire(link, copy));
    // The link serves this one load and is deleted on success and failure alike.
    std::unique_ptr<CImLink> owned(link);
    return LoadImage_IntoType_FromCImLink(link, kind, image);
}

// --- lists -------------------------------------------------------------------------

long CImLinkListOps::Create_CImLinkList(CImLinkList*& list) {
    // The pointer passed in is overwritten, not deleted, so it should not hold a list that is
    // still needed.
    list = new CImLinkList(64);
    return list == nullptr ? kTalmoMemory : 0;
}

// The list owns its links, so they are deleted with it; deleting an empty slot does nothing. The
// caller's pointer becomes null, which makes a second call harmless.
long CImLinkListOps::Delete_CImLinkList(CImLinkList*& list) {
    if (list == nullptr) return 0;
    for (std::size_t i = 0; i < list->Count(); ++i) {
        delete (*list)[i];
    }
    delete list;
    list = nullptr;
    return 0;
}

// Deletes the links from first to last, both included, and leaves null in their slots. Count and
// the positions of the other links stay the same, so code walking the list must expect nulls.
long CImLinkListOps::Delete_CImLinkList_Range(CImLinkList*& list, long first, long last) {
    if (list == nullptr || list->Count() == 0) return 0;
    const long count = static_cast<long>(list->Count());
    // The range is cut to the list: with 5 links, -2 to 1 becomes 0 to 1, and 3 to 9 becomes 3 to
    // 4. A range that ends before it starts deletes nothing.
    first = std::max(first, 0L);
    last = std::min(last, count - 1);
    for (long i = first; i <= last; ++i) {
        delete (*list)[std::size_t(i)];
        (*list)[std::size_t(i)] = nullptr;
    }
    return 0;
}

// n counts from 0. An index outside the list, an emptied slot and an invalid link all give null.
// The link still belongs to the list.
CImLink* CImLinkListOps::GetNthCImLinkFromCImLinkList(const CImLinkList* list, long n) {
    if (list == nullptr || n < 0 || std::size_t(n) >= list->Count()) return nullptr;
    CImLink* link = (*list)[std::size_t(n)];
    return (link != nullptr && link->IsValid()) ? link : nullptr;
}

long CImLinkListOps::Append_CImLinks_ForCFileSp_To_CImLinkList(bool ask,
                                                               const CFileSp* location,
                                                               bool folder,
                                                               CImLinkList* list) {
    if (list == nullptr) return 1;
    // Asked for, or without a location: the user chooses the file or folder.
    CFileSp chosen;
    if (ask || location == nullptr) {
        if (location != nullptr) chosen = *location;
        std::uint32_t fileType = 0;
        TALMO_RETURN_IF_ERROR(folder ? rsdialog::ChooseFolder(chosen, location != nullptr)
                                     : rsdialog::OpenImageFile(chosen, fileType));
        // chosen is declared outside this block because location points to it for the rest of the
        // function.
        location = &chosen;
    }
    std::vector<std::string> files;
    if (!folder) {
        // A file already in the list counts as success and is not added twice. Files found in a
        // folder are appended without this check.
        if (CImLink::LinkExists(list, *location)) return 0;
        files.push_back(location->Path());
    } else {
        std::error_code ec;
        // The error_code forms report trouble without throwing. An error ends the walk, and the
        // files found so far are still added.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 location->Path(),
                 std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_regular_file(ec) &&
                CRastrel_InternalRW::IsReadableFileName(it->path().c_str())) {
                files.push_back(it->path().string());
            }
        }
        // Directory order is unspecified, so sorting makes the links come out in the same order on
        // every system.
        std::sort(files.begin(), files.end());
    }
    for (const std::string& f : files) {
        CFileSp file;
        // A path that Set refuses is skipped, and the others are still added.
        if (file.Set(f.c_str()) != 0) continue;
        CImLink* link = nullptr;
        TALMO_RETURN_IF_ERROR(CImLink::Acquire(link, file));
        // Append returns 0 on failure. The list has not taken the link, so it is deleted here;
        // links appended earlier stay in the list.
        if (list->Append(link) == 0) {
            delete link;
            return kTalmoMemory;
        }
    }
    return 0;
}

namespace {

// Holds a bare pointer and owns nothing. Delete_CImLinkList clears only the variable passed to it,
// so a remembered list that gets deleted must be replaced here by saving null.
CImLinkList*& RememberedList() {
    static CImLinkList* list = nullptr;
    return list;
}

}  // namespace

void CRastrel_Hack::Save_CImLinkList_Pointer(CImLinkList*& list) {
    RememberedList() = list;
}

// Gives null if nothing has been saved. The caller gets the same list that was saved, not a copy.
void CRastrel_Hack::Load_CImLinkList_Pointer(CImLinkList*& list) {
    list = RememberedList();
}
