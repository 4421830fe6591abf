// One-line scripts from readable sources.
#include <gtest/gtest.h>

#include "minify.hpp"

namespace {

TEST(MinifyJavascript, KeepsWhatTheCodeMeans) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"// a comment\nconst a = 1; /* another */ let b = 2;", "const a=1;let b=2;"},
      {"const s = \"// not a comment\";", "const s=\"// not a comment\";"},
      {"const s = 'a /* b */ c';", "const s='a /* b */ c';"},
      {"const q = \"say \\\"hi\\\"\";", "const q=\"say \\\"hi\\\"\";"},
      {"const t = `line one\nline ${a + `inner ${b}`} two`;",
       "const t=`line one\\nline ${a+`inner ${b}`} two`;"},
      {"const o = { a: `${ {x: 1}.x }` };", "const o={a:`${{x:1}.x}`};"},
      {"const r = /\\/\\/[a/]+/g.test(x);", "const r=/\\/\\/[a/]+/g.test(x);"},
      {"const d = a / b / c;", "const d=a/b/c;"},
      {"const d = (a) / 2;", "const d=(a)/2;"},
      {"return /x/.test(s);", "return/x/.test(s);"},
      {"x = a + +b; y = a - -b; z = a++ + b;", "x=a+ +b;y=a- -b;z=a++ +b;"},
      {"if (typeof x === \"undefined\") return  void 0;",
       "if(typeof x===\"undefined\")return void 0;"},
      {"const n = 1.5e-3 + .5;", "const n=1.5e-3+.5;"},
  };
  for (const Case& c : cases) {
    auto out = kelvadore::tools::minify_javascript(c.in);
    ASSERT_TRUE(out) << c.in << ": " << out.error();
    EXPECT_EQ(*out, c.out) << c.in;
  }
}

TEST(MinifyJavascript, RefusesUnterminatedLiterals) {
  for (const char* bad : {"const s = \"open;", "/* open", "const t = `open", "const s = 'a\nb';"})
    EXPECT_FALSE(kelvadore::tools::minify_javascript(bad)) << bad;
}

}  // namespace
