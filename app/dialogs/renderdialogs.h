// The dialogs that ask for the pixel size of what is rendered: the image
// render dialog ("$d3 body"), which sizes a rendered image in the
// proportions of the main view's window (mode 1) or the view itself with
// each side on its own (mode 2), and the animation render dialog ("$d4
// body"), which sizes the frames of a movie, in the view's proportions, and
// chooses its output module: a movie or numbered still images.
//
// A size is typed into a zone: the width or height the user types is taken
// when the edit ends and refused with a beep when it is not 1 to 2500 (in
// the proportional modes also when the other side, the typed value times
// the view's ratio, is not); an accepted value is shown, and in the
// proportional modes the other side with it. "OK__" reads both shown sides
// into OutputWidth and OutputHeight.
//
// The dialogs sit below the document and the view in the program's layers:
// what they need of them comes through MRenderDialogHost.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/dialogs/modevadialog.h"

class CPopupMenu;
class CTeCanvas;
class CTeElement;
class TPixels;
class TWorldScene;

class MRenderDialogHost {
  public:
    virtual ~MRenderDialogHost();
    // The main view's window size in pixels; false without a view.
    virtual bool MainViewSize(long& width, long& height) = 0;
    // The current document's scene; null without a document.
    virtual TWorldScene* Scene() = 0;
    // Whether movies can be written (a movie maker is there).
    virtual bool MovieOutputAvailable() = 0;
    // Runs the movie maker's compression settings with a frame of the main
    // view as their sample.
    virtual void EditMovieSettings() = 0;
};

// The host of the render and animation dialogs (not owned); null: none, the
// view then counts as 0 x 0 and movies as unavailable.
void SetRenderDialogHost(MRenderDialogHost* host);
MRenderDialogHost* RenderDialogHost();

// Makes the text edit of |dialog| from the record |name| of its resource
// environment, hidden in front of every other part of the dialog, taking
// only the characters of |accepted|, its end heard by |notify| with
// |user|: 16 without an environment, 9 without memory.
long AttachDialogEdit(CModevaDialog& dialog, const char* name, const char* accepted,
                      void (*notify)(CTeCanvas*, long, void*), void* user,
                      CTeElement*& edit);
// Opens |edit| over |zone| on the text |text| shows.
void OpenDialogEdit(CModevaDialog& dialog, CTeElement& edit, CElement& zone,
                    CTxElement& text);
// Whether the notification |what| of |edit| ends an edit whose text is
// to be taken: the edit shows, its end is heard and it is not |dropping|.
bool TakesEditEnd(CTeElement* edit, long what, bool dropping);
// Ends |edit| when it runs, its text taken only with |keep| (|dropping|
// says otherwise meanwhile), and hides it; false when none ran.
bool EndDialogEdit(CTeElement* edit, bool keep, bool& dropping);
// The text |edit| holds, copied into |block| bytes of |out|: false when it
// cannot be had.
bool CopyEditText(CTeElement& edit, char* out, std::size_t block);

// What a render dialog shares: the window size line, the two sides with
// their zones and the edit, and the proportional commit.
class CRenderSizeDialog : public CModevaDialog {
  public:
    // Both sides lie within these pixels.
    static constexpr long kMinSide = 1;
    static constexpr long kMaxSide = 2500;
    // The room of the window size format, its terminator included.
    static constexpr std::size_t kFormatBytes = 64;

    ~CRenderSizeDialog() override;

    long Key(CElement*& handled, CPlatformData& data) override;
    long Prepare() override;
    // On "OK__" the shown sides are read into the outputs.
    long Stop(std::uint32_t code) override;

    std::int32_t OutputWidth() const { return outputWidth_; }
    std::int32_t OutputHeight() const { return outputHeight_; }
    CTxElement* WindowSizeText() const { return windowSize_; }
    CTxElement* WidthText() const { return width_; }
    CTxElement* HeightText() const { return height_; }
    CElement* WidthZone() const { return widthZone_; }
    CElement* HeightZone() const { return heightZone_; }
    CTeElement* EditZone() const { return edit_; }
    const char* WindowSizeFormat() const { return format_; }

    // Reads a typed side: |typed| read as a whole number (0 when nothing
    // can be read, a number beyond 32 bits is no side) gives |value| and,
    // truncated toward zero, |value| x |ratio| gives |other|. True when
    // the text is not empty and |value| and, with |proportional|, |other|
    // lie within kMinSide to kMaxSide.
    static bool TakeSide(const char* typed, double ratio, bool proportional, long& value,
                         long& other);
    // The factor from the edited side to the other for a view of |width| x
    // |height|: height / width for the width (|width| true), width / height
    // for the height; 1 when either is not positive.
    static double SideRatio(long width, long height, bool forWidth);
    // |format| when it holds exactly two "%d" conversions and no other
    // (but "%%") and fits kFormatBytes, else "%d x %d".
    static const char* CheckedSizeFormat(const char* format);

