// The plugin's actions against the fake HTTP client: what each request
// sends, how each outcome is answered, trust, identity, abort and downloads.
#include "HalvaneHttpPlugin.h"
#include "PluginTestSupport.h"
#include "Platform/Base64.h"
#include "Platform/testing/FakeHttpClient.h"
#include "HLVURL.h"
#include "Platform/Logger.h"

#include <gtest/gtest.h>

#include <fstream>

using halvane::HttpErrorKind;
using halvane::HttpRequest;
using halvane::HttpResponse;
using halvane::HttpTrust;
using halvane::Json;
using halvane::testing::Answer;
using halvane::testing::bytesOf;
using halvane::testing::FakeHttpClient;
using halvane::testing::PluginRig;

namespace {

// The two outcomes the tests compare Answer::status with; a status of -1 stands for a call that
// was not answered.
constexpr int OK = 1, ERROR = 9;

// Runs the real plugin with the fake client as its HttpClient service. A test sends an action,
// inspects the recorded request by its index, then completes or fails that index by hand and reads
// the answer. The File plugin is loaded as well because downloads need its service.
struct HttpRig {
  HttpRig() : plugins(PluginRig::PluginsMap{{"HalvaneHttp", "HalvaneHttpPlugin"}, {"File", "HLVFile"}}) {
    plugins.services->provide<halvane::HttpClient>(http);
  }
  // Returns the callback id at once, for requests whose network outcome the test still has to
  // supply; call() returns the answer itself and suits actions that finish without one.
  std::string send(const std::string& action, Json args) { return plugins.send("HalvaneHttp", action, std::move(args)); }
  Answer call(const std::string& action, Json args) { return plugins.call("HalvaneHttp", action, std::move(args)); }
  // The one answer of a callback id after running the main thread.
  Answer answer(const std::string& id) {
    // Answers are delivered on the main thread, so a completed request shows no answer until this
    // has run.
    plugins.settle();
    auto all = plugins.answers(id);
    EXPECT_LE(all.size(), 1u) << "more than one answer";
    // A request without an answer gives a default Answer, since back() on an empty list would be
    // undefined; the status check in the test then reports the failure.
    return all.empty() ? Answer{} : all.back();
  }
  std::string header(size_t index, const std::string& name) {
    for (const auto& [key, value] : http->request(index).headers) {
      if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return "<none>";
  }

  // Kept here as the fake type so that tests can drive it, while the plugin sees the HttpClient
  // interface. Declared before plugins, it is still held when they are destroyed.
  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  PluginRig plugins;
};

// The positions the bodyless actions expect, in order. The 30 arrives as the idle timeout in
// seconds and true as followRedirects; the request id at the end is what "abort" looks for.
Json getArgs(const std::string& url, const std::string& responseType = "text", Json headers = Json::object(),
             const std::string& requestId = "r1") {
  return Json::array({url, headers, 0, 30, true, responseType, requestId});
}
// The same positions with the data and its serializer inserted after the URL, so the headers move
// to the fourth place.
Json postArgs(Json data, const std::string& serializer, Json headers = Json::object(), const std::string& requestId = "p1") {
  return Json::array({"https://example.test/post", data, serializer, headers, 0, 30, true, "text", requestId});
}
// The final URL differs from the ones the tests request, which shows that the "url" in an answer
// is taken from the response.
HttpResponse response(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpResponse r;
  r.status = status;
  r.url = "https://example.test/final";
  r.headers = std::move(headers);
  r.body = bytesOf(body);
  return r;
}
// The form in which the page's binary data reaches the plugin: a tagged record holding Base64. The
// raw serializer refuses a plain string in its place.
Json arrayBuffer(std::string_view bytes) {
  return Json{{"HLVType", "ArrayBuffer"}, {"data", halvane::base64::encode(bytes)}};
}

}  // namespace

// Nothing is completed here, since the test only reads what was sent. Requests 0 to 3 are the four
// actions in order and request 4 is the one with the page's own headers.
TEST(HttpRequests, BodilessActionsSendTheirMethodAndDefaults) {
  HttpRig rig;
  for (const char* action : {"get", "delete", "head", "options"}) rig.send(action, getArgs("https://example.test/x"));
  ASSERT_EQ(rig.http->count(), 4u);
  const char* methods[] = {"GET", "DELETE", "HEAD", "OPTIONS"};
  for (size_t i = 0; i < 4; ++i) {
    const HttpRequest request = rig.http->request(i);
    EXPECT_EQ(request.method, methods[i]);
    EXPECT_EQ(request.url, "https://example.test/x");
    // No body at all, which differs from an empty one.
    EXPECT_FALSE(request.body);
    EXPECT_EQ(request.idleTimeout, std::chrono::seconds(30));
    EXPECT_TRUE(request.followRedirects);
    EXPECT_FALSE(request.cookieJar);
  }
  const std::string agent = rig.header(0, "User-Agent");
  EXPECT_EQ(agent.find("iOS"), std::string::npos);
  EXPECT_NE(agent.find("; Scale/1.00)"), std::string::npos) << agent;
  // Header values must be printable ASCII, whatever letters the app's name or the device's may
  // hold.
  EXPECT_TRUE(std::all_of(agent.begin(), agent.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) << agent;
  EXPECT_NE(rig.header(0, "Accept-Language").find(";q=1"), std::string::npos);

  // The page writes the name in lower case, so replacing the default only works if names are
  // compared without case.
  rig.send("get", getArgs("https://example.test/x", "text", Json{{"user-agent", "Mine/1"}, {"Cookie", "a=b"}}));
  EXPECT_EQ(rig.header(4, "User-Agent"), "Mine/1");
  EXPECT_EQ(rig.header(4, "Cookie"), "a=b");
  // header() stops at the first match and would miss a default sent beside the page's value, so
  // the matches are counted.
  int agents = 0;
  for (const auto& header : rig.http->request(4).headers) agents += strcasecmp(header.first.c_str(), "user-agent") == 0;
  EXPECT_EQ(agents, 1);
}

TEST(HttpRequests, EachSerializerMakesItsBodyAndContentType) {
  // A Content-Type from the page wins over the serializer's default, as the second and sixth cases
  // show. An empty utf8 record sends no body but keeps its content type. The explicit length 5
  // keeps the NUL at the end of the PNG bytes, which a plain literal would lose.
  const struct {
    Json data;
    std::string serializer;
    Json headers;
    std::optional<std::string> body;
    std::string contentType;
  } cases[] = {
      {Json{{"a", 1}}, "json", Json::object(), R"({"a":1})", "application/json"},
      {Json{{"a", 1}}, "json", Json{{"Content-Type", "application/vnd.x+json"}}, R"({"a":1})", "application/vnd.x+json"},
      {Json::parse(R"({"b": "x y", "a": [1, 2]})"), "urlencoded", Json::object(), "a%5B%5D=1&a%5B%5D=2&b=x%20y",
       "application/x-www-form-urlencoded"},
      {Json{{"text", "h\xC3\xA9"}}, "utf8", Json::object(), "h\xC3\xA9", "text/plain; charset=utf-8"},
      {Json::object(), "utf8", Json::object(), std::nullopt, "text/plain; charset=utf-8"},
      {arrayBuffer(std::string("\x89PNG\0", 5)), "raw", Json{{"Content-Type", "image/png"}}, std::string("\x89PNG\0", 5),
       "image/png"},
      {arrayBuffer("abc"), "raw", Json::object(), "abc", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    // A fresh rig for each case makes its request number 0.
    HttpRig rig;
    rig.send("post", postArgs(c.data, c.serializer, c.headers));
    ASSERT_EQ(rig.http->count(), 1u) << c.serializer;
    EXPECT_EQ(rig.http->request(0).method, "POST");
    EXPECT_EQ(rig.http->request(0).body.has_value(), c.body.has_value()) << c.serializer;
    // The case without a body has nothing to compare, and reading the empty optional would be
    // undefined.
    if (c.body) {
      EXPECT_EQ(rig.http->body(0), *c.body) << c.serializer;
    }
    EXPECT_EQ(rig.header(0, "Content-Type"), c.contentType) << c.serializer;
  }
}

// Multipart is the exception to the page's Content-Type winning: the header has to name the
// boundary used in the body, and the page cannot know it.
TEST(HttpRequests, MultipartReplacesThePageContentTypeAndSendsTheParts) {
  HttpRig rig;
  rig.send("put", postArgs(Json::parse(R"({"buffers": ["aGk="], "fileNames": ["f.txt"], "names": ["up"],
                                           "types": ["text/plain"]})"),
                           "multipart", Json{{"Content-Type", "text/plain"}}));
  ASSERT_EQ(rig.http->count(), 1u);
  EXPECT_EQ(rig.http->request(0).method, "PUT");
  const std::string type = rig.header(0, "Content-Type");
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=Boundary+")) << type;
  // The boundary is random, so it is read from the header and used to build the expected body. The
  // first '=' is the one after "boundary".
  const std::string boundary = type.substr(type.find('=') + 1);
  // "aGk=" decodes to "hi". The comparison is exact because the CRLFs are part of the format: an
  // empty line ends the part's head, and the CRLF after "hi" belongs to the closing boundary.
  EXPECT_EQ(rig.http->body(0), "--" + boundary +
                                   "\r\nContent-Disposition: form-data; name=\"up\"; filename=\"f.txt\"\r\n"
                                   "Content-Type: text/plain\r\n\r\nhi\r\n--" +
                                   boundary + "--\r\n");
}

// Each case breaks one rule: positions, types, URL syntax, header characters, list lengths,
// Base64, serializer data, target path or mode. The header value with a NUL is built with length
// 3, since a plain literal would end at "a".
TEST(HttpRequests, BadInputAnswersMinusOneAndSendsNothing) {
  const struct {
    std::string action;
    Json args;
  } cases[] = {
      {"get", Json::array({"https://example.test/"})},                                           // positions missing
      {"get", Json::array({"https://example.test/", Json::object(), 0, "30", true, "text", "r"})},  // timeout text
      {"get", Json::array({42, Json::object(), 0, 30, true, "text", "r"})},                       // URL not text
      {"get", getArgs("not a url")},
      {"get", getArgs("https://example.test/", "text", Json{{"X-A", "1\r\nX-B: 2"}})},
      {"get", getArgs("https://example.test/", "text", Json{{"X-A", std::string("a\0b", 3)}})},
      {"get", getArgs("https://example.test/", "text", Json{{"X-A", 1}})},
      {"post", postArgs(Json::parse(R"({"buffers": ["YQ=="], "fileNames": [], "names": [], "types": []})"), "multipart")},
      {"post", postArgs(Json::parse(R"({"buffers": ["*"], "fileNames": [null], "names": ["a"], "types": [null]})"),
                        "multipart")},
      {"post", postArgs(Json{{"text", 3}}, "utf8")},
      {"post", postArgs("not bytes", "raw")},
      {"post", postArgs(Json::array({1}), "urlencoded")},
      {"uploadFiles", Json::array({"https://example.test/", Json::object(), Json::array({"file:///a"}), Json::array(), 0,
                                   30, true, "text", "u"})},
      {"downloadFile", Json::array({"https://example.test/", Json::object(), "relative/file", 0, 30, true, "d"})},
      {"setServerTrustMode", Json::array({"sometimes"})},
      {"setClientAuthMode", Json::array({"keychain", nullptr, nullptr, nullptr})},
  };
  for (const auto& c : cases) {
    HttpRig rig;
    // call() is enough, because the refusal comes before the client is involved and no outcome has
    // to be supplied.
    const Answer answer = rig.call(c.action, c.args);
    EXPECT_EQ(answer.status, ERROR) << c.action << " " << c.args.dump();
    EXPECT_EQ(answer.message["status"], -1) << c.args.dump();
    EXPECT_TRUE(answer.message["error"].is_string() && !answer.message["error"].get<std::string>().empty());
    // A count of zero proves that the check came before sending; an error after a request had gone
    // out would fail here.
    EXPECT_EQ(rig.http->count(), 0u) << c.args.dump();
  }
}

// One rig serves the whole test, so the request index rises by one with each block and has to
// match the send just before it.
TEST(HttpAnswers, SuccessAndHttpFailuresCarryTheResponseRecord) {
  HttpRig rig;
  auto id = rig.send("get", getArgs("https://example.test/a"));
  // 0xE9 is é in the named ISO-8859-1 and arrives in the record as UTF-8. Comparing the whole
  // record also shows that a success has no "error" or "file" entry.
  rig.http->complete(0, response(200, "caf\xE9", {{"Content-Type", "text/plain; charset=iso-8859-1"}, {"X-A", "1"}}));
  Answer answer = rig.answer(id);
  EXPECT_EQ(answer.status, OK);
  EXPECT_EQ(answer.message, Json::parse(R"({"status": 200, "url": "https://example.test/final",
      "headers": {"content-type": "text/plain; charset=iso-8859-1", "x-a": "1"}, "data": "café"})"));

  id = rig.send("get", getArgs("https://example.test/b"));
  // An HTTP failure still has a response, so url and headers stay; the body text moves from "data"
  // to "error".
  rig.http->complete(1, response(404, "Not here"));
  answer = rig.answer(id);
  EXPECT_EQ(answer.status, ERROR);
  EXPECT_EQ(answer.message["status"], 404);
  EXPECT_EQ(answer.message["error"], "Not here");
  EXPECT_EQ(answer.message["url"], "https://example.test/final");
  EXPECT_TRUE(answer.message["headers"].is_object());
  EXPECT_FALSE(answer.message.contains("data"));

  id = rig.send("get", getArgs("https://example.test/c", "arraybuffer"));
  // The length 2 keeps the leading NUL. The bytes 00 FF split into the six-bit groups 0, 15 and
  // 60, which Base64 writes as "AP8=".
  rig.http->complete(2, response(200, std::string("\0\xFF", 2)));
  EXPECT_EQ(rig.answer(id).message["data"], "AP8=");
  id = rig.send("get", getArgs("https://example.test/d", "blob"));
  // An empty binary body must still give "data" as an empty string; a missing entry would read as
  // null and fail the comparison.
  rig.http->complete(3, response(200, ""));
  EXPECT_EQ(rig.answer(id).message["data"], "");

  id = rig.send("head", getArgs("https://example.test/e"));
  // A HEAD response has no body, so "data" is left out even though a GET with an empty one would
  // carry it.
  rig.http->complete(4, response(200, ""));
  answer = rig.answer(id);
  EXPECT_EQ(answer.status, OK);
  EXPECT_FALSE(answer.message.contains("data"));

  id = rig.send("get", getArgs("https://example.test/f", "json"));
  // 0xE9 alone is not valid UTF-8. Because the header names that charset no other is tried, and
  // the request becomes an ERROR that keeps the HTTP status 200.
  rig.http->complete(5, response(200, "caf\xE9", {{"Content-Type", "application/json; charset=utf-8"}}));
  answer = rig.answer(id);
  EXPECT_EQ(answer.status, ERROR);
  EXPECT_EQ(answer.message["status"], 200);
  EXPECT_EQ(answer.message["error"], "Could not decode response data due to invalid or unknown charset encoding");

  id = rig.send("get", getArgs("https://example.test/g", "arraybuffer"));
  // Although the page asked for binary data, a failure's body is given as readable text, "boom"
  // and not its Base64 "Ym9vbQ==".
  rig.http->complete(6, response(500, "boom"));
  answer = rig.answer(id);
  EXPECT_EQ(answer.status, ERROR);
  EXPECT_EQ(answer.message["status"], 500);
  EXPECT_EQ(answer.message["error"], "boom");

  // The fifth position is false here, so the client is told not to follow and the 302 itself
  // reaches the page.
  id = rig.send("get", Json::array({"https://example.test/h", Json::object(), 0, 30, false, "text", "r"}));
  EXPECT_FALSE(rig.http->request(7).followRedirects);
  rig.http->complete(7, response(302, ""));
  EXPECT_EQ(rig.answer(id).message["status"], 302);
}

// Failures without a response use negative codes, which cannot be confused with an HTTP status.
TEST(HttpAnswers, ClientFailuresMapToNegativeCodesWithoutResponseData) {
  const struct {
    HttpErrorKind kind;
    int status;
  } cases[] = {{HttpErrorKind::Other, -1},          {HttpErrorKind::Tls, -2},     {HttpErrorKind::Resolve, -3},
               {HttpErrorKind::Timeout, -4},        {HttpErrorKind::UnsupportedUrl, -5},
               {HttpErrorKind::NotConnected, -6},   {HttpErrorKind::Cancelled, -8}};
  for (const auto& c : cases) {
    HttpRig rig;
    const auto id = rig.send("get", getArgs("https://nowhere.test/"));
    rig.http->fail(0, c.kind, "what happened");
    const Answer answer = rig.answer(id);
    EXPECT_EQ(answer.status, ERROR);
    EXPECT_EQ(answer.message["status"], c.status);
    // A cancelled request has its own fixed text, while the other kinds pass on the client's
    // description.
    EXPECT_EQ(answer.message["error"], c.kind == HttpErrorKind::Cancelled ? "Request was aborted" : "what happened");
    // There was no response to describe, so these entries are absent and not merely empty.
    EXPECT_FALSE(answer.message.contains("url"));
    EXPECT_FALSE(answer.message.contains("headers"));
  }
  HttpRig rig;
  // This URL parses, so it is not the -1 of malformed input. The plugin refuses the scheme itself,
  // with the same code as the client's UnsupportedUrl, and nothing reaches the client.
  const Answer refused = rig.call("get", getArgs("file:///etc/passwd"));
  EXPECT_EQ(refused.message["status"], -5);
  EXPECT_EQ(rig.http->count(), 0u);
}

TEST(HttpAbort, AnswersWhetherItFoundTheRequestAndTheRequestAnswersMinusEight) {
  HttpRig rig;
  // An unknown id is a normal answer with false, not an error.
  EXPECT_EQ(rig.call("abort", Json::array({"nope"})).message, (Json{{"aborted", false}}));

  const auto id = rig.send("get", getArgs("https://example.test/slow", "text", Json::object(), "slow"));
  // The request is still running here, so the abort has to reach the client as well, which the
  // cancelled list shows.
  EXPECT_EQ(rig.call("abort", Json::array({"slow"})).message, (Json{{"aborted", true}}));
  EXPECT_EQ(rig.http->cancelled().size(), 1u);
  Answer answer = rig.answer(id);
  EXPECT_EQ(answer.status, ERROR);
  // The record holds just these two entries; an aborted request reports no url or headers.
  EXPECT_EQ(answer.message, Json::parse(R"({"status": -8, "error": "Request was aborted"})"));
  // A finished abort also forgets the id, so aborting again finds nothing.
  EXPECT_EQ(rig.call("abort", Json::array({"slow"})).message, (Json{{"aborted", false}}));

  // Completed on the network side, its answer not yet delivered: abort wins.
  const auto late = rig.send("get", getArgs("https://example.test/late", "text", Json::object(), "late"));
  rig.http->complete(1, response(200, "done"));
  // Confirms the state this case depends on: the response is in, but the main thread has not
  // delivered it yet.
  EXPECT_EQ(rig.plugins.answers(late).size(), 0u);
  const auto abortId = rig.send("abort", Json::array({"late"}));
  EXPECT_EQ(rig.answer(abortId).message, (Json{{"aborted", true}}));
  // The 200 that was already waiting must not appear. answer() also checks that there is no second
  // answer beside the -8.
  EXPECT_EQ(rig.answer(late).message["status"], -8);
}

// Sets each mode in turn and then sends one request of three kinds, since get, uploadFiles and
// downloadFile prepare their requests differently but have to carry the same trust.
TEST(HttpTrust, ModesReachEveryRequestIncludingUploads) {
  HttpRig rig;
  const auto certificates = rig.plugins.bundle->bundlePath() / "www" / "certificates";
  std::filesystem::create_directories(certificates);
  std::ofstream(certificates / "a.cer", std::ios::binary) << "DER-A";
  // A file with another ending in the certificate folder, which must not be pinned.
  std::ofstream(certificates / "notes.txt") << "not a certificate";
  std::filesystem::create_directories(rig.plugins.sandboxHome() / "Documents");
  const auto upload = rig.plugins.sandboxHome() / "Documents" / "up.txt";
  std::ofstream(upload) << "x";

  auto modeOf = [&](size_t index) {
    auto trust = rig.http->request(index).trust;
    // A request without a trust object means the system's trust, so null and System count as the
    // same mode.
    return trust ? trust->mode : HttpTrust::Mode::System;
  };
  const struct {
    const char* mode;
    HttpTrust::Mode expected;
  } cases[] = {{"nocheck", HttpTrust::Mode::NoCheck},
               {"pinned", HttpTrust::Mode::Pinned},
               {"default", HttpTrust::Mode::System},
               {"legacy", HttpTrust::Mode::System}};
  // Runs on across the modes, three requests for each: 0 to 2 are "nocheck", 3 to 5 "pinned", 6 to
  // 8 "default" and 9 to 11 "legacy".
  size_t index = 0;
  for (const auto& c : cases) {
    const Answer set = rig.call("setServerTrustMode", Json::array({c.mode}));
    EXPECT_EQ(set.status, OK);
    EXPECT_TRUE(set.message.is_null());
    rig.send("get", getArgs("https://example.test/"));
    rig.send("uploadFiles", Json::array({"https://example.test/", Json::object(),
                                         Json::array({"file://" + upload.string()}), Json::array({"f"}), 0, 30, true,
                                         "text", "u"}));
    rig.send("downloadFile", Json::array({"https://example.test/", Json::object(),
                                          (rig.plugins.sandboxHome() / "Documents" / "d.bin").string(), 0, 30, true, "d"}));
    for (int k = 0; k < 3; ++k, ++index) EXPECT_EQ(modeOf(index), c.expected) << c.mode << " " << k;
  }
  // Request 3 is the get sent just after "pinned" was set. Its single entry is the .cer file's
  // bytes, unchanged.
  const auto pinned = rig.http->request(3).trust;
  ASSERT_TRUE(pinned);
  ASSERT_EQ(pinned->pinned.size(), 1u);
  EXPECT_EQ(std::string(pinned->pinned[0].begin(), pinned->pinned[0].end()), "DER-A");
}

// The fake client accepts the bytes "p12" with the passphrase "secret". An import it refuses
// answers ERROR with null, not with a status record.
TEST(HttpClientCertificate, ImportsForgetsAndRefuses) {
  HttpRig rig;
  const auto bad = rig.call("setClientAuthMode", Json::array({"buffer", nullptr, arrayBuffer("p12"), "wrong"}));
  EXPECT_EQ(bad.status, ERROR);
  EXPECT_TRUE(bad.message.is_null());

  EXPECT_EQ(rig.call("setClientAuthMode", Json::array({"buffer", nullptr, arrayBuffer("p12"), "secret"})).status, OK);
  rig.send("get", getArgs("https://example.test/"));
  // The cast gives null both for a missing identity and for one of another type, so the assertion
  // has to come before the label is read.
  const auto* identity = dynamic_cast<const FakeHttpClient::Identity*>(rig.http->request(0).identity.get());
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->label, "p12");

  const auto systemstore = rig.call("setClientAuthMode", Json::array({"systemstore", nullptr, nullptr, nullptr}));
  EXPECT_EQ(systemstore.status, ERROR);
  // A known mode that the platform lacks answers plain text, unlike an unknown mode, which gets
  // the -1 record.
  EXPECT_EQ(systemstore.message, "mode 'systemstore' is not supported on iOS");

  // Request 0 carried the identity and request 1 must not, so "none" takes effect for the requests
  // that follow it.
  EXPECT_EQ(rig.call("setClientAuthMode", Json::array({"none", nullptr, nullptr, nullptr})).status, OK);
  rig.send("get", getArgs("https://example.test/"));
  EXPECT_FALSE(rig.http->request(1).identity);
}

TEST(HttpUpload, StreamsFilesAndRefusesUnreadableOrForeignOnesWithoutSending) {
  HttpRig rig;
  const auto documents = rig.plugins.sandboxHome() / "Documents";
  std::filesystem::create_directories(documents);
  const auto file = documents / "photo one.png";
  std::ofstream(file, std::ios::binary) << "PNGDATA";
  // Files of the user's outside the app: directly, and through a link in
  // the app's own folder.
  const auto secret = rig.plugins.dir.path() / "secret.txt";
  std::ofstream(secret) << "private";
  // The link lies in an allowed folder but leads outside it, so comparing the path's beginning
  // alone would let it through.
  std::filesystem::create_symlink(secret, documents / "link.txt");
  auto args = [&](Json files) {
    return Json::array({"https://example.test/up", Json::object(), files, Json::array({"pic"}), 0, 30, true, "text", "u"});
  };
  const auto id = rig.send("uploadFiles", args(Json::array({halvane::fileURLFromPath(file)})));
  ASSERT_EQ(rig.http->count(), 1u);
  const auto request = rig.http->request(0);
  EXPECT_EQ(request.method, "POST");
  ASSERT_TRUE(request.body);
  // Piece 0 is the part's head and piece 1 its content. A path there means the file was not loaded
  // into memory.
  EXPECT_TRUE(std::holds_alternative<std::filesystem::path>((*request.body)[1].source));  // streamed from disk
  const std::string body = rig.http->body(0);
  // The part takes its file name from the path, with the space decoded, and its type from the .png
  // ending.
  EXPECT_NE(body.find("name=\"pic\"; filename=\"photo one.png\"\r\nContent-Type: image/png\r\n\r\nPNGDATA\r\n"),
            std::string::npos)
      << body;
  rig.http->complete(0, response(201, "ok"));
  EXPECT_EQ(rig.answer(id).message["data"], "ok");

  // Five refusals: a missing file, a relative path, a file outside the app, the link to it, and a
  // path that climbs out of Documents with "..".
  for (const Json& files :
       {Json::array({"file:///no/such/file"}), Json::array({"relative/photo one.png"}),
        Json::array({halvane::fileURLFromPath(secret)}), Json::array({halvane::fileURLFromPath(documents / "link.txt")}),
        Json::array({halvane::fileURLFromPath(documents / ".." / ".." / ".." / "secret.txt")})}) {
    const Answer refused = rig.call("uploadFiles", args(files));
    EXPECT_EQ(refused.status, ERROR) << files;
    // The 500 is the plugin's own and not a server's; the count still being 1 from the first
    // upload shows that nothing was sent.
    EXPECT_EQ(refused.message, Json::parse(R"({"status": 500, "error": "Could not add file to post body."})"));
    EXPECT_EQ(rig.http->count(), 1u) << files;
  }
}

// The forms the file plugin hands out (toURL(), nativeURL, the app scheme's
// URL, a path) all name the same file for uploads and download targets.
TEST(HttpFiles, UploadsAndDownloadsTakeEveryFormOfAFile) {
  HttpRig rig;
  rig.plugins.rig.host->scheme = "app";
  const auto documents = rig.plugins.sandboxHome() / "Documents";
  std::filesystem::create_directories(documents);
  const auto file = documents / "photo one.png";
  std::ofstream(file, std::ios::binary) << "PNGDATA";
  // Builds the four forms of one path. inPersistent is relative to the persistent file system and
  // must come already percent-encoded, as "photo%20one.png" does.
  auto forms = [](const std::filesystem::path& path, const std::string& inPersistent) {
    return std::vector<std::string>{path.string(), halvane::fileURLFromPath(path),
                                    "hlvfile://localhost/persistent/" + inPersistent,
                                    "app://localhost/_app_file_" + halvane::percentEncode(path.string(), halvane::HLVURLComponent::Path)};
  };
  // Serves both as the count of requests so far and as the index of the next one; it rises when a
  // request is completed.
  size_t sent = 0;
  for (const std::string& form : forms(file, "photo%20one.png")) {
    SCOPED_TRACE(form);
    const auto id = rig.send("uploadFiles", Json::array({"https://example.test/up", Json::object(), Json::array({form}),
                                                         Json::array({"pic"}), 0, 30, true, "text", "u"}));
    ASSERT_EQ(rig.http->count(), sent + 1);
    EXPECT_NE(rig.http->body(sent).find("filename=\"photo one.png\"\r\nContent-Type: image/png\r\n\r\nPNGDATA"),
              std::string::npos);
    rig.http->complete(sent++, response(201, "ok"));
    EXPECT_EQ(rig.answer(id).status, OK);
  }
  const auto target = documents / "in" / "x.bin";
  for (const std::string& form : forms(target, "in/x.bin")) {
    SCOPED_TRACE(form);
    // Without this the file from the previous form would satisfy the exists check below. On the
    // first round there is nothing to remove, which is not an error.
    std::filesystem::remove(target);
    const auto id = rig.send("downloadFile",
                             Json::array({"https://example.test/file", Json::object(), form, 0, 30, true, "d"}));
    ASSERT_EQ(rig.http->count(), sent + 1);
    rig.http->complete(sent++, response(200, "payload"));
    const Answer answer = rig.answer(id);
    ASSERT_EQ(answer.status, OK) << answer.message.dump();
    // The path is given relative to the persistent file system's root, which is Documents here,
    // and is the same for each form.
    EXPECT_EQ(answer.message["file"]["fullPath"], "/in/x.bin");
    EXPECT_TRUE(std::filesystem::exists(target));
  }
  // The bundle's files may be sent, never written.
  const Answer readOnly = rig.call("downloadFile", Json::array({"https://example.test/file", Json::object(),
                                                                "app://localhost/index.html", 0, 30, true, "d"}));
  EXPECT_EQ(readOnly.status, ERROR);
  // Refused before sending, so the count has not moved.
  EXPECT_EQ(rig.http->count(), sent);
}

TEST(HttpDownload, RenamesOnSuccessAndLeavesNothingOnFailure) {
  HttpRig rig;
  const auto documents = rig.plugins.sandboxHome() / "Documents";
  // Neither "new" nor "deeper" exists yet, so the download has to create both.
  const auto target = documents / "new" / "deeper" / "file.bin";
  auto args = [&](const std::string& path, const std::string& id) {
    return Json::array({"https://example.test/file", Json::object(), path, 0, 30, true, id});
  };
  auto id = rig.send("downloadFile", args("file://" + target.string(), "d1"));
  ASSERT_EQ(rig.http->count(), 1u);
  const auto temporary = rig.http->request(0).responseFile;
  // The temporary file sits beside the target because a rename works only within one file system.
  EXPECT_EQ(temporary.parent_path(), target.parent_path());
  EXPECT_EQ(rig.http->request(0).responseTo, HttpRequest::ResponseTo::File);
  rig.http->complete(0, response(200, "payload"));
  Answer answer = rig.answer(id);
  ASSERT_EQ(answer.status, OK) << answer.message.dump();
  EXPECT_EQ(answer.message["file"]["isFile"], true);
  EXPECT_EQ(answer.message["file"]["name"], "file.bin");
  // The content is on disk, so the answer describes the file and does not carry the bytes.
  EXPECT_FALSE(answer.message.contains("data"));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "payload");
  EXPECT_FALSE(std::filesystem::exists(temporary));

