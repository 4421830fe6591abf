// Writes a header and a source that hold files' bytes as std::string_view constants.
// Usage: embed <out-dir> <header> <source> <namespace> <symbol>=<path>...
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "write_if_changed.hpp"

namespace {

// Writes each byte in decimal followed by a comma, twenty to a line, then a closing 0; "AB" gives
// "65,66,0". The extra 0 means an empty file still gives a non-empty initializer, which a C++
// array needs.
void append_bytes(std::string& out, const std::string& bytes) {
  constexpr int per_line = 20;
  int column = 0;
  for (unsigned char byte : bytes) {
    out += std::to_string(static_cast<int>(byte));
    out += ',';
    if (++column == per_line) {
      out += '\n';
      column = 0;
    }
  }
  out += "0\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: embed <out-dir> <header> <source> <namespace> <symbol>=<path>...\n";
    return 2;
  }
  const std::string out_dir = argv[1];
  const std::string header = argv[2];
  const std::string ns = argv[4];
  // The header only declares the views. The source defines the byte arrays in an anonymous
  // namespace and the views after them.
  std::string decls = "#pragma once\n#include <string_view>\n\nnamespace " + ns + " {\n";
  std::string defs = "#include \"" + header + "\"\n\nnamespace " + ns + " {\nnamespace {\n";
  std::string views;
  for (int i = 5; i < argc; ++i) {
    const std::string pair = argv[i];
    // The split is at the first '=', so the path itself may contain '='.
    const auto eq = pair.find('=');
    if (eq == std::string::npos) {
      std::cerr << "embed: expected <symbol>=<path>, got " << pair << '\n';
      return 2;
    }
    const std::string symbol = pair.substr(0, eq);
    const std::string path = pair.substr(eq + 1);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "embed: cannot read " << path << '\n';
      return 1;
    }
    std::stringstream content;
    content << in.rdbuf();
    const std::string bytes = content.str();
    decls += "extern const std::string_view " + symbol + ";\n";
    defs += "constexpr unsigned char " + symbol + "_bytes[] = {\n";
    append_bytes(defs, bytes);
    defs += "};\n";
    // The length is the file's size, so the view leaves out the closing 0 that append_bytes added.
    views += "const std::string_view " + symbol + "(reinterpret_cast<const char*>(" + symbol +
             "_bytes), " + std::to_string(bytes.size()) + ");\n";
  }
  decls += "}  // namespace " + ns + "\n";
  defs += "}  // namespace\n\n" + views + "}  // namespace " + ns + "\n";
  // Unchanged output keeps its time stamp. If writing the header fails, || stops there and the
  // source is not attempted.
  if (!kelvadore::tools::write_if_changed(out_dir + "/" + header, decls) ||
      !kelvadore::tools::write_if_changed(out_dir + "/" + argv[3], defs)) {
    std::cerr << "embed: cannot write into " << out_dir << '\n';
    return 1;
  }
  return 0;
}