  protected:
    explicit CRenderSizeDialog(const CElemCreate& creation);
    // Finds the parts named "<|prefix|> window size", "... output width",
    // "... output height", their "... edit zone"s and the edit "... text
    // edit zone": 14 for one missing, 9 without memory for the edit.
    long FindSizeParts(const char* prefix);
    // Whether the other side follows the typed one.
    virtual bool Proportional() const = 0;
    void EndEdits(bool keep) override;
    void SetOutputs(std::int32_t width, std::int32_t height) {
        outputWidth_ = width;
        outputHeight_ = height;
    }

  private:
    static long ZoneProc(CElement* zone, CElement*& handled, const C2iVector& point,
                         CPlatformData& data);
    static void NotifyProc(CTeCanvas* canvas, long what, void* user);
    void Commit();

    char format_[kFormatBytes] = {};
    CTxElement* windowSize_ = nullptr;
    CTxElement* width_ = nullptr;
    CTxElement* height_ = nullptr;
    CTeElement* edit_ = nullptr;
    CElement* widthZone_ = nullptr;
    CElement* heightZone_ = nullptr;
    std::int32_t outputWidth_ = 0;
    std::int32_t outputHeight_ = 0;
    // The side being typed, and the one that follows it.
    CTxElement* editing_ = nullptr;
    CTxElement* other_ = nullptr;
    double ratio_ = 1.0;
    bool dropping_ = false;
};

class CImageRenderDialog : public CRenderSizeDialog {
  public:
    explicit CImageRenderDialog(const CElemCreate& creation);
    ~CImageRenderDialog() override;

    static CImageRenderDialog* Instance() { return instance_; }
    // Made with the name and environment of |name|; read on first use.
    static long CreateFromRes(CImageRenderDialog*& out, CResourceEnv* env,
                              const char* name);

    long FinishCreate(CExObject& parms) override;
    // Sets the outputs to 0 besides the shared preparation.
    long Prepare() override;
    // Sets the dialog up, then mode 1 (proportional, the render command's)
    // or 2 (independent, the view's size): the title, the size caption and
    // the render button's caption show text 0 or 1 of their lists.
    long SetMode1();
    long SetMode2();
    long Mode() const { return mode_; }
    CTxElement* SizeCaption() const { return sizeCaption_; }
    CTxElement* RenderCaption() const { return renderCaption_; }

  protected:
    bool Proportional() const override { return mode_ == 1; }

  private:
    long SetMode(long mode);

    static CImageRenderDialog* instance_;
    long mode_ = 1;
    CTxElement* sizeCaption_ = nullptr;
    CTxElement* renderCaption_ = nullptr;
};

class CAnimationRenderDialog : public CRenderSizeDialog {
  public:
    // The module choices.
    static constexpr std::int32_t kStillImages = 0;
    static constexpr std::int32_t kMovie = 1;

    explicit CAnimationRenderDialog(const CElemCreate& creation);
    ~CAnimationRenderDialog() override;

    static CAnimationRenderDialog* Instance() { return instance_; }
    static long CreateFromRes(CAnimationRenderDialog*& out, CResourceEnv* env,
                              const char* name);

    long FinishCreate(CExObject& parms) override;
    // The movie module when movies can be written, else the still images,
    // besides the shared preparation.
    long Prepare() override;
    // Puts the document's scene into navigation mode first.
    std::uint32_t Run(std::uint32_t defaultItem) override;

    std::int32_t ModuleChoice() const { return module_; }
    CTxElement* ModuleText() const { return moduleText_; }
    CElement* ModulePopup() const { return modulePopup_; }
    CElement* SettingsButton() const { return settings_; }
    CTxElement* SettingsCaption() const { return settingsCaption_; }
    // Whether the settings button takes clicks: the movie module is chosen
    // and movies can be written.
    bool SettingsAvailable() const;
    // The module pop-up's items: the module list's texts, the movie's
    // enabled only when movies can be written, the current one checked.
    void FillModuleMenu(CPopupMenu& menu) const;
    // Item |item| of the module pop-up chosen (1 the movie, 2 the still
    // images); others, and the movie when movies cannot be written, change
    // nothing.
    long ChooseModule(long item);

  protected:
    bool Proportional() const override { return true; }

  private:
    static long PopupProc(CElement* popup, CElement*& handled, const C2iVector& point,
                          CPlatformData& data);
    static long SettingsProc(CElement* button, CElement*& handled, const C2iVector& point,
                             CPlatformData& data);
    // Shows text |n| of the module list, refitted, and widens the pop-up's
    // area over it.
    long ShowModule(unsigned long n);
    void UpdateSettingsButton();

    static CAnimationRenderDialog* instance_;
    CElement* modulePopup_ = nullptr;
    CTxElement* moduleText_ = nullptr;
    CElement* settings_ = nullptr;
    CTxElement* settingsCaption_ = nullptr;
    std::int32_t module_ = kMovie;
};