  // A 404, an error and an abort: the older file stays, no partial file.
  id = rig.send("downloadFile", args(target.string(), "d2"));
  rig.http->complete(1, response(404, "missing"));
  answer = rig.answer(id);
  EXPECT_EQ(answer.message["status"], 404);
  // The server's text "missing" is not passed on; a failed download has one fixed message.
  EXPECT_EQ(answer.message["error"], "There was an error downloading the file");

  id = rig.send("downloadFile", args(target.string(), "d3"));
  rig.http->fail(2, HttpErrorKind::Timeout);
  // The client's failure code is kept, but the text is the download's own.
  EXPECT_EQ(rig.answer(id).message, Json::parse(R"({"status": -4, "error": "There was an error downloading the file"})"));

  id = rig.send("downloadFile", args(target.string(), "d4"));
  // Request 3 is never completed; the abort alone has to end it and clear up its temporary file.
  rig.call("abort", Json::array({"d4"}));
  EXPECT_EQ(rig.answer(id).message["status"], -8);

  // Three failed attempts on the same target must leave the first download's content as it was.
  std::ifstream again(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "payload");
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(target.parent_path())) ++files;
  // Only file.bin may remain; a temporary file left by d2, d3 or d4 would raise the count.
  EXPECT_EQ(files, 1u);

  // Folders made for a failed download go again.
  const auto fresh = documents / "fresh" / "x.bin";
  id = rig.send("downloadFile", args(fresh.string(), "d5"));
  rig.http->complete(4, response(500, ""));
  // Runs the main thread, so that the failure has been dealt with before the folder is looked for.
  rig.answer(id);
  EXPECT_FALSE(std::filesystem::exists(documents / "fresh"));
}

