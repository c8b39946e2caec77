// The image library's start for tests that cannot include its headers.
#pragma once

// CImLink::Initialize: 0 once the library runs.
long StartImageLibraryForTests();
