// The animation panel: its records, its parts, the strip of key-frame
// thumbnails, the document's hints and the buttons.
#include "app/panels/animationpanel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/document/modevadoc.h"
#include "app/document/progressbar.h"
#include "app/panels/keyframethumbnail.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/image.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/timer.h"
#include "platform/vantrel/popupmenu.h"
#include "platform/vantrel/scrolling.h"
#include "scene/keyframeinterpolator.h"
#include "scene/worldscene.h"
#include "talmoui/resimage.h"
#include "talmoui/talmoui.h"
#include "talmoui/txelement.h"

// Keeps a strip of thumbnails in step with the document's key frames, entry i of the table
// standing for key frame i, and turns button presses into document calls. The button procedures
// are static and reach the panel through sInstance; they ask the document to change, and the strip
// follows when a hint arrives in Update. A changed table is laid out again by LayoutThumbnails,
// which also replaces the highlight through ShowSelection. Where the thumbnail and key frame
// counts disagree, the hint handlers rebuild the whole strip. FinishCreate has to find the parts
// and load the frame image first, because the frame's size sets the size and spacing of the
// thumbnails.
const char kCAnimationPanelResType[] = "anim";

// The panel constructed last, or null. The button procedures get only an element, so this is their
// way to the panel's state.
CAnimationPanel* CAnimationPanel::sInstance = nullptr;
CAnimationPanel::SettingsRunner CAnimationPanel::settingsRunner_ = nullptr;
// Tick count of the latest press on the duration. It means something only while durationClicked_
// is true, so a first press at a low tick count is not taken for a second one.
std::uint32_t CAnimationPanel::lastDurationClick_ = 0;
bool CAnimationPanel::durationClicked_ = false;

namespace {

// The dialogs' answer that applies them.
constexpr long kAnswerOk = long('O') << 24 | long('K') << 16 | long('_') << 8 | long('_');
// Where thumbnails go among the area's children: in front of the others.
constexpr long kKeyFrameThumbnailPriority = 0x3FFFFFFF;
// The longest settings duration the key frames take, in seconds.
constexpr double kLongestDuration = 1000000.0;

// The panel and its document for a button procedure; null when either is
// missing.
CModevaDoc* PanelDocument(CAnimationPanel*& panel) {
    panel = CAnimationPanel::sInstance;
    return panel != nullptr ? panel->Doc() : nullptr;
}

// A missing element gives 0, which none of the button procedures treats as a command.
std::intptr_t UserValue(const CElement* element) {
    return element != nullptr ? element->UserData(CExObject::kUserData0) : 0;
}

// |found| = the part |path| names under |from|: 14 when there is none.
template <class T>
long FindPart(CElement& from, const char* path, T*& found) {
    // Two statuses count as "no such part" and are folded into one, so callers see a single code
    // for it. Other statuses, success included, pass through unchanged.
    const long status = from.FindByPathName(path, found);
    if (status == kTalmoNothingFound || status == 6) {
        return SetErr_(kTalmoNothingFound);
    }
    return status;
}

}  // namespace

CAnimationPanel::CAnimationPanel(const CElemCreate& creation) : CControl(creation) {
    sInstance = this;
}

CAnimationPanel::~CAnimationPanel() {
    // When a newer panel has already registered itself, its pointer must survive the end of this
    // one.
    if (sInstance == this) {
        sInstance = nullptr;
    }
    // The frame image belongs to the panel from FinishCreate on; the thumbnails merely receive it
    // when they render.
    if (frameImage_ != nullptr) {
        frameImage_->Purge();
        delete frameImage_;
        frameImage_ = nullptr;
    }
    // The thumbnails are the area's children and go with the element tree;
    // a thumbnail still waiting for its deferred destruction withdraws it
    // then.
    thumbnails_.Clear();
}

long CAnimationPanel::Identity() const {
    return FourCC_("anim");
}

VANTREL_RECORD_CLASS_DEFINE(CAnimationPanel, kCAnimationPanelResType)

long CAnimationPanel::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    return CControl::SetupFromRes(env, id, name);
}

unsigned char CAnimationPanel::Initialize() {
    // The registry key is the address of the type string cast to an integer, so Terminate has to
    // pass the same array to remove this entry.
    return CTalmoUI::ercf->SubscribeToERCF(
        reinterpret_cast<std::intptr_t>(kCAnimationPanelResType),
        &CAnimationPanel::RegistryP);
}

unsigned char CAnimationPanel::Terminate() {
    return CTalmoUI::ercf->RemoveFromERCF(
        reinterpret_cast<std::intptr_t>(kCAnimationPanelResType));
}

CModevaDoc* CAnimationPanel::Doc() const {
    // Null when there is no document or it is of another class. Callers test for null before they
    // touch the scene.
    return dynamic_cast<CModevaDoc*>(Document());
}

