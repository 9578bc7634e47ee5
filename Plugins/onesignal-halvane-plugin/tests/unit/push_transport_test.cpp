// The subscription's pure parts: which servers are allowed, the topic of a
// subscriber, and a streamed record as a message of the service.
#include "LocalPushService.h"
#include "NtfyStream.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

// Plain http passes only where the host is this machine itself. The lookalike
// 127.0.0.1.example.org must fail, so the host has to be matched as a whole and not by its first
// characters. An address with user parts before an @ is refused too, as are other schemes, a bare
// host name and an empty string.
TEST(PushTransport, ServersAreHttpsOrOnThisMachine) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://push.example.org", true},      {"https://push.example.org:8443/base", true},
      {"http://127.0.0.1:8080", true},         {"http://localhost", true},
      {"http://[::1]:9000", true},             {"http://push.example.org", false},
      {"http://127.0.0.1.example.org", false}, {"http://user@evil.example@127.0.0.2", false},
      {"ftp://127.0.0.1", false},              {"push.example.org", false},
      {"", false},
  };
  for (const auto& [server, allowed] : cases) EXPECT_EQ(isAllowedPushServer(server), allowed) << server;
}

TEST(PushTransport, TheTopicIsTheAppIdAndTheSubscriptionId) {
  // The hyphens of the subscription id are dropped, which turns its 36 characters into 32, and an
  // underscore joins the two parts.
  EXPECT_EQ(pushTopicFor("my-app", "4f0c2a9e-1b2c-4d3e-8f90-0123456789ab"), "my-app_4f0c2a9e1b2c4d3e8f900123456789ab");
  // In the app id, the dot, slash and space each become a hyphen, while existing hyphens stay.
  EXPECT_EQ(pushTopicFor("org.example/app x", "ab-cd"), "org-example-app-x_abcd");
  // An app id of 40 characters is cut to 31; the underscore and the one-character id add 2, giving
  // 33. With a full 32-digit id the topic is 64 long.
  EXPECT_EQ(pushTopicFor(std::string(40, 'a'), "1").size(), 31u + 2u);
}

TEST(PushTransport, AStreamedRecordBecomesAMessage) {
  struct Case {
    Json streamed;
    // Empty when the record yields no message at all.
    std::optional<Json> message;
  };
  // Plain text becomes the body, with the record's title and id beside it; a missing title becomes
  // an empty string. Under "halvane-push" the inner object is the message itself: its own id wins
  // ("own" over "s2"), and the record's id is filled in only when it has none ("s3"). A record
  // without an id, or one that is not an object, gives nothing.
  const std::vector<Case> cases = {
      {{{"id", "s1"}, {"event", "message"}, {"message", "plain"}, {"title", "T"}},
       Json{{"title", "T"}, {"body", "plain"}, {"id", "s1"}}},
      {{{"id", "s2"}, {"message", R"({"halvane-push":{"id":"own","title":"E","data":{"k":1}}})"}},
       Json{{"id", "own"}, {"title", "E"}, {"data", {{"k", 1}}}}},
      {{{"id", "s3"}, {"message", R"({"halvane-push":{"body":"no id"}})"}}, Json{{"body", "no id"}, {"id", "s3"}}},
      // JSON that is not our envelope is text.
      {{{"id", "s4"}, {"message", R"({"title":"x"})"}}, Json{{"title", ""}, {"body", R"({"title":"x"})"}, {"id", "s4"}}},
      {{{"message", "no id anywhere"}}, std::nullopt},
      {Json::array(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(messageFromStream(c.streamed), c.message) << c.streamed;
}

}  // namespace
}  // namespace halvane

namespace halvane {
namespace {

// The stream reader keeps whole records only, of the right types, and never
// holds more than one line's limit, whatever the server sends.
TEST(NtfyLineReader, KeepsWellTypedRecordsAndDropsTheRest) {
  // The brackets balance, so this line is well-formed JSON; only its size or nesting can get it
  // dropped.
  const std::string deep = "{\"event\":\"message\",\"id\":\"d\",\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}\n";
  struct Case {
    const char* name;
    // Fed in order to one reader, so a record may begin in one chunk and end in a later one.
    std::vector<std::string> chunks;
    std::vector<std::string> events;  // "open", or "message:<id>" ("message:" without an id)
    // Keepalives and blank lines are skipped without being counted, so the four lines of "not a
    // record" count 3.
    std::size_t dropped;
  };
  // A wrong type for the event drops the record, but a wrong type for the id only loses the id.
  // The overlong line spans three chunks yet counts once, and reading resumes after its newline.
  const std::vector<Case> cases = {
      {"open and message", {"{\"event\":\"open\"}\n{\"event\":\"message\",\"id\":\"m1\",\"message\":\"hi\"}\n"}, {"open", "message:m1"}, 0},
      {"split anywhere, CRLF", {"{\"event\":\"mes", "sage\",\"id\":\"m2\"}\r", "\n"}, {"message:m2"}, 0},
      {"keepalive ignored", {"{\"event\":\"keepalive\"}\n"}, {}, 0},
      {"event not a string", {"{\"event\":1}\n{\"event\":null}\n{\"event\":[\"open\"]}\n"}, {}, 3},
      {"id not a string", {"{\"event\":\"message\",\"id\":7}\n"}, {"message:"}, 0},
      {"not a record", {"[1,2]\nnot json\n\"open\"\n\n"}, {}, 3},
      {"too deep", {deep}, {}, 1},
      {"endless line, then a record", {std::string(NtfyLineReader::kMaxLine, 'x'), std::string(5000, 'y'), "z\n{\"event\":\"open\"}\n"}, {"open"}, 1},
  };
  for (const auto& c : cases) {
    // A new reader for each case, so the dropped count starts from zero and no partial line
    // carries over.
    NtfyLineReader reader;
    std::vector<std::string> seen;
    for (const auto& chunk : c.chunks) {
      reader.feed(chunk, [&](NtfyLineReader::Record record) {
        // Every event other than "open" is noted as a message, so a keepalive that got through
        // would show up here and fail the comparison.
        seen.push_back(record.event == "open" ? "open" : "message:" + record.id.value_or(""));
        if (record.event == "message") {
          EXPECT_TRUE(record.message.is_object()) << c.name;
        }
      });
    }
    EXPECT_EQ(seen, c.events) << c.name;
    EXPECT_EQ(reader.dropped(), c.dropped) << c.name;
  }
}

}  // namespace
}  // namespace halvane
