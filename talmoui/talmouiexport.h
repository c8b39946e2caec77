// The export macro of the element framework library: the library builds with
// hidden visibility and exports exactly what is marked.
#pragma once

#define TALMOUI_EXPORT __attribute__((visibility("default")))
#define TALMOUI_NO_EXPORT __attribute__((visibility("hidden")))
