// The transfer plugin against the fake HTTP client and the real file
// service: the request bytes of uploads, download outcomes with what is left
// on disk, progress order, abort, reload and background expiry.
#include "HLVFile.h"
#include "HLVFileTransfer.h"
#include "TransferCookieJar.h"
#include "PluginTestSupport.h"
#include "Platform/EventVerbs.h"
#include "Platform/Base64.h"
#include "Platform/testing/FakeHttpClient.h"
#include "FakePhotoLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>

using halvane::HttpErrorKind;
using halvane::HttpProgress;
using halvane::HttpRequest;
using halvane::HttpResponse;
using halvane::Json;
using halvane::testing::Answer;
using halvane::testing::bytesOf;
using halvane::testing::FakeHttpClient;
using halvane::testing::PluginRig;
namespace fs = std::filesystem;

namespace {

// Drives the transfer plugin end to end by sending actions the way a page does and comparing what
// comes out. Commands go through TransferRig to the plugin, HTTP requests land in a fake client in
// the order they were started, and a test then plays the server by index with respond, progress,
// complete or fail. Answers gather per command id and are read only after the plugin's queued work
// has settled, so where a test settles decides which progress events merge. Folder listings and
// file contents then show what a transfer left behind.
constexpr int OK = 1, IO = 6, ERROR = 9;
const std::string kBoundary = "+++++org.quenlow.halvane.formBoundary";

// Member order matters here: http and verbs are declared before plugins, so they already exist
// when the constructor body hands them to the services, and plugins is destroyed first while both
// are still held. The real File plugin is loaded next to FileTransfer because paths and
// file-system URLs resolve through it.
struct TransferRig {
  TransferRig() : plugins(PluginRig::PluginsMap{{"FileTransfer", "HLVFileTransfer"}, {"File", "HLVFile"}}) {
    plugins.services->provide<halvane::HttpClient>(http);
    plugins.services->provide<halvane::EventVerbs>(verbs);
    fs::create_directories(documents());
  }
  std::string send(const std::string& action, Json args) { return plugins.send("FileTransfer", action, std::move(args)); }
  // Returns everything the command has been answered so far, not just what is new, so a second
  // call can show that nothing was added. It settles first, which means that calling it between
  // two progress reports also splits them into separate events.
  std::vector<Answer> answers(const std::string& id) {
    plugins.settle();
    return plugins.answers(id);
  }
  // The only answer of a command that must not have sent progress.
  Answer single(const std::string& id) {
    // EXPECT is used because ASSERT cannot return out of a function with a result. With no answer
    // the caller gets an empty Answer and goes on to its own checks; with several it gets the
    // last.
    auto all = answers(id);
    EXPECT_EQ(all.size(), 1u) << "answers: " << all.size();
    return all.empty() ? Answer{} : all.back();
  }
  std::shared_ptr<halvane::HLVFileTransfer> plugin() { return plugins.plugin<halvane::HLVFileTransfer>("FileTransfer"); }
  fs::path documents() const { return plugins.sandboxHome() / "Documents"; }
  std::string header(size_t index, const std::string& name) {
    for (const auto& [key, value] : http->request(index).headers) {
      if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return "<none>";
  }
  // Every name in the folder (hidden partial files included), but the
  // file service's own NoCloud folder.
  std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    // With an error code the iterator starts at its end instead of throwing, so a folder that does
    // not exist lists as empty. Where that difference matters, check fs::exists as well.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
      if (entry.path().filename() != "NoCloud") names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  std::shared_ptr<halvane::EventVerbs> verbs = std::make_shared<halvane::EventVerbs>();
  PluginRig plugins;
};

// upload: file, server, field, name, type, params, trustAll, chunked, headers, id, method
Json uploadArgs(const std::string& file, Json params = nullptr, Json headers = nullptr, Json id = "u1",
                Json method = nullptr) {
  // Arguments go by position, so a null holds each place that is left out. The server is at index
  // 1 and the id at index 9, and tests overwrite both by index; keep these in step if the order
  // changes.
  return Json::array({file, "https://example.test/up", nullptr, nullptr, nullptr, params, nullptr, nullptr, headers,
                      id, method});
}
Json downloadArgs(const std::string& server, const std::string& target, Json id = "d1", Json headers = nullptr) {
  // The id is at index 3 here, not 9 as for an upload. An abort takes a list with just this id.
  return Json::array({server, target, false, id, headers});
}
HttpResponse response(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpResponse r;
  r.status = status;
  // Differs on purpose from the URLs the tests request, so a check of "source" or "target" also
  // shows that the answer names the address the page asked for and not the one the response came
  // from.
  r.url = "https://example.test/final";
  r.headers = std::move(headers);
  r.body = bytesOf(body);
  return r;
}
std::string readAll(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, so a comparison with non-empty text
  // fails rather than throws.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// --- Upload requests ---------------------------------------------------------------

TEST(FileTransferUpload, RequestBytesForEachWayOfCallingIt) {
  TransferRig rig;
  rig.plugins.rig.host->scheme = "app";
  const fs::path file = halvane::testing::writeFile(rig.documents() / "photo.bin", "FILE-BYTES");
  // "photo.bin" goes out as "image.jpg" of type image/jpeg: with null positions the field, file
  // name and type are fixed defaults and are not taken from the path. The part's Content-Length
  // counts the file alone, 10 for "FILE-BYTES".
  const std::string head = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"image.jpg\"\r\n"
                           "Content-Type: image/jpeg\r\nContent-Length: 10\r\n\r\n";
  // The leading line break belongs to the boundary and not to the file. That is why an empty file
  // still has it, right after the blank line that ends the part's headers.
  const std::string tail = "\r\n--" + kBoundary + "--\r\n";
  const struct {
    const char* what;
    Json args;
    std::string method, contentType, body;
    std::vector<std::pair<std::string, std::string>> headers;  // "<none>": absent
    // Whether the request carries a cookie jar. The one false row is the one with __cookie: a
    // cookie given by the page goes out as the header, without a jar beside it.
    bool jar;
  } cases[] = {
      {"null positions take the defaults", uploadArgs(file.string()), "POST",
       "multipart/form-data; boundary=" + kBoundary, head + "FILE-BYTES" + tail, {{"Cookie", "<none>"}}, true},
      {"a file:// URL, parameters in page order and __cookie as the Cookie header",
       uploadArgs("file://" + file.string(), Json::parse(R"({"b": "2", "__cookie": "s=1", "a": 1})")), "POST",
       "multipart/form-data; boundary=" + kBoundary,
       "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n--" + kBoundary +
           "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + head + "FILE-BYTES" + tail,
       {{"Cookie", "s=1"}}, false},
      {"a file-system URL with the page's Content-Type: a raw body",
       uploadArgs("hlvfile://localhost/persistent/photo.bin", nullptr, Json{{"Content-Type", "application/x-raw"}}),
       "POST", "application/x-raw", "FILE-BYTES", {}, true},
      {"header rules and the method of position 10",
       uploadArgs(file.string(), nullptr, Json::parse(R"({"X-N": null, "X-L": ["a", 1], "X-I": 3})"), "u1", "PUT"),
       "PUT", "multipart/form-data; boundary=" + kBoundary, head + "FILE-BYTES" + tail,
       {{"X-N", "null"}, {"X-L", "a"}, {"X-I", "3"}}, true},
      {"the app scheme's URL of the file", uploadArgs("app://localhost/_app_file_" + file.string()), "POST",
       "multipart/form-data; boundary=" + kBoundary, head + "FILE-BYTES" + tail, {}, true},
      {"a data: URL ending in \",\" sends an empty file part", uploadArgs("data:image/jpeg;base64,"), "POST",
       "multipart/form-data; boundary=" + kBoundary,
       "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"image.jpg\"\r\n"
       "Content-Type: image/jpeg\r\nContent-Length: 0\r\n\r\n" + tail, {}, true},
  };
  size_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json args = c.args;
    // No upload in this loop is completed, so all of them are still running, and a running id is
    // refused. Each row therefore gets an id of its own, "u0", "u1" and so on, in place of the one
    // in the table.
    args[9] = "u" + std::to_string(index);
    const std::string id = rig.send("upload", args);
    // Stops here if the plugin refused the upload, since request(index) would have nothing to
    // return. The refusal's message is printed to show why.
    ASSERT_EQ(rig.http->count(), index + 1) << Json(rig.answers(id).empty() ? Json() : rig.answers(id).back().message).dump();
    const HttpRequest request = rig.http->request(index);
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.url, "https://example.test/up");
    EXPECT_EQ(rig.header(index, "Content-Type"), c.contentType);
    EXPECT_EQ(rig.http->body(index), c.body);
    // This is the length of the whole body, framing included, unlike the Content-Length inside the
    // file part.
    EXPECT_EQ(rig.header(index, "Content-Length"), std::to_string(c.body.size()));
    for (const auto& [name, value] : c.headers) EXPECT_EQ(rig.header(index, name), value) << name;
    EXPECT_EQ(request.cookieJar.has_value(), c.jar);
    EXPECT_FALSE(request.trust);  // the system's trust
    EXPECT_EQ(request.idleTimeout, std::chrono::seconds(60));
    EXPECT_TRUE(rig.answers(id).empty());
    ++index;
  }
  // The file streams from disk: a path part, not bytes in memory.
  const auto body = *rig.http->request(0).body;
  // With no parameters there is one piece of framing before the file, the file itself, and the
  // closing boundary.
  ASSERT_EQ(body.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<fs::path>(body[1].source));
}

namespace {

// The photo library the uploads read, watched: the largest piece asked for.
class WatchedPhotoLibrary final : public halvane::HLVPhotoLibrary {
 public:
  halvane::testing::FakePhotoLibrary library;
  std::atomic<uint64_t> largestRead{0};
  halvane::HLVPhotoLibraryAnswer<halvane::HLVPhotoAssetInfo> assetInfo(const std::string& url) override {
    return library.assetInfo(url);
  }
  halvane::HLVPhotoLibraryAnswer<std::string> readAsset(const std::string& url, uint64_t offset,
                                                        std::optional<uint64_t> length) override {
    auto answer = library.readAsset(url, offset, length);
    // Counts the bytes that came back, not the length asked for, which may be absent. A failed
    // read has no value and leaves the record as it was.
    if (answer.value && answer.value->size() > largestRead) largestRead = answer.value->size();
    return answer;
  }
};

// Bytes of the request held in memory (the framing, when the rest streams).
uint64_t bytesInMemory(const HttpRequest& request) {
  // Only parts that hold a byte vector count; a path or any other kind of source adds nothing. The
  // request must have a body, as it is dereferenced without a check.
  uint64_t total = 0;
  for (const auto& part : *request.body) {
    if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&part.source)) total += bytes->size();
  }
  return total;
}

}  // namespace

