// The document's editing commands: photographs, primitives and the
// selection, texture extraction, solving and the camera's key frames.
#include <cstdint>
#include <memory>
#include <string>

#include "app/document/modevadoc.h"
#include "app/document/progressbar.h"
#include "app/document/shellutil.h"
#include "drawing/handlers/drask3ddrawhandler.h"
#include "drawing/imagestreamer.h"
#include "model/exceptions.h"
#include "model/extractionsettings.h"
#include "model/hostservices.h"
#include "model/uistring.h"
#include "platform/talmo/filedialog.h"
#include "platform/talmo/modality.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"
#include "rastrel/imlink.h"
#include "scene/camera/worldcamera.h"
#include "scene/creation.h"
#include "scene/deletion.h"
#include "scene/keyframeinterpolator.h"
#include "scene/objectcommands.h"
#include "scene/solvecommand.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// The "$strings" texts of the commands.
constexpr long kOutOfMemoryText = 11;
constexpr long kDuplicatePhotoText = 34;
constexpr long kPhotoFolderText = 35;
constexpr long kUnreadablePhotoText = 36;
constexpr long kNoSelectionText = 37;
constexpr long kNoStackedFloorText = 38;
constexpr long kNoStackedCurtainText = 39;
constexpr long kLargePhotoText = 45;
constexpr long kReadOnlyPhotoText = 46;
// The "$engine strings" text of a failure without a message of its own.
constexpr long kFailureEngineCode = -1;

// What the scene's observer hears once the textures are extracted.
constexpr int kNotifyTexturesExtracted = 3;

// Both folder look-ups in AddPhotograph share one stack buffer of this size; each result is copied
// into a std::string before the buffer is used again.
constexpr std::size_t kFolderBytes = 4096;
// Solve gives this number to both the progress bar and the solver, so the two must stay equal for
// the bar to match the work.
constexpr std::int32_t kSolveSteps = 20;
// The level bias of the divisor that asks for the coarsest textures.
constexpr std::int32_t kCoarsestBias = -20;

// Copies eye, angles, focal length and center, and touches nothing else in the target. It serves
// both directions: a new photograph takes the world camera's view, and a chosen photograph gives
// its view back to the world camera.
void CopyCamera(const TWorldCamera& from, TWorldCamera& to) {
    to.SetEye(from.GetEye());
    to.SetAngles(from.GetAngles());
    to.SetFocalLength(from.GetFocalLength());
    to.SetCenter(from.GetCenter());
}

// One pointer for the whole process, shared by the documents and null until SetPreferences is
// called. DeleteSelection and ExtractTextures therefore test it before use.
CModevaDoc::MPreferences*& Preferences() {
    static CModevaDoc::MPreferences* preferences = nullptr;
    return preferences;
}

// Rounds down by counting up: for 8, 1 and 4 fit but 9 does not, so the root is 2. The counter is
// 64 bits wide because for n near 2^32 the last trial is 65536 squared, which would wrap to 0 in
// 32 bits and never end the loop. At most 65535 steps are taken.
std::uint32_t IntegerSquareRoot(std::uint32_t n) {
    std::uint64_t root = 0;
    while ((root + 1) * (root + 1) <= n) {
        ++root;
    }
    return static_cast<std::uint32_t>(root);
}

// Counts the halvings down to 1, so 5 goes 5, 2, 1 and gives 2. Both 0 and 1 give 0.
std::int32_t FloorLog2(std::uint32_t n) {
    std::int32_t log = 0;
    while (n > 1) {
        n >>= 1;
        ++log;
    }
    return log;
}

}  // namespace

CModevaDoc::MPreferences::~MPreferences() = default;

// Hands back the former pointer so that a caller can put it back later. The object is not owned
// here: it must outlive its installation, or be replaced by null before it goes.
CModevaDoc::MPreferences* CModevaDoc::SetPreferences(MPreferences* preferences) {
    MPreferences* before = Preferences();
    Preferences() = preferences;
    return before;
}

// ---- photographs ---------------------------------------------------------------

