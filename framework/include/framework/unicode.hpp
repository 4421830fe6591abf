#pragma once

namespace framework::unicode {

// Whether `c` stands for itself in a debug rendering: false for controls, format characters,
// surrogates, private-use and unassigned code points, and separators other than the ASCII space.
bool is_printable(char32_t c);

// Whether `c` extends the preceding character into one grapheme (the Grapheme_Extend property:
// combining and enclosing marks plus a few joiners and modifiers).
bool is_grapheme_extend(char32_t c);

}  // namespace framework::unicode
