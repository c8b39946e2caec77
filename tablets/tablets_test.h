// A small host for the dialog module's tests: the framework started, the
// module loaded through the framework's plug-in manager from the build's
// plug-in folder, the test resource containers as the user's data folder,
// and an element tree with a progress bar the way a host lays it out.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/image.h"
#include "platform/talmo/iximage.h"
#include "platform/talmo/plugins.h"
#include "platform/talmo/progress.h"
#include "tablets/tablets.h"
#include "talmoui/element.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/imelement.h"
#include "talmoui/talmoui.h"
#include "talmoui/txelement.h"

namespace tabletstest {

// The indicator's image is the full bar.
inline constexpr long kIndicatorLeft = 10;
inline constexpr long kIndicatorWidth = 200;

inline CElemCreate Named(const char* name, CiRect location, unsigned char visible) {
    return CElemCreate(location, visible, 1, 0, name, nullptr, nullptr);
}

// An element whose children read their resources from a container of the
// data folders, as an element record naming one sets up.
class CEnvElement : public CElement {
  public:
    using CElement::CElement;
    using CElement::SetupDescendencyResEnv;
};

template <class T>
T* AddChild(CElement& parent, T* child, long priority) {
    EXPECT_EQ(parent.AddDescendent(child, priority, 0, nullptr, CExSysCreation()), 0);
    return child;
}

// An image button under |parent| with an image list of two: 0 plain
// (black), 1 lit (white), showing 0.
inline CImElement* AddLitButton(CElement& parent, const char* name, CiRect at,
                                CSpoolSys* spool, long priority) {
    auto* button = AddChild(parent, new CImElement(Named(name, at, 1)), priority);
    const std::vector<CIxImage::sEntry> images = {
        {4, 4, std::vector<std::uint32_t>(16, 0xFF000000u)},
        {4, 4, std::vector<std::uint32_t>(16, 0xFFFFFFFFu)}};
    auto env = Env({Record("ixim", 1, "lit", CIxImage::Write(images))});
    button->SetIxImage(new CIxImage(spool, *env, "lit", 0), 1);
    button->SetImage(0ul, 0, 0, 1, 1);
    return button;
}

inline bool Lit(const CImElement* button) {
    unsigned char shared = 0;
    return button->Image() == button->IxImage()->Image(1, shared);
}

// The elements belong to |root|; this names them.
// "$progress bar" -> "progress bar" -> "pr message" and "pr indicator" ->
// "pr ind mid", under |root|; the list "pr strings" is read from the
// container |strings| of the data folder (empty: no environment).
struct sProgressTree {
    sProgressTree(CElement& root, CSpoolSys* spool, const char* strings,
                  bool withMessage = true, bool withIndicator = true) {
        auto* owner = AddChild(
            root, new CEnvElement(Named("$progress bar", {0, 0, 40, 240}, 1)), 1);
        holder = owner;
        if (strings != nullptr && *strings != '\0') {
            auto unused = Env({});
            EXPECT_EQ(owner->SetupDescendencyResEnv(*unused, strings), 0) << strings;
        }
        bar =
            AddChild(*holder, new CElement(Named("progress bar", {0, 0, 40, 240}, 0)), 1);
        if (withMessage) {
            message = AddChild(
                *bar, new CTxElement(Named("pr message", {0, 0, 16, 240}, 1)), 1);
        }
        if (withIndicator) {
            auto* frame = AddChild(
                *bar, new CElement(Named("pr indicator", {20, 0, 30, 240}, 1)), 2);
            indicator = AddChild(
                *frame,
                new CImElement(
                    Named("pr ind mid",
                          {0, kIndicatorLeft, 8, kIndicatorLeft + kIndicatorWidth}, 1)),
                1);
            // The element owns the image and destroys it with itself.
            indicator->SetImage(
                new CImage(CImCreation(spool, kIndicatorWidth, 8), CImParms()), 0, 0, 1,
                1, 0);
        }
    }
    long IndicatorWidth() const {
        return indicator->Location().right - indicator->Location().left;
    }
    std::string MessageText() const {
        return message->TxString() != nullptr ? message->TxString() : "";
    }

    CElement* holder = nullptr;
    CElement* bar = nullptr;
    CTxElement* message = nullptr;
    CImElement* indicator = nullptr;
};

// The test host's application: counts the pointer heartbeats asked of it
// and runs |startUp| as its start-up.
class CHostAppl : public CAppl {
  public:
    void PointerHeart(unsigned char force) override {
        ++pointerHearts;
        CAppl::PointerHeart(force);
    }
    std::function<long()> startUp;
    int pointerHearts = 0;

  protected:
    long StartUp() override { return startUp ? startUp() : 0; }
};

// The framework started, the module loaded and entered; TearDown leaves
// the module terminated whatever the test did.
class CTabletsHost : public ::testing::Test {
  protected:
    void SetUp() override {
        CTalmoUI::Initialize();
        CFileSp::SetUserDataFolder(TABLETS_TESTDATA);
        manager_ = std::make_unique<CPlugInManager>(MODEVA_PLUGIN_DIR);
        ASSERT_EQ(manager_->Load("tablets.so"), 0) << manager_->Message();
        root_ = std::make_unique<CElement>(Named("root", {0, 0, 480, 640}, 1));
    }
    void TearDown() override {
        if (manager_ != nullptr) {
            manager_->CallTerminate();
        }
        CProgress::RemoveAllHooks();
        root_.reset();
        manager_.reset();
        CFileSp::SetUserDataFolder("");
        CTalmoUI::Terminate();
    }
    template <class F>
    F Proc(const char* name) {
        auto procedure = manager_->Procedure<F>(name);
        EXPECT_NE(procedure, nullptr) << name;
        return procedure;
    }
    long Initialize(CElement* root) {
        return Proc<TabletsInitializeProc>("initialize")(root);
    }
    long Terminate() { return Proc<TabletsTerminateProc>("terminate")(); }
    // Runs the host with |body| as its first deferred procedure, then ends.
    void RunHost(const std::function<void()>& body) {
        appl_.startUp = [&]() {
            appl_.PostToASQ([&]() {
                body();
                appl_.Stop();
            });
            return 0;
        };
        ASSERT_EQ(appl_.Run(), 0);
    }

    CHostAppl appl_;
    std::unique_ptr<CPlugInManager> manager_;
    std::unique_ptr<CElement> root_;
};

}  // namespace tabletstest