TEST(HttpClientCertificate, NeitherPassphraseNorKeyReachesTheLog) {
  // Installed before the rig, so that lines logged while the plugins start are captured too.
  auto sink = std::make_shared<halvane::CaptureLogSink>();
  halvane::ScopedLogSink scoped(sink);
  HttpRig rig;
  const std::string secretBytes = "p12";  // the accepted file's bytes
  // An accepted import, a wrong passphrase and four malformed calls, since error paths are where
  // arguments tend to be logged. "wrong-secret" contains "secret", so one search covers both
  // passphrases.
  const Json cases[] = {
      Json::array({"buffer", nullptr, arrayBuffer(secretBytes), "secret"}),
      Json::array({"buffer", nullptr, arrayBuffer(secretBytes), "wrong-secret"}),
      Json::array({"buffer", nullptr, "not bytes", "secret"}),
      Json::array({"buffer", nullptr, arrayBuffer(secretBytes), 42}),
      Json::array({"buffer"}),
      Json::array({Json::object({{"mode", "buffer"}}), nullptr, arrayBuffer(secretBytes), "secret"}),
  };
  for (const Json& args : cases) {
    const Answer answer = rig.call("setClientAuthMode", args);
    EXPECT_NE(answer.status, -1) << "every call is answered: " << args.dump();
  }
  for (const auto& line : sink->lines()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    // The Base64 form is searched for because that is how the key travels in the arguments.
    EXPECT_EQ(line.find(halvane::base64::encode(secretBytes)), std::string::npos) << line;
  }
}

