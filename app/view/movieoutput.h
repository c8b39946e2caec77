// What the program's start-up and commands need of the movie output,
// without the movie calls' declarations (whose file record shares its
// name with the image library's).
#pragma once

class CElement;
class TPixels;

// Whether movie files can be written: the shared movie maker is there.
bool MovieFilesAvailable();
// Runs the shared movie maker's compression settings with |sample| (a
// frame, not kept) as their sample: whether they were changed; false
// without the maker.
bool EditMovieSettings(TPixels* sample);
// The element the movie compression dialog shows under (the host canvas's
// root); null when it goes.
void SetMovieSettingsHost(CElement* host);
