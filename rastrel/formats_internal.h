// Library-internal: the factories of the built-in formats that the start-up
// fill of the format table registers. A format whose reader or writer is not
// part of this build leaves its factory null: its entry is still registered
// in the table's order, and creating its reader or writer answers 2.
#pragma once

#include "rastrel/formattable.h"

struct sBuiltinFactories {
    ImReaderFactory bmpReader = nullptr;
    ExWriterFactory bmpWriter = nullptr;
    ImReaderFactory tiffReader = nullptr;
    ExWriterFactory tiffWriter = nullptr;
    ImReaderFactory psdReader = nullptr;
    ExWriterFactory psdWriter = nullptr;
    ExWriterCheck psdCheck = nullptr;
    ImReaderFactory jpegReader = nullptr;
    ImMemReaderFactory jpegMemReader = nullptr;
    ExWriterFactory jpegWriter = nullptr;
    ExWriterCheck jpegCheck = nullptr;
    ImReaderFactory targaReader = nullptr;
    ImReaderFactory flashPixReader = nullptr;
    ExWriterFactory flashPixWriter = nullptr;
    ExWriterCheck flashPixCheck = nullptr;
    ImReaderFactory pictReader = nullptr;
    ExWriterFactory pictWriter = nullptr;
    ExWriterCheck pictCheck = nullptr;
    ImReaderFactory slideReader = nullptr;
    ImReaderFactory metafileReader = nullptr;
};

// The factories of the formats built into this library.
const sBuiltinFactories& BuiltinFactories();
