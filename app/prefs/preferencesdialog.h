// The preferences dialog ("$d5 body" of the dialog file): whether the
// windows keep their places between runs, whether the active guide shows,
// which program edits textures and in which image format textures are
// handed to it, and a reset of the display colours and window places.
//
// The dialog works on copies, made from the preferences when it is
// prepared; the pop-up, the browse and the reset buttons change only them,
// and 'OK__' writes them back (after a reset, with the six colours and the
// four windows' default places).
//
// Formats are the texture edit format indices of CModevaPrefs. The format
// list "$d5 2D format popup (win)" has three texts; each format shows with
// one of them and is chosen with one item of the pop-up:
//
//   format      text   item
//   0 TIFF       0      1
//   2 JPEG       1      2
//   1 BMP        2      3
//   4 PICT       2      -
//   3 Photoshop  none   -
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/dialogs/modevadialog.h"
#include "app/prefs/modevaprefs.h"

class CControl;
class CTxElement;

// A window the reset puts back, and where.
struct sDefaultPlace {
    CElement* window = nullptr;
    CiRect place;
};

class CPreferencesDialog : public CModevaDialog {
  public:
    // The no-editor text's room, its terminator included.
    static constexpr std::size_t kNoEditorBytes = 64;
    static constexpr std::int32_t kFormatTiff = 0;
    static constexpr std::int32_t kFormatBmp = 1;
    static constexpr std::int32_t kFormatJpeg = 2;
    static constexpr std::int32_t kFormatPhotoshop = 3;
    static constexpr std::int32_t kFormatPict = 4;

    explicit CPreferencesDialog(const CElemCreate& creation);
    ~CPreferencesDialog() override;

    // A dialog of |name| of |env|, read on its first run: 9 without memory,
    // 13 when it is not valid.
    static long CreateFromRes(CPreferencesDialog*& out, CResourceEnv* env,
                              const char* name);
    static CPreferencesDialog* Instance() { return instance_; }

    // The preferences the dialog edits (not owned; null: Prepare and Stop
    // refuse with 15).
    void SetPrefs(CModevaPrefs* prefs) { prefs_ = prefs; }
    // Where the reset puts the windows back: asked when the reset is
    // confirmed; a null window is passed over. Empty: no window moves.
    using PlacesSource = std::function<std::vector<sDefaultPlace>()>;
    void SetDefaultPlaces(PlacesSource source) { places_ = std::move(source); }
    // How browse asks for the editor; empty: CEditorLocation::Ask.
    using EditorAsk = std::function<CEditorLocation(bool& chosen)>;
    void SetEditorAsk(EditorAsk ask) { ask_ = std::move(ask); }

    // Binds the two buttons, finds the elements (14 when one is missing),
    // keeps the no-editor text, binds the pop-up, browse and reset buttons
    // and switches the drag broadcasts off.
    long FinishCreate(CExObject& parms) override;
    // The copies from the preferences, the check boxes set, the texts
    // refreshed.
    long Prepare() override;
    // 'OK__' writes the copies into the preferences (and resets colours and
    // windows when asked); every code stops the dialog.
    long Stop(std::uint32_t code) override;

    // The editor's path when its file is there, else the no-editor text;
    // the format's text. Always 0.
    long RefreshTexts();

    // What the buttons do.
    // The pop-up's answer |item| (-1: dismissed, nothing changes).
    void ChooseFormatItem(long item);
    void Browse();
    void Reset();

    // The text of the list that shows |format|: -1 for none.
    static long FormatText(std::int32_t format);
    // The format of pop-up item |item|: -1 for none.
    static std::int32_t ItemFormat(long item);

    // --- state, for the program and tests -------------------------------
    const char* NoEditorText() const { return noEditor_; }
    CTxElement* EditorText() const { return editor_; }
    CTxElement* FormatTextElement() const { return format_; }
    CControl* MaintainWindowsBox() const { return maintainWindows_; }
    CControl* ActiveGuideBox() const { return activeGuide_; }
    CElement* FormatPopup() const { return popup_; }
    CElement* BrowseButton() const { return browse_; }
    CElement* ResetButton() const { return reset_; }
    const CEditorLocation& Editor() const { return editorLocation_; }
    std::int32_t Format() const { return textureFormat_; }
    bool ResetRequested() const { return resetRequested_ != 0; }

  private:
    static long PopupProc(CElement* e, CElement*& handled, const C2iVector& point,
                          CPlatformData& data);
    static long BrowseProc(CElement* e, CElement*& handled, const C2iVector& point,
                           CPlatformData& data);
    static long ResetProc(CElement* e, CElement*& handled, const C2iVector& point,
                          CPlatformData& data);
    static long CheckValueProc(CControl* box, CElement*& out);
    // Both check boxes to |on|.
    void SetBoxes(bool maintain, bool guide);
    // The colours and windows back to their defaults, under the busy
    // pointer.
    void ResetColorsAndWindows();

    char noEditor_[kNoEditorBytes] = {};
    CTxElement* editor_ = nullptr;
    CTxElement* format_ = nullptr;
    const char* formatList_ = "$d5 2D format popup (win)";
    CControl* maintainWindows_ = nullptr;
    CControl* activeGuide_ = nullptr;
    CEditorLocation editorLocation_;
    std::int32_t textureFormat_ = 0;
    unsigned char resetRequested_ = 0;

    CElement* popup_ = nullptr;
    CElement* browse_ = nullptr;
    CElement* reset_ = nullptr;
    CModevaPrefs* prefs_ = nullptr;
    PlacesSource places_;
    EditorAsk ask_;

    static CPreferencesDialog* instance_;
};
