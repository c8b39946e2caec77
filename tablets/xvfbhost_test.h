// What the module's hosts in a real window share: the host canvas shown in
// the application's window with the module loaded and initialized over its
// root, and the report-and-wait of a host that goes on at the test's word.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include "platform/talmo/appl.h"
#include "platform/talmo/plugins.h"
#include "platform/talmo/xvfb_test.h"
#include "talmoui/hocanvas.h"

namespace tabletshost {

// Shows |canvas| in the window of |appl| and loads tablets.so through a
// plug-in manager of |appl|, initialized with the canvas's root. The
// manager, or null after reporting the failure on |report|.
inline CPlugInManager* ShowAndLoad(CAppl& appl, CHoCanvas& canvas, int report) {
    if (canvas.ShowInApplicationWindow() != 0) {
        xvfbtest::Report(report, "error: not in the window");
        return nullptr;
    }
    auto* manager = new CPlugInManager(MODEVA_PLUGIN_DIR);
    appl.SetPlugInManager(std::unique_ptr<CPlugInManager>(manager));
    if (manager->Load("tablets.so") != 0 ||
        manager->CallInitialize(canvas.HoElement()) != 0) {
        xvfbtest::Report(report, "error " + manager->Message());
        return nullptr;
    }
    return manager;
}

// Reports |line| and waits for the test's go on |go|; false when the test
// has gone.
inline bool Tell(int report, int go, const std::string& line) {
    xvfbtest::Report(report, line);
    char c = 0;
    return ::read(go, &c, 1) == 1;
}

}  // namespace tabletshost
