#pragma once

#include <ostream>

namespace keepframe {

// The usage text, without a trailing newline.
extern const char* const usageText;

// Writes the usage text and one newline.
void usage(std::ostream& out);

}  // namespace keepframe
