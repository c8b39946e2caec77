// The program's document.
#include "app/document/modevadoc.h"

#include <cstdio>

#include "model/uistring.h"

CModevaDoc::CModevaDoc(long kind) {
    (void)kind;
}

CModevaDoc::~CModevaDoc() = default;

long CModevaDoc::Reserved1(std::int32_t value) {
    (void)value;
    return 0;
}

long CModevaDoc::Reserved2(std::int32_t value) {
    (void)value;
    return 0;
}

void CModevaDoc::Notify(int code) {
    (void)code;
}

void CModevaDoc::ShowMessage(const TUIString& message) {
    std::fprintf(stderr, "%s\n", message.GetText() != nullptr ? message.GetText() : "");
}
