// The program's entry point.
#include "app/main/modevaapp.h"

int main() {
    return ModevaMain(nullptr);
}