TEST(FileTransferUpload, PhotoLibraryAndDataSourcesStreamWithoutHoldingTheBody) {
  TransferRig rig;
  auto photos = std::make_shared<WatchedPhotoLibrary>();
  rig.plugins.services->provide<halvane::HLVPhotoLibrary>(photos);
  // The odd 5 bytes keep the size off any round piece size. They also leave two bytes over after
  // the last full group of three, so the Base64 form ends in a padded group and the decoder's last
  // step is exercised.
  std::string payload(3 * 1024 * 1024 + 5, '\0');
  // The i / 7 term stops the pattern from repeating every 256 bytes: byte 0 is 0, while byte 256
  // is (256 * 131 + 36) & 0xff = 36. Without it, pieces of a round size would look alike, and one
  // sent twice or out of order would go unnoticed.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  photos->library.assets["assets-library://asset/asset.JPG?id=7&ext=JPG"] = {"IMG_0007.JPG", payload, 0};
  const std::string tmp = (rig.plugins.sandboxHome() / "tmp").string();
  // The file name stays "image.jpg" although the asset is called "IMG_0007.JPG", because the
  // default is used for photo library sources too.
  const std::string expected = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"image.jpg\"\r\n"
                               "Content-Type: image/jpeg\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n\r\n" +
                               payload + "\r\n--" + kBoundary + "--\r\n";
  const struct {
    const char* what;
    std::string source;
    bool photo;
  } cases[] = {
      {"an asset-library URL", "assets-library://asset/asset.JPG?id=7&ext=JPG", true},
      {"the same asset as a file-system URL", "hlvfile://localhost/assets-library/asset/asset.JPG?id=7&ext=JPG", true},
      {"a Base64 data: URL", "data:image/jpeg;base64," + halvane::base64::encode(payload), false},
  };
  size_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The library is shared by all rows, so the record starts again for each; otherwise the second
    // photo row could pass on the reads of the first.
    photos->largestRead = 0;
    const std::string id = rig.send("upload", uploadArgs(c.source, nullptr, nullptr, "s" + std::to_string(index)));
    ASSERT_EQ(rig.http->count(), index + 1) << (rig.answers(id).empty() ? "" : rig.answers(id).back().message.dump());
    const HttpRequest request = rig.http->request(index);
    EXPECT_LT(bytesInMemory(request), 1024u);  // the framing only
    // The full length has to be known before sending, even though the content is only read while
    // the body goes out.
    EXPECT_EQ(rig.header(index, "Content-Length"), std::to_string(expected.size()));
    // A plain comparison inside EXPECT_TRUE, since EXPECT_EQ would print both bodies of over 3 MB
    // on a mismatch. The body is put together before the largestRead checks below, so the reads
    // made for it are counted.
    EXPECT_TRUE(rig.http->body(index) == expected);
    if (c.photo) {
      EXPECT_GT(photos->largestRead.load(), 0u);
      EXPECT_LT(photos->largestRead.load(), payload.size());  // read in pieces as it is sent
    } else {
      // Decoded into a hidden file of tmp, which goes with the transfer.
      EXPECT_EQ(rig.listing(tmp).size(), 1u);
    }
    rig.http->complete(index, response(200, "ok"));
    EXPECT_EQ(rig.answers(id).back().status, OK);
    EXPECT_TRUE(rig.listing(tmp).empty());
    ++index;
  }
  // A decoded data: URL is removed after an abort too; a missing asset is refused.
  const std::string aborted = rig.send("upload", uploadArgs("data:;base64,aGVsbG8=", nullptr, nullptr, "s-abort"));
  // Shows that the decoded file exists while the upload runs, without which the empty listing
  // after the abort would prove nothing.
  EXPECT_EQ(rig.listing(tmp).size(), 1u);
  rig.send("abort", Json::array({"s-abort"}));
  EXPECT_EQ(rig.answers(aborted).back().message["code"], 4);
  EXPECT_TRUE(rig.listing(tmp).empty());
  // Only id=7 was put into the library, so id=8 is an unknown asset and gives code 1, the same as
  // a missing file on disk.
  const Answer missing = rig.single(rig.send("upload", uploadArgs("assets-library://asset/asset.JPG?id=8&ext=JPG",
                                                                  nullptr, nullptr, "s-missing")));
  EXPECT_EQ(missing.message["code"], 1);
  // The source decodes without trouble; it is the line break in the header value that makes this
  // bad input, code 2.
  const Answer refused = rig.single(rig.send("upload", uploadArgs("data:;base64,aGVsbG8=", nullptr, Json{{"X", "a\r\nB: c"}},
                                                                  "s-refused")));
  EXPECT_EQ(refused.message["code"], 2);
  EXPECT_TRUE(rig.listing(tmp).empty());  // the decoded file of a refused upload goes too
}