long CModevaDoc::AddPhotograph() {
    CImLink* acquired = nullptr;
    const long acquisition =
        CImLink::Acquire(acquired, nullptr, CImLink::kFile, nullptr, 0);
    // The link goes on every way out.
    std::unique_ptr<CImLink> link(acquired);
    // A cancelled dialog counts as success and changes nothing. It is tested before the general
    // failure test, which would otherwise pass the cancel code on as an error.
    if (acquisition == kTalmoDialogCancelled) {
        return SetErr_(kTalmoNoErr);
    }
    if (acquisition != 0 || link == nullptr) {
        // An acquisition that reports 0 but gives no link still has to fail, so it is answered
        // with 1.
        return SetErr_(acquisition != 0 ? acquisition : 1);
    }
    const CFileSp file = link->FileSpec();
    const std::string path = file.Path();
    // Photographs are named by their file name: they all live in the
    // document's folder.
    const std::string name = file.FileName();
    // This looks at the file name alone and comes before the folder test, so a file of the same
    // name from another folder is reported as a duplicate.
    if (scene_->FindImage(TRefString(name.c_str())) != nullptr) {
        ShowShellString(kDuplicatePhotoText);
        return SetErr_(1);
    }
    unsigned char readOnly = 0;
    TALMO_RETURN_IF_ERROR(GetReadOnlyProbe()(file, readOnly));
    if (readOnly != 0) {
        ShowShellString(kReadOnlyPhotoText);
        return SetErr_(1);
    }
    char buffer[kFolderBytes];
    TALMO_RETURN_IF_ERROR(GetFileSpecFolder(file, buffer, sizeof buffer));
    const std::string photoFolder = buffer;
    // Without a document file or a photograph folder there is nothing to compare with: the first
    // photograph may come from anywhere, and its folder is adopted further down. Afterwards both
    // folders are obtained through GetFileSpecFolder, so they have the same form and a plain
    // string comparison is enough.
    if (documentFile_ != 0 || photographFolder_ != 0) {
        TALMO_RETURN_IF_ERROR(GetFileSpecFolder(File(), buffer, sizeof buffer));
        const std::string documentFolder = buffer;
        if (photoFolder != documentFolder) {
            ShowMessage(TUIString(LoadShellString(kPhotoFolderText).c_str())
                            .Format(TUIString(documentFolder.c_str())));
            return SetErr_(1);
        }
    }
    if (MShellHost* host = MShellHost::Of(CAppl::appl_)) {
        host->SetWorkingFolder(photoFolder.c_str());
    }

    // Finding a streamer for the path is not enough; it must also recognize the file itself. A
    // text file named notes.jpg is refused here.
    const TImageStreamer* streamer = TStreamerFactory::FindStreamer(path.c_str());
    if (streamer == nullptr || !streamer->Recognize(TRefString(path.c_str()))) {
        ShowShellString(kUnreadablePhotoText);
        return SetErr_(1);
    }
    int width = 0;
    int height = 0;
    // A size that was read but is zero or negative is refused too, which leaves two positive
    // factors for the pixel limit below.
    if (!streamer->ReadSize(TRefString(path.c_str()), width, height) || width <= 0 ||
        height <= 0) {
        ShowShellString(kUnreadablePhotoText);
        return SetErr_(1);
    }
    // The product is taken in 64 bits, since two large int sides could overflow. The limit itself
    // is allowed: 2500 x 2000 gives 5,000,000 and passes, 2500 x 2001 gives 5,002,500 and does
    // not.
    if (std::int64_t(width) * std::int64_t(height) > kMaxPhotographPixels) {
        ShowShellString(kLargePhotoText);
        return SetErr_(1);
    }

    // Saved after the checks on the file, so a photograph refused by them leaves no undo step, and
    // before the first change to the scene.
    scene_->SaveUndoState();
    // Noted before the new image is added, while the current image is still the placeholder.
    TWorldImage* placeholder =
        placeholderOnly_ != 0 ? scene_->GetCurrentImage() : nullptr;
    auto image = std::make_unique<TWorldImage>(TRefString(name.c_str()));
    // Ownership moves into the scene with AddImage; this plain pointer is kept for the steps that
    // follow.
    TWorldImage* added = image.get();
    CopyCamera(scene_->GetWorldCamera(), added->GetCamera());
    if (!scene_->AddImage(std::move(image))) {
        ShowShellString(kUnreadablePhotoText);
        return SetErr_(1);
    }
    // The placeholder goes only once the photograph is in.
    if (placeholderOnly_ != 0) {
        placeholderOnly_ = 0;
        // The comparison with the added image keeps the new photograph from being removed in the
        // placeholder's place.
        if (placeholder != nullptr && placeholder != added) {
            scene_->RemoveImage(placeholder);
        }
    }
    // The first photograph settles the folder that later ones are compared with.
    if (documentFile_ == 0 && photographFolder_ == 0) {
        UsePhotographFolder(photoFolder);
    }
    scene_->SetCurrentImage(added);
    // Adding a photograph leaves any other mode for edit mode. The scene is notified only if the
    // mode really changed.
    if (scene_->GetEditLocked() != kEditMode) {
        scene_->SetEditLocked(kEditMode);
        scene_->Notify(TWorldScene::kNotifyGeometryChanged);
    }
    // The second value is the address of the image's own name, so a view may read it only while
    // the image exists.
    return UpdateAllViews(kHintPhotoAdded, -1,
                          reinterpret_cast<std::intptr_t>(&added->GetNameRef()), 0, 0,
                          nullptr);
}

