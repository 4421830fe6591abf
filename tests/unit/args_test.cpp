/*
 * Tests the helpers that read typed arguments out of an IPC payload, and the encoder that turns a
 * command's outcome into a reply. Every reader failure is expected as one exact text: "invalid
 * args `key` for command `cmd`: " followed by a reason worded like a JSON deserializer's message,
 * such as "invalid type: ..., expected ..." or "missing required key ...". A payload is either
 * JSON or raw bytes, and a bytes payload gets its own reason. Most tests walk a table of cases and
 * tag each check with the case's name, so a failure shows which row broke.
 */
#include "framework/args.hpp"

#include <gtest/gtest.h>

#include "framework/reply.hpp"

namespace {

using nlohmann::json;

// One table row holds the payload, the key read from it and the expected Result, which is either
// the string or a fail(...) carrying the full error text; name only labels failures.
struct ArgCase {
  const char* name;
  framework::Payload payload;
  const char* key;
  framework::Result<std::string> expected;
};

TEST(ReadStringArg, ReadsStringsAndRejectsEverythingElseWithThePageText) {
  // Cases to note: an empty string is a valid value, null is named without a quoted value, 2.0
  // parsed from text stays a floating point and prints as `2.0`, arrays and objects are named
  // sequence and map without their content, and an array payload counts as having no keys rather
  // than as a type error.
  const std::vector<ArgCase> cases{
      {"string", json{{"url", "http://a/b"}, {"other", 1}}, "url", "http://a/b"},
      {"empty string", json{{"savePath", ""}}, "savePath", ""},
      {"missing", json{{"url", "x"}}, "savePath",
       framework::fail("invalid args `savePath` for command `download_file`: command "
                       "download_file missing required key savePath")},
      {"null", json{{"savePath", nullptr}}, "savePath",
       framework::fail("invalid args `savePath` for command `download_file`: invalid type: null, "
                       "expected a string")},
      {"integer", json{{"name", 5}}, "name",
       framework::fail("invalid args `name` for command `download_file`: invalid type: integer "
                       "`5`, expected a string")},
      {"negative integer", json{{"name", -3}}, "name",
       framework::fail("invalid args `name` for command `download_file`: invalid type: integer "
                       "`-3`, expected a string")},
      {"float", json{{"name", 1.5}}, "name",
       framework::fail("invalid args `name` for command `download_file`: invalid type: floating "
                       "point `1.5`, expected a string")},
      {"integral float", json::parse(R"({"name": 2.0})"), "name",
       framework::fail("invalid args `name` for command `download_file`: invalid type: floating "
                       "point `2.0`, expected a string")},
      {"boolean", json{{"name", true}}, "name",
       framework::fail("invalid args `name` for command `download_file`: invalid type: boolean "
                       "`true`, expected a string")},
      {"array value", json{{"name", json::array({1})}}, "name",
       framework::fail("invalid args `name` for command `download_file`: invalid type: "
                       "sequence, expected a string")},
      {"object value", json{{"name", json::object()}}, "name",
       framework::fail("invalid args `name` for command `download_file`: invalid type: map, "
                       "expected a string")},
      {"array payload has no keys", json::array({"url"}), "url",
       framework::fail("invalid args `url` for command `download_file`: command download_file "
                       "missing required key url")},
      {"raw bytes", std::vector<std::uint8_t>{1, 2}, "url",
       framework::fail("invalid args `url` for command `download_file`: command download_file "
                       "expected a value for key url but the IPC call used a bytes payload")},
  };
  // Every row reads with command download_file, which is why each expected failure text names that
  // command twice.
  for (const auto& c : cases) {
    EXPECT_EQ(framework::read_string_arg("download_file", c.key, c.payload), c.expected) << c.name;
  }
}

// The payload has only "Name", so reading "name" must report the key as missing rather than match
// it regardless of case.
TEST(ReadStringArg, KeysAreCaseSensitive) {
  const auto read = framework::read_string_arg("get_env_var", "name", json{{"Name", "HOME"}});
  EXPECT_EQ(read, framework::fail("invalid args `name` for command `get_env_var`: command "
                                  "get_env_var missing required key name"));
}

// Strings are quoted with JSON escaping, the largest unsigned 64-bit value prints in full rather
// than wrapping negative, and a float always keeps a fractional part, so 1e20 prints as
// 100000000000000000000.0.
TEST(DescribeUnexpected, NamesStringsAndLargeNumbersLikeTheJsonReader) {
  EXPECT_EQ(framework::describe_unexpected(json("a\"b")), R"(string "a\"b")");
  EXPECT_EQ(framework::describe_unexpected(json(18446744073709551615u)),
            "integer `18446744073709551615`");
  EXPECT_EQ(framework::describe_unexpected(json::parse("1e20")),
            "floating point `100000000000000000000.0`");
  EXPECT_EQ(framework::describe_unexpected(json::parse("-0.25")), "floating point `-0.25`");
}

// Each row pairs an outcome with its expected reply kind and exact JSON text: a value resolves as
// its JSON, and a fail rejects with its message as a JSON string, an empty message included.
TEST(EncodeReply, EncodesValuesAndErrorsAsJsonText) {
  const struct {
    framework::Result<json> outcome;
    framework::ReplyKind kind;
    const char* text;
  } cases[] = {
      {json(nullptr), framework::ReplyKind::resolve, "null"},
      {json("line\n\"é\""), framework::ReplyKind::resolve, R"("line\n\"é\"")"},
      {json(std::uint16_t{65535}), framework::ReplyKind::resolve, "65535"},
      {framework::fail("environment variable not found"), framework::ReplyKind::reject,
       R"("environment variable not found")"},
      {framework::fail(""), framework::ReplyKind::reject, R"("")"},
      // A hostile text stays a JSON string value; it cannot close the string early.
      {framework::fail("\"); alert(1); (\""), framework::ReplyKind::reject,
       R"("\"); alert(1); (\"")"},
  };
  for (const auto& c : cases) {
    const auto reply = framework::encode_reply(c.outcome);
    EXPECT_EQ(reply.kind, c.kind) << c.text;
    EXPECT_EQ(reply.json, c.text);
  }
}

// The byte 0xFF is not valid UTF-8; the expected reply carries the UTF-8 replacement character in
// its place instead of an exception.
TEST(EncodeReply, InvalidUtf8NeverThrows) {
  EXPECT_EQ(framework::encode_reply(json(std::string("a\xFF"))).json, "\"a\xEF\xBF\xBD\"");
}

}  // namespace

