// What a document that opened could not bring back in full, for the
// program to tell the user once the document is open.
#pragma once

#include <string>
#include <vector>

class TWorldScene;

// One line per imported primitive whose geometry file could not be read
// again: its name, the file and the reason. The primitive keeps its record,
// so that saving writes it back as it was read.
std::vector<std::string> DescribeUnreadImports(const TWorldScene& scene);
