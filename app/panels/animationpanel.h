// The animation panel: the scene's camera key frames as a horizontal,
// scrollable strip of thumbnails with the selected one highlighted, the
// buttons that add, remove and step through key frames and play the
// animation, the options menu (looping, the animation settings) and the
// animation's duration.
//
// The panel never edits the key frames itself: every change goes through
// the document's key-frame commands, which announce it with a view hint,
// and the panel follows the hints (Update). It is built from the element
// file's "$animation panel" (class "anim") and finished by the bottom
// panels.
#pragma once

#include <cstdint>

#include "app/document/talmodocument.h"
#include "platform/talmo/mempool.h"
#include "platform/vantrel/control.h"

class CImage;
class CKeyFrameThumbnail;
class CElement;
class CModevaDoc;
class CScrollBar;
class CScrollList;
class CTimer;
class CTxElement;
class TWorldCamera;

extern const char kCAnimationPanelResType[];

class CAnimationPanel : public CControl, public CTalmoView {
  public:
    // The gap between two thumbnails of the strip, in pixels.
    static constexpr long kThumbnailGap = 6;
    // Two clicks on the duration closer than this many ticks open the
    // settings.
    static constexpr std::uint32_t kDoubleClickTicks = 20;
    // The size of DurationFormat, the terminator included.
    static constexpr std::size_t kFormatChars = 256;

    explicit CAnimationPanel(const CElemCreate& creation);
    ~CAnimationPanel() override;

    VANTREL_RECORD_CLASS(CAnimationPanel)
    // Subscribe and unsubscribe the class "anim" with the element registry.
    static unsigned char Initialize();
    static unsigned char Terminate();

    // Finds the parts, binds their procedures, sets up the strip and loads
    // the frame image: 0, 14 for a missing part, 9 without memory, or the
    // framework's error for a frame image that cannot be loaded.
    long FinishCreate(CExObject& parms) override;