CKeyFrameThumbnail*& CAnimationPanel::Entry(std::size_t index) const {
    // Returns the table's own slot, not a copy, so PutInTable can assign through it. The index is
    // not checked here; callers keep it below Count().
    return *static_cast<CKeyFrameThumbnail**>(thumbnails_.Entry(index));
}

CKeyFrameThumbnail* CAnimationPanel::Thumbnail(std::size_t index) const {
    // The range-checked counterpart of Entry: an index at or beyond the count gives null.
    return index < thumbnails_.Count() ? Entry(index) : nullptr;
}

// --- creation --------------------------------------------------------------------

long CAnimationPanel::FinishCreate(CExObject&) {
    CElement* part = nullptr;
    // Both buttons share one procedure, which tells them apart by the user value stored in the
    // element.
    for (const char* name : {"$add frame", "$remove frame"}) {
        TALMO_RETURN_IF_ERROR(FindPart(*this, name, part));
        part->SetButton(&KeyframeEditButtonProc);
    }
    for (const char* name : {"$previous frame", "$play", "$stop", "$next frame"}) {
        CControl* control = nullptr;
        TALMO_RETURN_IF_ERROR(FindPart(*this, name, control));
        control->SetButton(&TransportButtonProc);
        // The play button is kept because it is enabled and disabled later as the number of
        // thumbnails changes.
        if (std::strcmp(name, "$play") == 0) {
            playButton_ = control;
        } else if (std::strcmp(name, "$stop") == 0) {
            stopButton_ = control;
        }
    }
    TALMO_RETURN_IF_ERROR(FindPart(*this, "$options caption", part));
    part->SetButton(&AnimationOptionsButtonProc);

    // The list must be found before the area and the background, and the area before the
    // highlight, since each search starts from the part found earlier.
    TALMO_RETURN_IF_ERROR(FindPart(*this, "$keyframes scrollable list", keyframesList_));
    keyframesList_->SetButton(&KeyframesListButtonProc);
    TALMO_RETURN_IF_ERROR(
        FindPart(*keyframesList_, "$keyframes scrollable area", keyframesArea_));
    TALMO_RETURN_IF_ERROR(
        FindPart(*keyframesArea_, "$thumbnail selected", selectionHighlight_));
    TALMO_RETURN_IF_ERROR(
        FindPart(*keyframesList_, "$keyframes background", keyframesBackground_));
    TALMO_RETURN_IF_ERROR(FindPart(*this, "$animation scrollbar", animationScrollbar_));

    TALMO_RETURN_IF_ERROR(FindPart(*this, "$play duration", durationText_));
    durationText_->SetButton(&DurationButtonProc);
    // The element file's text is the format; a longer one is cut (and then
    // most likely no longer a format, so that the fixed one serves).
    const char* format = durationText_->TxString();
    // The format is copied now because UpdateDurationText later replaces the element's text with
    // the formatted duration, after which the format could no longer be read from there.
    std::snprintf(durationFormat_, sizeof durationFormat_, "%s",
                  format != nullptr ? format : "");
    TALMO_RETURN_IF_ERROR(FindPart(*this, "$play duration caption", part));
    part->SetButton(&DurationButtonProc);

    TALMO_RETURN_IF_ERROR(keyframesList_->SetScrollable(1));
    TALMO_RETURN_IF_ERROR(keyframesList_->SetContent(keyframesArea_, 0));
    TALMO_RETURN_IF_ERROR(animationScrollbar_->Attach(keyframesList_));

    if (ResEnv() == nullptr) {
        return SetErr_(kTalmoRefused);
    }
    CImage* frame = nullptr;
    const long loaded = LoadSpooledImageFromRes(frame, CResImCreation(ResEnv()),
                                                CResImParms("$thumbnail frame"));
    // A load that reports success but yields no image is still a failure and is reported as error
    // 6. Running out of memory keeps its own code; other failures go through TalmoError_.
    if (loaded != 0 || frame == nullptr) {
        return SetErr_(loaded == kTalmoMemory ? kTalmoMemory
                                              : TalmoError_(loaded != 0 ? loaded : 6));
    }
    frameImage_ = frame;
    // These sizes are used for every thumbnail's rectangle, for the step between thumbnails and
    // for the height of the area.
    frameWidth_ = frame->Width();
    frameHeight_ = frame->Height();
    return SetErr_(kTalmoNoErr);
}

// --- the document's hints ----------------------------------------------------------