TEST(HttpLifecycle, RunningRequestsAreCancelledAndUnansweredOnceThePluginIsGone) {
  HttpRig rig;
  const auto get = rig.send("get", getArgs("https://example.test/a", "text", Json::object(), "a"));
  const auto target = rig.plugins.sandboxHome() / "Documents" / "late.bin";
  const auto download = rig.send("downloadFile", Json::array({"https://example.test/b", Json::object(), target.string(),
                                                              0, 30, true, "b"}));
  ASSERT_EQ(rig.http->count(), 2u);
  // Stands for a transfer that has already written part of its data, so that there is something to
  // clean up.
  std::ofstream(rig.http->request(1).responseFile) << "partial";
  rig.plugins.rig.host->registry.disposeAll();
  // Runs whatever was still queued, so an empty answer list means the answers were dropped and not
  // just delayed.
  rig.plugins.settle();
  EXPECT_EQ(rig.http->cancelled().size(), 2u);
  EXPECT_TRUE(rig.plugins.answers(get).empty());
  EXPECT_TRUE(rig.plugins.answers(download).empty());
  // Both the partial file and the target must be absent, as the download never finished.
  EXPECT_FALSE(std::filesystem::exists(rig.http->request(1).responseFile));
  EXPECT_FALSE(std::filesystem::exists(target));
}
