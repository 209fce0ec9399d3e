// Helpers for the export tool's tests: running it, making small input
// files, and reading its outputs back exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/degrees.h"
#include "support/harness.h"
#include "support/cbdwriter.h"
#include "support/runner.h"

// Runs the export entry point in process with these arguments (the program
// name is added in front) and captures its messages.
runresult runexport(const std::vector<std::string>& args);

// Runs the built quarlen-export executable.
runresult runexportexe(const std::vector<std::string>& args, const std::string& cwd = "");


// The unit value that a decimal number of degrees stands for,
// round(degrees x U / 360), worked out exactly from the digits: the number
// must be [-]digits[.digits]. The value is in units scaled by 2^shift when
// scaled is set. False when the text is not such a number.
bool unitsof(const std::string& num, const angleunit& u, int64_t& value, bool scaled = false);

// The same through double arithmetic, as a GIS program would read it:
// nearbyint(strtod(num) * U / 360).
int64_t unitsofdouble(const std::string& num, const angleunit& u);

// Decimals written after the point (0 without a point).
int32_t decimalsof(const std::string& num);

// v brought into [-U/2, U/2) for a whole number U, written independently
// of the tool's own wrapping.
int64_t wrapunits(int64_t v, int64_t units);

// Python: the interpreter's path, or "" when there is none.
std::string pythonpath();

// Runs the well-formedness checker on a .geojson or .svg file: "ok ..." and
// the counts it found, or "error ..." with the reason.
runresult checkwellformed(const std::string& path);