long CAnimationPanel::Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t,
                             std::intptr_t) {
    switch (hint) {
        // The strip is emptied and laid out at once, so the highlight, the area's width and the
        // scrollbar stop reflecting the closing document.
        case kHintDocumentClosing:
            TALMO_RETURN_IF_ERROR(ClearThumbnails());
            return LayoutThumbnails(1);
        // After these hints any number of key frames may differ, so no single index could describe
        // the change and the strip is made anew.
        case kHintDocumentOpened:
        case kHintKeyframesCleared:
        case kHintUndone:
        case kHintRedone:
            return RebuildThumbnails();
        // The key frames are the same and only their pictures are outdated, so the existing
        // thumbnails are kept and drawn again.
        case kHintTexturesExtracted:
            return RerenderThumbnails();
        case kHintKeyframeAdded:
            // For this hint a carries the index of the new key frame and b a pointer to its
            // camera.
            return InsertThumbnail(std::int32_t(a),
                                   reinterpret_cast<const TWorldCamera*>(b));
        case kHintKeyframeRemoved:
            return RemoveThumbnail(std::int32_t(a));
        // Hints the panel has no use for count as success.
        default:
            return SetErr_(kTalmoNoErr);
    }
}

long CAnimationPanel::RemoveSelectedKeyframe() {
    CModevaDoc* doc = Doc();
    // A negative index means that nothing is selected. The strip is not touched here:
    // RemoveThumbnail takes the thumbnail out when the removal hint arrives.
    if (doc == nullptr || selectedIndex_ < 0) {
        return SetErr_(kTalmoNoErr);
    }
    return doc->RemoveKeyframe(selectedIndex_);
}

// --- strip ---------------------------------------------------------------------------

void CAnimationPanel::UpdatePlayButton() {
    // Null until FinishCreate has found the button.
    if (playButton_ == nullptr) {
        return;
    }
    if (thumbnails_.Count() >= 2) {
        playButton_->Enable();
    } else {
        playButton_->Disable();
    }
}

long CAnimationPanel::ClearThumbnails() {
    for (std::size_t i = 0; i < thumbnails_.Count(); ++i) {
        CKeyFrameThumbnail* thumbnail = Entry(i);
        // A child of the area must be destroyed through the area, so that the parent does not keep
        // a pointer to it. A thumbnail that never became a child is deleted directly.
        if (keyframesArea_ != nullptr && thumbnail->Parent() == keyframesArea_) {
            keyframesArea_->DestroyDescendent(thumbnail, 1, 0);
        } else {
            delete thumbnail;
        }
    }
    // The entries point to destroyed thumbnails by now, so the table is emptied before anything
    // can read it. selectedIndex_ keeps its old value; the next ShowSelection resets it if it is
    // out of range.
    thumbnails_.Clear();
    UpdatePlayButton();
    return SetErr_(kTalmoNoErr);
}

CKeyFrameThumbnail* CAnimationPanel::CreateThumbnail() {
    // The rectangle is given as top, left, bottom, right, and takes the frame's size at the
    // origin; LayoutThumbnails moves it into place. The new thumbnail has no parent, so the caller
    // must delete it if a later step fails.
    auto* thumbnail =
        new CKeyFrameThumbnail(CElemCreate(CiRect{0, 0, frameHeight_, frameWidth_}, 1, 1,
                                           0, "$keyframe thumbnail", nullptr, nullptr));
    if (thumbnail == nullptr) {
        return nullptr;
    }
    thumbnail->SetResEnv(ResEnv());
    thumbnail->SetUseOwnTracking(1);
    thumbnail->SetButton(&KeyframeThumbnailButtonProc);
    return thumbnail;
}

long CAnimationPanel::PutInTable(CKeyFrameThumbnail* thumbnail, std::size_t index) {
    // Appending first makes room for one more entry, and the shift below then works within the
    // table. Inserting T at 1 into A B C gives A B C T, then A B C C, then A B B C, and finally A
    // T B C. An index equal to the old count shifts nothing.
    if (!thumbnails_.Append(&thumbnail)) {
        return SetErr_(kTalmoMemory);
    }
    // Move the later entries up by one and put the new one in its place.
    for (std::size_t i = thumbnails_.Count() - 1; i > index; --i) {
        Entry(i) = Entry(i - 1);
    }
    if (index < thumbnails_.Count()) {
        Entry(index) = thumbnail;
    }
    return SetErr_(kTalmoNoErr);
}

long CAnimationPanel::AddToArea(CKeyFrameThumbnail* thumbnail, unsigned char redraw) {
    // The thumbnail stays hidden until LayoutThumbnails gives it a place and shows it; otherwise
    // it could appear at the origin on top of the first one.
    thumbnail->Hide(redraw);
    return keyframesArea_->AddDescendent(thumbnail, kKeyFrameThumbnailPriority, 0,
                                         nullptr, CExSysCreation());
}

