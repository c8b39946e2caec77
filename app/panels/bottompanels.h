// The bottom panels: the tabbed area along the bottom of the main window.
// Two tabs switch a panel container between the creation panel (panel 1)
// and the animation panel (panel 2); the selected tab's title is white, the
// other black.
//
//   [ Creation ][ Animation ]  status info .............................
//   +------------------------------------------------------------------+
//   |  panel 1: creation panel  /  panel 2: animation panel            |
//   +------------------------------------------------------------------+
//
// As a document observer it passes every hint on to the creation panel,
// goes back to the creation tab when the document leaves navigation mode
// and to the animation tab when a key frame is added. Choosing the
// animation tab puts the document into navigation mode, when the scene
// allows it. Built from "$body" of the element file "BottomPanels.dat".
#pragma once

#include <cstdint>
#include <memory>

#include "app/document/talmodocument.h"
#include "platform/talmo/mempool.h"
#include "platform/vantrel/control.h"

class CAnimationPanel;
class CCreationPanel;
class CFoStyle;
class CModevaDoc;
class CPanelContainer;
class CTipManager;
class CTxElement;

class CBottomPanels : public CControl, public CTalmoView {
  public:
    // The tabs' user value 0, and the container's panel numbers.
    enum ETab : long { kCreationTab = 1, kAnimationTab = 2 };
    // The floating window's elements whose tips the bottom panels' manager
    // shows.
    static constexpr const char* kFloatingTipElements[11] = {"$shadows option",
                                                             "$background image option",
                                                             "$stress display option",
                                                             "$solo button",
                                                             "$primitive info",
                                                             "$disk 1",
                                                             "$disk 2",
                                                             "$disk 3",
                                                             "$disk 4",
                                                             "$disk 5",
                                                             "$disk 6"};

    explicit CBottomPanels(const CElemCreate& creation);
    ~CBottomPanels() override;

    VANTREL_RECORD_CLASS(CBottomPanels)
    // The bottom panels of the record |name| (or |id|) of |env|, made
    // invisible and inactive: 0, 9 without memory, 13 when not valid, or
    // the set-up's status; |out| is null on failure.
    static long Create(CBottomPanels*& out, CResourceEnv& env, const char* name);
    static long Create(CBottomPanels*& out, CResourceEnv& env, long id);

    // |parms|' user value 0 is the element file (CResourceEnv*). Finds the
    // tabs, their titles and the container, makes the tip manager and hands
    // it to both panels (as user value 1 of |parms|), finishes both panels
    // and subscribes the floating window's elements and its main view to
    // tips (none without a floating window). 0, 14 for a missing part, or
    // the first failing step's status.
    long FinishCreate(CExObject& parms) override;

    // Hands |hint| to the creation panel, then follows the scene mode (6)
    // and added key frames (60).
    long Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                std::intptr_t d) override;

    // Shows tab |tab| (its title white, the other's black) and its panel.
    long ShowTab(ETab tab);
    // The tab's work under the busy pointer: kAnimationTab also switches
    // to navigation mode, and only when the scene allows it.
    long ChooseTab(ETab tab);
    // Stops the tips of the floating window's elements (it is going away).
    void ForgetFloatingWindow();

    static CBottomPanels* sInstance;
    CCreationPanel* CreationPanel() const { return creationPanelElement_; }
    CAnimationPanel* AnimationPanel() const { return animationPanelElement_; }
    CPanelContainer* Panels() const { return panels_; }
    CTxElement* CreationTabTitle() const { return creationTabTitle_; }
    CTxElement* AnimationTabTitle() const { return animationTabTitle_; }
    CFoStyle* WhiteStyle() const { return whiteStyle_; }
    CFoStyle* BlackStyle() const { return blackStyle_; }
    CTipManager* TipManager() const { return tipManager_.get(); }
    // The tab shown: 1, 2, or 0 before finishing.
    long ShownTab() const;

  private:
    // Finds the tab |tab| with its title, binds the tab procedure and gives
    // the title |style|.
    long SetUpTab(const char* tab, const char* title, CFoStyle* style,
                  CTxElement*& found);
    CModevaDoc* Doc() const;

    CPanelContainer* panels_ = nullptr;
    CTxElement* creationTabTitle_ = nullptr;
    CTxElement* animationTabTitle_ = nullptr;
    CFoStyle* whiteStyle_ = nullptr;
    CFoStyle* blackStyle_ = nullptr;
    CCreationPanel* creationPanelElement_ = nullptr;
    CAnimationPanel* animationPanelElement_ = nullptr;
    std::unique_ptr<CTipManager> tipManager_;
    // The floating window's elements subscribed to tips.
    CElement* floatingTips_[12] = {};
};

// The tabs' button procedure: user value 1 the creation tab, 2 the
// animation tab (see CBottomPanels::ChooseTab). Does not set |handled|.
long BottomTabButtonProc(CElement* element, CElement*& handled, const C2iVector& point,
                         CPlatformData& data);
