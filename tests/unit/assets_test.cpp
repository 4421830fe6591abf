/*
 * Tests the embedded asset table and the pieces it is built from: SipHash checked against
 * reference outputs, the perfect-hash map that finds a file's stored bytes by exact key, the
 * per-page lists of CSP hashes, serve_asset's path resolution and not-found replies, and the
 * offline builder that lays keys out for the map. Most tests use a generated fixture table whose
 * source files also sit on disk under KELVADORE_ASSET_FIXTURE_DIR, so each expected content is
 * read from its source file. Other tests build small tables by hand to reach edge cases such as
 * empty tables and corrupted streams.
 */
#include "framework/assets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assets_test_fixture.hpp"
#include "framework/siphash.hpp"
#include "perfect_hash_builder.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes each 64-bit word low byte first as two hex digits, the order the reference outputs print
// their bytes in; for example 0x0100 gives "0001000000000000".
std::string little_endian_hex(std::initializer_list<std::uint64_t> words) {
  std::string hex;
  for (const std::uint64_t word : words) {
    for (int byte = 0; byte < 8; ++byte) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x",
                    static_cast<unsigned>((word >> (8 * byte)) & 0xff));
      hex += digits;
    }
  }
  return hex;
}

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Keys begin with "/", so appending one to the fixture folder gives the source file's path; if the
// file can't be opened, the calling test fails but the call still returns empty bytes.
Bytes read_fixture(std::string_view key) {
  std::ifstream in(std::string(KELVADORE_ASSET_FIXTURE_DIR) + std::string(key), std::ios::binary);
  EXPECT_TRUE(in) << key;
  std::ostringstream content;
  content << in.rdbuf();
  return bytes_of(content.str());
}

// A key holding multibyte UTF-8 bytes and a space; ServeAsset requests it percent-encoded, and
// FindsOnlyExactKeys checks that a differently composed spelling misses.
const std::string unicode_key =
    "/gr\xC3\xBC\xC3\x9F"
    "e 1.txt";

// The reference vectors of the SipHash authors: key 00 01 .. 0f, message 00 01 .. (length-1).
TEST(SipHash, MatchesReferenceVectorsOfSipHash24) {
  struct Vector {
    std::size_t length;
    std::string_view out64;
    std::string_view out128;
  };
  // Lengths 0, 1, 7, 8, 9, 15, 16 and 63 sit on both sides of the 8-byte block size, covering
  // empty input, partial final blocks and whole blocks.
  const Vector vectors[] = {
      {0, "310e0edd47db6f72", "a3817f04ba25a8e66df67214c7550293"},
      {1, "fd67dc93c539f874", "da87c1d86b99af44347659119b22fc45"},
      {7, "37d1018bf50002ab", "a1f1ebbed8dbc153c0b84aa61ff08239"},
      {8, "6224939a79f5f593", "3b62a9ba6258f5610f83e264f31497b4"},
      {9, "b0e4a90bdf82009e", "264499060ad9baabc47f8b02bb6d71ed"},
      {15, "e545be4961ca29a1", "5493e99933b0a8117e08ec0f97cfc3d9"},
      {16, "db9bc2577fcc2a3f", "6ee2a4ca67b054bbfd3315bf85230577"},
      {63, "724506eb4c328a95", "5150d1772f50834a503e069a973fbd7c"},
  };
  const framework::SipHashKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  std::string message;
  for (int i = 0; i < 64; ++i) message += static_cast<char>(i);
  for (const Vector& v : vectors) {
    const std::string_view input = std::string_view(message).substr(0, v.length);
    EXPECT_EQ(little_endian_hex({framework::siphash_64(framework::siphash_2_4, key, input)}),
              v.out64)
        << "length " << v.length;
    const framework::SipHash128 wide = framework::siphash_128(framework::siphash_2_4, key, input);
    // The 128-bit result prints its first word and then its second, each low byte first.
    EXPECT_EQ(little_endian_hex({wide.first, wide.second}), v.out128) << "length " << v.length;
  }
}

// Keys are compared without order because iterate follows the hash layout, and each content from
// get must equal the file's bytes on disk.
TEST(AssetTable, HoldsEveryFixtureFileDecodedByItsKey) {
  const framework::AssetTable& table = assets_fixture::asset_table();
  const std::vector<std::string> expected_keys = {
      "/about.html", "/about/index.html", "/docs/index.html", "/empty.txt", unicode_key,
      "/index.html", "/js/app.js",        "/notes",           "/notes.html"};
  std::vector<std::string> keys;
  for (const auto& [key, stored] : table.iterate()) keys.emplace_back(key);
  EXPECT_THAT(keys, testing::UnorderedElementsAreArray(expected_keys));

  for (const std::string& key : expected_keys) {
    const auto content = table.get(key);
    ASSERT_TRUE(content.has_value()) << key;
    EXPECT_EQ(*content, read_fixture(key)) << key;
  }
}

