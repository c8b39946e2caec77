// The preferences and their file.
#include "app/prefs/modevaprefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/document/shellutil.h"
#include "app/document/talmodocument.h"
#include "drawing/scenedraw/overlay2d.h"
#include "model/extractionsettings.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/modality.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/element.h"

// Static, so one value serves the whole program, and constructing a CModevaPrefs sets both this
// and shadows_ back to zero.
unsigned char CModevaPrefs::stressDisplay_ = 0;
unsigned char CModevaPrefs::shadows_ = 0;

namespace {

// "$strings" entry of the prompt asking for the editor.
constexpr long kEditorPromptText = 22;

// Offsets of the file's fields.
constexpr std::size_t kAtShared = 0;
// The fields are packed without padding, so the numbers here start at odd offsets such as 1, 5 and
// 9. They are read and written through GetU32 and PutU32, not by casting the address. Moving an
// offset makes existing files read wrongly.
constexpr std::size_t kAtQuick = 1;
constexpr std::size_t kAtFinal = 5;
constexpr std::size_t kAtMaxSize = 9;
constexpr std::size_t kAtSolo = 13;
constexpr std::size_t kAtBackgroundImage = 14;
constexpr std::size_t kAtStress = 15;
constexpr std::size_t kAtShadows = 16;
constexpr std::size_t kAtMaintain = 17;
constexpr std::size_t kAtGuide = 18;
// The path has the 259 bytes from here up to kAtFormat.
constexpr std::size_t kAtEditor = 19;
constexpr std::size_t kAtFormat = 278;
// Six corners of two 4-byte floats, x before y: 48 bytes, ending at 330 where the colours begin.
constexpr std::size_t kAtCorners = 282;
// Six packed colours of 4 bytes each, in the order Serialize lists them, ending at 354.
constexpr std::size_t kAtColours = 330;

// Holds the replacement writer for Save. Being local to the function, it is constructed on first
// use, whichever source file asks first. While it is empty, Save uses WriteAll.
CModevaPrefs::FileWriter& Writer() {
    static CModevaPrefs::FileWriter writer;
    return writer;
}

// Builds the number byte by byte, lowest byte first, so neither alignment nor the machine's byte
// order matters: 00 02 00 00 gives 512.
std::uint32_t GetU32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void PutU32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The coordinate |extent| times |fraction|, formed exactly and truncated;
// false when the fraction is not finite or the place does not fit in 32
// bits.
bool Scale(float extent, float fraction, long& out) {
    if (!std::isfinite(fraction)) {
        return false;
    }
    // A fraction saved from a whole coordinate comes back to it: the float
    // may leave the product a hair below (5 of 1000 is stored below 0.005),
    // which truncated would move a window by a pixel on every run. Other
    // products are truncated.
    const double exact = double(extent) * double(fraction);
    // A product within a thousandth of a whole number counts as that number. With an extent of
    // 1000, a product of 4.9999999 becomes 5, while 333.7 is truncated to 333.
    const double nearest = std::round(exact);
    const double product =
        std::fabs(exact - nearest) < 1e-3 ? nearest : std::trunc(exact);
    // Written as a negated range test so that a NaN product, for which both comparisons are false,
    // is refused too. |out| is left alone on failure.
    if (!(product >= double(INT32_MIN) && product <= double(INT32_MAX))) {
        return false;
    }
    out = static_cast<long>(product);
    return true;
}

// The inverse of Scale: 250 of 1000 is stored as 0.25. A desktop without width or height gives 0
// instead of a division by zero.
float Fraction(long coordinate, long extent) {
    return extent == 0 ? 0.0f : static_cast<float>(double(coordinate) / double(extent));
}

// Writes |count| bytes to |fd|: 0, or kTalmoIOError.
long WriteAll(int fd, const void* bytes, std::size_t count) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        // A write may take fewer bytes than asked, so the loop advances by what was taken and
        // tries again with the rest.
        const ssize_t n = ::write(fd, p, count);
        // An interrupted call wrote nothing and is simply repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as a failure as well, since repeating a write that makes no progress could
        // loop for ever.
        if (n <= 0) {
            return kTalmoIOError;
        }
        p += n;
        count -= std::size_t(n);
    }
    return kTalmoNoErr;
}