TEST(FileTransferUpload, RefusedInputAnswersWithItsCodeAndSendsNothing) {
  TransferRig rig;
  halvane::testing::writeFile(rig.documents() / "a.txt", "x");
  // The file really exists but lies beside the sandbox home, not in it. Code 1 must therefore come
  // from where it is and not from its absence, and the page gets the same text as for a missing
  // file.
  const fs::path outside = halvane::testing::writeFile(rig.plugins.dir / "outside" / "secret.txt", "secret");
  // Code 1 stands for a source that cannot be read, code 2 for arguments that make no valid
  // request. Every row keeps the same server, which the loop expects back as "target".
  const struct {
    const char* what;
    Json args;
    int code;
    const char* body;  // a part of "body"
  } cases[] = {
      {"a missing file", uploadArgs((rig.documents() / "missing.txt").string()), 1, "Could not read"},
      {"a file outside the app's folders", uploadArgs(outside.string()), 1, "Could not read"},
      {"a data: URL without \",\"", uploadArgs("data:text/plain;base64"), 2, "\",\""},
      {"no object id", uploadArgs((rig.documents() / "a.txt").string(), nullptr, nullptr, nullptr), 2, "object id"},
      {"an object id of the wrong type", uploadArgs((rig.documents() / "a.txt").string(), nullptr, nullptr, Json::object()), 2,
       "object id"},
      {"a parameters list", uploadArgs((rig.documents() / "a.txt").string(), Json::array({1})), 2, "parameters"},
      {"a header with a line break", uploadArgs((rig.documents() / "a.txt").string(), nullptr, Json{{"X", "a\r\nB: c"}}), 2,
       "line break"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer answer = rig.single(rig.send("upload", c.args));
    EXPECT_EQ(answer.status, ERROR);
    EXPECT_EQ(answer.message["code"], c.code);
    EXPECT_EQ(answer.message["target"], "https://example.test/up");
    ASSERT_TRUE(answer.message["body"].is_string());
    EXPECT_NE(answer.message["body"].get<std::string>().find(c.body), std::string::npos) << answer.message.dump();
  }
  // Kept out of the table because its rows all expect the usual server as "target".
  Json badServer = uploadArgs((rig.documents() / "a.txt").string());
  badServer[1] = "not a url";
  EXPECT_EQ(rig.single(rig.send("upload", badServer)).message["code"], 2);
  EXPECT_EQ(rig.http->count(), 0u);
}

TEST(FileTransferUpload, AnswersTheResponseAfterALastProgressEvent) {
  TransferRig rig;
  const fs::path file = halvane::testing::writeFile(rig.documents() / "a.txt", "0123456789");
  const std::string id = rig.send("upload", uploadArgs(file.string()));
  // Progress and bytesSent count the whole request body, framing included, so the total is more
  // than the file's 10 bytes.
  const uint64_t total = rig.http->body(0).size();
  rig.http->progress(0, {.sent = 5, .sendTotal = total});
  rig.http->progress(0, {.sent = 9, .sendTotal = total});  // coalesced with the one before
  rig.plugins.settle();
  // The byte e9 alone is not valid UTF-8, so the text is read as Latin-1 and reaches the page as
  // the two bytes c3 a9. Status 201 counts as success like any other in the 2xx range.
  rig.http->complete(0, response(201, "caf\xe9", {{"X-Server-Said", "yes"}}));
  const auto all = rig.answers(id);
  // One merged event for 5 and 9, one final event, then the result. The fake never reported the
  // full total; the plugin adds that event itself on success, so a page's progress bar reaches its
  // end.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].message, (Json{{"lengthComputable", true}, {"loaded", 9}, {"total", total}}));
  EXPECT_TRUE(all[0].keepCallback);
  EXPECT_EQ(all[1].message, (Json{{"lengthComputable", true}, {"loaded", total}, {"total", total}}));
  EXPECT_EQ(all[2].status, OK);
  EXPECT_FALSE(all[2].keepCallback);
  EXPECT_EQ(all[2].message, (Json{{"response", "caf\xc3\xa9"}, {"headers", {{"X-Server-Said", "yes"}}},
                                  {"bytesSent", total}, {"responseCode", 201}}));

  // A status outside 2xx, and a connection failure: code 3 with the body.
  const std::string failing = rig.send("upload", uploadArgs(file.string(), nullptr, nullptr, "u2"));
  // A failed upload gets no closing progress event, which single() checks by allowing one answer
  // only.
  rig.http->complete(1, response(500, "broken"));
  const Answer failed = rig.single(failing);
  EXPECT_EQ(failed.message, (Json{{"code", 3}, {"source", file.string()}, {"target", "https://example.test/up"},
                                  {"http_status", 500}, {"body", "broken"}}));
  const std::string refused = rig.send("upload", uploadArgs(file.string(), nullptr, nullptr, "u3"));
  rig.http->fail(2, HttpErrorKind::Other, "Connection refused");
  EXPECT_EQ(rig.single(refused).message["body"], "Connection refused");
}

// --- Downloads ----------------------------------------------------------------------

TEST(FileTransferDownload, OutcomesAndWhatIsLeftOnDisk) {
  TransferRig rig;
  const fs::path docs = rig.documents();
  const struct {
    const char* what;
    HttpResponse reply;
    int status, code;
    const char* body;
  } cases[] = {
      {"200", response(200, "new content"), OK, 0, ""},
      {"404", response(404, "Not here"), ERROR, 1, "Not here"},
      {"304", response(304, ""), ERROR, 5, ""},
      {"500", response(500, "server broke"), ERROR, 3, "server broke"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row has its own folder that does not exist yet. The download has to create it, and so
    // has to remove it again when it fails.
    const fs::path target = docs / ("sub" + std::to_string(n)) / "f.txt";
    const std::string id = rig.send("download", downloadArgs("https://example.test/f", target.string(), "d" + std::to_string(n)));
    ASSERT_EQ(rig.http->count(), static_cast<size_t>(n + 1));
    const HttpRequest request = rig.http->request(n);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.responseTo, HttpRequest::ResponseTo::File);
    // The body goes to a separate file in the target's own folder, so the target's name never
    // shows half a download and an existing file survives a failure.
    EXPECT_EQ(request.responseFile.parent_path(), target.parent_path());  // beside the target
    EXPECT_NE(request.responseFile, target);
    rig.http->complete(n, c.reply);
    const auto all = rig.answers(id);
    ASSERT_FALSE(all.empty());
    const Answer& last = all.back();
    EXPECT_EQ(last.status, c.status);
    if (c.status == OK) {
      EXPECT_EQ(readAll(target), "new content");
      EXPECT_EQ(last.message["fullPath"], "/sub0/f.txt");
      EXPECT_EQ(last.message["filesystemName"], "persistent");
      ASSERT_EQ(all.size(), 2u);
      // "new content" is 11 bytes. The reply has no Content-Length, so both numbers come from what
      // was received.
      EXPECT_EQ(all[0].message, (Json{{"lengthComputable", true}, {"loaded", 11}, {"total", 11}}));
      // The listing includes hidden files, so a single name also proves that the partial file is
      // gone.
      EXPECT_EQ(rig.listing(target.parent_path()), std::set<std::string>{"f.txt"});
    } else {
      EXPECT_EQ(all.size(), 1u);
      EXPECT_EQ(last.message["code"], c.code);
      EXPECT_EQ(last.message["http_status"], c.reply.status);
      EXPECT_EQ(last.message["body"], c.body);
      EXPECT_EQ(last.message["source"], "https://example.test/f");
      EXPECT_FALSE(fs::exists(target.parent_path())) << "the folder made for it stays";
    }
    ++n;
  }

  // A failed re-download keeps the previous file; so does a connection failure.
  const fs::path kept = halvane::testing::writeFile(docs / "kept.txt", "previous");
  // n serves as the request index too: the four rows used 0 to 3, so this download is request 4
  // and the next one 5.
  rig.send("download", downloadArgs("https://example.test/f", kept.string(), "again"));
  rig.http->complete(n++, response(500, "no"));
  const std::string broken = rig.send("download", downloadArgs("https://example.test/f", kept.string(), "again2"));
  rig.http->fail(n++, HttpErrorKind::Timeout, "Timed out");
  EXPECT_EQ(rig.single(broken).message["code"], 3);
  EXPECT_EQ(readAll(kept), "previous");
  // Of the row folders only sub0, the successful one, is left; sub1 to sub3 went with their failed
  // downloads, and no partial file lies beside kept.txt.
  std::set<std::string> expected{"kept.txt", "sub0"};
  EXPECT_EQ(rig.listing(docs), expected);
}

TEST(FileTransferDownload, TargetsResolveIntoFileSystemsOrAreRefused) {
  TransferRig rig;
  rig.plugins.rig.host->scheme = "app";
  const fs::path docs = rig.documents();
  // Only a path, never created by the test, so the check at the end can tell whether a refused
  // download made the folder.
  const fs::path outside = rig.plugins.dir / "outside";
  const struct {
    std::string target;
    // The path inside the file system, not on disk. Documents is the root of the persistent one,
    // so Documents//a//b.txt becomes /a/b.txt with the doubled slashes collapsed.
    std::optional<std::string> fullPath;  // none: refused with code 2
  } cases[] = {
      {docs.string() + "//a//b.txt", "/a/b.txt"},
      {"hlvfile://localhost/persistent/c/d.txt", "/c/d.txt"},
      {"hlvfile://localhost/temporary/t.txt", "/t.txt"},
      {"file://" + docs.string() + "/e.txt", "/e.txt"},
      {"app://localhost/_app_file_" + docs.string() + "/f.txt", "/f.txt"},
      {"app://localhost/index.html", std::nullopt},  // the bundle is read-only
      {(outside / "x.txt").string(), std::nullopt},
      {"file://" + (outside / "y.txt").string(), std::nullopt},
      {"http://example.test" + (outside / "z.txt").string(), std::nullopt},
      {"hlvfile://localhost/nosuchfs/w.txt", std::nullopt},
      {"/etc/passwd", std::nullopt},
  };
  // Counts accepted downloads only, as refused ones reach no server. Of the 11 rows 5 are
  // accepted, so it ends at 5 while n, which keeps the ids apart, ends at 11.
  size_t started = 0;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string id = rig.send("download", downloadArgs("https://example.test/f", c.target, "t" + std::to_string(n++)));
    if (!c.fullPath) {
      const Answer answer = rig.single(id);
      EXPECT_EQ(answer.status, ERROR);
      EXPECT_EQ(answer.message["code"], 2);
      continue;
    }
    ASSERT_EQ(rig.http->count(), started + 1);
    rig.http->complete(started++, response(200, "x"));
    const auto all = rig.answers(id);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().status, OK) << all.back().message.dump();
    EXPECT_EQ(all.back().message["fullPath"], *c.fullPath);
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(rig.http->count(), started);
}

