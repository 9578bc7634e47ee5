/*
 * Runs one in-app browser window for the app's page and reports what happens in it through the
 * call that opened it, kept in events_. open sends a URL to the main web view, the system or the
 * window held in controller_. The window reports back through the browser... methods, which turn
 * navigations into events; browserExit sends the last event and lets the window go. beforeload_
 * and waitForBeforeload_ link those callbacks with loadAfterBeforeload, which resumes a navigation
 * that was held back. Injections are answered on their own calls, not through events_.
 */
#include "HLVWKInAppBrowser.h"

#include "HLVBridgeHost.h"
#include "HLVCommandDelegate.h"
#include "HLVInAppBrowserErrors.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "HLVURL.h"
#include "HLVWebViewEngineProtocol.h"
#include "Platform/Bundle.h"
#include "Platform/Logger.h"
#include "Platform/Text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace halvane {

HLV_REGISTER_PLUGIN(HLVWKInAppBrowser, {{"open", &HLVWKInAppBrowser::open},
                                        {"close", &HLVWKInAppBrowser::close},
                                        {"show", &HLVWKInAppBrowser::show},
                                        {"hide", &HLVWKInAppBrowser::hide},
                                        {"injectScriptCode", &HLVWKInAppBrowser::injectScriptCode},
                                        {"injectScriptFile", &HLVWKInAppBrowser::injectScriptFile},
                                        {"injectStyleCode", &HLVWKInAppBrowser::injectStyleCode},
                                        {"injectStyleFile", &HLVWKInAppBrowser::injectStyleFile},
                                        {"loadAfterBeforeload", &HLVWKInAppBrowser::loadAfterBeforeload}});

