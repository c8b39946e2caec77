// The compression settings dialog and SCRequestSequenceSettings.
#include "platform/quicktime/settingsdialog.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/talmo/eventqueue.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/fostyle.h"
#include "platform/talmo/resourceenv.h"
#include "talmoui/coelement.h"
#include "talmoui/txelement.h"

namespace {

// Borrowed, not owned: SCRequestSequenceSettings adds the dialog to it and destroys the dialog
// through it, so it must be set back to null before the element dies.
CElement* gDialogHost = nullptr;
std::string gDialogResources;

constexpr char kLayoutList[] = "QuickTime settings";
constexpr std::uint32_t kOkCode = 0x4F4B5F5F;      // 'OK__'
constexpr std::uint32_t kCancelCode = 0x434E434C;  // 'CNCL'

constexpr std::uint32_t kFaceColour = 0xFFE4E4E4u;
constexpr std::uint32_t kTitleColour = 0xFF3A4A64u;
constexpr std::uint32_t kButtonColour = 0xFFFAFAFAu;
constexpr std::uint32_t kChosenColour = 0xFF7BA7E0u;
constexpr std::uint32_t kOffColour = 0xFFCFCFCFu;
constexpr std::uint32_t kFieldColour = 0xFFFFFFFFu;
constexpr std::uint32_t kFrameColour = 0xFF8A8A8Au;

// Indexed by EPart and matched by Build against the layout, so the order must follow the enum. An
// enumerator without a name here would leave a null pointer in the string comparison.
const char* const kPartNames[CQtSettingsDialog::kPartCount] = {
    "jpeg", "png", "raw", "least", "low", "normal", "high", "best", "ok", "cancel"};
const CodecType kPartCodecs[3] = {kJPEGCodecType, kPNGCodecType, kRawCodecType};
// Indexed by part - kPartLeast. The values must rise, since Show keeps the last one that the
// setting reaches.
const CodecQ kPartQualities[5] = {codecMinQuality, codecLowQuality, codecNormalQuality,
                                  codecHighQuality, codecMaxQuality};

// One layout entry: the part, its place and its text.
struct sQtLayoutEntry {
    std::string part;
    CiRect at;
    std::string text;
};

// Turns left, top, width and height into CiRect's order of top, left, bottom, right: "png 150 60
// 60 30 PNG" gives {60, 150, 90, 210} and the text "PNG". The text is the rest of the line, so it
// may hold spaces.
bool ParseEntry(const std::string& line, sQtLayoutEntry& entry) {
    std::istringstream in(line);
    // A new stream takes the global locale, which may group digits. The classic one reads the
    // numbers alike everywhere, and must be set before the first read.
    in.imbue(std::locale::classic());
    long left = 0;
    long top = 0;
    long width = 0;
    long height = 0;
    if (!(in >> entry.part >> left >> top >> width >> height) || width <= 0 ||
        height <= 0) {
        return false;
    }
    std::getline(in >> std::ws, entry.text);
    entry.at = CiRect{top, left, top + height, left + width};
    return true;
}

// Presses tell the dialog which part they were on.
class CQtPartButton : public CControl {
  public:
    CQtPartButton(const CElemCreate& c, CQtSettingsDialog* dialog,
                  CQtSettingsDialog::EPart part)
        : CControl(c), dialog_(dialog), part_(part) {}

  protected:
    // Claims the press and hands back what Pressed answers, so the code from Stop travels up to
    // the controls library on OK and Cancel.
    long Press(CElement*& handled, const C2iVector&, CPlatformData&) override {
        handled = this;
        return dialog_->Pressed(part_);
    }

