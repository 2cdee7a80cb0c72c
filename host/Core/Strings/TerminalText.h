#pragma once

#include "host/Core/CoreTypes.h"

#include <string>
#include <string_view>

// Text from outside the program (replay files and names, a web server's answers), made safe to print on
// a terminal: control characters become escapes (\n, \t, \r, \e, \xNN, \u00NN for C1 characters), a
// backslash becomes \\, and a byte that is not UTF-8 becomes \xNN. Other text is left as it is.
HOST_API std::string EscapeForTerminal(std::string_view Text);