// Makes every folder of |folder| ("a/b/c/"): 0, or kTalmoIOError.
long MakeFolders(const std::string& folder) {
    // Starting at 1 keeps the leading slash of an absolute path from yielding an empty first part.
    // For "a/b/" the calls are "a", "a/b" and "a/b/", the last one answering EEXIST. An empty
    // folder makes no call and succeeds.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == '/') {
            const std::string part = folder.substr(0, at);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
                return kTalmoIOError;
            }
        }
    }
    return kTalmoNoErr;
}

}  // namespace

// --- the editor's location ------------------------------------------------------------

CEditorLocation::CEditorLocation(const CEditorLocation& other)
    : CBaseObject(), fileSpec_(other.fileSpec_), specStatus_(other.specStatus_) {}

// Copies the file and its status only; the CBaseObject part of the target stays as it was.
CEditorLocation& CEditorLocation::operator=(const CEditorLocation& other) {
    fileSpec_ = other.fileSpec_;
    specStatus_ = other.specStatus_;
    return *this;
}

CEditorLocation::~CEditorLocation() = default;

// A null or empty path clears the location and counts as success. Otherwise the status of the file
// spec is kept in specStatus_ as well as returned.
long CEditorLocation::Set(const char* path) {
    if (path == nullptr || *path == '\0') {
        fileSpec_ = CFileSp();
        specStatus_ = kTalmoNoErr;
        return SetErr_(specStatus_);
    }
    specStatus_ = fileSpec_.Set(path);
    return SetErr_(specStatus_);
}

std::string CEditorLocation::GetPath() const {
    return fileSpec_.Path();
}

// Gives the path only while the file is there. CFile::Exists answers 0 for a file that exists, so
// any other result yields an empty string.
std::string CEditorLocation::ExistingPath() const {
    if (fileSpec_.IsEmpty() || CFile::Exists(fileSpec_) != 0) {
        return "";
    }
    return GetPath();
}

// Returns a default location with |chosen| false when no file is picked, so callers must look at
// |chosen| before replacing a location they already have.
CEditorLocation CEditorLocation::Ask(bool& chosen) {
    std::string prompt = LoadShellString(kEditorPromptText);
    // ConvertToSys works on a writable, zero-terminated buffer, hence the copy of the prompt and
    // the added terminator.
    std::vector<char> text(prompt.begin(), prompt.end());
    text.push_back('\0');
    CIntlSupport::ConvertToSys(text.data());
    CEditorLocation location;
    CFileSp fileSpec;
    chosen = CPlatform::GetFile(fileSpec, nullptr, text.data(), nullptr) == 0;
    if (chosen) {
        location.fileSpec_ = fileSpec;
        location.specStatus_ = kTalmoNoErr;
    }
    return location;
}

// |field| must have kPathBytes readable bytes, which Load checks first. Without a zero among them
// the path has no end and Set would read on into the next fields, so the location is cleared
// instead.
long CEditorLocation::Read(const unsigned char* field) {
    const void* end = std::memchr(field, 0, kPathBytes);
    if (end == nullptr) {
        return Set("");
    }
    return Set(reinterpret_cast<const char*>(field));
}

void CEditorLocation::Write(unsigned char* field) const {
    std::memset(field, 0, kPathBytes);
    const std::string path = GetPath();
    // The path must be shorter than the field to leave room for its terminator. A longer one is
    // left out entirely and reads back as no editor, since a shortened path could name another
    // file.
    if (path.size() < kPathBytes) {
        std::memcpy(field, path.data(), path.size());
    }
}

// --- the preferences ------------------------------------------------------------------

