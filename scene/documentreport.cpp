// The report of records a document kept without their contents.
#include "scene/documentreport.h"

#include "model/primitives/importedgeometry.h"
#include "scene/worldscene.h"

// Walks the scene's primitives in order and builds a line for each imported one whose import error
// is not empty.
std::vector<std::string> DescribeUnreadImports(const TWorldScene& scene) {
    std::vector<std::string> lines;
    for (const TPrimitive* primitive : scene.GetPrimitives()) {
        const auto* imported = dynamic_cast<const TImportedGeometryPrimitive*>(primitive);
        if (imported == nullptr || imported->GetImportError().empty()) continue;
        // Folder and file name are joined without a separator, so the folder brings its own slash:
        // "/nowhere/" and "gone.cob".
        lines.push_back(std::string(imported->GetName().CharPointer()) + ": " +
                        imported->GetFolder().CharPointer() +
                        imported->GetFileName().CharPointer() + ": " +
                        imported->GetImportError());
    }
    return lines;
}