TEST(FileTransferDownload, ACompressedBodyWithoutLengthWaitsForTheHeadRequest) {
  TransferRig rig;
  const fs::path target = rig.documents() / "g.txt";
  const std::string id = rig.send("download", downloadArgs("https://example.test/gz", target.string(), "g",
                                                           Json{{"X-Token", "t"}}));
  // Only the response's headers arrive here; the body is still open. Compressed and chunked, it
  // gives no length to measure progress against.
  rig.http->respond(0, response(200, "", {{"Content-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}}));
  rig.plugins.settle();
  ASSERT_EQ(rig.http->count(), 2u);
  const HttpRequest head = rig.http->request(1);
  EXPECT_EQ(head.method, "HEAD");
  EXPECT_EQ(head.url, "https://example.test/gz");
  // Asks for the uncompressed form, so that the Content-Length of the answer is in the same unit
  // as the decoded bytes being counted.
  EXPECT_EQ(rig.header(1, "Accept-Encoding"), "identity");
  EXPECT_EQ(rig.header(1, "X-Token"), "t");
  // received is what came over the wire, bodyBytes what it decoded to. Progress uses the second:
  // the later event says 60, not 8.
  rig.http->progress(0, {.received = 4, .bodyBytes = 30});
  EXPECT_TRUE(rig.answers(id).empty()) << "no progress before the length is known";
  rig.http->complete(1, response(200, "", {{"Content-Length", "100"}}));
  rig.http->progress(0, {.received = 8, .bodyBytes = 60});
  // Sends the event for 60 on its way before the download ends; otherwise it could merge with the
  // closing one.
  rig.plugins.settle();
  rig.http->complete(0, response(200, std::string(100, 'g')));
  const auto all = rig.answers(id);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].message, (Json{{"lengthComputable", true}, {"loaded", 60}, {"total", 100}}));
  EXPECT_EQ(all[1].message, (Json{{"lengthComputable", true}, {"loaded", 100}, {"total", 100}}));
  EXPECT_EQ(all[2].status, OK);

  // A plain body with its length asks for nothing more.
  const std::string plain = rig.send("download", downloadArgs("https://example.test/p", (rig.documents() / "p.txt").string(), "p"));
  // Index 2, because the first download took 0 and its HEAD request 1.
  rig.http->respond(2, response(200, "", {{"Content-Length", "10"}}));
  rig.http->progress(2, {.received = 4, .bodyBytes = 4});
  rig.plugins.settle();
  EXPECT_EQ(rig.http->count(), 3u);
  ASSERT_EQ(rig.answers(plain).size(), 1u);
  EXPECT_EQ(rig.answers(plain)[0].message, (Json{{"lengthComputable", true}, {"loaded", 4}, {"total", 10}}));
}

// --- Abort, reload, expiry, ids -------------------------------------------------------

TEST(FileTransferLifecycle, AbortAnswersCodeFourOnceAndLeavesNoFile) {
  TransferRig rig;
  const fs::path target = rig.documents() / "in" / "big.bin";
  // The id is a number here, so ids need not be strings; the abort has to find the transfer by the
  // same number.
  const std::string id = rig.send("download", downloadArgs("https://example.test/big", target.string(), 7));
  rig.http->respond(0, response(200, "", {{"Content-Length", "1000"}}));
  rig.http->progress(0, {.bodyBytes = 100});
  // Lets the event for 100 out. The 200 below is queued but not settled when the abort comes, and
  // the 300 arrives after it, so neither may reach the page.
  rig.plugins.settle();
  // Progress still queued when abort comes is dropped too.
  rig.http->progress(0, {.bodyBytes = 200});
  const std::string abortId = rig.send("abort", Json::array({7}));
  rig.http->progress(0, {.bodyBytes = 300});
  rig.plugins.settle();
  EXPECT_EQ(rig.http->cancelled().size(), 1u);
  const auto all = rig.answers(id);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].message["loaded"], 100);
  EXPECT_EQ(all[1].status, ERROR);
  // The whole message is compared: an abort has no "http_status" and no "body". The target is
  // given as a file-system URL although the page passed a plain path.
  EXPECT_EQ(all[1].message, (Json{{"code", 4}, {"source", "https://example.test/big"},
                                  {"target", "hlvfile://localhost/persistent/in/big.bin"}}));
  EXPECT_TRUE(rig.answers(abortId).empty());
  EXPECT_FALSE(fs::exists(target.parent_path()));
  // A second abort, or an unknown id, does nothing.
  rig.send("abort", Json::array({7}));
  rig.send("abort", Json::array({"nope"}));
  EXPECT_EQ(rig.answers(id).size(), 2u);
}

