// Joins JavaScript files into one script of one line, ending in a line feed.
// Usage: js_minify <output.js> <input.js>...
#include <fstream>
#include <iostream>
#include <sstream>

#include "minify.hpp"
#include "write_if_changed.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: js_minify <output.js> <input.js>...\n";
    return 2;
  }
  std::string joined;
  // Every input gets a line feed before the next one is appended, so a last line without one
  // cannot run into the next file's first line.
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << "js_minify: cannot read " << argv[i] << '\n';
      return 1;
    }
    std::stringstream content;
    content << in.rdbuf();
    joined += content.str();
    joined += '\n';
  }
  // The joined text is minified as a whole, so an error message can only name the first input,
  // followed by dots.
  auto minified = kelvadore::tools::minify_javascript(joined);
  if (!minified) {
    std::cerr << "js_minify: " << argv[2] << "...: " << minified.error() << '\n';
    return 1;
  }
  *minified += '\n';
  // The line feed goes on after minifying, because the minifier's output is one line without one.
  if (!kelvadore::tools::write_if_changed(argv[1], *minified)) {
    std::cerr << "js_minify: cannot write " << argv[1] << '\n';
    return 1;
  }
  return 0;
}
