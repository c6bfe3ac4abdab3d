/*
 * Works out which arguments two printf format strings read and words the first difference between
 * them. Difference parses both texts into argument lists where position k stands for argument k +
 * 1, then compares the lengths and after that the types pair by pair. Parse goes from percent sign
 * to percent sign, gathers what each directive reads and, for numbered arguments, sorts and folds
 * them into such a list. A malformed text ends its parse with a reason, which is told only of the
 * translation; a malformed game text lets the pair pass.
 */
#include "exchange/printf_check.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace printf_check {

namespace {

// What an argument is read as: its kind and, for the integers and %n, its size, as gettext
// tells them apart (%d and %i alike, %u %o %x %X alike, %e %f %g %a alike, %lf as %f).
enum class Kind : uint8_t {
  kSigned,
  kUnsigned,
  kDouble,
  kLongDouble,
  kChar,
  kWideChar,
  kString,
  kWideString,
  kPointer,
  kCount
};
// Stays kNone for kinds other than the integers and %n, so that comparing two Types ignores a
// length that changes nothing there.
enum class Size : uint8_t { kNone, kChar, kShort, kLong, kLongLong, kIntMax, kSizeT, kPtrDiff };

struct Type {
  Kind kind;
  Size size;
  bool operator==(const Type& other) const { return kind == other.kind && size == other.size; }
  bool operator!=(const Type& other) const { return !(*this == other); }
};

struct Argument {
  uint32_t number;  // from 1; 0 for an unnumbered one, in the order of the text
  Type type;
  std::string directive;  // the conversion that reads it, for the messages
  size_t at = 0;          // where that conversion begins in the text
  bool star = false;      // read by its '*' (a width or precision), not by its letter
};

// When valid is false, why holds the reason and arguments may be partly filled, so valid has to be
// looked at first.
struct Parsed {
  bool valid = true;
  std::string why;
  std::vector<Argument> arguments;  // by number, from 1, without gaps
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads "N$" at text[*at]; the number, 0 when there is none (*at unchanged), or UINT32_MAX for
// "0$".
uint32_t ArgumentNumber(std::string_view text, size_t* at) {
  size_t k = *at;
  uint64_t number = 0;
  while (k < text.size() && IsDigit(text[k])) {
    // Held at UINT32_MAX, so a long run of digits can neither overflow the 64 bits nor wrap round
    // to a small number.
    number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(text[k] - '0'), UINT32_MAX);
    ++k;
  }
  // Digits without a '$' are flags or a width, as in "%05d"; *at stays put so that the caller
  // reads them again.
  if (k == *at || k >= text.size() || text[k] != '$') return 0;
  *at = k + 1;
  // The cap keeps a huge number apart from the UINT32_MAX that means "0$": "%4294967295$d" gives
  // 1048576.
  return number == 0 ? UINT32_MAX : static_cast<uint32_t>(std::min<uint64_t>(number, 1u << 20));
}

std::string TypeName(const Argument& argument) {
  return argument.star ? "the * of " + argument.directive : argument.directive;
}

// A directive and what is wrong with it (built by appends: GCC 12 warns wrongly of the
// concatenation of a literal and a string here).
std::string Wrong(const std::string& directive, const char* why) {
  std::string text(1, '"');
  text += directive;
  text += "\" ";
  text += why;
  return text;
}

Parsed Parse(std::string_view text) {
  Parsed parsed;
  std::vector<Argument> arguments;
  bool numbered = false;
  bool unnumbered = false;
  auto fail = [&](std::string why) {
    parsed.valid = false;
    parsed.why = std::move(why);
    return parsed;
  };
  // Each pass leaves at behind the conversion letter, so the second sign of "%%" does not begin
  // another directive.
  for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at)) {
    const size_t start = at++;
    std::vector<Argument> found;
    // Quotes what has been read up to the moment of the call: a part in an early failure ("%0$"),
    // the whole directive once its letter is taken.
    auto directive = [&] { return std::string(text.substr(start, at - start)); };
    const uint32_t number = ArgumentNumber(text, &at);
    if (number == UINT32_MAX) {
      return fail(Wrong(directive(), "names argument 0: arguments are numbered from 1"));
    }
    // A blank is a flag, so a bare percent sign in prose can pass as a conversion: "5% left" reads
    // "% le", a double.
    while (at < text.size() &&
           std::string_view("'-+ #0I").find(text[at]) != std::string_view::npos) {
      ++at;
    }
    // A width or precision of '*' reads an int argument of its own, numbered as "*N$".
    auto star = [&]() -> bool {
      if (at >= text.size() || text[at] != '*') return true;
      ++at;
      const uint32_t starNumber = ArgumentNumber(text, &at);
      if (starNumber == UINT32_MAX) return false;
      // Goes in ahead of the conversion's own argument, as printf takes them: "%*.*f" reads an
      // int, an int and a double. The directive is filled in once it is complete.
      found.push_back(Argument{starNumber, Type{Kind::kSigned, Size::kNone}, {}, start, true});
      return true;
    };
    if (!star()) return fail(Wrong(directive(), "names argument 0: arguments are numbered from 1"));
    while (at < text.size() && IsDigit(text[at])) ++at;
    if (at < text.size() && text[at] == '.') {
      ++at;
      if (!star()) {
        return fail(Wrong(directive(), "names argument 0: arguments are numbered from 1"));
      }
      while (at < text.size() && IsDigit(text[at])) ++at;
    }
    Size size = Size::kNone;
    for (bool more = true; more && at < text.size();) {
      switch (text[at]) {
        case 'h':
          // The first 'h' gives kShort and a second one kChar; the 'l' below steps from kLong to
          // kLongLong the same way.
          size = size == Size::kShort || size == Size::kChar ? Size::kChar : Size::kShort;
          break;
        case 'l':
          size = size == Size::kLong || size == Size::kLongLong ? Size::kLongLong : Size::kLong;
          break;
        case 'L':
        case 'q':
          size = Size::kLongLong;
          break;
        case 'j':
          size = Size::kIntMax;
          break;
        case 'z':
        case 'Z':
          size = Size::kSizeT;
          break;
        case 't':
          size = Size::kPtrDiff;
          break;
        default:
          more = false;
          // Goes on with the for loop, past the ++at, so the letter is left for the conversion
          // switch.
          continue;
      }
      ++at;
    }
    if (at >= text.size()) {
      return fail(Wrong(directive(), "at its end is no conversion (a percent sign is %%)"));
    }
    const char conversion = text[at++];
    const bool wide = size == Size::kLong || size == Size::kLongLong;
    Type type{Kind::kSigned, Size::kNone};
    bool takes = true;
    switch (conversion) {
      case '%':
      case 'm':  // glibc's error text: no argument
        // Drops only the conversion's own argument; one read by a '*' before it still counts.
        takes = false;
        break;
      case 'd':
      case 'i':
        type = Type{Kind::kSigned, size};
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        type = Type{Kind::kUnsigned, size};
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // 'L' is held as kLongLong, which makes "%Lf" a long double, while "%lf" has kLong and
        // stays a double.
        type = Type{size == Size::kLongLong ? Kind::kLongDouble : Kind::kDouble, Size::kNone};
        break;
      case 'c':
        type = Type{wide ? Kind::kWideChar : Kind::kChar, Size::kNone};
        break;
      case 'C':
        type = Type{Kind::kWideChar, Size::kNone};
        break;
      case 's':
        type = Type{wide ? Kind::kWideString : Kind::kString, Size::kNone};
        break;
      case 'S':
        type = Type{Kind::kWideString, Size::kNone};
        break;
      case 'p':
        type = Type{Kind::kPointer, Size::kNone};
        break;
      case 'n':
        type = Type{Kind::kCount, size};
        break;
      default:
        return fail(Wrong(directive(), "is no conversion (a percent sign is %%)"));
    }
    if (takes) found.push_back(Argument{number, type, {}, start, false});
    for (Argument& argument : found) {
      argument.directive = directive();
      (argument.number != 0 ? numbered : unnumbered) = true;
      arguments.push_back(std::move(argument));
    }
    // Tested after each directive, so "%1$*d" fails by itself: its value is numbered and its width
    // is not. "%%" sets neither flag and goes with both.
    if (numbered && unnumbered) {
      return fail("it mixes numbered conversions (%1$s) with unnumbered ones (%s)");
    }
  }
  // Unnumbered arguments already stand in the order they are read. Their number stays 0, so
  // comparisons go by position, and "%2$d %1$s" matches "%s %d".
  if (!numbered) {
    parsed.arguments = std::move(arguments);
    return parsed;
  }
  // Stable, so among uses of one number the first in the text is kept and named first in a
  // message.
  std::stable_sort(arguments.begin(), arguments.end(),
                   [](const Argument& a, const Argument& b) { return a.number < b.number; });
  for (const Argument& argument : arguments) {
    // A repeated number is one argument, provided its types agree: "%1$s %1$s" takes one.
    if (!parsed.arguments.empty() && parsed.arguments.back().number == argument.number) {
      if (parsed.arguments.back().type != argument.type) {
        return fail("it reads argument " + std::to_string(argument.number) + " as " +
                    parsed.arguments.back().directive + " and as " + argument.directive);
      }
      continue;
    }
    // The list has no gaps so far, so the next number must be its size plus one: "%1$s %3$d" fails
    // at 3, where 2 is expected.
    const uint32_t expected = static_cast<uint32_t>(parsed.arguments.size()) + 1;
    if (argument.number != expected) {
      return fail("it reads argument " + std::to_string(argument.number) + " but not argument " +
                  std::to_string(expected));
    }
    parsed.arguments.push_back(argument);
  }
  return parsed;
}

