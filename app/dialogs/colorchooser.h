// The colour chooser: a small pop-up palette ("$d7 body" of the dialog
// file) from which the user picks a colour with the pipette pointer. It is
// attached to a colour swatch for one run, opens at the swatch's
// bottom-right corner, shows the colour under the pointer live in the
// swatch and answers the colour picked.
//
// Two ways of use, told apart by the opening press: a plain click (the
// button up within kClickMs) leaves the chooser open in a modal loop, where
// a click on the palette picks and one anywhere else cancels, and Escape
// cancels; a press held longer tracks until the button comes up, and the
// release on the palette picks, anywhere else cancels. Either way Stop
// ends the modal phase and hides the chooser.
//
// Calling order: SetSwatch, Run(0), and on 'OK__' GetColor.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/vantrel/window.h"

class CImElement;
class CResourceEnv;

class CColorChooser : public CDialogBox {
  public:
    // How long the opening press may last to count as a plain click.
    static constexpr std::uint32_t kClickMs = 200;
    // The pipette: the program's cursor 1000 + kPipetteShape.
    static constexpr long kPipetteShape = 998;

    explicit CColorChooser(const CElemCreate& creation);
    // Purges the palette's pixels, then the dialog box goes.
    ~CColorChooser() override;
    CColorChooser(const CColorChooser&) = delete;
    CColorChooser& operator=(const CColorChooser&) = delete;

    // A chooser read at once from |name| of |env|: 9 without memory, 13
    // when it is not valid or cannot be read (|out| null then).
    static long CreateFromRes(CColorChooser*& out, CResourceEnv* env, const char* name);
    // The one live chooser; null when none.
    static CColorChooser* Instance() { return instance_; }
    // Shows at once what the interface drew: the tracking loop runs no
    // deferred work, so the live swatch shows through this. Empty: nothing.
    static void SetPresenter(std::function<void()> present);

    // Finds "$d7 color palette" (14 when missing) and switches the drag
    // broadcasts off.
    long FinishCreate(CExObject& parms) override;
    // The swatch of the next run (not owned; null: none).
    virtual void SetSwatch(CImElement* swatch);
    // Opens the chooser as the file comment says; 'OK__' when a colour was
    // picked, 'CNCL' otherwise. |unused| is not read.
    std::uint32_t Run(std::uint32_t unused) override;
    // Forgets the swatch, stops asking for heartbeats, buttons and keys,
    // stops the dialog box (modal phase ended, hidden) and restores the
    // ready pointer.
    long Stop(std::uint32_t code) override;
    // Stores the picked colour (0x00RRGGBB: the pixel's alpha is not part
    // of it) at |out|; answers |out|.
    virtual std::uint32_t* GetColor(std::uint32_t* out) const;

    // Every press while shown is the chooser's: on the palette (its edges
    // included) 'OK__', elsewhere 'CNCL'.
    long ProButton(unsigned char& takes, const C2iVector& point,
                   CPlatformData& data) override;
    long Button(CElement*& handled, const C2iVector& point, CPlatformData& data) override;
    // Every key is the chooser's; Escape cancels.
    long Key(CElement*& handled, CPlatformData& data) override;
    // Picks under the pointer.
    long Heartbeat(const C2iVector& point) override;

    // The pick at the pointer: a point on the palette (edges included)
    // takes the palette pixel there as the colour (0 beyond the image)
    // and paints the swatch with it; elsewhere nothing changes.
    void Pick();
    // The same at |desktop| (the framework's desktop coordinates).
    void PickAt(const C2iVector& desktop);

    CImElement* Palette() const { return palette_; }
    CImElement* Swatch() const { return swatch_; }
    // The pixel value last picked, as the palette stores it.
    std::uint32_t PickedPixel() const { return colour_; }

  private:
    // Whether |local| (the palette's own coordinates) lies on the palette's
    // rectangle, its right and bottom edges included.
    bool OnPalette(const C2iVector& local) const;
    // Moves the chooser's top-left corner to the swatch's bottom-right
    // corner, or centres it without a swatch.
    void Place();
    // Follows the pointer until the button comes up; the code to stop with.
    std::uint32_t Track();

    std::uint32_t colour_ = 0;
    CImElement* palette_ = nullptr;
    CImElement* swatch_ = nullptr;

    static CColorChooser* instance_;
};