  private:
    CQtSettingsDialog* dialog_;
    CQtSettingsDialog::EPart part_;
};

CElemCreate Creation(const char* name, const CiRect& at) {
    return CElemCreate(at, 1, 1, 0, name, nullptr, nullptr);
}

// Answers null when the parent refuses the element. Build ignores that for mere decoration, but a
// null kept in fills_ makes its last check fail.
CCoElement* AddFillTo(CElement& parent, const std::string& name, const CiRect& at,
                      std::uint32_t colour, long priority) {
    auto* e = new CCoElement(Creation(name.c_str(), at));
    e->SetSolidFill(1, 0);
    e->SetFillColor(CImVector(colour), 0);
    if (parent.AddDescendent(e, priority, 0, nullptr, CExSysCreation()) != 0) {
        return nullptr;
    }
    return e;
}

CTxElement* AddTextTo(CElement& parent, const std::string& name, const CiRect& at,
                      const std::string& text, const char* style, long priority) {
    auto* e = new CTxElement(Creation(name.c_str(), at));
    auto* font = new CFoStyle(style);
    e->SetTxStyle(font, 1, 1, 1, 0);
    // The baseline lies 70% of the way down the box: the title's box runs from 1 to 27, so its
    // text stands 18.2 below the top.
    const float baseline = float(at.bottom - at.top) * 0.7f;
    e->SetTxLogicalOrigin(C2Vector(6.0f, baseline), 1, 1, 0);
    e->SetTxLocalString(text.c_str(), 0, 1, 1, 1, 0);
    e->SetTxDestructString(1);
    if (parent.AddDescendent(e, priority, 0, nullptr, CExSysCreation()) != 0) {
        return nullptr;
    }
    return e;
}

}  // namespace

void QTSetDialogHost(CElement* host) {
    gDialogHost = host;
}
CElement* QTDialogHost() {
    return gDialogHost;
}
void QTSetDialogResourcePath(const std::string& path) {
    gDialogResources = path;
}

CQtSettingsDialog::CQtSettingsDialog(const CElemCreate& creation) : CDialogBox(creation) {
    // Escape then ends the dialog with the same code as the Cancel button. Key leaves Escape to
    // CDialogBox, which needs this code.
    SetEscapeCode(kCancelCode);
    SetWanted(CElement::kWantsKey, 1);
}

CQtSettingsDialog::~CQtSettingsDialog() = default;

// Meant to run once on a new dialog, since each call adds its elements anew. A bad line stops it
// with 14 and a refused button with 13; the elements added until then stay for the caller to
// destroy along with the dialog.
long CQtSettingsDialog::Build(const CResourceEnv& env) {
    const std::vector<std::string>* list = env.TextList(kLayoutList);
    if (!list || list->empty()) {
        return 14;
    }
    // Rises with each element so that later ones lie over earlier ones. The "dialog" entry takes
    // 10 to 13 and a button directly after it 14 to 17. That is why "dialog" must come first: its
    // fills would otherwise cover the parts.
    long priority = 10;
    sQtLayoutEntry entry;
    for (const std::string& line : *list) {
        if (!ParseEntry(line, entry)) {
            return 14;
        }
        if (entry.part == "dialog") {
            // Just the size of the entry counts, its left and top are dropped: 360 wide and 250
            // high gives {0, 0, 250, 360}.
            const CiRect whole{0, 0, entry.at.bottom - entry.at.top,
                               entry.at.right - entry.at.left};
            SetLocation(whole, 0);
            // The full-size fill in the frame colour shows as a border one pixel wide, because the
            // next fill is a pixel smaller on each side. The rate field and the buttons get their
            // borders the same way.
            AddFillTo(*this, "face", whole, kFrameColour, priority++);
            AddFillTo(*this, "inside", CiRect{1, 1, whole.bottom - 1, whole.right - 1},
                      kFaceColour, priority++);
            AddFillTo(*this, "title bar", CiRect{1, 1, 27, whole.right - 1}, kTitleColour,
                      priority++);
            AddTextTo(*this, "title", CiRect{1, 4, 27, whole.right - 1}, entry.text,
                      "$helvetica 14 white", priority++);
            SetTitleBarHeight(27);
            continue;
        }
        EPart part = kPartNone;
        for (int i = 0; i < kPartCount; ++i) {
            if (entry.part == kPartNames[i]) {
                part = EPart(i);
            }
        }
        // A name that is neither a button nor "rate" becomes a plain label. A misspelt button
        // therefore still gets its text drawn, and it is the check after the loop that reports the
        // part as missing.
        if (part == kPartNone) {
            if (entry.part == "rate") {
                AddFillTo(*this, "rate frame", entry.at, kFrameColour, priority++);
                AddFillTo(*this, "rate field",
                          CiRect{entry.at.top + 1, entry.at.left + 1, entry.at.bottom - 1,
                                 entry.at.right - 1},
                          kFieldColour, priority++);
                rateText_ = AddTextTo(*this, "rate", entry.at, "", "$helvetica 13 black",
                                      priority++);
            } else {
                // A label.
                AddTextTo(*this, entry.part, entry.at, entry.text, "$helvetica 13 black",
                          priority++);
            }
            continue;
        }
        AddFillTo(*this, entry.part + " frame", entry.at, kFrameColour, priority++);
        fills_[part] = AddFillTo(*this, entry.part + " face",
                                 CiRect{entry.at.top + 1, entry.at.left + 1,
                                        entry.at.bottom - 1, entry.at.right - 1},
                                 kButtonColour, priority++);
        AddTextTo(*this, entry.part + " label", entry.at, entry.text,
                  "$helvetica 13 black", priority++);
        // Covers the same box as the frame and comes last, above the face and the label, so that
        // it receives the clicks.
        auto* button =
            new CQtPartButton(Creation(entry.part.c_str(), entry.at), this, part);
        if (AddDescendent(button, priority++, 0, nullptr, CExSysCreation()) != 0) {
            return 13;
        }
        parts_[part] = button;
    }
    // Show reaches through parts_ for every quality step that has a fill, so SetSettings may be
    // called only after this check has passed.
    for (int i = 0; i < kPartCount; ++i) {
        if (!parts_[i] || !fills_[i]) {
            return 14;
        }
    }
    return rateText_ ? 0 : 14;
}

