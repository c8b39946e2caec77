// The program's entry point: the first argument, when given, is a document
// to open.
#include "app/main/mainview.h"
#include "app/main/modevaapp.h"

int main(int argc, char** argv) {
    if (argc > 1) {
        SetStartDocumentPath(argv[1]);
    }
    return ModevaMain(nullptr);
}