TEST(FileTransferLifecycle, ARunningIdIsRefusedAndTheFirstTransferStaysAbortable) {
  TransferRig rig;
  const std::string first = rig.send("download", downloadArgs("https://example.test/a", (rig.documents() / "a").string(), "same"));
  // The refusal must not replace or remove the entry of the first transfer, or the abort below
  // would no longer find it.
  const std::string second = rig.send("download", downloadArgs("https://example.test/b", (rig.documents() / "b").string(), "same"));
  const Answer refused = rig.single(second);
  EXPECT_EQ(refused.status, ERROR);
  EXPECT_EQ(refused.message["code"], 2);
  EXPECT_NE(refused.message["body"].get<std::string>().find("already running"), std::string::npos);
  EXPECT_EQ(rig.http->count(), 1u);
  rig.send("abort", Json::array({"same"}));
  EXPECT_EQ(rig.single(first).message["code"], 4);
}

TEST(FileTransferLifecycle, AReloadStopsEverythingSilentlyAndExpiryAnswersCodeThree) {
  TransferRig rig;
  const fs::path file = halvane::testing::writeFile(rig.documents() / "up.txt", "up");
  const std::string down = rig.send("download", downloadArgs("https://example.test/a", (rig.documents() / "a").string(), "r1"));
  const std::string up = rig.send("upload", uploadArgs(file.string(), nullptr, nullptr, "r2"));
  rig.http->progress(0, {.bodyBytes = 1});
  rig.http->complete(1, response(200, "late"));  // an answer already on its way
  // Progress and a finished upload are both queued and not yet delivered at this point. The reset
  // has to drop them, since the page that would receive them is gone.
  rig.plugin()->onReset();
  rig.plugins.settle();
  EXPECT_TRUE(rig.answers(down).empty());
  EXPECT_TRUE(rig.answers(up).empty());
  EXPECT_EQ(rig.plugin()->activeCount(), 0u);
  EXPECT_EQ(rig.listing(rig.documents()), std::set<std::string>{"up.txt"});

  // Reuses the id "r1", which works only if the reset forgot the running transfers along with
  // stopping them.
  const std::string again = rig.send("download", downloadArgs("https://example.test/a", (rig.documents() / "a").string(), "r1"));
  std::string said;
  rig.verbs->run("expire-background-tasks", [&](bool ok, const std::string& output) { said = ok ? output : "failed"; });
  // The callback has run by the time run() returns, so the text can be checked at once. The count
  // is 1 because the two transfers before the reset no longer exist.
  EXPECT_EQ(said, "1 transfer ended");
  const Answer expired = rig.single(again);
  EXPECT_EQ(expired.status, ERROR);
  // Code 3, as for a connection failure, and not the 4 of an abort, because the page did not ask
  // for this end.
  EXPECT_EQ(expired.message["code"], 3);
  EXPECT_NE(expired.message["body"].get<std::string>().find("background"), std::string::npos);
  EXPECT_EQ(rig.listing(rig.documents()), std::set<std::string>{"up.txt"});
}

