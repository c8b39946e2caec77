// The editing view's host in the program: the panels' heartbeats and the
// status line are the application's, the view's commands the document's.
#pragma once

// Installs the program's host for the views' input (once the interface
// stands), and takes it away again.
void InstallProgramViewHost();
void RemoveProgramViewHost();
