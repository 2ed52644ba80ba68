// The command line as one text, the way Windows hands it to a program.
#pragma once

#include <string_view>

namespace tallyrep::platform {

// The text after the program name: a program name that begins with a double quote ends at the
// next double quote, any other ends before the first space; the spaces right after it are
// dropped, and the rest is taken unchanged (inner and trailing spaces, quotes and all). Empty
// when nothing follows the name, or when its closing quote is missing.
std::string_view commandTailOf(std::string_view commandLine);

}  // namespace tallyrep::platform