TEST(FileTransferCookies, SessionCookiesAreDroppedFromTheJarAtStart) {
  TransferRig rig;
  const fs::path jar = rig.plugin()->cookieJar();
  EXPECT_TRUE(jar.string().starts_with((rig.plugins.sandboxHome() / "Library").string()));
  // Fields are separated by tabs, and the fifth is the expiry, where 0 marks a session cookie. A
  // line starting with #HttpOnly_ is a cookie and not a comment, so one of these must stay and the
  // other must go.
  halvane::testing::writeFile(jar, "# Netscape HTTP Cookie File\n"
                                   "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\t1\n"
                                   "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tkept\t2\n"
                                   "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\thttponlysession\t3\n");
  EXPECT_TRUE(halvane::transfer::dropSessionCookies(jar));
  EXPECT_EQ(readAll(jar), "# Netscape HTTP Cookie File\n#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tkept\t2\n");
  // No temporary file from the rewrite may stay beside the jar.
  EXPECT_EQ(rig.listing(jar.parent_path()), std::set<std::string>{"transfers.txt"});
}

TEST(FileTransferDownload, FileAndDataSourcesAnswerAsAResponseOfStatus200) {
  TransferRig rig;
  const fs::path source = halvane::testing::writeFile(rig.documents() / "source.txt", "local bytes");
  const fs::path outside = halvane::testing::writeFile(rig.plugins.dir / "outside" / "secret.txt", "secret");
  const struct {
    std::string server;
    std::optional<std::string> content;  // none: refused, code 3
  } cases[] = {
      {"file://" + source.string(), "local bytes"},
      {"data:text/plain;base64,aGVsbG8=", "hello"},
      {"data:text/plain,a%20b", "a b"},
      {"file://" + outside.string(), std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    const fs::path target = rig.documents() / "local" / ("f" + std::to_string(n) + ".txt");
    // The answers are there without any step by the fake client, because file: and data: sources
    // are read by the plugin itself.
    const auto all = rig.answers(rig.send("download", downloadArgs(c.server, target.string(), "l" + std::to_string(n++))));
    ASSERT_FALSE(all.empty());
    if (!c.content) {
      ASSERT_EQ(all.size(), 1u);
      EXPECT_EQ(all[0].status, ERROR);
      // A file outside the app's folders gives code 3 as a download source, but code 1 as an
      // upload source.
      EXPECT_EQ(all[0].message["code"], 3);
      EXPECT_FALSE(fs::exists(target));
      continue;
    }
    ASSERT_EQ(all.size(), 2u);
    const auto size = static_cast<int>(c.content->size());
    EXPECT_EQ(all[0].message, (Json{{"lengthComputable", true}, {"loaded", size}, {"total", size}}));
    EXPECT_EQ(all[1].status, OK) << all[1].message.dump();
    EXPECT_EQ(readAll(target), *c.content);
  }
  EXPECT_EQ(rig.http->count(), 0u);
  // f3.txt is absent. The folder stays after that refusal, as it holds the three earlier files.
  EXPECT_EQ(rig.listing(rig.documents() / "local"), (std::set<std::string>{"f0.txt", "f1.txt", "f2.txt"}));
}

TEST(FileTransferCookies, TransfersRunningAtOnceKeepEachOthersCookies) {
  TransferRig rig;
  const fs::path jar = rig.plugin()->cookieJar();
  const std::string kept = "127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tkept\t1";
  const std::string gone = "127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tgone\t1";
  halvane::testing::writeFile(jar, "# Netscape HTTP Cookie File\n" + kept + "\n" + gone + "\n");
  const fs::path file = halvane::testing::writeFile(rig.documents() / "up.txt", "x");
  rig.send("upload", uploadArgs(file.string(), nullptr, nullptr, "a"));
  rig.send("download", downloadArgs("https://example.test/b", (rig.documents() / "b.txt").string(), "b"));
  ASSERT_EQ(rig.http->count(), 2u);
  // As the HTTP client does: each request reads its jar at the start and
  // writes all it knows at the end. The first gets "a" and loses "gone"
  // (the server removed it); the second gets "b" and ends last.
  const fs::path jarA = *rig.http->request(0).cookieJar, jarB = *rig.http->request(1).cookieJar;
  // Each transfer works on a copy of its own. With one shared file, the request that ends last
  // would overwrite what the other had learned.
  ASSERT_NE(jarA, jarB);
  ASSERT_NE(jarA, jar);
  const std::string a = "127.0.0.1\tFALSE\t/\tFALSE\t4102444800\ta\tA";
  const std::string b = "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tb\tB";
  halvane::testing::writeFile(jarA, "# Netscape HTTP Cookie File\n" + kept + "\n" + a + "\n");
  rig.http->complete(0, response(200, "ok"));
  // Merges the first copy back before the second one ends, which fixes the order the test is
  // about.
  rig.plugins.settle();
  // The second request started before "gone" was removed, so its copy still has it. Being
  // unchanged since the start, that line must not bring the cookie back.
  halvane::testing::writeFile(jarB, "# Netscape HTTP Cookie File\n" + kept + "\n" + gone + "\n" + b + "\n");
  rig.http->complete(1, response(200, "ok"));
  rig.plugins.settle();
  std::set<std::string> lines;
  std::ifstream in(jar);
  for (std::string line; std::getline(in, line);) {
    // The space in "# " matters: it skips the heading but keeps #HttpOnly_ lines, which are
    // cookies.
    if (!line.empty() && line.rfind("# ", 0) != 0) lines.insert(line);
  }
  // A plain union of both copies would still contain "gone", so the merge has to go by what each
  // request changed. "b" has expiry 0 and stays: session cookies are not dropped when a transfer
  // ends.
  EXPECT_EQ(lines, (std::set<std::string>{kept, a, b}));
  EXPECT_EQ(rig.listing(jar.parent_path()), std::set<std::string>{"transfers.txt"}) << "the copies are removed";
}