void CQtSettingsDialog::SetSettings(const SCSpatialSettings& spatial,
                                    const SCTemporalSettings& temporal) {
    spatial_ = spatial;
    temporal_ = temporal;
    rate_.clear();
    // A rate of zero leaves the text empty, and Pressed turns an empty text back into zero.
    if (temporal.frameRate > 0) {
        char text[32];
        // Three decimals hide the error of the fixed-point value: 29.97 is stored as 1964114, or
        // 29.970001, and shows as "29.97". The six digits of %g are just enough for 999.999.
        std::snprintf(text, sizeof text, "%g",
                      std::round(Fix2X(temporal.frameRate) * 1000) / 1000);
        rate_ = text;
        for (char& c : rate_) {
            // snprintf follows the C locale and may write a decimal comma, while Key looks for a
            // point and from_chars reads nothing else.
            if (c == ',') {
                c = '.';
            }
        }
    }
    Show();
}

void CQtSettingsDialog::Show() {
    const bool jpeg = spatial_.codecType == kJPEGCodecType;
    // The quality step nearest the setting.
    int nearest = kPartLeast;
    // Ends on the highest step that is not above the setting, so a quality just under
    // codecHighQuality still lights "normal". If no step is reached, "least" stays.
    for (int i = 0; i < 5; ++i) {
        if (spatial_.spatialQuality >= kPartQualities[i]) {
            nearest = kPartLeast + i;
        }
    }
    for (int i = 0; i < kPartCount; ++i) {
        if (!fills_[i]) {
            continue;
        }
        std::uint32_t colour = kButtonColour;
        // A codec that is none of the three lights no button.
        if (i <= kPartRaw && kPartCodecs[i] == spatial_.codecType) {
            colour = kChosenColour;
        } else if (i >= kPartLeast && i <= kPartBest) {
            // Without JPEG the quality buttons turn grey and are disabled, but spatialQuality
            // keeps its value, so going back to JPEG lights the same step again.
            colour = !jpeg ? kOffColour : i == nearest ? kChosenColour : kButtonColour;
            auto* control = static_cast<CControl*>(parts_[i]);
            if (jpeg) {
                control->Enable();
            } else {
                control->Disable();
            }
        }
        fills_[i]->SetFillColor(CImVector(colour), 1);
    }
    if (rateText_) {
        rateText_->SetTxLocalString(rate_.c_str(), 0, 1, 1, 1, 1);
    }
}

// Tells the groups apart by the order of EPart, so new parts must keep codecs, qualities, OK and
// Cancel in sequence. kPartNone must not come in: it would index kPartCodecs at -1. OK and Cancel
// end the dialog, the others redraw it and answer 0.
long CQtSettingsDialog::Pressed(EPart part) {
    if (part <= kPartRaw) {
        spatial_.codecType = kPartCodecs[part];
    } else if (part <= kPartBest) {
        spatial_.spatialQuality = kPartQualities[part - kPartLeast];
    } else if (part == kPartOk) {
        // The field holds digits and at most one point, read in the "C" way.
        double rate = 0.0;
        // An empty text or a lone point leaves the rate at 0. "12.5" becomes 12.5 * 65536 =
        // 819200.
        std::from_chars(rate_.data(), rate_.data() + rate_.size(), rate);
        temporal_.frameRate = Fixed(std::lround(rate * 65536));
        return Stop(kOkCode);
    } else if (part == kPartCancel) {
        return Stop(kCancelCode);
    }
    Show();
    return 0;
}

