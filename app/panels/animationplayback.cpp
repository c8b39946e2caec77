// Playback of the camera animation: a loop of its own on the application's
// thread that steps the world camera through the key-frame path and
// redraws the main view, paced by the key frames' frame rate, until the
// path ends, a stop or a pause.
//
// While it runs, normal input is off: the menu bar is disabled, the
// standard layer hears no heartbeat, press or key, the host canvas's
// element takes keys through PlaybackKeyProc, and presses are read from
// the queue (a press on "$stop" stops, one on "$play" pauses) and then
// dropped. Each pass:
//
//   presses -> heartbeat (keys, quit) -> wait for the frame's time
//           -> step the camera -> draw -> loop or stop -> hover, selection
//           -> present
#include <cstdint>

#include "app/document/modevadoc.h"
#include "app/panels/animationpanel.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/canvas.h"
#include "platform/talmo/menumodel.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/timer.h"
#include "scene/keyframeinterpolator.h"
#include "scene/worldscene.h"

namespace {

// A press on "$play" this soon after the start or a toggle is not taken.
constexpr std::uint32_t kToggleGuardMs = 200;

MPlaybackHost* gPlaybackHost = nullptr;

// Whether |desktop| lies in |element|'s rectangle, its edges included.
bool Inside(CElement* element, const C2iVector& desktop) {
    if (element == nullptr) {
        return false;
    }
    const C2iVector p = element->TalmoDesktopToLocal(desktop);
    const CiRect r = element->LocalLocation();
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

C2iVector PointerNow() {
    int x = 0;
    int y = 0;
    CPlatform::PointerLoc(&x, &y);
    return C2iVector(x, y);
}

bool Quitting() {
    return CAppl::appl_ != nullptr && CAppl::appl_->Loop()->Quitting();
}

// What playback switches off, and puts back as it was.
class CPlaybackInput {
  public:
    CPlaybackInput(CElement* keyElement, CElement* layer, CElKeyProc key)
        : keyElement_(keyElement), layer_(layer) {
        CPlatform::FlushQueue();
        if (CMenuBar* bar = CPlatform::AppMenuBar()) {
            bar->SetBarEnabled(false);
        }
        if (keyElement_ != nullptr) {
            previousKey_ = keyElement_->TKey();
            keyElement_->SetKey(key);
        }
        if (layer_ != nullptr) {
            for (int i = 0; i < 3; ++i) {
                wanted_[i] = layer_->Wanted(kBits[i]) != 0;
                layer_->SetWanted(kBits[i], 0);
            }
        }
    }
    ~CPlaybackInput() {
        CPlatform::FlushQueue();
        if (keyElement_ != nullptr) {
            keyElement_->SetKey(previousKey_);
        }
        if (layer_ != nullptr) {
            for (int i = 0; i < 3; ++i) {
                layer_->SetWanted(kBits[i], wanted_[i] ? 1 : 0);
            }
        }
        if (CMenuBar* bar = CPlatform::AppMenuBar()) {
            bar->SetBarEnabled(true);
        }
    }
    CPlaybackInput(const CPlaybackInput&) = delete;
    CPlaybackInput& operator=(const CPlaybackInput&) = delete;

  private:
    static constexpr CElement::EWantsMessage kBits[3] = {
        CElement::kWantsHeartbeat, CElement::kWantsButton, CElement::kWantsKey};
    CElement* keyElement_;
    CElement* layer_;
    CElKeyProc previousKey_ = nullptr;
    bool wanted_[3] = {};
};

}  // namespace

MPlaybackHost::~MPlaybackHost() = default;

void MPlaybackHost::Heartbeat() {
    CAppl* appl = CAppl::appl_;
    if (appl == nullptr) {
        return;
    }
    if (CPlatform::IsFrontProcess()) {
        appl->Pulse();
    }
    CPlatform::Dispatch();
}

void MPlaybackHost::Wait(std::uint32_t ms) {
    if (CAppl* appl = CAppl::appl_) {
        appl->Loop()->BackEnd()->Wait(ms);
    }
}

void MPlaybackHost::Present() {}

CElement* MPlaybackHost::KeyElement() {
    CAppl* appl = CAppl::appl_;
    if (appl == nullptr || appl->Canvas() == nullptr) {
        return nullptr;
    }
    return static_cast<CElement*>(appl->Canvas()->Root());
}

CElement* MPlaybackHost::StandardLayer() {
    return nullptr;
}

void SetPlaybackHost(MPlaybackHost* host) {
    gPlaybackHost = host;
}

MPlaybackHost& PlaybackHost() {
    static MPlaybackHost fallback;
    return gPlaybackHost != nullptr ? *gPlaybackHost : fallback;
}

void CAnimationPanel::TakePlaybackPress(CTimer& timer) {
    const C2iVector at = PointerNow();
    if (Inside(stopButton_, at)) {
        stopRequested_ = 1;
        resumePending_ = 0;
    } else if (timer.DeltaMilliSeconds() > kToggleGuardMs && Inside(playButton_, at)) {
        if (playButton_ != nullptr) {
            playButton_->SetValue(paused_ ? 1.0 : 0.0, 0, 1, 0);
        }
        paused_ = paused_ ? 0 : 1;
        timer.Restart();
        if (paused_) {
            resumePending_ = 1;
            if (CModevaDoc* doc = Doc()) {
                resumeStep_ = doc->Scene().GetKeyframes().CurrentStep();
            }
        }
    }
}

long CAnimationPanel::Play() {
    CModevaDoc* doc = Doc();
    // A press that reaches "$play" while playing plays no second time.
    if (playing_ || doc == nullptr || !doc->CanPlayAnimation()) {
        return SetErr_(kTalmoNoErr);
    }
    TWorldScene& scene = doc->Scene();
    TWorldCamera& world = scene.GetWorldCamera();
    TKeyframeInterpolator& keyframes = scene.GetKeyframes();
    auto* view = dynamic_cast<CTalmoView*>(doc->MainView());
    const std::int32_t rate = keyframes.GetFrameRate();
    if (view == nullptr || keyframes.FrameCount() <= 0 || rate <= 0) {
        return SetErr_(kTalmoNoErr);
    }

    const std::uint32_t count = std::uint32_t(thumbnails_.Count());
    if (std::uint32_t(selectedIndex_) >= count - 1) {
        selectedIndex_ = 0;
    }
    if (resumePending_) {
        keyframes.BeginPlayback(selectedIndex_, resumeStep_);
        resumePending_ = 0;
        resumeStep_ = 0;
    } else {
        selectedIndex_ = 0;
        keyframes.BeginPlayback(0, 0);
    }
    TALMO_RETURN_IF_ERROR(ShowSelection(1, 1));
    if (playButton_ != nullptr) {
        playButton_->SetValue(1.0, 0, 1, 0);
    }
    stopRequested_ = 0;
    paused_ = 0;
    framesPlayed_ = 0;
    playing_ = true;
    CTimer toggled;

    MPlaybackHost& host = PlaybackHost();
    long status = kTalmoNoErr;
    {
        CPlaybackInput input(host.KeyElement(), host.StandardLayer(), &PlaybackKeyProc);
        toggled.Restart();
        // Frame n of this run is due n / rate seconds after its start.
        const std::uint32_t start = CTimer::MilliSeconds();
        std::uint64_t drawn = 0;
        while (status == 0 && !stopRequested_ && !paused_) {
            // Presses first: the heartbeat's dispatch would hand them on.
            if (CAppl::appl_ != nullptr) {
                CAppl::appl_->Loop()->Pump();
            }
            if (CPlatform::ButtonDownsInQueue() > 0) {
                TakePlaybackPress(toggled);
                CPlatform::FlushQueue();
                continue;
            }
            host.Heartbeat();
            if (Quitting()) {
                // The window was closed: a stop, so that all is put back
                // before the program ends.
                stopRequested_ = 1;
                resumePending_ = 0;
            }
            if (stopRequested_ || paused_) {
                break;
            }
            const std::uint32_t due =
                start + std::uint32_t(drawn * 1000u / std::uint32_t(rate));
            const std::uint32_t now = CTimer::MilliSeconds();
            if (std::int32_t(due - now) > 0) {
                // Sleeps until then or until input comes, and looks again.
                host.Wait(due - now);
                continue;
            }
            const bool more = keyframes.Step(world);
            status = view->Update(kHintRefresh, 0, 0, 0, 0);
            ++drawn;
            ++framesPlayed_;
            if (status != 0) {
                break;
            }
            if (!more) {
                if (keyframes.IsLooping()) {
                    keyframes.BeginPlayback(0, 0);
                } else {
                    stopRequested_ = 1;
                }
            }
            const C2iVector pointer = PointerNow();
            for (CControl* button : {playButton_, stopButton_}) {
                if (button != nullptr) {
                    button->Heartbeat(button->TalmoDesktopToLocal(pointer));
                }
            }
            if (keyframes.CurrentSegment() != selectedIndex_) {
                selectedIndex_ = keyframes.CurrentSegment();
                status = ShowSelection(1, 1);
            }
            host.Present();
        }
        if (status == 0 && stopRequested_) {
            selectedIndex_ = 0;
            status = ShowSelection(1, 1);
            if (status == 0) {
                if (const TWorldCamera* first = keyframes.GetKeyframe(0)) {
                    status = doc->SetWorldCameraFrom(*first);
                }
            }
        }
        if (playButton_ != nullptr) {
            playButton_->SetValue(0.0, 0, 1, 0);
        }
    }
    stopRequested_ = 0;
    paused_ = 0;
    playing_ = false;
    return SetErr_(status);
}

long CAnimationPanel::PlaybackKeyProc(CElement* element, CElement*& handled,
                                      CPlatformData& data) {
    handled = element;
    CAnimationPanel* panel = sInstance;
    if (panel == nullptr || data.message != long(eTalmoEvent::kKeyDown)) {
        return 0;
    }
    const std::intptr_t character = data.lParam;
    if (character != 0 && character != 27 && (character | 0x20) == 'a') {
        if (panel->playButton_ != nullptr) {
            panel->playButton_->SetValue(panel->paused_ ? 1.0 : 0.0, 0, 1, 0);
        }
        panel->paused_ = 1;
        panel->resumePending_ = 1;
        if (CModevaDoc* doc = panel->Doc()) {
            panel->resumeStep_ = doc->Scene().GetKeyframes().CurrentStep();
        }
    } else if ((character == 0 || character == 27) && data.wParam == kVkEscape) {
        panel->stopRequested_ = 1;
        panel->resumePending_ = 0;
    }
    return 0;
}
