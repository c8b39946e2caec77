// The creation panel: the first panel of the bottom panels, a scrolling
// strip of primitive tiles (one CPrimitiveSelector per kind the user can
// create) beside three option buttons with captions, stack, align and
// concentric, that change how the next primitive is placed.
//
//   +-------------+--------------------------------------------------+
//   | [x] Stack   | [cube][h-rect][v-rect][roof] ...         [floor] |
//   | [ ] Align   |                                                  |
//   | [ ] Concen. | <================ scroll bar =================>  |
//   +-------------+--------------------------------------------------+
//
// A click on a tile asks the current document for a primitive of that kind
// with the options that are on (or whose key is held: Alt stacks, Shift
// aligns, Control makes it concentric); the stairs tile first asks for the
// number of steps. The panel follows the document through the view hints
// the bottom panels hand it (Update): the tiles are enabled only while the
// current photograph opens, the options only while a primitive is selected
// and the photograph opens, and the floor tile only while the scene holds
// primitives (and stacking is off).
//
// Built by the element registry from a record of class "crea" of the
// bottom panels' element file; FinishCreate finds the parts and builds the
// tiles.
#pragma once

#include <cstdint>

#include "talmoui/element.h"

class CControl;
class CFoStyle;
class CModevaDoc;
class CPrimitiveSelector;
class CScrollBar;
class CScrollList;
class CTipManager;
class CTxElement;

// The record type of creation panels.
extern const char kCCreationPanelResType[];

class CCreationPanel : public CElement {
  public:
    // The option buttons' user value 0.
    enum EOption : long { kStackOption = 3, kAlignOption = 4, kConcentricOption = 5 };
    // The kind of the stairs and of the floor tile.
    static constexpr long kStairsKind = 16;
    static constexpr long kFloorKind = 20;
    // Where tile n lies in the strip's content: (kTileStep * n, kTileTop).
    static constexpr long kTileStep = 62;
    static constexpr long kTileTop = 6;

    explicit CCreationPanel(const CElemCreate& creation);
    // Takes the styles from the captions, then frees them.
    ~CCreationPanel() override;

    // The live panel; null when there is none.
    static CCreationPanel* Instance() { return sInstance; }

    // --- the element registry ("crea") --------------------------------------
    static unsigned char Initialize();
    static void Terminate();
    static long RegistryP(std::intptr_t identity, const CCFEntryParms* parms,
                          CCFEntryData* data);
    // A panel set up from the element record |id| or |name| and the
    // children it lists: 9 without memory, 13 when it is not valid, else the
    // set-up's status; |out| is null on failure.
    static long CreateFromRes(CCreationPanel*& out, CResourceEnv& env, long id);
    static long CreateFromRes(CCreationPanel*& out, CResourceEnv& env, const char* name);
    long Identity() const override;

    // Finds the option buttons, captions and the strip, and builds the
    // tiles. |parms|' user value 0 is the element file (CResourceEnv*), user
    // value 1 the tip manager (CTipManager*). 0, 14 for a missing part, or
    // the first failing step's status.
    virtual long FinishCreate(CExObject& parms);
    // Follows the document after the view hint |hint|; 0 or the first error.
    virtual long Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                        std::intptr_t d);

    // Builds the tile of |name| and appends it to the strip.
    long AddPrimitiveButton(CResourceEnv& env, const char* name, long kind, long extra);
    // Switches an option on or off (|select|) and enables or disables it.
    long SetOptionState(CControl* button, CTxElement* caption, unsigned char enable,
                        unsigned char select);
    long SetConcentricState(unsigned char enable, unsigned char select);
    long SetStackState(unsigned char enable, unsigned char select);
    long SetAlignState(unsigned char enable, unsigned char select);
    // Enables the tiles while the current document's photograph opens.
    long UpdatePrimitiveButtons();
    long EnableFloorButton();
    long DisableFloorButton();

    CControl* StackButton() const { return stackButton_; }
    CControl* AlignButton() const { return alignButton_; }
    CControl* ConcentricButton() const { return concentricButton_; }
    CTxElement* StackCaption() const { return stackCaption_; }
    CTxElement* AlignCaption() const { return alignCaption_; }
    CTxElement* ConcentricCaption() const { return concentricCaption_; }
    CFoStyle* WhiteStyle() const { return whiteStyle_; }
    CFoStyle* BlackStyle() const { return blackStyle_; }
    CScrollList* PrimitivesList() const { return primitivesList_; }
    CElement* PrimitivesArea() const { return primitivesArea_; }
    CScrollBar* PrimitivesScrollbar() const { return primitivesScrollbar_; }
    CTipManager* TipManager() const { return tipManager_; }
    CPrimitiveSelector* FloorSelector() const { return floorSelector_; }
    unsigned char PrimitivesEnabled() const { return primitivesEnabled_; }

    // How a tile's click asks the document for a primitive: the document's
    // CreatePrimitive unless replaced (tests record the calls). Answers the
    // one before; null restores the document's own.
    using CreateProc = long (*)(CModevaDoc& doc, int kind, bool stacked, bool align,
                                bool concentric, std::int32_t extra);
    static CreateProc SetCreateProc(CreateProc proc);

  private:
    friend long CreationOptionButtonProc(CElement*, CElement*&, const C2iVector&,
                                         CPlatformData&);
    friend long CreationPrimitiveButtonProc(CElement*, CElement*&, const C2iVector&,
                                            CPlatformData&);

    // The child |path| as a |T| (14 when missing or of another class).
    template <class T>
    long FindPart(const char* path, T*& part);
    // Finds a caption, gives it the black style (freeing its own) and
    // redraws it.
    long SetUpCaption(const char* path, CTxElement*& caption);

    static CCreationPanel* sInstance;
    static CreateProc sCreate;

    unsigned char primitivesEnabled_ = 1;
    CControl* stackButton_ = nullptr;
    CControl* alignButton_ = nullptr;
    CControl* concentricButton_ = nullptr;
    CTxElement* stackCaption_ = nullptr;
    CTxElement* alignCaption_ = nullptr;
    CTxElement* concentricCaption_ = nullptr;
    CFoStyle* whiteStyle_ = nullptr;
    CFoStyle* blackStyle_ = nullptr;
    CScrollList* primitivesList_ = nullptr;
    CElement* primitivesArea_ = nullptr;
    CScrollBar* primitivesScrollbar_ = nullptr;
    CTipManager* tipManager_ = nullptr;
    CPrimitiveSelector* floorSelector_ = nullptr;
};

// The option buttons' button procedure: recolours the caption of the option
// the user toggled; turning stacking on disables the floor tile.
long CreationOptionButtonProc(CElement* element, CElement*& handled,
                              const C2iVector& point, CPlatformData& data);
// The tiles' button procedure: creates a primitive of the tile's kind in the
// current document (1 without one).
long CreationPrimitiveButtonProc(CElement* element, CElement*& handled,
                                 const C2iVector& point, CPlatformData& data);
