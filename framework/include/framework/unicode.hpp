#pragma once

namespace framework::unicode {

// Whether `c` stands for itself in a debug rendering: false for controls, format characters,
// surrogates, private-use and unassigned code points, and separators other than the ASCII space.
bool is_printable(char32_t c);

// Whether `c` extends the preceding character into one grapheme (the Grapheme_Extend property:
// combining and enclosing marks plus a few joiners and modifiers).
bool is_grapheme_extend(char32_t c);

// Whether `c` may begin, or continue, a JavaScript identifier (the ID_Start and ID_Continue
// properties plus '$', '_' and the two zero-width joiners): the names of pattern groups.
bool is_identifier_start(char32_t c);
bool is_identifier_part(char32_t c);

}  // namespace framework::unicode