TEST(AssetTable, FindsOnlyExactKeys) {
  const framework::AssetTable& table = assets_fixture::asset_table();
  // Prefixes, case changes, a trailing slash, directory names, an embedded NUL (length 12 keeps
  // it) and a decomposed spelling must all miss, because get matches only the exact stored bytes.
  const std::string_view misses[] = {
      "",
      "/",
      "index.html",
      "/INDEX.HTML",
      "/index.htm",
      "/index.html/",
      "/docs",
      "/docs/",
      "/js",
      std::string_view("/index.html\0", 12),
      "/gru\xCC\x88\xC3\x9F"
      "e 1.txt",  // The same name with the umlaut decomposed.
  };
  for (const std::string_view key : misses) {
    EXPECT_FALSE(table.get(key).has_value()) << key;
  }
}

// A default table has no files, no global hashes and no pages, and each accessor must still answer
// with nothing.
TEST(AssetTable, EmptyTableHasNothing) {
  const framework::AssetTable empty{};
  EXPECT_FALSE(empty.get("/index.html").has_value());
  EXPECT_TRUE(empty.iterate().empty());
  EXPECT_TRUE(empty.page_hashes("/index.html").empty());
}

TEST(AssetTable, PageHashesAreGlobalOnesThenThePagesOwn) {
  using framework::CspHash;
  using framework::CspHashKind;
  const CspHash global[] = {{CspHashKind::script, "'sha256-global'"}};
  const CspHash index_page[] = {{CspHashKind::style, "'sha256-index'"}};
  // With a single entry and a single displacement pair every key's index is 0.
  const framework::DisplacementPair displacements[] = {{7, 3}};
  const framework::PerfectHashEntry<std::span<const CspHash>> pages[] = {
      {"/index.html", index_page}};
  // The table takes the files map, then the global hashes, then a page map built from a hash key,
  // displacements and entries. /index.html gets the global list followed by its own, while
  // /other.html also lands on index 0 and must get only the global list, so the lookup has to
  // compare the stored key rather than trust the index.
  const framework::AssetTable table{{}, global, {0x1234, displacements, pages}};

  const auto index_hashes = table.page_hashes("/index.html");
  ASSERT_EQ(index_hashes.size(), 2u);
  EXPECT_EQ(index_hashes[0].hash, "'sha256-global'");
  EXPECT_EQ(index_hashes[1].kind, CspHashKind::style);
  EXPECT_EQ(index_hashes[1].hash, "'sha256-index'");

  const auto other_hashes = table.page_hashes("/other.html");
  ASSERT_EQ(other_hashes.size(), 1u);
  EXPECT_EQ(other_hashes[0].hash, "'sha256-global'");
}

