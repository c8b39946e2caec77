// Starts the image library for the movie output tests. Compiled on its own:
// the library's headers and the movie calls' both name a file type FSSpec.
#include "app/view/imagelibrary_test.h"

#include "rastrel/imlink.h"

long StartImageLibraryForTests() {
    return CImLink::Initialize();
}
