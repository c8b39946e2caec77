// The pin kinds as the scene document knows them: the records of the
// "controls" block are made by kind word, checked against the primitives
// they name, and documents of the older format without a version record
// are converted after reading.
#pragma once

#include <memory>

#include "scene/symbolicconstraint.h"

class TWorldScene;

// An empty pin of the kind named |kindWord| ("Point", "Line", "Glue",
// "Measure", "Circle", "Ellipsoid"), ready for its Read; null for any other
// word.
std::unique_ptr<TSymbolicConstraint> CreateEmptyPin(const char* kindWord);
// True unless the pin names a corner (or an outline) beyond the outputs of a
// primitive the scene holds; such a pin would address values that do not
// exist, so the reader drops it. Pins naming primitives the scene does not
// hold pass: they stay harmless until the names resolve.
bool PinCornersFit(const TSymbolicConstraint& pin, const TWorldScene& scene);
// Converts the primitives of a document of the older format (read without a
// version record) into their present forms, in list order.
void ConvertOlderFormatScene(TWorldScene& scene);