long CAnimationPanel::RebuildThumbnails() {
    // Clearing comes before the document test, so a panel without a document ends up with an empty
    // strip and not with old thumbnails.
    TALMO_RETURN_IF_ERROR(ClearThumbnails());
    CModevaDoc* doc = Doc();
    if (doc == nullptr || keyframesArea_ == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    TKeyframeInterpolator& keyframes = doc->Scene().GetKeyframes();
    const std::int32_t n = keyframes.KeyframeCount();
    {
        // The enclosing block ends the progress bar before the text and the layout are brought up
        // to date.
        CProgressBar progress(n);
        for (std::int32_t i = 0; i < n; ++i) {
            CKeyFrameThumbnail* thumbnail = CreateThumbnail();
            if (thumbnail == nullptr) {
                return SetErr_(kTalmoMemory);
            }
            // Rendering comes before the table and the area, so a thumbnail that fails to render
            // has nothing to be taken out of.
            long status = thumbnail->Render(keyframes.GetKeyframe(i), frameImage_);
            if (status == 0) {
                status = PutInTable(thumbnail, thumbnails_.Count());
            }
            // The thumbnail is not yet a child of the area, so it is deleted here. Those made
            // earlier stay in the table; the count then differs from the number of key frames,
            // which makes the next add, remove or rerender hint start over.
            if (status != 0) {
                delete thumbnail;
                UpdatePlayButton();
                return SetErr_(status);
            }
            status = AddToArea(thumbnail, 0);
            if (status != 0) {
                // The thumbnail was just appended, so it is the last entry. It leaves the table
                // before it is deleted, so no entry points to freed memory.
                thumbnails_.Remove(thumbnails_.Count() - 1);
                delete thumbnail;
                UpdatePlayButton();
                return SetErr_(status);
            }
            progress.Step();
        }
    }
    UpdatePlayButton();
    TALMO_RETURN_IF_ERROR(UpdateDurationText(1));
    return LayoutThumbnails(1);
}

long CAnimationPanel::RerenderThumbnails() {
    CModevaDoc* doc = Doc();
    if (doc == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    TKeyframeInterpolator& keyframes = doc->Scene().GetKeyframes();
    const std::int32_t n = keyframes.KeyframeCount();
    if (std::size_t(n) != thumbnails_.Count()) {
        // Out of step (a render failed on the way): start over, and let the
        // broadcast go on to the other views.
        return RebuildThumbnails();
    }
    {
        CProgressBar progress(n);
        for (std::int32_t i = 0; i < n; ++i) {
            // The equal counts tested above make i valid for both the table and the key frames. A
            // failure stops here, with the remaining thumbnails still showing their old pictures.
            TALMO_RETURN_IF_ERROR(
                Entry(std::size_t(i))->Render(keyframes.GetKeyframe(i), frameImage_));
            progress.Step();
        }
    }
    return LayoutThumbnails(1);
}

long CAnimationPanel::InsertThumbnail(std::int32_t index, const TWorldCamera* camera) {
    CModevaDoc* doc = Doc();
    if (keyframesArea_ == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    // The strip held one thumbnail less than there are key frames now; when
    // it did not, or the index lies beyond it, it is out of step.
    if (index < 0 || std::size_t(index) > thumbnails_.Count() ||
        (doc != nullptr && std::size_t(doc->Scene().GetKeyframes().KeyframeCount()) !=
                               thumbnails_.Count() + 1)) {
        // The document has already added the key frame when the hint comes: three thumbnails and
        // four key frames are in step, three and three are not. Without a document the counts are
        // not compared.
        TALMO_RETURN_IF_ERROR(RebuildThumbnails());
        // Set after the rebuild, whose layout checks the old selection against the new count.
        // ShowSelection then turns an index outside the strip into -1.
        selectedIndex_ = index;
        return ShowSelection(1, 1);
    }
    CKeyFrameThumbnail* thumbnail = CreateThumbnail();
    if (thumbnail == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    long status = thumbnail->Render(camera, frameImage_);
    if (status == 0) {
        status = PutInTable(thumbnail, std::size_t(index));
    }
    if (status != 0) {
        delete thumbnail;
        return SetErr_(status);
    }
    status = AddToArea(thumbnail, 1);
    if (status != 0) {
        // The entry goes before the thumbnail is deleted, so the table holds no dangling pointer.
        thumbnails_.Remove(std::size_t(index) < thumbnails_.Count()
                               ? std::size_t(index)
                               : thumbnails_.Count() - 1);
        delete thumbnail;
        return SetErr_(status);
    }
    // A newly added key frame becomes the selected one.
    selectedIndex_ = index;
    if (playButton_ != nullptr) {
        playButton_->Enable();
    }
    TALMO_RETURN_IF_ERROR(UpdateDurationText(1));
    // The highlight copies the thumbnail's location, so the layout must come before the selection
    // is shown. Both run without redrawing, and the single Invalidated at the end covers all the
    // changes.
    TALMO_RETURN_IF_ERROR(LayoutThumbnails(0));
    TALMO_RETURN_IF_ERROR(ShowSelection(0, 1));
    return Invalidated(1);
}

long CAnimationPanel::RemoveThumbnail(std::int32_t index) {
    CModevaDoc* doc = Doc();
    // The document has already dropped the key frame, so the strip must hold exactly one more:
    // four thumbnails against three key frames are in step.
    if (index < 0 || std::size_t(index) >= thumbnails_.Count() ||
        (doc != nullptr && std::size_t(doc->Scene().GetKeyframes().KeyframeCount()) + 1 !=
                               thumbnails_.Count())) {
        // Out of step: the strip no longer tells which thumbnail went.
        return RebuildThumbnails();
    }
    CKeyFrameThumbnail* thumbnail = Entry(std::size_t(index));
    const CiRect& at = thumbnail->Location();
    // An empty rectangle at its old corner makes the thumbnail take up no room while it waits for
    // destruction.
    thumbnail->SetLocation(CiRect{at.top, at.left, at.top, at.left}, 1);
    // The thumbnail may be the one whose press runs now: it goes later,
    // from the deferred queue.
    if (CAppl::appl_ != nullptr) {
        // The thumbnail keeps the value returned for the posted call, so that the call can be
        // withdrawn if the thumbnail is destroyed before it runs.
        thumbnail->SetPendingDestruction(
            CAppl::appl_->PostToASQ([thumbnail] { DestroyThumbnailLater(thumbnail); }));
    } else {
        DestroyThumbnailLater(thumbnail);
    }
    // Removed from the table before the layout below, which would otherwise give the waiting
    // thumbnail a place and show it again.
    thumbnails_.Remove(std::size_t(index));
    const std::int32_t count = std::int32_t(thumbnails_.Count());
    if (selectedIndex_ == index) {
        // The selection stays at the same position, which now holds the following thumbnail, or
        // moves to the new last one. Removing index 1 of four leaves 1; removing index 3 of four
        // leaves 2; removing the sole thumbnail leaves -1.
        selectedIndex_ = count == 0 ? -1 : (index >= count ? count - 1 : index);
    }
    if (count < 2 && playButton_ != nullptr) {
        playButton_->Disable();
    }
    TALMO_RETURN_IF_ERROR(UpdateDurationText(1));
    TALMO_RETURN_IF_ERROR(LayoutThumbnails(0));
    TALMO_RETURN_IF_ERROR(ShowSelection(0, 1));
    return Invalidated(1);
}

long CAnimationPanel::DestroyThumbnailLater(CKeyFrameThumbnail* thumbnail) {
    // The posted call is running now, so the mark is cleared first; the thumbnail must not try to
    // withdraw it while being destroyed.
    thumbnail->SetPendingDestruction(0);
    if (CElement* parent = thumbnail->Parent()) {
        parent->DestroyDescendent(thumbnail, 1, 0);
    } else {
        delete thumbnail;
    }
    return 0;
}

long CAnimationPanel::LayoutThumbnails(unsigned char redraw) {
    if (keyframesArea_ == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    long x = 0;
    for (std::size_t i = 0; i < thumbnails_.Count(); ++i) {
        CKeyFrameThumbnail* thumbnail = Entry(i);
        thumbnail->Show(0);
        thumbnail->SetLocation(C2iVector(x, 0), 0);
        // The step is one frame plus the gap. With a frame 80 wide and a gap of 4, three
        // thumbnails start at 0, 84 and 168, and x ends at 252, which becomes the width of the
        // area, with a gap after the last one.
        x += frameWidth_ + kThumbnailGap;
    }
    // The highlight has to follow its thumbnail's new location. It does not scroll here, because
    // the area still has its old width.
    TALMO_RETURN_IF_ERROR(ShowSelection(0, 0));
    // A copy, since the location is replaced in the next statement.
    const CiRect area = keyframesArea_->Location();
    keyframesArea_->SetLocation(CiRect{area.top, area.left, frameHeight_, area.left + x},
                                0);
    // An area narrower than the background fits without scrolling, so the list goes back to its
    // start and the background shows in the space left over.
    if (keyframesArea_->Location().Width() < keyframesBackground_->Location().Width()) {
        keyframesList_->ScrollTo(0, 0);
        keyframesBackground_->Show(0);
    } else {
        keyframesBackground_->Hide(0);
    }
    // A shorter strip may leave the list scrolled beyond its end.
    keyframesList_->UpdateScrolling(0, 0);
    // Refreshed last, once the width of the area and the scroll position are settled.
    animationScrollbar_->Refresh(1);
    if (redraw) {
        return Invalidated(1);
    }
    return SetErr_(kTalmoNoErr);
}

long CAnimationPanel::ShowSelection(unsigned char redraw, unsigned char scroll) {
    if (selectionHighlight_ == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    // The unsigned comparison catches both ends in one test: -1 becomes 4294967295, which is at or
    // above any real count, as is an index beyond the last thumbnail.
    if (std::uint32_t(selectedIndex_) >= std::uint32_t(thumbnails_.Count())) {
        selectedIndex_ = -1;
    }
    if (selectedIndex_ >= 0) {
        const CiRect at = Entry(std::size_t(selectedIndex_))->Location();
        selectionHighlight_->SetLocation(at, 0);
        // In front of the thumbnails, which come in front of the area's
        // parts as they are added.
        selectionHighlight_->SetHighestPriority(0);
        selectionHighlight_->Show(0);
        if (scroll) {
            const long offset = keyframesList_->ScrollOffset();
            // Locations are relative to the area, and adding the scroll offset turns them into
            // positions within the list. With a list 300 wide and offset 0, a thumbnail from 252
            // to 332 sticks out on the right, so the list is scrolled to -252, which brings its
            // left edge to the start. One wholly in view causes no scrolling.
            if (at.left + offset < 0 ||
                at.right + offset > keyframesList_->Location().Width()) {
                keyframesList_->ScrollTo(-at.left, redraw);
                animationScrollbar_->Refresh(1);
            }
        }
    } else {
        // With nothing selected the highlight is emptied as well as hidden, so that no old
        // rectangle remains.
        selectionHighlight_->SetLocation(CiRect{}, 1);
        selectionHighlight_->Hide(0);
    }
    if (redraw) {
        return keyframesArea_->Invalidated(1);
    }
    return SetErr_(kTalmoNoErr);
}

bool CAnimationPanel::IsDurationFormat(const char* format) {
    // Tells whether a text from the element file can be handed to snprintf with one double as its
    // sole argument. "%.1f s" passes; "%d", "%s" and a lone "%" at the end do not, since they
    // would read an argument of the wrong type or are incomplete.
    if (format == nullptr) {
        return false;
    }
    int conversions = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        // "%%" prints a percent sign and takes no argument, so it does not count as a conversion.
        if (*p == '%') {
            continue;
        }
        // strchr also finds the terminating zero, so without the first test the loop would run
        // past the end of the text.
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) {
            ++p;
        }
        // Only digits are accepted as width and precision. A "*" fails the letter test below, as
        // it would take an extra int argument.
        while (*p >= '0' && *p <= '9') {
            ++p;
        }
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') {
                ++p;
            }
        }
        // A single "l" changes nothing for a floating conversion. A capital "L" is refused further
        // down, because it would expect a long double.
        if (*p == 'l') {
            ++p;
        }
        if (*p == '\0' || std::strchr("fFeEgGaA", *p) == nullptr) {
            return false;
        }
        ++conversions;
    }
    // Two conversions would read an argument that is not passed, and with none the duration would
    // not appear.
    return conversions == 1;
}

long CAnimationPanel::UpdateDurationText(unsigned char redraw) {
    CModevaDoc* doc = Doc();
    if (doc == nullptr || durationText_ == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    const double seconds = doc->Scene().GetKeyframes().GetDuration();
    char text[kFormatChars];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (IsDurationFormat(durationFormat_)) {
        std::snprintf(text, sizeof text, durationFormat_, seconds);
    } else {
        std::snprintf(text, sizeof text, "%.2f", seconds);
    }
#pragma GCC diagnostic pop
    // Done before the comparison, because the element's text was set with the local decimal sign
    // too.
    CIntlSupport::ConvertToIntlRadix(text);
    const char* shown = durationText_->TxString();
    // An unchanged text ends here, which spares the resizing and the redraw.
    if (shown != nullptr && std::strcmp(shown, text) == 0) {
        return SetErr_(kTalmoNoErr);
    }
    TALMO_RETURN_IF_ERROR(durationText_->SetTxLocalString(text, 0, 1, 1, 1, 1));
    // The new text may be wider or narrower than the old one, so the element is fitted to it
    // again.
    durationText_->ResizeAroundTx(1, 0, 1, C2iVector(0, 0), C2iVector(0, 0));
    if (redraw) {
        return durationText_->Invalidated(1);
    }
    return SetErr_(kTalmoNoErr);
}

// --- animation settings ----------------------------------------------------------------

CAnimationPanel::SettingsRunner CAnimationPanel::SetSettingsRunner(
    SettingsRunner runner) {
    // The former runner is returned so that a caller can put it back later.
    const SettingsRunner before = settingsRunner_;
    settingsRunner_ = runner;
    return before;
}

long CAnimationPanel::RunAnimationSettings() {
    CModevaDoc* doc = Doc();
    if (doc == nullptr || settingsRunner_ == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    TKeyframeInterpolator& keyframes = doc->Scene().GetKeyframes();
    double seconds = keyframes.GetDuration();
    std::int32_t rate = keyframes.GetFrameRate();
    // The runner works on local values, so with an answer other than kAnswerOk the key frames stay
    // as they are.
    if (settingsRunner_(seconds, rate) != kAnswerOk) {
        return SetErr_(kTalmoNoErr);
    }
    return ApplyAnimationSettings(seconds, rate);
}

long CAnimationPanel::ApplyAnimationSettings(double seconds,
                                             std::int32_t framesPerSecond) {
    CModevaDoc* doc = Doc();
    if (doc == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    TKeyframeInterpolator& keyframes = doc->Scene().GetKeyframes();
    // Starts from the current value, so a refused duration keeps the old one while an acceptable
    // frame rate is still taken, and the other way round.
    double duration = keyframes.GetDuration();
    bool refused = false;
    // The finite test and the upper limit also keep the conversion to a 32-bit integer in range.
    // The fraction is dropped: 12.9 becomes 12, while 0.3 and 0 both become 1.
    if (std::isfinite(seconds) && seconds >= 0.0 && seconds <= kLongestDuration) {
        // Whole seconds; a duration below one second is one second, not the
        // "not set" of 0.
        duration = seconds < 1.0 ? 1.0 : double(std::uint32_t(seconds));
    } else {
        refused = true;
    }
    std::int32_t rate = keyframes.GetFrameRate();
    if (framesPerSecond >= 1 && framesPerSecond <= 10000) {
        rate = framesPerSecond;
    } else {
        refused = true;
    }
    // One beep, even when both values were refused.
    if (refused) {
        TalmoBeep_();
    }
    // Saving an undo state only on a real change keeps empty steps out of the undo list. It has to
    // come before the setters, so that the state holds the old values.
    if (duration != keyframes.GetDuration() || rate != keyframes.GetFrameRate()) {
        doc->Scene().SaveUndoState();
        keyframes.SetDuration(duration);
        keyframes.SetFrameRate(rate);
    }
    return UpdateDurationText(1);
}

// --- buttons -------------------------------------------------------------------------

long CAnimationPanel::KeyframeEditButtonProc(CElement* element, CElement*& handled,
                                             const C2iVector&, CPlatformData&) {
    CAnimationPanel* panel = nullptr;
    CModevaDoc* doc = PanelDocument(panel);
    if (doc == nullptr) {
        return 0;
    }
    const std::int32_t selected = panel->selectedIndex_;
    long status = 0;
    switch (UserValue(element)) {
        case 1:
            // The new key frame goes right after the selected one: with 2 selected it is asked for
            // at 3. With no selection the index is -1, the value the press beyond the strip also
            // passes.
            status = doc->AddKeyframe(selected >= 0 ? selected + 1 : -1);
            break;
        case 2:
            // With Option held the button clears all key frames, provided the document allows it;
            // otherwise it removes the selected one.
            if (CPlatform::OptionDown()) {
                if (doc->CanClearKeyframes()) {
                    status = doc->ClearKeyframes();
                }
            } else if (selected >= 0) {
                status = doc->RemoveKeyframe(selected);
            }
            break;
        default:
            break;
    }
    // On an error the press is not marked as handled.
    if (status != 0) {
        return status;
    }
    handled = element;
    return 0;
}

long CAnimationPanel::TransportButtonProc(CElement* element, CElement*& handled,
                                          const C2iVector&, CPlatformData&) {
    CAnimationPanel* panel = nullptr;
    CModevaDoc* doc = PanelDocument(panel);
    if (doc == nullptr) {
        return 0;
    }
    const std::intptr_t value = UserValue(element);
    if (value == 2) {
        panel->resumePending_ = 0;
        handled = element;
        return 0;
    }
    if (value == 3) {
        handled = element;
        return doc->CanPlayAnimation() ? panel->Play() : 0;
    }
    if (value != 1 && value != 4) {
        handled = element;
        return 0;
    }
    const std::int32_t count = std::int32_t(panel->thumbnails_.Count());
    // An empty strip has nothing to step to. The test also keeps count - 1 from becoming -1 in the
    // comparison below.
    if (count == 0) {
        return 0;
    }
    panel->resumePending_ = 0;
    // A reference, so the steps below change the panel's own selection.
    std::int32_t& selected = panel->selectedIndex_;
    if (value == 1) {
        if (CPlatform::OptionDown()) {
            selected = 0;
        } else if (selected <= 0) {
            handled = element;
            return 0;
        } else {
            --selected;
        }
    } else {
        if (CPlatform::OptionDown()) {
            selected = count - 1;
        } else if (std::uint32_t(selected) >= std::uint32_t(count - 1)) {
            handled = element;
            return 0;
        } else {
            ++selected;
        }
    }
    // The highlight moves, and the list scrolls if needed, before the camera is looked up.
    TALMO_RETURN_IF_ERROR(panel->ShowSelection(1, 1));
    const TWorldCamera* camera = doc->Scene().GetKeyframes().GetKeyframe(selected);
    if (camera == nullptr) {
        // The strip is out of step with the key frames.
        return panel->RebuildThumbnails();
    }
    TALMO_RETURN_IF_ERROR(doc->SetWorldCameraFrom(*camera));
    handled = element;
    return 0;
}

long CAnimationPanel::AnimationOptionsButtonProc(CElement*, CElement*&, const C2iVector&,
                                                 CPlatformData&) {
    CAnimationPanel* panel = nullptr;
    CModevaDoc* doc = PanelDocument(panel);
    if (doc == nullptr || panel->ResEnv() == nullptr) {
        return 0;
    }
    TKeyframeInterpolator& keyframes = doc->Scene().GetKeyframes();
    const bool looping = keyframes.IsLooping();
    // The block below ends the menu and its texts before the choice is carried out, so they are
    // gone when the settings run.
    long choice = 0;
    {
        CIxText texts(*panel->ResEnv(), "$animation settings menu", -1);
        CPopupMenu menu(texts, 0);
        // Items 1 and 2 are a pair: one of them has state 1 and the other 0, according to whether
        // the animation loops.
        menu.SetItemState(1, looping ? 1 : 0, 1);
        menu.SetItemState(2, looping ? 0 : 1, 1);
        choice = menu.Run();
    }
    // Choosing the state that is already set does nothing and leaves no undo step.
    if ((choice == 1 && !looping) || (choice == 2 && looping)) {
        doc->Scene().SaveUndoState();
        keyframes.SetLooping(!looping);
        return panel->UpdateDurationText(1);
    }
    if (choice == 4) {
        return panel->RunAnimationSettings();
    }
    return 0;
}

long CAnimationPanel::KeyframesListButtonProc(CElement* element, CElement*& handled,
                                              const C2iVector& point, CPlatformData&) {
    CAnimationPanel* panel = nullptr;
    CModevaDoc* doc = PanelDocument(panel);
    if (doc == nullptr || panel->keyframesArea_ == nullptr) {
        return 0;
    }
    // The area ends after the last thumbnail and its gap, so a press to the right of it is on the
    // free part of the list and appends a key frame. A press further left stays unhandled here.
    if (point.x > panel->keyframesArea_->Location().right) {
        handled = element;
        return doc->AddKeyframe(-1);
    }
    return 0;
}

long CAnimationPanel::DurationButtonProc(CElement* element, CElement*& handled,
                                         const C2iVector&, CPlatformData&) {
    CAnimationPanel* panel = nullptr;
    CModevaDoc* doc = PanelDocument(panel);
    if (doc == nullptr) {
        return 0;
    }
    handled = element;
    const std::uint32_t now = CTimer::Ticks();
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32. The duration and its caption share this state, so one press on each also counts as a
    // double click.
    const bool twice = durationClicked_ && now - lastDurationClick_ < kDoubleClickTicks;
    lastDurationClick_ = now;
    durationClicked_ = true;
    if (twice) {
        return panel->RunAnimationSettings();
    }
    return 0;
}

long CAnimationPanel::KeyframeThumbnailButtonProc(CElement* element, CElement*& handled,
                                                  const C2iVector&, CPlatformData&) {
    // Set before the checks, so the press counts as handled even when an error is returned.
    handled = element;
    CAnimationPanel* panel = nullptr;
    CModevaDoc* doc = PanelDocument(panel);
    auto* thumbnail = dynamic_cast<CKeyFrameThumbnail*>(element);
    if (doc == nullptr || thumbnail == nullptr) {
        return SetErr_(1);
    }
    // Positions shift as key frames come and go, so the index is looked up in the table at each
    // press.
    std::int32_t index = -1;
    for (std::size_t i = 0; i < panel->thumbnails_.Count(); ++i) {
        if (panel->Entry(i) == thumbnail) {
            index = std::int32_t(i);
        }
    }
    if (index < 0) {
        return SetErr_(1);
    }
    panel->resumePending_ = 0;
    if (CPlatform::OptionDown()) {
        // The removal hint may reach RemoveThumbnail while this press is still running, which is
        // why the thumbnail is destroyed later from the queue.
        TALMO_RETURN_IF_ERROR(doc->RemoveKeyframe(index));
        WaitForOptionUp();
        return 0;
    }
    // The selection is stored first but shown only once the camera has been set; an error on the
    // way leaves the highlight where it was.
    panel->selectedIndex_ = index;
    const TWorldCamera* camera = doc->Scene().GetKeyframes().GetKeyframe(index);
    if (camera == nullptr) {
        return SetErr_(1);
    }
    TALMO_RETURN_IF_ERROR(doc->SetWorldCameraFrom(*camera));
    return panel->ShowSelection(1, 1);
}

void CAnimationPanel::WaitForOptionUp() {
    // Events are dispatched while waiting, so the application keeps responding and the release of
    // the key can be noticed.
    while (CPlatform::OptionDown()) {
        CAppl* appl = CAppl::appl_;
        // Looked up anew in each round, because a dispatched event may end the application.
        // Without this test a held key would keep a quitting program here.
        if (appl == nullptr || appl->Loop()->Quitting()) {
            return;
        }
        CPlatform::Dispatch();
        // A short rest that wakes on input.
        appl->Loop()->BackEnd()->Wait(10);
    }
}
