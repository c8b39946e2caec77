// What the panels' tests share: the controls' application with the open
// document as its shell host's, the built element files, photographs
// whose pixels are given, and a table of document commands that records
// the calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/document/modevadoc.h"
#include "app/panels/panelcommands.h"
#include "drawing/pixels.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/shellhost.h"
#include "platform/vantrel/vantrel_test.h"
#include "scene/worldimage.h"

namespace paneltest {

class CPanelAppl : public CVtAppl, public MShellHost {
  public:
    CShellDocument* CurrentDocument() const override { return document; }
    CModevaDoc* document = nullptr;
};

// A built element file of "|velmos|data", or the application's resources.
inline std::string ElementFile(const char* name) {
    return std::string(MODEVA_DATA_DIR "/velmos/data/") + name;
}
inline std::string ApplicationResources() {
    return MODEVA_DATA_DIR "/modeva.dat";
}

// A photograph whose pixels are given, needing no file: colour(x, y) for
// every pixel.
class TGivenPhoto : public TWorldImage {
  public:
    template <class Colour>
    TGivenPhoto(const char* name, int width, int height, Colour colour)
        : TWorldImage(TRefString(name)), pixels_(width, height) {
        if (width <= 0 || height <= 0) {
            return;
        }
        pixels_.Lock();
        auto* p = static_cast<std::uint32_t*>(pixels_.GetBaseAddress());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                p[std::size_t(y) * std::size_t(width) + std::size_t(x)] = colour(x, y);
            }
        }
        pixels_.Unlock(true);
    }
    TGivenPhoto(const char* name, int width, int height)
        : TGivenPhoto(name, width, height, [](int, int) { return 0xFF808080u; }) {}
    TPixels* OpenPhoto() override { return &pixels_; }
    TVector2D PhotoSize() const override {
        return TVector2D(pixels_.GetWidth(), pixels_.GetHeight());
    }
    TPixels& Pixels() { return pixels_; }

  private:
    TPixels pixels_;
};

// The calls the panels made of the commands the document does not offer
// yet, by name; the others go to the default table.
struct sCommandLog {
    std::vector<std::string> calls;
    static sCommandLog*& Live() {
        static sCommandLog* live = nullptr;
        return live;
    }
    static sPanelCommands Recording() {
        sPanelCommands table = DefaultPanelCommands();
        table.viewFromCurrentPhotograph = [](CModevaDoc&) -> long {
            Live()->calls.push_back("view from photograph");
            return 0;
        };
        table.extractTextures = [](CModevaDoc&, bool quality) -> long {
            Live()->calls.push_back(quality ? "extract fine" : "extract quick");
            return 0;
        };
        table.addPhotograph = [](CModevaDoc&) -> long {
            Live()->calls.push_back("add photograph");
            return 0;
        };
        return table;
    }
};

// Records the calls while it lives.
class CCommandRecorder {
  public:
    CCommandRecorder() : scope_(sCommandLog::Recording()) { sCommandLog::Live() = &log_; }
    ~CCommandRecorder() { sCommandLog::Live() = nullptr; }
    const std::vector<std::string>& Calls() const { return log_.calls; }

  private:
    sCommandLog log_;
    CPanelCommandsScope scope_;
};

}  // namespace paneltest
