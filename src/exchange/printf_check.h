// The check gettext's msgfmt --check-format makes of a c-format unit: the translation must take
// the same arguments as the game text, as many, of the same types, argument by argument (a
// numbered conversion such as %2$s names its argument; flags, widths and precisions aside). A
// game that passes a number where the translation reads a string crashes, so a translation
// that fails is not imported unless asked.
#pragma once

#include <string>
#include <string_view>

namespace printf_check {

// What differs between the printf conversions of a c-format game text and of its translation,
// both UTF-8, in words ("argument 1 is %d in the translation and %s in the game text"); empty
// when msgfmt would pass the pair. A game text that is itself no valid format string is not
// checked, as msgfmt does not.
std::string Difference(std::string_view source, std::string_view translation);

}  // namespace printf_check