namespace {

// A weak pointer, so this global does not keep the plugin alive; getInstance gives null once the
// plugin is gone.
std::weak_ptr<HLVWKInAppBrowser>& currentInstance() {
  static std::weak_ptr<HLVWKInAppBrowser> instance;
  return instance;
}

// Schemes a link in the window hands to the system instead of loading.
bool isSystemScheme(const std::string& url) {
  static const std::array<const char*, 6> schemes = {"itms-appss", "itms-apps", "tel", "sms", "mailto", "geo"};
  // Only the parsed scheme is compared, without regard to case, so "MAILTO:" counts. Text that
  // does not parse is no system link and takes the normal path in browserDecidePolicy.
  const auto parts = parseURL(url);
  if (!parts) return false;
  return std::any_of(schemes.begin(), schemes.end(), [&](const char* s) { return equalsIgnoringASCIICase(parts->scheme, s); });
}

// Fills "$ID" and "$SRC" in a template; what is filled in is not scanned again.
std::string fill(std::string_view pattern, const std::string& id, const std::string& source) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    // compare stops at the end of the pattern, so the last characters need no length check.
    // Because the scan runs over the pattern and not over out, an injected source that itself
    // contains "$ID" arrives unchanged.
    if (pattern.compare(i, 3, "$ID") == 0) {
      out += id;
      i += 3;
    } else if (pattern.compare(i, 4, "$SRC") == 0) {
      out += source;
      i += 4;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

// Indexed by the numeric value of IABInjection, so the order must follow that enum: script code,
// script file, style code, style file. The first form wraps the result in an array before
// JSON.stringify, so 5 comes back as "[5]" and undefined as "[null]", both of which
// injectionAnswer can decode.
constexpr std::string_view kAnsweredForms[] = {
    "_hlvMessageHandler($ID,JSON.stringify([eval($SRC)]));",
    "(function(d) { var c = d.createElement('script'); c.src = $SRC; c.onload = function() { _hlvMessageHandler($ID); }; "
    "d.body.appendChild(c); })(document)",
    "(function(d) { var c = d.createElement('style'); c.innerHTML = $SRC; c.onload = function() { _hlvMessageHandler($ID); "
    "}; d.body.appendChild(c); })(document)",
    "(function(d) { var c = d.createElement('link'); c.rel='stylesheet'; c.type='text/css'; c.href = $SRC; c.onload = "
    "function() { _hlvMessageHandler($ID); }; d.body.appendChild(c); })(document)",
};
// Same order as kAnsweredForms. The first entry just keeps the indexes in step, because
// injectionScript returns script code without a callback id before it looks here.
constexpr std::string_view kPlainForms[] = {
    "",
    "(function(d) { var c = d.createElement('script'); c.src = $SRC; d.body.appendChild(c); })(document)",
    "(function(d) { var c = d.createElement('style'); c.innerHTML = $SRC; d.body.appendChild(c); })(document)",
    "(function(d) { var c = d.createElement('link'); c.rel='stylesheet', c.type='text/css'; c.href = $SRC; "
    "d.body.appendChild(c); })(document)",
};

// The answer an injection's value gives: a JSON array text → OK with it;
// no value (an element that loaded) → OK with []; anything else → JSON_EXCEPTION.
HLVPluginResult injectionAnswer(const Json& value) {
  if (value.is_null()) return HLVPluginResult::resultWithStatusMessageAsArray(HLVCommandStatus_OK, Json::array());
  if (value.is_string()) {
    // With exceptions turned off, text that is not JSON gives a discarded value. That is no array,
    // so it falls through to JSON_EXCEPTION.
    Json decoded = Json::parse(value.get<std::string>(), nullptr, false);
    if (decoded.is_array()) return HLVPluginResult::resultWithStatusMessageAsArray(HLVCommandStatus_OK, decoded);
  }
  return HLVPluginResult::resultWithStatus(HLVCommandStatus_JSON_EXCEPTION);
}

}  // namespace

// Builds a quoted, escaped literal by dumping a one-element array and cutting off its brackets:
// the text a"b is dumped as ["a\"b"] and returned as "a\"b". The UTF-8 test comes first because
// dump throws on invalid bytes.
std::optional<std::string> jsonStringLiteral(const std::string& text) {
  if (!isValidUTF8(text)) return std::nullopt;
  const std::string array = Json::array({text}).dump();
  return array.substr(1, array.size() - 2);
}

// Accepts the prefix followed by one to ten digits: "InAppBrowser12" passes, "InAppBrowser" and
// "InAppBrowser12x" do not. An id shorter than the prefix fails the comparison, so the subtraction
// below cannot wrap round.
bool isInAppBrowserCallbackId(const std::string& id) {
  constexpr std::string_view prefix = "InAppBrowser";
  if (id.compare(0, prefix.size(), prefix) != 0) return false;
  const std::size_t digits = id.size() - prefix.size();
  if (digits < 1 || digits > 10) return false;
  return std::all_of(id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), id.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string injectionBootstrapScript() {
  // The handler hands its answer back as the value of the evaluation that
  // called it; it posts nothing, so the page cannot tell it from its own calls.
  return "(function(w){if(!w._hlvMessageHandler) {w._hlvMessageHandler = function(id,d){return d;}}})(window)";
}

// Script code without a callback id is returned as it is and runs as a plain script. Otherwise
// source and id go in as string literals: "1+1" for InAppBrowser7 becomes
// _hlvMessageHandler("InAppBrowser7",JSON.stringify([eval("1+1")])); and yields "[2]". Returns
// nullopt when a text that needs quoting is not valid UTF-8.
std::optional<std::string> injectionScript(IABInjection kind, const std::string& source,
                                           const std::optional<std::string>& callbackId) {
  const auto index = static_cast<std::size_t>(kind);
  if (!callbackId && kind == IABInjection::ScriptCode) return source;
  auto literal = jsonStringLiteral(source);
  if (!literal) return std::nullopt;
  if (!callbackId) return fill(kPlainForms[index], "", *literal);
  auto id = jsonStringLiteral(*callbackId);
  if (!id) return std::nullopt;
  return fill(kAnsweredForms[index], *id, *literal);
}

HLVWKInAppBrowser::~HLVWKInAppBrowser() {
  if (controller_) {
    // The controller was given this object as its delegate, so the link is cut before the object
    // goes; a late callback would otherwise reach a destroyed plugin.
    controller_->setNavigationDelegate(nullptr);
    controller_->releaseWebView();
  }
}

void HLVWKInAppBrowser::setHostEnvironment(const HLVHostEnvironment& environment) {
  // Only the addresses are kept, so the dispatcher and the notification centre must outlive the
  // plugin.
  dispatcher_ = &environment.mainDispatcher;
  center_ = &environment.notificationCenter;
  bundle_ = environment.bundle;
  services_ = environment.services;
  opener_ = environment.service<SystemURLOpener>();
  if (auto verbs = environment.service<EventVerbs>()) {
    stateReporter_ = verbs->addStateReporter("inAppBrowser", [this] { return state(); });
  }
}

// shared_from_this needs a shared_ptr that already owns the plugin, so this work cannot move into
// the constructor. The newest plugin initialised becomes the one getInstance returns.
void HLVWKInAppBrowser::pluginInitialize() {
  currentInstance() = std::static_pointer_cast<HLVWKInAppBrowser>(shared_from_this());
  beforeload_.clear();
  waitForBeforeload_ = false;
}

std::shared_ptr<HLVWKInAppBrowser> HLVWKInAppBrowser::getInstance() { return currentInstance().lock(); }

void HLVWKInAppBrowser::onReset() { closeWindow(); }

void HLVWKInAppBrowser::post(std::function<void(HLVWKInAppBrowser&)> work) {
  // Holds the plugin weakly: work still queued when the plugin is destroyed does nothing. Without
  // a dispatcher the work runs at once, inside the caller, so callers must not count on it
  // happening later.
  auto run = [weak = std::weak_ptr<HLVPlugin>(weak_from_this()), work = std::move(work)] {
    if (auto self = std::static_pointer_cast<HLVWKInAppBrowser>(weak.lock())) work(*self);
  };
  if (dispatcher_) {
    dispatcher_->post(std::move(run));
  } else {
    run();
  }
}

// With keep set, the call stays open for more events. Without it the call is finished and events_
// emptied, so whatever is sent afterwards is dropped until the next open.
void HLVWKInAppBrowser::sendEvent(HLVCommandStatus status, Json message, bool keep) {
  if (!events_) return;
  if (keep) return events_->event(status, std::move(message));
  events_->finish(HLVPluginResult(status, std::move(message)));
  events_.reset();
}

// Prefers the address the view itself reports and falls back to the controller's while the view
// has none. A closed window gives an empty string.
std::string HLVWKInAppBrowser::currentPageURL() const {
  if (!controller_) return "";
  if (auto* view = controller_->webView(); view && !view->url().empty()) return view->url();
  return controller_->currentURL().value_or("");
}

void HLVWKInAppBrowser::open(HLVCall call) {
  auto delegate = commandDelegate();
  // The arguments are copied out first because the call is moved into events_ below.
  const Json urlArgument = call.argument(0);
  const Json targetArgument = call.argument(1);
  const Json optionsArgument = call.argument(2);
  // Replaces the call of an earlier open, whatever the target, so a window already on screen
  // reports to the newest caller from here on. It is set before the argument check because the
  // error goes out through it.
  events_ = std::move(call);
  if (!urlArgument.is_string()) return events_->event(HLVCommandStatus_ERROR, "incorrect number of arguments");
  std::string target = targetArgument.is_string() ? targetArgument.get<std::string>() : "_self";
  const std::string optionsText = optionsArgument.is_string() ? optionsArgument.get<std::string>() : "";

  std::string url = urlArgument.get<std::string>();
  auto engine = webViewEngine();
  // A relative address is resolved against the main page's own. If there is no base or it cannot
  // be resolved, the text goes on as given.
  if (auto base = engine ? engine->URL() : std::nullopt; base && !base->empty()) {
    if (auto resolved = resolveURL(*base, url)) url = *resolved;
  }
  std::string storeHost = kIABDefaultStoreLinkHost;
  if (auto settings = delegate ? delegate->settings() : nullptr) {
    storeHost = settings->halvaneStringSettingForKey("InAppBrowserStoreLinkHost").value_or(storeHost);
  }
  // Overrides the target the page asked for. The host must match in full apart from case, so a
  // subdomain of the store host does not count.
  if (auto parts = parseURL(url); parts && !parts->host.empty() && equalsIgnoringASCIICase(parts->host, storeHost)) {
    target = "_system";
  }

  if (target == "_self") {
    // The main web view decides it like any of its loads (allow-navigation).
    URLRequest request;
    request.url = url;
    if (engine) engine->loadRequest(request);
  } else if (target == "_system") {
    openInSystem(url);
  } else {
    // Takes every target other than the two names above, not just "_blank".
    openInInAppBrowser(url, optionsText);
  }
  // Says that the request was handled, not that a page has loaded: openInSystem and
  // openInInAppBrowser report their failures to the log alone. events_ is tested again because
  // sending the exit event empties it.
  if (events_) events_->event(HLVCommandStatus_OK, nullptr);
}

// Tries the system opener first and, if that fails, posts the URL inside the app when postUnopened
// is set. A refused address of the app's own returns before both steps.
void HLVWKInAppBrowser::openInSystem(const std::string& url, bool postUnopened) {
  const auto parts = parseURL(url);
  const std::string scheme = parts ? asciiLowercase(parts->scheme) : "";
  auto host = viewController();
  const auto appScheme = host ? host->contentScheme() : std::nullopt;
  const bool appOwn = scheme == "file" || scheme == "hlvfile" || (appScheme && equalsIgnoringASCIICase(scheme, *appScheme));
  if (appOwn) {
    // The app's own files leave the app only where allow-intent says so.
    if (!host || !host->allowsIntent(url)) {
      logf("InAppBrowser: could not hand {} to the system: allow-intent does not allow it", url);
      return;
    }
  }
  if (opener_ && opener_->openURL(url)) return;
  logf("InAppBrowser: the system could not open {}", url);
  if (postUnopened && center_) center_->post(kHLVPluginHandleOpenURLNotification, this, url);
}

void HLVWKInAppBrowser::openInInAppBrowser(const std::string& url, const std::string& optionsText) {
  const HLVInAppBrowserOptions options = HLVInAppBrowserOptions::parseOptions(optionsText);
  // A value the window cannot take ("hidden=true") is easy to miss: say so once.
  if (!options.skipped.empty()) {
    std::string names;
    for (const auto& piece : options.skipped) names += (names.empty() ? "\"" : ", \"") + piece + "\"";
    logf("InAppBrowser: options not recognised, ignored: {}", names);
  }
  std::shared_ptr<InAppBrowserWebsiteData> websiteData =
      services_ ? services_->get<InAppBrowserWebsiteData>() : nullptr;

  // A window that is already open is reused. The bars, the close button, the presentation style
  // and the beforeload mode are set below on each open, so a second open changes the existing
  // window.
  if (!controller_) {
    IABDependencies dependencies;
    dependencies.webViews = services_ ? services_->get<WebViewFactory>() : nullptr;
    dependencies.chromes = services_ ? services_->get<InAppBrowserChromeFactory>() : nullptr;
    dependencies.dialogs = services_ ? services_->get<DialogPresenter>() : nullptr;
    dependencies.dispatcher = dispatcher_;
    if (bundle_) {
      dependencies.localization = HLVLocalization::forBundle(*bundle_);
      const Json name = bundle_->objectForInfoDictionaryKey("CFBundleDisplayName");
      if (name.is_string()) dependencies.displayName = name.get<std::string>();
    }
    auto delegate = commandDelegate();
    controller_ = HLVWKInAppBrowserViewController::create(options, delegate ? delegate->settings() : nullptr,
                                                          std::move(dependencies));
    // No window could be made: return before beforeload_ is touched or the delegate set. The page
    // gets no error event for this from here.
    if (!controller_) {
      logf("InAppBrowser: no browser window can be made here; {} is not opened", url);
      return;
    }
    controller_->setNavigationDelegate(this);
  }
  if (!websiteData) {
    // The shared store, through the window's web view.
    auto window = std::weak_ptr<HLVWKInAppBrowserViewController>(controller_);
    // The lookup holds the window weakly and asks for the web view at the time of use, so clearing
    // data neither keeps a closed window alive nor uses a stale view pointer.
    websiteData = std::make_shared<WebViewWebsiteData>([window]() -> WebView* {
      auto controller = window.lock();
      return controller ? controller->webView() : nullptr;
    });
  }
  controller_->showLocationBar(options.location);
  controller_->showToolBar(options.toolbar, options.toolbarposition);
  if (options.closebuttoncaption || options.closebuttoncolor) {
    controller_->setCloseButtonTitle(options.closebuttoncaption, options.closebuttoncolor, closeButtonIndexFor(options));
  }
  controller_->setPresentationStyle(options);
  if (options.disallowoverscroll && controller_->webView()) controller_->webView()->setScrollBounces(false);
  beforeload_ = options.beforeload;
  // Any beforeload text arms the flag, but browserDidStartTopLevelNavigation holds a navigation
  // back only for "yes" and "get".
  waitForBeforeload_ = !beforeload_.empty();

  // The clearing finishes before the first navigation.
  auto pending = std::make_shared<int>(1);
  auto window = std::weak_ptr<HLVWKInAppBrowserViewController>(controller_);
  // The count starts at 1 for the plain step() call at the end, so a clearing that completes at
  // once cannot start the navigation while another is still to be added. With both clearings it
  // reaches 3, and the third step navigates. The count is a plain int, so the completions must
  // arrive on one thread. If the window has gone by then, nothing is loaded.
  auto step = [pending, window, url] {
    if (--*pending != 0) return;
    if (auto controller = window.lock()) controller->navigateTo(url);
  };
  if (websiteData && options.cleardata) {
    ++*pending;
    std::vector<std::string> keep;
    // Where the app serves its content under a scheme of its own, data stored for localhost is
    // left out of the clearing.
    if (auto host = viewController(); host && host->contentScheme()) keep.push_back("localhost");
    websiteData->removeAllDataExcept(keep, [step] {
      logLine("Removed all WKWebView data");
      step();
    });
  }
  if (websiteData && (options.clearcache || options.clearsessioncache)) {
    ++*pending;
    // The first argument is true when clearsessioncache is given alone; clearcache wins when both
    // are set.
    websiteData->deleteCookies(!options.clearcache, step);
  }
  // Gives up the initial count. With no clearing requested, this is the call that navigates.
  step();
  // A hidden window loads its page all the same and appears when show is called.
  if (!options.hidden) presentWindow(true);
}

void HLVWKInAppBrowser::presentWindow(bool animated) {
  if (!controller_) {
    logLine("Tried to show IAB after it was closed.");
    return;
  }
  post([animated](HLVWKInAppBrowser& self) {
    // Tested again because the window may have closed between the post and this run.
    if (self.controller_) self.controller_->present(animated);
  });
}

void HLVWKInAppBrowser::closeWindow() {
  if (!controller_) {
    logLine("IAB.close() called but it was already closed.");
    return;
  }
  // controller_ stays set here; browserExit is what empties it and sends the exit event.
  controller_->close();
}

void HLVWKInAppBrowser::close(HLVCall) { closeWindow(); }

void HLVWKInAppBrowser::show(HLVCall) { presentWindow(true); }

// Takes the window off the screen but keeps controller_, so the page stays loaded and show can
// present it again.
void HLVWKInAppBrowser::hide(HLVCall) {
  if (!controller_) {
    logLine("Tried to hide IAB after it was closed.");
    return;
  }
  post([](HLVWKInAppBrowser& self) {
    if (self.controller_) self.controller_->dismiss(true);
  });
}

void HLVWKInAppBrowser::injectScriptCode(HLVCall call) { inject(std::move(call), IABInjection::ScriptCode); }
void HLVWKInAppBrowser::injectScriptFile(HLVCall call) { inject(std::move(call), IABInjection::ScriptFile); }
void HLVWKInAppBrowser::injectStyleCode(HLVCall call) { inject(std::move(call), IABInjection::StyleCode); }
void HLVWKInAppBrowser::injectStyleFile(HLVCall call) { inject(std::move(call), IABInjection::StyleFile); }

void HLVWKInAppBrowser::inject(HLVCall call, IABInjection kind) {
  // A reference into call, so it must not be used after call is moved into the answer below.
  // Source and id are copied for that reason.
  const HLVInvokedUrlCommand& command = call.command();
  WebView* view = controller_ ? controller_->webView() : nullptr;
  if (!view) {
    logf("Tried to run {} in IAB after it was closed.", command.methodName());
    return;
  }
  const Json sourceArgument = command.argumentAtIndex(0);
  if (!sourceArgument.is_string()) {
    logf("{} called without a source, ignoring.", command.methodName());
    return;
  }
  const std::string source = sourceArgument.get<std::string>();
  std::optional<std::string> id = command.callbackId();
  // The id "INVALID" counts as no callback: the plain form runs and only the log hears of the
  // result.
  if (id && *id == "INVALID") id.reset();

  // The injected text and what it answers may hold the page's secrets
  // (tokens, form contents): the log names their size only.
  auto logCompletion = [](const std::string& script) {
    return [size = script.size()](const ScriptResult& result) {
      if (result.error) {
        logf("evaluateJavaScript error : {} : (script of {} bytes)", result.error->description, size);
      } else {
        // The replace handler keeps dump from throwing on invalid UTF-8, which would be a poor end
        // for a line that just logs a size.
        logf("(result of {} bytes)", result.value.dump(-1, ' ', false, Json::error_handler_t::replace).size());
      }
    };
  };
  const std::string bootstrap = injectionBootstrapScript();
  // Goes ahead of the injection because the answered script-code form calls _hlvMessageHandler in
  // the window. Running it again is harmless, as it defines the function only when none is there.
  view->evaluateJavaScript(bootstrap, logCompletion(bootstrap));
  auto script = injectionScript(kind, source, id);
  // The source or id was not valid UTF-8. Nothing is injected and no answer is sent.
  if (!script) return;
  if (!id) {
    view->evaluateJavaScript(*script, logCompletion(*script));
    return;
  }
  // The evaluation's own completion answers the injection: once, and only it.
  const bool answered = isInAppBrowserCallbackId(*id);
  // The completion handler holds the call as a shared object, and ended() guards against answering
  // it twice. An id of another form, or a script that failed, is logged but not answered.
  auto answer = [shared = std::move(call).share(), answered, log = logCompletion(*script)](const ScriptResult& result) {
    log(result);
    if (!answered || result.error || shared->ended()) return;
    shared->answer(injectionAnswer(result.value));
  };
  if (kind == IABInjection::ScriptCode) {
    view->evaluateJavaScript(*script, answer);
  } else {
    // The element's load event settles the promise; its handler is local to
    // this call, out of the page's reach.
    view->callAsyncJavaScript("return new Promise(function(resolve) { var _hlvMessageHandler = function(id, d) { "
                              "resolve(d === undefined ? null : d); }; " + *script + "; });",
                              answer);
  }
}

void HLVWKInAppBrowser::loadAfterBeforeload(HLVCall call) {
  if (beforeload_.empty()) logLine("unexpected loadAfterBeforeload called without feature beforeload=get|post");
  if (!controller_) {
    logLine("Tried to invoke loadAfterBeforeload on IAB after it was closed.");
    return;
  }
  const Json urlArgument = call.argument(0);
  if (!urlArgument.is_string()) {
    logLine("loadAfterBeforeload called with nil argument, ignoring.");
    return;
  }
  // Must be cleared before navigateTo. The navigation then passes
  // browserDidStartTopLevelNavigation as a "loadstart", which arms the flag again for the next
  // one; left set, it would be cancelled and reported as "beforeload" once more.
  waitForBeforeload_ = false;
  controller_->navigateTo(urlArgument.get<std::string>());
}

// Each path calls decision exactly once. System links and requests for a new window are cancelled,
// the rest allowed.
void HLVWKInAppBrowser::browserDecidePolicy(WebView& webView, const NavigationAction& action, DecisionHandler decision) {
  const std::string& url = action.request.url;
  // The error event does not end the navigation: the checks below still decide it.
  if (beforeload_ == "post") {
    const std::string error = "beforeload doesn't yet support POST requests";
    logLine(error);
    sendEvent(HLVCommandStatus_ERROR, Json{{"type", "loaderror"}, {"url", url}, {"code", "-1"}, {"message", error}});
  }
  if (isSystemScheme(url)) {
    webView.stopLoading();
    // The shown page is not the app's: it reaches other applications only
    // through a person's click or key, and never the app's own handleOpenURL.
    if (action.userGesture) openInSystem(url, false);
    else logf("InAppBrowser: did not hand {} to the system: no user gesture", url);
    return decision(NavigationPolicy::Cancel);
  }
  if (!action.hasTargetFrame) {
    // A link or script asking for a new window: the page opens here instead.
    webView.loadRequest(action.request);
    return decision(NavigationPolicy::Cancel);
  }
  decision(NavigationPolicy::Allow);
}

void HLVWKInAppBrowser::browserDidStartTopLevelNavigation(const std::string& url, const std::string& method) {
  // With "get", a POST navigation is not held back: it is reported as "loadstart" and leaves the
  // flag as it was.
  const bool intercept = beforeload_ == "yes" || (beforeload_ == "get" && method == "GET");
  if (waitForBeforeload_ && intercept) {
    // The navigation has already started, so it is cancelled here, and the page receives its URL
    // to pass back through loadAfterBeforeload if it should go on.
    if (controller_) controller_->cancelStartedNavigation();
    sendEvent(HLVCommandStatus_OK, Json{{"type", "beforeload"}, {"url", url}});
    return;
  }
  sendEvent(HLVCommandStatus_OK, Json{{"type", "loadstart"}, {"url", url}});
  // One navigation was let through; the next is held again.
  if (intercept) waitForBeforeload_ = true;
}

void HLVWKInAppBrowser::browserDidFinishNavigation() {
  sendEvent(HLVCommandStatus_OK, Json{{"type", "loadstop"}, {"url", currentPageURL()}});
}

void HLVWKInAppBrowser::browserDidFailNavigation(const WebError& error) {
  // The page whose load failed, which the view may no longer show.
  const std::string url = controller_ && controller_->currentURL() ? *controller_->currentURL() : currentPageURL();
  sendEvent(HLVCommandStatus_ERROR, Json{{"type", "loaderror"},
                                         {"url", url},
                                         {"code", urlErrorCodeFor(error)},
                                         {"message", error.description}});
}

void HLVWKInAppBrowser::browserDidReceiveScriptMessage(const ScriptMessage& message) {
  if (message.body.is_object()) {
    // Injections are answered by their own evaluation; what the page posts
    // in that shape answers nothing.
    logLine("InAppBrowser: ignored an injection answer posted by the page");
    return;
  }
  if (!events_ || !message.body.is_string()) return;
  Json data = Json::parse(message.body.get<std::string>(), nullptr, false);
  // The posted string must hold a JSON array or object. "5" parses but is dropped, as is text that
  // is not JSON.
  if (!data.is_array() && !data.is_object()) return;
  sendEvent(HLVCommandStatus_OK, Json{{"type", "message"}, {"data", std::move(data)}});
}

void HLVWKInAppBrowser::browserExit() {
  // The last event for this open: it finishes the call, so nothing can follow it.
  sendEvent(HLVCommandStatus_OK, Json{{"type", "exit"}}, false);
  // controller_ is emptied before the release, so code that runs during it already sees a closed
  // window, while the local pointer keeps the controller alive until the end of the block.
  if (auto controller = std::exchange(controller_, nullptr)) {
    controller->setNavigationDelegate(nullptr);
    controller->releaseWebView();
  }
}

Json HLVWKInAppBrowser::state() const {
  if (!controller_) return Json{{"open", false}, {"presented", false}};
  auto rect = [](const Rect& r) { return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}}; };
  const IABLayout& layout = controller_->layout();
  const IABChromeStyle style = controller_->style();
  // Indexed by IABToolbarItem, so a new item there needs its name at the same place here.
  static const char* items[] = {"close", "flexibleSpace", "back", "fixedSpace", "forward"};
  Json buttons = Json::array();
  for (const auto& button : controller_->toolbarButtons()) {
    Json entry{{"item", items[static_cast<int>(button.item)]}, {"title", button.title}, {"enabled", button.enabled}};
    if (button.tint) entry["tint"] = Json::array({button.tint->red, button.tint->green, button.tint->blue});
    buttons.push_back(std::move(entry));
  }
  // These two tables are indexed by the style's enum values and must keep the same order as those
  // enums.
  static const char* presentations[] = {"fullscreen", "pagesheet", "formsheet"};
  static const char* transitions[] = {"coververtical", "fliphorizontal", "crossdissolve"};
  const auto& options = controller_->options();
  // "hidden" below is the opposite of this, so it tells whether the window is on screen now, not
  // whether the "hidden" option was given.
  const bool presented = controller_->isPresented();
  return Json{{"open", true},
              {"presented", presented},
              {"hidden", !presented},
              {"presentation", presentations[static_cast<int>(style.presentation)]},
              {"transition", transitions[static_cast<int>(style.transition)]},
              {"statusBarStyle", style.statusBarStyle},
              {"bounds", rect(layout.bounds)},
              {"frames", {{"webView", rect(layout.webView)}, {"toolbar", rect(layout.toolbar)},
                          {"locationBar", rect(layout.locationBar)}, {"spinner", rect(layout.spinner)}}},
              {"toolbarVisible", layout.toolbarVisible},
              {"locationBarVisible", layout.locationBarVisible},
              {"label", controller_->locationText()},
              {"spinning", controller_->spinning()},
              {"buttons", buttons},
              {"url", currentPageURL()},
              {"beforeload", beforeload_},
              {"optionsGiven", options.given},
              {"optionsSkipped", options.skipped},
              {"optionsWithoutDesktopMeaning", options.withoutDesktopMeaning()},
              {"platform", controller_->chrome() ? controller_->chrome()->describe() : Json::object()}};
}

}  // namespace halvane
