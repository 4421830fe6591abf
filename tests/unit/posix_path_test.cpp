// The path plug-in's text functions, case by case as pages call them.
#include "path/posix_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace posix_path = framework::posix_path;

// An empty path becomes ".", runs of slashes fold into one, and "." segments drop out. A ".."
// cancels the segment before it, piles up at the front of a relative path and vanishes at the
// root. A trailing slash survives, so "foo/../" gives "./"; "..a" and ".b" are ordinary names.
TEST(PosixPath, NormalizeFoldsDotsAndSeparators) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "."},
      {".", "."},
      {"./", "./"},
      {"/", "/"},
      {"//", "/"},
      {"/foo/bar//baz/asdf/quux/..", "/foo/bar/baz/asdf"},
      {"foo/./bar", "foo/bar"},
      {"foo/bar/", "foo/bar/"},
      {"foo/..", "."},
      {"foo/../", "./"},
      {"foo/../..", ".."},
      {"../../a/b/../c", "../../a/c"},
      {"/../..", "/"},
      {"/../a/..//b/", "/b/"},
      {"a//b///c", "a/b/c"},
      {"..a/.b/..c", "..a/.b/..c"},
      {"/ä ö/./ü", "/ä ö/ü"},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(posix_path::normalize(path), expected) << '"' << path << '"';
}

// join skips empty parts and glues the rest with one slash before normalizing. A later part
// starting with a slash therefore does not restart the path ("a", "/b" gives "a/b"), and a final
// trailing slash is kept.
TEST(PosixPath, JoinAndResolveCombineParts) {
  using Parts = std::vector<std::string>;
  const std::vector<std::pair<Parts, std::string>> joins = {
      {{}, "."},
      {{""}, "."},
      {{"", ""}, "."},
      {{"/foo", "bar", "baz/asdf", "quux", ".."}, "/foo/bar/baz/asdf"},
      {{"a", "", "b"}, "a/b"},
      {{"a", "/b"}, "a/b"},
      {{"a/", "b/"}, "a/b/"},
      {{"a", ".."}, "."},
      {{"..", "a"}, "../a"},
  };
  for (const auto& [parts, expected] : joins)
    EXPECT_EQ(posix_path::join(parts), expected) << testing::PrintToString(parts);

  // The working folder is passed in, so the expected results do not depend on where the test runs.
  const std::string cwd = "/home/u/work";
  // Unlike join, an absolute part discards every part before it, a relative result is placed under
  // cwd, and the trailing slash is dropped. ".." stops at the root: five levels up from a
  // three-level cwd gives "/".
  const std::vector<std::pair<Parts, std::string>> resolves = {
      {{}, "/home/u/work"},
      {{""}, "/home/u/work"},
      {{"."}, "/home/u/work"},
      {{"a/b", "../c"}, "/home/u/work/a/c"},
      {{"/foo/bar", "./baz"}, "/foo/bar/baz"},
      {{"/foo/bar", "/tmp/file/"}, "/tmp/file"},
      {{"wwwroot", "static_files/png/", "../gif/image.gif"},
       "/home/u/work/wwwroot/static_files/gif/image.gif"},
      {{"/a", "", "b"}, "/a/b"},
      {{"../../../../.."}, "/"},
      {{"/x/", "y//"}, "/x/y"},
  };
  for (const auto& [parts, expected] : resolves)
    EXPECT_EQ(posix_path::resolve(parts, cwd), expected) << testing::PrintToString(parts);
  // With the root as cwd there is no doubled slash.
  EXPECT_EQ(posix_path::resolve({}, "/"), "/");
  EXPECT_EQ(posix_path::resolve(Parts{"a"}, "/"), "/a");
}

// Trailing slashes are ignored before the last component is taken, and a lone name has "." as its
// folder. extname starts at the last dot, except that a leading dot gives "" (".profile", "..",
// "..a"); a name ending in a dot gives ".".
TEST(PosixPath, DirnameBasenameAndExtnameTakeTheLastComponent) {
  struct Case {
    std::string path;
    std::string dirname;
    std::string basename;
    std::string extname;
  };
  const std::vector<Case> cases = {
      {"/foo/bar/baz/asdf/quux.html", "/foo/bar/baz/asdf", "quux.html", ".html"},
      {"a", ".", "a", ""},
      {"a/", ".", "a", ""},
      {"/a", "/", "a", ""},
      {"/a//b//", "/a", "b", ""},
      {"//a", "/", "a", ""},
      {"/", "/", "", ""},
      {"///", "/", "", ""},
      {"index.coffee.md", ".", "index.coffee.md", ".md"},
      {"index.", ".", "index.", "."},
      {".profile", ".", ".profile", ""},
      {".profile.sh", ".", ".profile.sh", ".sh"},
      {"..", ".", "..", ""},
      {"dir/..a", "dir", "..a", ""},
      {"dir.d/file", "dir.d", "file", ""},
      {"dir/file.txt/", "dir", "file.txt", ".txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(posix_path::dirname(c.path).value(), c.dirname) << c.path;
    EXPECT_EQ(posix_path::basename(c.path).value(), c.basename) << c.path;
    EXPECT_EQ(posix_path::extname(c.path).value(), c.extname) << c.path;
  }
  // The suffix is removed as plain text, so "html" leaves the dot behind; a trailing slash is
  // dropped first.
  EXPECT_EQ(posix_path::basename("/a/quux.html", ".html").value(), "quux");
  EXPECT_EQ(posix_path::basename("/a/quux.html", "html").value(), "quux.");
  EXPECT_EQ(posix_path::basename("/a/quux.html/", ".html").value(), "quux");
  // The extension is never the whole name.
  EXPECT_EQ(posix_path::basename("/a/.html", ".html").value(), ".html");
  EXPECT_EQ(posix_path::basename("/a/quux.html", ".txt").value(), "quux.html");

  // An empty path is an error for all three, with one shared message, whereas normalize turns it
  // into ".".
  for (auto result : {posix_path::dirname(""), posix_path::basename(""), posix_path::extname("")})
    EXPECT_EQ(result.error(), "the path is empty");
}

// Only the first character counts: a doubled leading slash is still absolute, and "~" is not
// expanded.
TEST(PosixPath, OnlyALeadingSeparatorMakesAPathAbsolute) {
  EXPECT_TRUE(posix_path::is_absolute("/"));
  EXPECT_TRUE(posix_path::is_absolute("/a/../b"));
  EXPECT_TRUE(posix_path::is_absolute("//server"));
  EXPECT_FALSE(posix_path::is_absolute(""));
  EXPECT_FALSE(posix_path::is_absolute("a/b"));
  EXPECT_FALSE(posix_path::is_absolute("./a"));
  EXPECT_FALSE(posix_path::is_absolute("~/a"));
}

}  // namespace
