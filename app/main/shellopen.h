// Handing a web address or one of the program's own files to the desktop's
// opener.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Hands |path| to the desktop's opener (xdg-open, started with the path as
// its one argument, no shell): only an http or https address, or a file
// inside the install's data folder. 0, or 6 when the path is refused or the
// opener cannot be started. The pointer is busy meanwhile.
long ShellOpenPath(const char* path);

// What starts the opener: the argument vector; 0 when it started. Tests
// put one in place (an empty one restores the real start); the one before
// is answered.
using ShellStarter = std::function<int(const std::vector<std::string>& argv)>;
ShellStarter SetShellStarter(ShellStarter starter);