CModevaPrefs::CModevaPrefs() {
    ::SetUseSharedTextures(false);
    ::SetMaxTextureSize(512);
    stressDisplay_ = 0;
    shadows_ = 0;
    TOverlaySettings::outlineColor = UnpackColor(DefaultOutlineColor());
    TOverlaySettings::selectionColor = UnpackColor(DefaultSelectionColor());
    TOverlaySettings::stressColor = UnpackColor(DefaultStressColor());
    TOverlaySettings::shadowColor = UnpackColor(DefaultShadowColor());
    TOverlaySettings::constraintColor = UnpackColor(DefaultConstraintColor());
}

CModevaPrefs::~CModevaPrefs() = default;

CTalmoDocument* CModevaPrefs::Document() {
    return ApplicationDocument();
}

// Having no document open is a success, not an error. The result also stays in err_, which Load
// relies on when it returns err_ after a failed call.
long CModevaPrefs::Notify(long hint, std::intptr_t first) {
    CTalmoDocument* document = Document();
    if (document == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    return SetErr_(document->UpdateAllViews(hint, first, 0, 0, 0, nullptr));
}

bool CModevaPrefs::UseSharedTextures() {
    return GetUseSharedTextures();
}

// The setting lives in global functions, not in a member. The :: in front of the setter is needed,
// because the plain name would find this method.
long CModevaPrefs::SetUseSharedTextures(bool on, bool notify) {
    if (GetUseSharedTextures() == on) {
        return SetErr_(kTalmoNoErr);
    }
    ::SetUseSharedTextures(on);
    return notify ? Notify(kHintPrefsChanged, 0) : SetErr_(kTalmoNoErr);
}

long CModevaPrefs::SetQuickTextureReduction(std::uint32_t divisor, bool notify) {
    return Store(quickReduction_, divisor, kHintPrefsChanged, 0, notify);
}

long CModevaPrefs::SetFinalTextureReduction(std::uint32_t divisor, bool notify) {
    return Store(finalReduction_, divisor, kHintPrefsChanged, 0, notify);
}

std::int32_t CModevaPrefs::MaxTextureSize() {
    return GetMaxTextureSize();
}

long CModevaPrefs::SetMaxTextureSize(std::int32_t size, bool notify) {
    if (GetMaxTextureSize() == size) {
        return SetErr_(kTalmoNoErr);
    }
    ::SetMaxTextureSize(size);
    return notify ? Notify(kHintPrefsChanged, 0) : SetErr_(kTalmoNoErr);
}

long CModevaPrefs::SetSoloMode(bool on, bool notify) {
    return Store(soloMode_, std::uint8_t(on ? 1 : 0), kHintPrefsChanged2, 0, notify);
}

long CModevaPrefs::SetBackgroundImage(bool on, bool notify) {
    return Store(backgroundImage_, std::uint8_t(on ? 1 : 0), kHintPrefsChanged2, 0,
                 notify);
}

long CModevaPrefs::SetStressDisplay(bool on, bool notify) {
    return Store(stressDisplay_, std::uint8_t(on ? 1 : 0), kHintPrefsChanged2, 0, notify);
}

long CModevaPrefs::SetShadows(bool on, bool notify) {
    return Store(shadows_, std::uint8_t(on ? 1 : 0), kHintPrefsChanged2, 0, notify);
}

// Besides being a preference, this flag decides whether Load takes the window places and colours
// from the file. Serialize writes them whatever its value.
long CModevaPrefs::SetMaintainWindows(bool on, bool notify) {
    return Store(maintainWindows_, std::uint8_t(on ? 1 : 0), kHintPrefsValue, 0, notify);
}

// |refresh| travels beside the hint as 1 or 0.
long CModevaPrefs::SetActiveGuide(bool on, bool notify, bool refresh) {
    return Store(activeGuide_, std::uint8_t(on ? 1 : 0), kHintPrefsValue, refresh ? 1 : 0,
                 notify);
}

// Returns nothing, so a failed notification shows only in err_.
void CModevaPrefs::SetBackgroundColor(std::uint32_t packed, bool notify) {
    if (backgroundColor_ == packed) {
        return;
    }
    backgroundColor_ = packed;
    if (notify) {
        Notify(kHintPrefsChanged2, 0);
    }
}

long CModevaPrefs::SetColor(TColor& color, std::uint32_t packed, bool notify) {
    if (PackColor(color) == packed) {
        return SetErr_(kTalmoNoErr);
    }
    color = UnpackColor(packed);
    return notify ? Notify(kHintPrefsChanged2, 0) : SetErr_(kTalmoNoErr);
}

std::uint32_t CModevaPrefs::OutlineColor() {
    return PackColor(TOverlaySettings::outlineColor);
}
long CModevaPrefs::SetOutlineColor(std::uint32_t packed, bool notify) {
    return SetColor(TOverlaySettings::outlineColor, packed, notify);
}
std::uint32_t CModevaPrefs::SelectionColor() {
    return PackColor(TOverlaySettings::selectionColor);
}
long CModevaPrefs::SetSelectionColor(std::uint32_t packed, bool notify) {
    return SetColor(TOverlaySettings::selectionColor, packed, notify);
}
std::uint32_t CModevaPrefs::StressColor() {
    return PackColor(TOverlaySettings::stressColor);
}
long CModevaPrefs::SetStressColor(std::uint32_t packed, bool notify) {
    return SetColor(TOverlaySettings::stressColor, packed, notify);
}
std::uint32_t CModevaPrefs::ShadowColor() {
    return PackColor(TOverlaySettings::shadowColor);
}
long CModevaPrefs::SetShadowColor(std::uint32_t packed, bool notify) {
    return SetColor(TOverlaySettings::shadowColor, packed, notify);
}
std::uint32_t CModevaPrefs::ConstraintColor() {
    return PackColor(TOverlaySettings::constraintColor);
}
long CModevaPrefs::SetConstraintColor(std::uint32_t packed, bool notify) {
    return SetColor(TOverlaySettings::constraintColor, packed, notify);
}

// Packs as 0xRRGGBB, truncating each channel: (1.0, 0.5, 0.0) gives 255, 127 and 0, that is
// 0xFF7F00.
std::uint32_t CModevaPrefs::PackColor(const TColor& color) {
    const auto channel = [](double v) {
        // Out-of-range and non-finite channels have no defined truncation:
        // they are clamped first.
        const double scaled = v * 255.0;
        // The negated test sends NaN to 0 together with zero and negative values.
        if (!(scaled > 0.0)) {
            return std::uint32_t(0);
        }
        return scaled >= 255.0 ? std::uint32_t(255) : std::uint32_t(scaled) & 0xFFu;
    };
    return channel(color.r) << 16 | channel(color.g) << 8 | channel(color.b);
}

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7; the top byte is ignored.
TColor CModevaPrefs::UnpackColor(std::uint32_t packed) {
    constexpr double kByte = 0.00392156862745098;
    return TColor(double(packed >> 16 & 0xFF) * kByte, double(packed >> 8 & 0xFF) * kByte,
                  double(packed & 0xFF) * kByte);
}

const char* CModevaPrefs::TextureEditExtension() const {
    static const char* const kExtensions[] = {"tif", "bmp", "jpg", "psd", "pict"};
    // Load hands on whatever number the file holds, so the index is checked before the table is
    // used. Format 2 gives "jpg"; a format outside 0 to 4 gives an empty string. A new extension
    // needs the upper limit raised too.
    if (textureEditFormat_ < 0 || textureEditFormat_ > 4) {
        return "";
    }
    return kExtensions[textureEditFormat_];
}

// Asks the user only when the present location is not valid. A cancelled prompt leaves editor_
// alone, and the answer is tested again because a chosen file need not pass IsValid.
bool CModevaPrefs::EnsureEditorLocation() {
    if (editor_.IsValid()) {
        return true;
    }
    bool chosen = false;
    CEditorLocation asked = CEditorLocation::Ask(chosen);
    if (chosen) {
        editor_ = asked;
    }
    return editor_.IsValid();
}

// --- the file -------------------------------------------------------------------------

void CModevaPrefs::ReadPlaces(const unsigned char* bytes, std::size_t size) {
    // Each corner read keeps its fractions, for a window that is absent.
    bool have[6] = {};
    // Corners 0 and 1 are the navigation window's top left and bottom right, 2 the tool bar, 3 the
    // camera palette, 4 and 5 the browser. Corner 2 lies at 282 + 16 = 298 and needs a file of at
    // least 306 bytes; the first incomplete corner ends the loop.
    for (int i = 0; i < 6; ++i) {
        const std::size_t at = kAtCorners + 8 * std::size_t(i);
        if (at + 8 > size) {
            break;
        }
        const float fx = std::bit_cast<float>(GetU32(bytes + at));
        const float fy = std::bit_cast<float>(GetU32(bytes + at + 4));
        // Set even for a corner that is not finite. corners_ then keeps its earlier fractions, and
        // Scale refuses the corner below, so no window moves to it.
        have[i] = true;
        if (std::isfinite(fx) && std::isfinite(fy)) {
            corners_[i][0] = fx;
            corners_[i][1] = fy;
        }
    }
    // Fractions mean nothing without a desktop to scale them by; they stay in corners_ for
    // WritePlaces.
    if (windows_.desktopLayer == nullptr) {
        return;
    }
    const CiRect desk = windows_.desktopLayer->Location();
    const float width = static_cast<float>(desk.Width());
    const float height = static_cast<float>(desk.Height());
    const auto point = [&](int i, C2iVector& p) {
        const std::size_t at = kAtCorners + 8 * std::size_t(i);
        if (!have[i]) {
            return false;
        }
        const float fx = std::bit_cast<float>(GetU32(bytes + at));
        const float fy = std::bit_cast<float>(GetU32(bytes + at + 4));
        return Scale(width, fx, p.x) && Scale(height, fy, p.y);
    };
    C2iVector a;
    C2iVector b;
    if (windows_.navigation != nullptr && point(0, a) && point(1, b)) {
        // CiRect takes top, left, bottom, right, so y comes before x.
        const CiRect r(a.y, a.x, b.y, b.x);
        if (r.NotEmpty()) {
            windows_.navigation->SetLocation(r, 1);
        }
    }
    if (windows_.toolBar != nullptr && point(2, a)) {
        windows_.toolBar->SetLocation(a, 1);
    }
    if (windows_.cameraPalette != nullptr && point(3, a)) {
        windows_.cameraPalette->SetLocation(a, 1);
    }
    if (windows_.browser != nullptr && point(4, a) && point(5, b)) {
        const CiRect now = windows_.browser->Location();
        // The browser keeps its present width, and its height can grow but not shrink. With a
        // height of 400 and a saved top of 100, a saved bottom of 300 becomes 500, while 700 is
        // kept. The saved right edge is not used, though corner 5 must still be readable.
        const long bottom = b.y - a.y < now.Height() ? a.y + now.Height() : b.y;
        windows_.browser->SetLocation(CiRect(a.y, a.x, bottom, a.x + now.Width()), 1);
    }
}

void CModevaPrefs::WritePlaces(unsigned char* bytes) const {
    float corners[6][2];
    // Starts from the fractions last read, so a window that is absent now is saved with its former
    // place instead of zeros.
    std::memcpy(corners, corners_, sizeof corners);
    if (windows_.desktopLayer != nullptr) {
        const CiRect desk = windows_.desktopLayer->Location();
        const long w = desk.Width();
        const long h = desk.Height();
        const auto put = [&](int i, long x, long y) {
            corners[i][0] = Fraction(x, w);
            corners[i][1] = Fraction(y, h);
        };
        if (windows_.navigation != nullptr) {
            const CiRect r = windows_.navigation->Location();
            put(0, r.left, r.top);
            put(1, r.right, r.bottom);
        }
        if (windows_.toolBar != nullptr) {
            const CiRect r = windows_.toolBar->Location();
            put(2, r.left, r.top);
        }
        if (windows_.cameraPalette != nullptr) {
            const CiRect r = windows_.cameraPalette->Location();
            put(3, r.left, r.top);
        }
        if (windows_.browser != nullptr) {
            const CiRect r = windows_.browser->Location();
            put(4, r.left, r.top);
            put(5, r.right, r.bottom);
        }
    }
    for (int i = 0; i < 6; ++i) {
        PutU32(bytes + kAtCorners + 8 * std::size_t(i),
               std::bit_cast<std::uint32_t>(corners[i][0]));
        PutU32(bytes + kAtCorners + 8 * std::size_t(i) + 4,
               std::bit_cast<std::uint32_t>(corners[i][1]));
    }
}

// Taking the array by reference fixes its length, so sizeof covers the whole buffer and not just a
// pointer.
void CModevaPrefs::Serialize(unsigned char (&bytes)[kFileBytes]) const {
    std::memset(bytes, 0, sizeof bytes);
    bytes[kAtShared] = UseSharedTextures() ? 1 : 0;
    PutU32(bytes + kAtQuick, quickReduction_);
    PutU32(bytes + kAtFinal, finalReduction_);
    PutU32(bytes + kAtMaxSize, std::uint32_t(MaxTextureSize()));
    bytes[kAtSolo] = soloMode_;
    bytes[kAtBackgroundImage] = backgroundImage_;
    bytes[kAtStress] = stressDisplay_;
    bytes[kAtShadows] = shadows_;
    bytes[kAtMaintain] = maintainWindows_;
    bytes[kAtGuide] = activeGuide_;
    editor_.Write(bytes + kAtEditor);
    PutU32(bytes + kAtFormat, std::uint32_t(textureEditFormat_));
    WritePlaces(bytes);
    // This order is the file's order: Load picks the colours by the same indexes, 0 to 5, and both
    // lists must change together.
    const std::uint32_t colours[6] = {backgroundColor_, OutlineColor(),
                                      SelectionColor(), StressColor(),
                                      ShadowColor(),    ConstraintColor()};
    for (int i = 0; i < 6; ++i) {
        PutU32(bytes + kAtColours + 4 * std::size_t(i), colours[i]);
    }
}

// A missing file is a success that leaves the preferences as they are. A file shorter than
// kFileBytes is accepted, and the fields it holds in full are applied.
long CModevaPrefs::Load(const CFileSp& file) {
    CPointerBusy busy;
    if (CFile::Exists(file) != 0) {
        return SetErr_(kTalmoNoErr);
    }
    CFile in;
    TALMO_RETURN_IF_ERROR(in.Open(file, CFile::kReadOnly));
    unsigned char bytes[kFileBytes] = {};
    std::size_t size = 0;
    while (size < kFileBytes) {
        // |count| goes in as the room left and comes back as the bytes read. It is added before
        // the status is tested, so bytes delivered along with an end or an error still count.
        std::size_t count = kFileBytes - size;
        const long status = in.Read(bytes + size, count);
        size += count;
        if (status != 0 || count == 0) {
            break;
        }
    }
    // A field is used only when it is complete: the format at 278 needs 282 bytes, so a file of
    // 281 leaves it unchanged. The setters are told not to notify, and one notification after the
    // last field covers them together.
    const auto has = [size](std::size_t at, std::size_t n) { return at + n <= size; };
    const auto flag = [&](std::size_t at) { return bytes[at] != 0; };
    // Fields the file does not hold keep their values.
    if (has(kAtShared, 1)) SetUseSharedTextures(flag(kAtShared), false);
    if (has(kAtQuick, 4)) SetQuickTextureReduction(GetU32(bytes + kAtQuick), false);
    if (has(kAtFinal, 4)) SetFinalTextureReduction(GetU32(bytes + kAtFinal), false);
    if (has(kAtMaxSize, 4))
        SetMaxTextureSize(std::int32_t(GetU32(bytes + kAtMaxSize)), false);
    if (has(kAtSolo, 1)) SetSoloMode(flag(kAtSolo), false);
    if (has(kAtBackgroundImage, 1)) SetBackgroundImage(flag(kAtBackgroundImage), false);
    if (has(kAtStress, 1)) SetStressDisplay(flag(kAtStress), false);
    if (has(kAtShadows, 1)) SetShadows(flag(kAtShadows), false);
    if (has(kAtMaintain, 1)) SetMaintainWindows(flag(kAtMaintain), false);
    if (has(kAtGuide, 1)) SetActiveGuide(flag(kAtGuide), false, false);
    if (has(kAtEditor, CEditorLocation::kPathBytes)) editor_.Read(bytes + kAtEditor);
    if (has(kAtFormat, 4)) SetTextureEditFormat(std::int32_t(GetU32(bytes + kAtFormat)));
    // Tested after the flag itself was read, so the file's own value decides. A file too short to
    // hold it leaves the decision to the current value.
    if (maintainWindows_ != 0) {
        ReadPlaces(bytes, size);
        const auto colour = [&](int i) -> const unsigned char* {
            const std::size_t at = kAtColours + 4 * std::size_t(i);
            return has(at, 4) ? bytes + at : nullptr;
        };
        if (const unsigned char* p = colour(0)) SetBackgroundColor(GetU32(p), false);
        if (const unsigned char* p = colour(1)) SetOutlineColor(GetU32(p), false);
        if (const unsigned char* p = colour(2)) SetSelectionColor(GetU32(p), false);
        if (const unsigned char* p = colour(3)) SetStressColor(GetU32(p), false);
        if (const unsigned char* p = colour(4)) SetShadowColor(GetU32(p), false);
        if (const unsigned char* p = colour(5)) SetConstraintColor(GetU32(p), false);
    }
    // A failure here returns before loaded_ is set.
    if (Notify(kHintPrefsChanged2, 0) != 0) {
        return err_;
    }
    in.Close();
    loaded_ = 1;
    return SetErr_(kTalmoNoErr);
}

long CModevaPrefs::Save(const CFileSp& file) {
    // Load sets loaded_ as its last step. While it is zero, Save reports success and leaves the
    // file alone, so values that were not loaded do not overwrite it.
    if (loaded_ == 0) {
        return SetErr_(kTalmoNoErr);
    }
    if (file.IsEmpty()) {
        return SetErr_(kTalmoBadParameter);
    }
    CPointerBusy busy;
    const std::string path = file.Path();
    TALMO_RETURN_IF_ERROR(SetErr_(MakeFolders(file.DirectoryName())));
    unsigned char bytes[kFileBytes];
    Serialize(bytes);

    // The new file is written beside the old one and takes its place only
    // when every byte is there.
    std::string temporary = path + ".XXXXXX";
    // mkstemp writes the final name over the X characters, so the string must be writable and is
    // used for the later rename and unlink. The file starts readable by its owner alone, hence the
    // change of mode that follows.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return SetErr_(errno == EACCES || errno == EROFS ? kTalmoPermission
                                                         : kTalmoIOError);
    }
    ::fchmod(fd, 0644);
    long status =
        Writer() ? Writer()(fd, bytes, sizeof bytes) : WriteAll(fd, bytes, sizeof bytes);
    // Pushes the data to disk before the rename, so that a crash does not leave the real name on a
    // file with missing contents.
    if (status == 0 && ::fsync(fd) != 0) {
        status = kTalmoIOError;
    }
    // The descriptor is closed whatever happened before, and an earlier error is kept in
    // preference to one from close.
    if (::close(fd) != 0 && status == 0) {
        status = kTalmoIOError;
    }
    if (status == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
        status = kTalmoIOError;
    }
    // After any failure the temporary file is removed; the old preferences still stand under their
    // own name.
    if (status != 0) {
        ::unlink(temporary.c_str());
    }
    return SetErr_(status);
}

// Applies to every later Save in the program; an empty writer brings WriteAll back. The writer
// must return 0 for success and leave the descriptor open, because Save still syncs and closes it.
void CModevaPrefs::SetFileWriter(FileWriter writer) {
    Writer() = std::move(writer);
}