namespace {

// One payload holds a key of each kind, so both the successful and the failing reads below run
// against the same ArgReader.
TEST(ArgReader, ReadsEachKindWithThePageTexts) {
  const framework::Payload payload = json::parse(
      R"({"s":"x","b":true,"i":-3,"u":7,"big":18446744073709551615,"f":1.5,"n":null,"o":{"k":1}})");
  const framework::ArgReader args("cmd", payload);
  EXPECT_EQ(args.string("s"), "x");
  EXPECT_EQ(args.boolean("b"), true);
  EXPECT_EQ(args.integer("i"), -3);
  // The value 7 reads both as a signed and as an unsigned integer.
  EXPECT_EQ(args.integer("u"), 7);
  EXPECT_EQ(args.unsigned_integer("u"), 7u);
  EXPECT_EQ(args.number("i"), -3.0);
  EXPECT_EQ(args.number("f"), 1.5);
  EXPECT_EQ(args.value("o"), json::parse(R"({"k":1})"));

  // The optional readers turn a null value and an absent key alike into nullopt inside a success,
  // while a present value of the wrong type still fails, as optional_string("b") shows further
  // down.
  EXPECT_EQ(args.optional_string("n").value(), std::nullopt);
  EXPECT_EQ(args.optional_string("absent").value(), std::nullopt);
  EXPECT_EQ(args.optional_boolean("b").value(), std::optional<bool>(true));
  EXPECT_EQ(args.optional_value("n").value(), std::nullopt);

  // Builds the expected failure by putting the same prefix in front of the reason that the reader
  // puts in front of every reason.
  const auto wrapped = [](const char* key, const char* reason) {
    return framework::fail("invalid args `" + std::string(key) + "` for command `cmd`: " + reason);
  };
  EXPECT_EQ(args.boolean("s"), wrapped("s", "invalid type: string \"x\", expected a boolean"));
  // Out-of-range numbers say "invalid value", not "invalid type": -3 is an integer but below the
  // u64 range, and 18446744073709551615 is above the largest i64.
  EXPECT_EQ(args.unsigned_integer("i"), wrapped("i", "invalid value: integer `-3`, expected u64"));
  EXPECT_EQ(args.integer("big"),
            wrapped("big", "invalid value: integer `18446744073709551615`, expected i64"));
  EXPECT_EQ(args.integer("f"), wrapped("f", "invalid type: floating point `1.5`, expected i64"));
  EXPECT_EQ(args.number("s"), wrapped("s", "invalid type: string \"x\", expected f64"));
  EXPECT_EQ(args.string("n"), wrapped("n", "invalid type: null, expected a string"));
  // value accepts any JSON except null.
  EXPECT_EQ(args.value("n"), wrapped("n", "invalid type: null, expected a value"));
  EXPECT_EQ(args.optional_string("b"),
            wrapped("b", "invalid type: boolean `true`, expected a string"));
  EXPECT_EQ(args.boolean("absent"), wrapped("absent", "command cmd missing required key absent"));

  // A bytes payload has no keys to look in, so even an optional read fails instead of giving
  // nullopt.
  const framework::Payload bytes = std::vector<std::uint8_t>{1};
  EXPECT_EQ(
      framework::ArgReader("cmd", bytes).optional_string("s"),
      wrapped("s", "command cmd expected a value for key s but the IPC call used a bytes payload"));
}

}  // namespace