long CQtSettingsDialog::Key(CElement*& handled, CPlatformData& data) {
    if (data.message == static_cast<long>(eTalmoEvent::kKeyDown)) {
        const long c = long(data.lParam);
        if (data.wParam == kVkReturn) {
            handled = this;
            return Pressed(kPartOk);
        }
        // There is no caret, so both keys take off the last character. They count as handled even
        // when the field is already empty.
        if (data.wParam == kVkBack || data.wParam == kVkDelete) {
            handled = this;
            if (!rate_.empty()) {
                rate_.pop_back();
                Show();
            }
            return 0;
        }
        // Frames per second: digits and one decimal point, at most 999.999.
        const bool digit = c >= '0' && c <= '9';
        const bool point = c == '.' && rate_.find('.') == std::string::npos;
        // The number of digits before the point, or of all digits while there is none.
        const std::size_t whole =
            rate_.find('.') == std::string::npos ? rate_.size() : rate_.find('.');
        // Past the point, size minus whole counts the point and its decimals: "12.5" gives 2 and
        // takes another digit, "12.345" gives 4 and does not. Before the point a fourth digit is
        // refused, though a point still fits after "999".
        if ((digit && (rate_.find('.') != std::string::npos ? rate_.size() - whole < 4
                                                            : whole < 3)) ||
            point) {
            handled = this;
            rate_ += char(c);
            Show();
            return 0;
        }
    }
    // Refused characters, Escape and events other than key presses go on to the dialog box, with
    // handled untouched here.
    return CDialogBox::Key(handled, data);
}

ComponentResult SCRequestSequenceSettings(ComponentInstance ci) {
    SCSpatialSettings spatial;
    SCTemporalSettings temporal;
    // Comes before the host and the layout are looked at, so a bad instance answers with its own
    // error.
    if (OSErr err = OSErr(SCGetInfo(ci, scSpatialSettingsType, &spatial)); err != noErr) {
        return err;
    }
    SCGetInfo(ci, scTemporalSettingsType, &temporal);
    if (!gDialogHost) {
        return paramErr;
    }
    const std::string path = gDialogResources.empty() ? CFileSp::InstallDataFolder() +
                                                            "/velmos/data/QuickTime.dat"
                                                      : gDialogResources;
    CResourceEnv env{CFileSp(path.c_str())};
    if (!env.ErrorText().empty()) {
        return fnfErr;
    }
    // The 10 by 10 box only serves until Build takes the real size from the "dialog" entry.
    auto* dialog =
        new CQtSettingsDialog(Creation("compression settings", CiRect{0, 0, 10, 10}));
    if (gDialogHost->AddDescendent(dialog, 0x3FFFFFF0, 0, nullptr, CExSysCreation()) !=
        0) {
        return memFullErr;
    }
    // Keeps the half-built dialog out of sight while Build adds its parts.
    dialog->Hide(0);
    ComponentResult result = paramErr;
    if (dialog->Build(env) == 0) {
        dialog->SetSettings(spatial, temporal);
        // Comes back only when the dialog has been stopped. Any code but kOkCode leaves the result
        // at 1 and the component's settings as they were.
        const std::uint32_t code = dialog->Run(kOkCode);
        result = 1;  // cancelled
        if (code == kOkCode) {
            SCSpatialSettings chosen = dialog->Spatial();
            // Starts from the settings as read, so the temporal fields that the dialog does not
            // offer are written back unchanged.
            SCTemporalSettings rate = temporal;
            rate.frameRate = dialog->Temporal().frameRate;
            result = SCSetInfo(ci, scSpatialSettingsType, &chosen);
            // The rate is stored only once the spatial settings were accepted; the first error is
            // the answer.
            if (result == noErr) {
                result = SCSetInfo(ci, scTemporalSettingsType, &rate);
            }
        }
    }
    // Reached whether Build failed, the user cancelled or the settings were stored. It must follow
    // the reads of Spatial() and Temporal(), which refer into the dialog.
    gDialogHost->DestroyDescendent(dialog, 1, 1);
    return result;
}
