/*
 * Calls from the code under test are stored in public fields, and callbacks are answered inside
 * the call, so no dispatcher has to run. The page's side goes the other way: decidePolicy() and
 * postMessage() call whichever delegate or handler is set at that moment. The factory hands its
 * journal to each view it makes, and a host window given the same journal adds to the same list,
 * which gives one order of events across objects.
 */
#include "FakeWebView.h"

#include <algorithm>

namespace halvane::testing {

FakeWebView::FakeWebView(Rect viewFrame, WebViewConfiguration viewConfiguration, Journal journal)
    : frame(viewFrame), configuration(std::move(viewConfiguration)), journal_(std::move(journal)) {}

// The journal is shared, so this entry outlives the view and can be compared with the window's
// "removeWebView".
FakeWebView::~FakeWebView() { note("web view destroyed"); }

void FakeWebView::note(std::string event) {
  // Without a journal, events are dropped; the public fields are still filled.
  if (journal_) journal_->push_back(std::move(event));
}

void FakeWebView::loadRequest(const URLRequest& request) {
  requests.push_back(request);
  loadedURL = request.url;
  note("loadRequest " + request.url);
}

void FakeWebView::loadFileURL(const std::string& fileURL, const std::string& readAccessURL) {
  fileLoads.emplace_back(fileURL, readAccessURL);
  loadedURL = fileURL;
  note("loadFileURL " + fileURL);
}

void FakeWebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) {
  htmlLoads.emplace_back(html, baseURL);
  // Without a base URL the document counts as "about:blank"; an empty base URL is kept as empty.
  loadedURL = baseURL.value_or("about:blank");
  note("loadHTMLString " + html);
}

void FakeWebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
  // The script is recorded before it is answered, so scriptAnswer already finds it in the list.
  scripts.push_back(script);
  note("evaluateJavaScript " + script);
  ScriptResult result = scriptAnswer ? scriptAnswer(script) : ScriptResult{};
  if (completion) completion(std::move(result));
}

void FakeWebView::reload() {
  ++reloadCount;
  note("reload");
}

void FakeWebView::removeScriptMessageChannel(const std::string& name) {
  // A name added twice is removed both times; an unknown name changes nothing.
  channels.erase(std::remove(channels.begin(), channels.end(), name), channels.end());
}

std::optional<NavigationPolicy> FakeWebView::decidePolicy(const NavigationAction& action) {
  if (!navigationDelegate_) return std::nullopt;
  // The handler writes into this local, so the delegate has to be finished with it before its
  // method returns.
  std::optional<NavigationPolicy> answer;
  navigationDelegate_->decidePolicyForNavigationAction(
      *this, action, DecisionHandler([&answer](NavigationPolicy policy) { answer = policy; }, NavigationPolicy::Cancel));
  return answer;
}

void FakeWebView::postMessage(const std::string& channel, Json body, bool fromMainFrame, std::string origin) {
  if (!scriptMessageHandler_) return;
  scriptMessageHandler_->didReceiveScriptMessage(
      *this, ScriptMessage{channel, std::move(body), ScriptMessageSource{fromMainFrame, std::move(origin)}});
}

std::unique_ptr<WebView> FakeWebViewFactory::createWebView(const Rect& frame, const WebViewConfiguration& configuration) {
  auto view = std::make_unique<FakeWebView>(frame, configuration, journal_);
  // The caller owns the view; this raw pointer does not keep it alive and dangles once the view is
  // destroyed.
  created.push_back(view.get());
  return view;
}

void FakeHostWindow::setWebView(WebView* view) {
  webView = view;
  // Null is recorded as well, and removal does not shorten this list.
  webViewsSet.push_back(view);
}

void FakeHostWindow::removeWebView() {
  webView = nullptr;
  ++removeCount;
  if (journal_) journal_->push_back("removeWebView");
}

void FakeHostWindow::createLaunchView(const std::optional<std::filesystem::path>& image) {
  launchViewCreated = true;
  launchImage = image;
  // A new launch view starts fully transparent and stays so until an alpha change is asked for.
  alpha = 0;
}

void FakeHostWindow::animateLaunchViewAlpha(double value, std::chrono::milliseconds duration,
                                            std::function<void()> then) {
  alpha = value;
  alphaChanges.push_back({value, duration});
  // The duration is only recorded, so the continuation runs before this method returns.
  if (then) then();
}

std::optional<std::string> FakeURLSchemeTask::header(const std::string& name) const {
  for (const auto& [key, value] : requestHeaders) {
    // Names are compared with case, and the first match wins: "range" does not find "Range".
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string> FakeURLSchemeTask::responseHeader(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

void FakeURLSchemeTask::didReceiveResponse(int statusCode, std::vector<std::pair<std::string, std::string>> values,
                                           std::optional<uint64_t> length) {
  // A second response overwrites the first, and only this count shows that it happened.
  ++responses;
  status = statusCode;
  headers = std::move(values);
  contentLength = length;
}

// Chunks are joined, so "ab" then "cd" reads as "abcd" and the chunk borders are lost.
void FakeURLSchemeTask::didReceiveData(std::string bytes) { data += bytes; }

void FakeURLSchemeTask::didReceiveFile(const std::string& path, uint64_t offset, std::optional<uint64_t> length) {
  // The file is not opened. Its order relative to data chunks is not kept.
  files.push_back({path, offset, length});
}

void FakeURLSchemeTask::didFinish() { finished = true; }

void FakeURLSchemeTask::didFailWithError(const WebError& failure) { error = failure; }

void FakeDialogPresenter::presentAlert(const AlertRequest& request, std::function<void(int, std::string)> done) {
  presented.push_back(request);
  Answer answer{-1, {}};
  if (!answers.empty()) {
    // The answer leaves the queue before done runs, so a dialog presented from inside done takes
    // the next one.
    answer = std::move(answers.front());
    answers.pop_front();
  }
  done(answer.buttonIndex, std::move(answer.text));
}

}  // namespace halvane::testing
