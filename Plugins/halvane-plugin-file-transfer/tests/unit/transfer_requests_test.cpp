// The request pieces without a network: data: URLs, the multipart framing
// byte for byte, the header rules, response texts.
#include "TransferRequests.h"

#include <gtest/gtest.h>

using halvane::Json;
namespace transfer = halvane::transfer;

TEST(TransferRequests, DataURLsDecodeAfterTheFirstCommaSkippingStrayCharacters) {
  const struct {
    const char* url;
    std::optional<std::string> bytes;
  } cases[] = {
      {"data:text/plain;base64,aGk=", "hi"},
      {"data:;base64,aG\nVs bG8=", "hello"},    // line breaks and spaces skipped
      {"data:;base64,aGk,=", "hi"},             // a later "," is not Base64 either
      {"data:image/png;base64,", ""},           // "," last: no bytes
      {"data:image/png;base64", std::nullopt},  // no ",": refused
  };
  for (const auto& c : cases) {
    auto bytes = transfer::dataURLBytes(c.url);
    if (!c.bytes) {
      EXPECT_FALSE(bytes) << c.url;
      EXPECT_THROW(transfer::DataURLDecoder{c.url}, transfer::BadInput) << c.url;
      continue;
    }
    ASSERT_TRUE(bytes) << c.url;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.bytes) << c.url;
    // Piece by piece (as uploads decode it), in pieces of every small size.
    for (size_t piece = 1; piece <= 4; ++piece) {
      transfer::DataURLDecoder decoder(c.url);
      std::string pieces;
      uint8_t buffer[4];
      while (const size_t n = decoder.read(buffer, piece)) {
        EXPECT_LE(n, piece);
        pieces.append(reinterpret_cast<const char*>(buffer), n);
      }
      EXPECT_EQ(pieces, *c.bytes) << c.url << " in pieces of " << piece;
    }
  }
}

TEST(TransferRequests, MultipartFramingIsByteExactInThePagesKeyOrder) {
  // Keys in the page's order (not sorted), numbers as text, "__cookie",
  // nulls and records left out, names escaped.
  const Json parameters = Json::parse(R"({"zeta": "last?", "alpha": 7, "__cookie": "c=1", "none": null,
                                          "rec": {"x": 1}, "ratio": 0.5, "q\"uote": "v"})");
  const auto framing = transfer::multipartFraming(parameters, "up\"load", "a b.txt", "text/plain", 11);
  const std::string b = "+++++org.quenlow.halvane.formBoundary";
  EXPECT_EQ(framing.before,
            "--" + b + "\r\nContent-Disposition: form-data; name=\"zeta\"\r\n\r\nlast?\r\n"
            "--" + b + "\r\nContent-Disposition: form-data; name=\"alpha\"\r\n\r\n7\r\n"
            "--" + b + "\r\nContent-Disposition: form-data; name=\"ratio\"\r\n\r\n0.5\r\n"
            "--" + b + "\r\nContent-Disposition: form-data; name=\"q%22uote\"\r\n\r\nv\r\n"
            "--" + b + "\r\nContent-Disposition: form-data; name=\"up%22load\"; filename=\"a b.txt\"\r\n"
            "Content-Type: text/plain\r\nContent-Length: 11\r\n\r\n");
  EXPECT_EQ(framing.after, "\r\n--" + b + "--\r\n");

  // No MIME type: no Content-Type line.
  const auto bare = transfer::multipartFraming(nullptr, "file", "x", "", 0);
  EXPECT_EQ(bare.before, "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x\"\r\nContent-Length: 0\r\n\r\n");
}

TEST(TransferRequests, PageHeadersReplaceByNameAndFollowTheValueRules) {
  transfer::Headers headers{{"Content-Type", "multipart/form-data"}, {"X-Keep", "1"}};
  transfer::applyHeaders(headers, Json::parse(R"({"content-type": "text/plain", "X-Null": null,
      "X-List": ["a", 2, null, {"no": 1}, 1.25], "X-Int": 42, "X-Real": 2.5, "X-Empty-List": [], "X-Record": {"a": 1},
      "cookie": ["a=1", "b=2"]})"));
  // A list is one line per element; a Cookie list one line as Cookie is written.
  const transfer::Headers expected{{"X-Keep", "1"},     {"content-type", "text/plain"}, {"X-Null", "null"},
                                   {"X-List", "a"},     {"X-List", "2"},                {"X-List", "1.25"},
                                   {"X-Int", "42"},     {"X-Real", "2.5"},              {"cookie", "a=1; b=2"}};
  EXPECT_EQ(headers, expected);

  for (const char* bad : {R"({"X-A": "1\r\nX-Injected: 2"})", R"({"X\nB": "1"})", R"({"X:C": "1"})", R"({"": "1"})",
                          R"({"X-D": ["a", "b\nc"]})", R"(["not", "a", "record"])"}) {
    transfer::Headers some;
    EXPECT_THROW(transfer::applyHeaders(some, Json::parse(bad)), transfer::BadInput) << bad;
  }
}

TEST(TransferRequests, TextsForAnswersAndLogLines) {
  EXPECT_EQ(transfer::bodyText("caf\xc3\xa9"), "caf\xc3\xa9");  // UTF-8 stays
  EXPECT_EQ(transfer::bodyText("caf\xe9"), "caf\xc3\xa9");      // else Latin-1
  EXPECT_EQ(transfer::collapseSlashes("//a///b//c/"), "/a/b/c/");
  const std::string longValue = "data:;base64," + std::string(5000, 'A');
  const std::string logged = transfer::forLog(longValue);
  EXPECT_LT(logged.size(), 200u);
  EXPECT_NE(logged.find("5013 bytes"), std::string::npos);
  // URLs in log lines keep no signature, token or password.
  for (const auto& [url, shown] : std::vector<std::pair<std::string, std::string>>{
           {"https://bucket.test/a.bin?X-Amz-Signature=abc&X-Amz-Credential=k", "https://bucket.test/a.bin?(hidden)"},
           {"https://user:pw@host.test/x#frag", "https://(hidden)@host.test/x#(hidden)"},
           {"https://host.test/path/@not-userinfo", "https://host.test/path/@not-userinfo"},
           {"/home/me/file.txt", "/home/me/file.txt"},
           {"hlvfile://localhost/persistent/a.txt", "hlvfile://localhost/persistent/a.txt"},
       }) {
    EXPECT_EQ(transfer::urlForLog(url), shown) << url;
  }
  EXPECT_EQ(transfer::headerRecord({{"Set-Cookie", "a=1"}, {"X-Odd", "\xe9"}, {"Set-Cookie", "b=2"}}),
            Json::parse(R"({"Set-Cookie": "a=1, b=2", "X-Odd": "é"})"));
}