// The order the cases imply is the decoded path itself, then the path with ".html", then with
// "/index.html". An empty path or "/" means /index.html, %2F decodes to a slash, a doubled leading
// slash collapses, and anything unresolved falls back to /index.html with status 200. The MIME
// type follows the served key's extension, and octet-stream is used when it has none.
TEST(ServeAsset, ServesTheFirstKeyThatExists) {
  const framework::AssetTable& table = assets_fixture::asset_table();
  struct Case {
    std::string_view request;
    std::string served_key;
    std::string_view mime_type;
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/about", "/about.html", "text/html"},  // ".html" comes before "/index.html".
      {"/about/", "/about.html", "text/html"},
      {"/about/index.html", "/about/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/notes", "/notes", "application/octet-stream"},  // The path itself comes first.
      {"/notes.html", "/notes.html", "text/html"},
      {"/js/app.js", "/js/app.js", "text/javascript"},
      {"//js/app.js", "/js/app.js", "text/javascript"},
      {"/gr%C3%BC%C3%9Fe%201.txt", unicode_key, "text/plain"},
      {"/docs%2Findex.html", "/docs/index.html", "text/html"},
      {"/empty.txt", "/empty.txt", "text/plain"},
      {"/missing/page", "/index.html", "text/html"},
      {"/JS/APP.JS", "/index.html", "text/html"},
      {"/%FF", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    const framework::AssetResponse response = framework::serve_asset(table, c.request);
    EXPECT_EQ(response.status, 200) << c.request;
    EXPECT_EQ(response.mime_type, c.mime_type) << c.request;
    EXPECT_EQ(response.body, read_fixture(c.served_key)) << c.request;
  }
}

// With nothing to serve, the 500 body shows the decoded path without its leading slash and without
// a trailing one, and "index.html" for the root. Malformed escapes such as %zz or a trailing %4
// stay as typed. Decoded bytes that are not valid UTF-8 become replacement characters: the
// incomplete %E2%82 gives one, while each byte of an encoded surrogate gives its own.
TEST(ServeAsset, AnswersNotFoundWithTheDecodedPath) {
  const framework::AssetTable empty{};
  struct Case {
    std::string_view request;
    std::string_view body;
  };
  const Case cases[] = {
      {"/", "asset not found: index.html"},
      {"", "asset not found: index.html"},
      {"/docs/", "asset not found: docs"},
      {"//x", "asset not found: /x"},
      {"/a%20b/c", "asset not found: a b/c"},
      {"/%zz%4", "asset not found: %zz%4"},
      {"/%F0%9F%98%80", "asset not found: \xF0\x9F\x98\x80"},
      {"/%FFa%E2%82",
       "asset not found: \xEF\xBF\xBD"
       "a\xEF\xBF\xBD"},
      // An encoded surrogate is three invalid bytes, not one character.
      {"/%ED%A0%80", "asset not found: \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    const framework::AssetResponse response = framework::serve_asset(empty, c.request);
    EXPECT_EQ(response.status, 500) << c.request;
    EXPECT_EQ(response.mime_type, "text/plain") << c.request;
    EXPECT_EQ(response.body, bytes_of(c.body)) << c.request;
  }
}

// Rebuilds the fixture table with its own hash key and displacements but with two corrupted
// streams, and get must treat a corrupted entry as absent. So /about falls through to
// /about/index.html, and /nothing answers 500, because its fallback /index.html is corrupted too.
TEST(ServeAsset, UndecodableStreamCountsAsMissing) {
  const framework::AssetTable& fixture = assets_fixture::asset_table();
  struct Corruption {
    std::string_view name;
    Bytes (*corrupt)(Bytes);
  };
  const Corruption corruptions[] = {
      {"garbage",
       [](Bytes) {
         return Bytes{0xff, 0xff, 0xff, 0xff};
       }},
      {"cut short",
       [](Bytes stored) {
         stored.pop_back();
         return stored;
       }},
      {"trailing bytes",
       [](Bytes stored) {
         stored.push_back(0);
         return stored;
       }},
  };
  for (const Corruption& corruption : corruptions) {
    // The same keys in the same positions keep the map valid; only two contents change.
    std::vector<Bytes> contents;
    for (const auto& [key, stored] : fixture.iterate()) {
      Bytes bytes(stored.begin(), stored.end());
      if (key == "/about.html" || key == "/index.html") bytes = corruption.corrupt(bytes);
      contents.push_back(std::move(bytes));
    }
    std::vector<framework::AssetEntry> entries;
    for (std::size_t i = 0; i < contents.size(); ++i) {
      entries.push_back({fixture.iterate()[i].key, contents[i]});
    }
    const framework::AssetTable table{
        {fixture.files.hash_key, fixture.files.displacements, entries}, {}, {}};

    EXPECT_FALSE(table.get("/about.html").has_value()) << corruption.name;
    const auto about = framework::serve_asset(table, "/about");
    EXPECT_EQ(about.status, 200) << corruption.name;
    EXPECT_EQ(about.body, read_fixture("/about/index.html")) << corruption.name;
    const auto missing = framework::serve_asset(table, "/nothing");
    EXPECT_EQ(missing.status, 500) << corruption.name;
    EXPECT_EQ(missing.body, bytes_of("asset not found: nothing")) << corruption.name;
  }
}

// For each count the builder gives a hash key, one displacement pair per five keys rounded up (6
// keys give 2, 100 give 20), and key_at_position naming the key in each slot. A map filled in that
// order must find every key at its own index, miss keys outside the set, and come out the same
// when built again.
TEST(PerfectHashBuilder, PlacesEveryKeyWhereTheLookupFindsIt) {
  for (const std::size_t count : {1u, 2u, 3u, 6u, 100u, 5000u}) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i)
      keys.push_back("/assets/chunk-" + std::to_string(i) + ".js");
    const auto layout = asset_gen::build_perfect_hash(keys);
    ASSERT_TRUE(layout.has_value()) << count << ": " << layout.error();
    EXPECT_EQ(layout->displacements.size(), (count + 4) / 5) << count;

    std::vector<framework::PerfectHashEntry<std::size_t>> entries;
    for (const std::size_t key_index : layout->key_at_position) {
      entries.push_back({keys[key_index], key_index});
    }
    const framework::PerfectHashMap<std::size_t> map{layout->hash_key, layout->displacements,
                                                     entries};
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t* found = map.find(keys[i]);
      ASSERT_NE(found, nullptr) << count << ": " << keys[i];
      EXPECT_EQ(*found, i) << count << ": " << keys[i];
    }
    // Two near misses: the key with an empty number, and the next index after the last key.
    EXPECT_EQ(map.find("/assets/chunk-.js"), nullptr) << count;
    EXPECT_EQ(map.find("/assets/chunk-" + std::to_string(count) + ".js"), nullptr) << count;

    const auto again = asset_gen::build_perfect_hash(keys);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->hash_key, layout->hash_key) << count;
    EXPECT_EQ(again->key_at_position, layout->key_at_position) << count;
  }
}

// No keys gives an empty layout rather than an error, while a repeated key makes the build fail,
// since two equal keys can't take distinct slots.
TEST(PerfectHashBuilder, EmptyAndDuplicateKeys) {
  const auto empty = asset_gen::build_perfect_hash({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->displacements.empty());
  EXPECT_TRUE(empty->key_at_position.empty());

  const std::vector<std::string> duplicated = {"/a.js", "/b.js", "/a.js"};
  EXPECT_FALSE(asset_gen::build_perfect_hash(duplicated).has_value());
}

}  // namespace