    // The document's hints: 1 empties the strip; 3, 62, 300 and 301
    // rebuild it; 41 renders it again; 60 inserts thumbnail a (b the world
    // camera); 61 removes thumbnail a.
    long Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                std::intptr_t d) override;

    // Removes the selected key frame through the document (the menu's
    // command); 0 without a document or a selection.
    long RemoveSelectedKeyframe();

    // Plays the key frames in the main view, each frame no earlier than
    // its time at the key frames' frame rate (paused time left out), until
    // the path ends, a stop or a pause (see animationplayback.cpp). Normal
    // input is off meanwhile and everything is put back on every way out.
    // 0 without a document, a main view or frames; else 0 or the status of
    // the selection or the view's update that ended it.
    long Play();
    // The key procedure of the host canvas's element while playing: "a"
    // or "A" pauses, Escape stops. Always 0.
    static long PlaybackKeyProc(CElement* element, CElement*& handled,
                                CPlatformData& data);
    // Frames drawn by the last Play.
    std::uint32_t FramesPlayed() const { return framesPlayed_; }
    unsigned char Paused() const { return paused_; }
    unsigned char StopRequested() const { return stopRequested_; }
    std::int32_t ResumeStep() const { return resumeStep_; }

    // --- strip ------------------------------------------------------------
    long ClearThumbnails();
    long RebuildThumbnails();
    // Renders every thumbnail again; a strip that no longer matches the key
    // frames is rebuilt instead.
    long RerenderThumbnails();
    long InsertThumbnail(std::int32_t index, const TWorldCamera* camera);
    long RemoveThumbnail(std::int32_t index);
    CKeyFrameThumbnail* CreateThumbnail();
    long ShowSelection(unsigned char redraw, unsigned char scroll);
    long UpdateDurationText(unsigned char redraw);
    long LayoutThumbnails(unsigned char redraw);
    // The deferred destruction of a removed thumbnail: its parent destroys
    // it. Answers 0.
    static long DestroyThumbnailLater(CKeyFrameThumbnail* thumbnail);

    // --- button procedures ------------------------------------------------
    static long KeyframeEditButtonProc(CElement* element, CElement*& handled,
                                       const C2iVector& point, CPlatformData& data);
    static long TransportButtonProc(CElement* element, CElement*& handled,
                                    const C2iVector& point, CPlatformData& data);
    static long AnimationOptionsButtonProc(CElement* element, CElement*& handled,
                                           const C2iVector& point, CPlatformData& data);
    static long KeyframesListButtonProc(CElement* element, CElement*& handled,
                                        const C2iVector& point, CPlatformData& data);
    static long DurationButtonProc(CElement* element, CElement*& handled,
                                   const C2iVector& point, CPlatformData& data);
    static long KeyframeThumbnailButtonProc(CElement* element, CElement*& handled,
                                            const C2iVector& point, CPlatformData& data);

    // --- animation settings -----------------------------------------------
    // Runs the animation settings dialog modally over |seconds| and
    // |framesPerSecond| (changed in place) and answers the dialog's code
    // ('OK__' to apply).
    using SettingsRunner = long (*)(double& seconds, std::int32_t& framesPerSecond);
    // The dialog the panel opens; none: the settings do not open. Answers
    // the one before.
    static SettingsRunner SetSettingsRunner(SettingsRunner runner);
    // Opens the settings (the options menu's item 4, a double click on the
    // duration) and applies them on 'OK__'.
    long RunAnimationSettings();
    // Stores |seconds| as whole seconds (at least 1) and |framesPerSecond|
    // after an undo snapshot, when either changes; a value the key frames
    // refuse beeps and leaves that setting as it was.
    long ApplyAnimationSettings(double seconds, std::int32_t framesPerSecond);

    // --- state --------------------------------------------------------------
    static CAnimationPanel* sInstance;
    CModevaDoc* Doc() const;
    std::size_t ThumbnailCount() const { return thumbnails_.Count(); }
    CKeyFrameThumbnail* Thumbnail(std::size_t index) const;
    std::int32_t SelectedIndex() const { return selectedIndex_; }
    void SetSelectedIndex(std::int32_t index) { selectedIndex_ = index; }
    CImage* FrameImage() const { return frameImage_; }
    long FrameWidth() const { return frameWidth_; }
    long FrameHeight() const { return frameHeight_; }
    CControl* PlayButton() const { return playButton_; }
    CElement* SelectionHighlight() const { return selectionHighlight_; }
    CElement* KeyframesArea() const { return keyframesArea_; }
    CElement* KeyframesBackground() const { return keyframesBackground_; }
    CScrollList* KeyframesList() const { return keyframesList_; }
    CTxElement* DurationText() const { return durationText_; }
    const char* DurationFormat() const { return durationFormat_; }
    unsigned char ResumePending() const { return resumePending_; }
    void SetResumePending(unsigned char on) { resumePending_ = on; }

    // Whether |format| has exactly one conversion, and that one of a double
    // ("%%" aside); only then is it the duration's format.
    static bool IsDurationFormat(const char* format);
    // Waits while the Option key is held, handing on the events that come
    // in; ends when the program quits.
    static void WaitForOptionUp();

  private:
    // Thumbnail |index| of the table; the index is below the count.
    CKeyFrameThumbnail*& Entry(std::size_t index) const;
    // Puts |thumbnail| into the table at |index| (the end when not below the
    // count): 0, or 9 when the table cannot grow.
    long PutInTable(CKeyFrameThumbnail* thumbnail, std::size_t index);
    // Hides |thumbnail| and adds it to the area.
    long AddToArea(CKeyFrameThumbnail* thumbnail, unsigned char redraw);
    // Enables the play button with at least two thumbnails, else disables
    // it.
    void UpdatePlayButton();

    CScrollList* keyframesList_ = nullptr;
    CElement* keyframesArea_ = nullptr;
    CScrollBar* animationScrollbar_ = nullptr;
    CElement* keyframesBackground_ = nullptr;
    CImage* frameImage_ = nullptr;
    long frameWidth_ = 0;
    long frameHeight_ = 0;
    CElement* selectionHighlight_ = nullptr;
    mutable CDynTable thumbnails_{sizeof(CKeyFrameThumbnail*)};
    std::int32_t selectedIndex_ = -1;
    CControl* playButton_ = nullptr;
    CControl* stopButton_ = nullptr;
    unsigned char stopRequested_ = 0;
    unsigned char paused_ = 0;
    unsigned char resumePending_ = 0;
    std::int32_t resumeStep_ = 0;
    std::uint32_t framesPlayed_ = 0;
    bool playing_ = false;
    CTxElement* durationText_ = nullptr;
    char durationFormat_[kFormatChars] = {};

    // One pass of the playback loop's input: a press on "$stop" or
    // "$play" (|timer| the time since the last toggle, restarted by one).
    void TakePlaybackPress(CTimer& timer);

    static SettingsRunner settingsRunner_;
    static std::uint32_t lastDurationClick_;
    static bool durationClicked_;
};

// What playback asks of the program around the panel: the heartbeat that
// hands on the events, the element whose key procedure playback borrows
// and the layer that is deaf meanwhile. The default host pulses the
// framework and takes the window canvas's root; it has no layer.
class MPlaybackHost {
  public:
    virtual ~MPlaybackHost();
    // One heartbeat with the events' dispatch, without the pointer's heart
    // or the deferred queue.
    virtual void Heartbeat();
    // Sleeps until input comes or |ms| have passed.
    virtual void Wait(std::uint32_t ms);
    // Shows in the window what was drawn since the last time (once a
    // frame); nothing by default.
    virtual void Present();
    virtual CElement* KeyElement();
    virtual CElement* StandardLayer();
};

// The host playback uses (the default until one is set; null restores it).
// Not owned.
void SetPlaybackHost(MPlaybackHost* host);
MPlaybackHost& PlaybackHost();
