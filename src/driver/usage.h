#pragma once

// Prints the usage text, 18 lines.
void printusage();