// Keeps at least one image in the scene: with a single image, or without a current one, it returns
// success and sends no hint.
long CModevaDoc::DeleteCurrentPhotograph() {
    if (scene_->ImageCount() < 2 || scene_->GetCurrentImage() == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    // The interaction is reset while the image still exists, before anything is deleted.
    if (MMainView* view = MainView()) {
        view->ResetInteraction();
    }
    // The hint needs a name that outlives the image, so it is held in a local object. Its address
    // is valid during UpdateAllViews and no longer; a view must not keep it.
    const TRefString name = scene_->GetCurrentImage()->GetNameRef();
    scene_->DeleteCurrentImage();
    return UpdateAllViews(kHintPhotoDeleted, reinterpret_cast<std::intptr_t>(&name), 0, 0,
                          0, nullptr);
}

// Overwrites the world camera with the photograph's camera, so the former viewpoint is lost unless
// it was stored elsewhere. A null photograph is refused before anything changes.
long CModevaDoc::SetCurrentPhotograph(TWorldImage* photograph) {
    if (photograph == nullptr) {
        return SetErr_(kTalmoRefused);
    }
    scene_->SetCurrentImage(photograph);
    CopyCamera(photograph->GetCamera(), scene_->GetWorldCamera());
    return UpdateAllViews(kHintPhotoCurrent,
                          reinterpret_cast<std::intptr_t>(&photograph->GetNameRef()), 0,
                          0, 0, nullptr);
}

long CModevaDoc::SetWorldCameraFrom(const TWorldCamera& camera) {
    CopyCamera(camera, scene_->GetWorldCamera());
    return UpdateAllViews(kHintGeometryChanged, 0, 0, 0, 0, nullptr);
}

long CModevaDoc::ViewFromCurrentPhotograph() {
    TWorldImage* current = scene_->GetCurrentImage();
    if (current == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    return SetWorldCameraFrom(current->GetCamera());
}

// Asks the image to open its photo rather than looking at a flag, so an image in the scene whose
// file is absent gives false.
bool CModevaDoc::CurrentPhotographOpens() {
    TWorldImage* current = scene_->GetCurrentImage();
    return current != nullptr && current->OpenPhoto() != nullptr;
}

// ---- primitives and the selection ------------------------------------------------

long CModevaDoc::CreatePrimitive(int kind, bool stacked, bool align, bool concentric,
                                 std::int32_t extra) {
    // Both ends of the range are valid kinds. This refusal and the stacking ones below show a
    // message and return success; a refusal by the scene returns 1 without a message from here.
    if (kind < kCreateLine || kind > kCreateCurtainAroundScene) {
        CPlatform::NotifyError("$$$ Unknown primitive");
        return SetErr_(kTalmoNoErr);
    }
    // Comes before the tests for particular kinds, so a stacked floor without a selection gets the
    // message about the selection. RequireSelection has already shown it, which is why nothing
    // more is said here.
    if (stacked && RequireSelection() == 1) {
        return SetErr_(kTalmoNoErr);
    }
    if (stacked && kind == kCreateFloorPolygon) {
        ShowShellString(kNoStackedFloorText);
        return SetErr_(kTalmoNoErr);
    }
    if (stacked && kind == kCreateCurtainAroundScene) {
        ShowShellString(kNoStackedCurtainText);
        return SetErr_(kTalmoNoErr);
    }
    // A negative count is out of every range: the scene refuses it.
    const std::uint32_t count = extra < 0 ? kMaxCreationCount + 1 : std::uint32_t(extra);
    if (!CreatePrimitiveOfKind(*scene_, kind, stacked, count, align, concentric)) {
        return SetErr_(1);
    }
    return UpdateAllViews(kHintPrimitiveCreated, 0, 0, 0, 0, nullptr);
}

bool CModevaDoc::HasSelection() const {
    return scene_->GetSelectedPrimitive() != nullptr;
}

bool CModevaDoc::CanDeleteSelection() const {
    return SelectionCanDelete(*scene_);
}

// Without a selection this is a successful no-op. Otherwise the interaction is reset first, then
// the primitive is deleted, then the views are told, and solo mode is ended last.
long CModevaDoc::DeleteSelection() {
    if (!HasSelection()) {
        return SetErr_(kTalmoNoErr);
    }
    if (MMainView* view = MainView()) {
        view->ResetInteraction();
    }
    ::DeleteSelection(*scene_);
    const long status = UpdateAllViews(kHintPrimitiveDeleted, 0, 0, 0, 0, nullptr);
    // With preferences installed, the status of ending solo mode is returned in place of the
    // views' status.
    if (MPreferences* preferences = Preferences()) {
        return preferences->SetSoloMode(false, true);
    }
    return status;
}

// Reports only whether the clone was made; no hint is sent to the views from here.
long CModevaDoc::CloneSelection(bool shareOrientation) {
    if (!::CloneSelection(*scene_, shareOrientation)) {
        return SetErr_(1);
    }
    return SetErr_(kTalmoNoErr);
}

bool CModevaDoc::CanUnfixY() const {
    return SelectionCanUnfixY(*scene_);
}

bool CModevaDoc::CanUnfixP() const {
    return SelectionCanUnfixP(*scene_);
}

bool CModevaDoc::CanUnfixO() const {
    return SelectionCanUnfixO(*scene_);
}

bool CModevaDoc::CanRotate90() const {
    return SelectionCanRotate90(*scene_);
}

bool CModevaDoc::IsStacked() const {
    return SelectionIsStacked(*scene_);
}

// Shared path of the unfix, rotate and unstack commands. The query runs again here, so a command
// called without asking first returns 1 and changes nothing. The query and the command must be a
// matching pair.
long CModevaDoc::RunSelectionCommand(bool (*can)(const TWorldScene&),
                                     void (*command)(TWorldScene&)) {
    if (!can(*scene_)) {
        return SetErr_(1);
    }
    command(*scene_);
    return UpdateAllViews(kHintParametersChanged, 0, 0, 0, 0, nullptr);
}

long CModevaDoc::UnfixY() {
    return RunSelectionCommand(&SelectionCanUnfixY, &SelectionUnfixY);
}

long CModevaDoc::UnfixP() {
    return RunSelectionCommand(&SelectionCanUnfixP, &SelectionUnfixP);
}

long CModevaDoc::UnfixO() {
    return RunSelectionCommand(&SelectionCanUnfixO, &SelectionUnfixO);
}

long CModevaDoc::Rotate90() {
    return RunSelectionCommand(&SelectionCanRotate90, &SelectionRotate90);
}

long CModevaDoc::Unstack() {
    return RunSelectionCommand(&SelectionIsStacked, &SelectionUnstack);
}

bool CModevaDoc::CanDeletePins() const {
    return SelectionIsEditable(*scene_, false);
}

bool CModevaDoc::CanDeletePinsInPhotograph() const {
    return SelectionIsEditable(*scene_, true);
}

long CModevaDoc::DeletePins() {
    return DeletePinsOfSelection(false);
}

long CModevaDoc::DeletePinsInPhotograph() {
    return DeletePinsOfSelection(true);
}

// Uses the same test as the two queries, with the same flag, so command and query agree. The
// refresh goes to the main view alone and not through UpdateAllViews.
long CModevaDoc::DeletePinsOfSelection(bool currentPhotoOnly) {
    if (!SelectionIsEditable(*scene_, currentPhotoOnly)) {
        return SetErr_(1);
    }
    ::DeletePinsOfSelection(*scene_, currentPhotoOnly);
    if (MMainView* view = MainView()) {
        view->ResetInteraction();
        // MMainView does not offer Update itself, so the cast looks for the CTalmoView side of the
        // same object. A main view without one is merely reset.
        if (auto* observer = dynamic_cast<CTalmoView*>(view)) {
            return observer->Update(kHintRefresh, 0, 0, 0, 0);
        }
    }
    return SetErr_(kTalmoNoErr);
}

// Shows the message itself and returns 1, so callers only have to stop.
long CModevaDoc::RequireSelection() {
    if (!HasSelection()) {
        ShowShellString(kNoSelectionText);
        return SetErr_(1);
    }
    return SetErr_(kTalmoNoErr);
}

// ---- textures and solving ----------------------------------------------------------

std::int32_t CModevaDoc::TextureLevelBias(std::uint32_t divisor) {
    // The all-ones divisor is a marker and not a number to compute with; the formula below would
    // give -15 for it instead of -20.
    if (divisor == 0xFFFFFFFFu) {
        return kCoarsestBias;
    }
    // The bias is minus the base-two logarithm of the square root, rounded down twice: 16 gives 4,
    // then 2, so -2; 8 gives 2, then 1, so -1. Divisor 0 has root 0 and gives bias 0.
    const std::uint32_t root = IntegerSquareRoot(divisor);
    return root == 0 ? 0 : -FloorLog2(root);
}

// The quality, level bias and sharing settings are global and must be set before the scene
// extracts. They stay as set after the call, also when it fails.
long CModevaDoc::ExtractTextures(bool final) {
    try {
        scene_->UpdateWorldObjects(false);
        TDrask3DDrawHandler handler;
        CProgressBar progress;
        SetTextureFinalQuality(final);
        MPreferences* preferences = Preferences();
        // Without preferences the divisor is 1, which gives bias 0, and the sharing setting keeps
        // its present value.
        const std::uint32_t divisor = preferences == nullptr ? 1
                                      : final ? preferences->FinalTextureReduction()
                                              : preferences->QuickTextureReduction();
        SetTextureLevelBias(TextureLevelBias(divisor));
        SetUseSharedTextures(preferences != nullptr ? preferences->SharedTextures()
                                                    : GetUseSharedTextures());
        scene_->ExtractTextures(handler, progress, CPlatform::ControlDown());
        scene_->Notify(kNotifyTexturesExtracted);
    } catch (const TMemoryException&) {
        // Both failures become a message and a status, and return before the views are told that
        // textures were extracted.
        ShowShellString(kOutOfMemoryText);
        return SetErr_(kTalmoMemory);
    } catch (const TReconException&) {
        ShowMessage(EngineErrorMessage(kFailureEngineCode));
        return SetErr_(1);
    }
    return UpdateAllViews(kHintTexturesExtracted, 0, 0, 0, 0, nullptr);
}

// Returns success however the solver ends, and sends no hint of its own. The busy pointer is a
// local object, so it lasts until the function returns.
long CModevaDoc::Solve() {
    CPointerBusy busy;
    if (MMainView* view = MainView()) {
        view->ResetInteraction();
    }
    CProgressBar progress(0, kSolveSteps);
    SolveSceneWithProgress(*scene_, progress, kSolveSteps);
    return SetErr_(kTalmoNoErr);
}

// ---- key frames ----------------------------------------------------------------------

bool CModevaDoc::HasKeyframes() const {
    return scene_->GetKeyframes().KeyframeCount() > 0;
}

bool CModevaDoc::CanPlayAnimation() const {
    // A single key frame leaves nothing to move between, so two are needed.
    return scene_->GetKeyframes().KeyframeCount() > 1;
}

bool CModevaDoc::CanAddKeyframe() const {
    return CanSetSceneMode(kNavigationMode);
}

bool CModevaDoc::CanClearKeyframes() const {
    return scene_->GetKeyframes().KeyframeCount() >= 2 && InNavigationMode();
}

long CModevaDoc::AddKeyframe(std::int32_t position) {
    TKeyframeInterpolator& keyframes = scene_->GetKeyframes();
    const std::int32_t count = keyframes.KeyframeCount();
    // Only an index of an existing key frame inserts. With three key frames, 1 inserts at 1, while
    // 3, -1 or 9 append and are passed on as -1.
    const bool insert = position >= 0 && position < count;
    scene_->SaveUndoState();
    if (!keyframes.AddKeyframe(scene_->GetWorldCamera(), insert ? position : -1)) {
        return SetErr_(1);
    }
    // Where the key frame went: the given position, or the end.
    const std::int32_t index = insert ? position : count;
    return UpdateAllViews(kHintKeyframeAdded, index,
                          reinterpret_cast<std::intptr_t>(&scene_->GetWorldCamera()), 0,
                          0, nullptr);
}

long CModevaDoc::RemoveKeyframe(std::int32_t index) {
    TKeyframeInterpolator& keyframes = scene_->GetKeyframes();
    // The unsigned comparison also catches negative indexes: -1 becomes 4294967295, which is
    // beyond any count. Such an index is ignored before an undo state is saved.
    if (std::uint32_t(index) >= std::uint32_t(keyframes.KeyframeCount())) {
        return SetErr_(kTalmoNoErr);
    }
    scene_->SaveUndoState();
    if (!keyframes.RemoveKeyframe(index)) {
        return SetErr_(1);
    }
    return UpdateAllViews(kHintKeyframeRemoved, index, 0, 0, 0, nullptr);
}

long CModevaDoc::RemoveLastKeyframe() {
    const std::int32_t count = scene_->GetKeyframes().KeyframeCount();
    if (count == 0) {
        return SetErr_(kTalmoNoErr);
    }
    return RemoveKeyframe(count - 1);
}

// The conditions of CanClearKeyframes are not tested here; the views get the hint whatever the
// count was.
long CModevaDoc::ClearKeyframes() {
    scene_->SaveUndoState();
    scene_->GetKeyframes().Clear();
    return UpdateAllViews(kHintKeyframesCleared, 0, 0, 0, 0, nullptr);
}

// Needs a main view that is also a CTalmoView. Without one it returns before playback begins, and
// the world camera keeps its pose; after playback the camera stays where the last step left it.
long CModevaDoc::PlayAnimation() {
    auto* view = dynamic_cast<CTalmoView*>(MainView());
    if (view == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    TKeyframeInterpolator& keyframes = scene_->GetKeyframes();
    keyframes.BeginPlayback(0, 0);
    CProgressBar progress(0, keyframes.FrameCount());
    while (!progress.IsCancelled()) {
        // Step poses the world camera and returns false when the animation ends. The final pose is
        // therefore set without a refresh from this loop: n frames give n - 1 refreshes.
        if (!keyframes.Step(scene_->GetWorldCamera())) {
            break;
        }
        progress.Step();
        const long status = view->Update(kHintRefresh, 0, 0, 0, 0);
        // A view that fails ends the playback, and its status is returned; a cancel ends it with
        // success.
        if (status != 0) {
            return SetErr_(status);
        }
    }
    return SetErr_(kTalmoNoErr);
}