// Each conversion once, though one with a '*' reads two or three arguments.
std::string Listed(const std::vector<Argument>& arguments) {
  std::string listed;
  std::vector<size_t> shown;
  for (const Argument& argument : arguments) {
    // The place, not the wording, tells conversions apart: "%d %d" is listed twice, "%*d" once for
    // its two arguments.
    if (std::find(shown.begin(), shown.end(), argument.at) != shown.end()) continue;
    shown.push_back(argument.at);
    if (!listed.empty()) listed += ' ';
    listed += argument.directive;
  }
  return listed;
}

std::string Count(size_t n) {
  return std::to_string(n) + (n == 1 ? " argument" : " arguments");
}

}  // namespace

std::string Difference(std::string_view source, std::string_view translation) {
  const Parsed game = Parse(source);
  if (!game.valid) return "";
  const Parsed ours = Parse(translation);
  if (!ours.valid) return "the translation is no printf format: " + ours.why;
  const std::vector<Argument>& a = game.arguments;
  const std::vector<Argument>& b = ours.arguments;
  // Comes before the type loop, which indexes b by the positions of a.
  if (a.size() != b.size()) {
    std::string text = "the game text takes " + Count(a.size());
    if (!a.empty()) text += " (" + Listed(a) + ")";
    text += ", the translation " + Count(b.size());
    if (!b.empty()) text += " (" + Listed(b) + ")";
    return text;
  }
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].type != b[k].type) {
      return "argument " + std::to_string(k + 1) + " is " + TypeName(b[k]) +
             " in the translation and " + TypeName(a[k]) + " in the game text";
    }
  }
  return "";
}

}  // namespace printf_check
