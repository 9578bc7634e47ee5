/*
 * Builds two allow lists from config.xml and answers each navigation from them. pluginInitialize
 * drives one pass in a fixed order: the start call resets the entries, the parser callbacks append
 * to them, and the end call compiles them into the lists that filterUrl consults. A request is
 * first classified, and the classification then decides whether the web view loads it, the system
 * opener gets it, or it is refused with a log line. The static overloads take their inputs as
 * arguments, so they give the same decisions without a plugin instance.
 */
#include "HLVIntentAndNavigationFilter.h"

#include "HLVConfigParser.h"
#include "HLVPluginClassRegistry.h"
#include "HLVBridgeHost.h"
#include "Platform/Logger.h"

#include <fmt/format.h>

namespace halvane {

HLV_REGISTER_PLUGIN(HLVIntentAndNavigationFilter, {});

void HLVIntentAndNavigationFilter::setHostEnvironment(const HLVHostEnvironment& environment) {
  urlOpener_ = environment.service<SystemURLOpener>();
}

void HLVIntentAndNavigationFilter::pluginInitialize() {
  // The start and end calls are made here rather than by the parser callbacks, so the lists are
  // built with the built-in entries even when the host is gone.
  parserDidStartDocument();
  if (auto host = viewController()) host->parseSettingsWithParser(*this);
  parserDidEndDocument();
}

void HLVIntentAndNavigationFilter::parserDidStartDocument() {
  // Assignment, not append: a repeated pass starts from the built-in entry and keeps nothing of
  // the previous one.
  allowNavigations_ = {"file://"};
  auto host = viewController();
  const auto scheme = host ? host->contentScheme() : std::nullopt;
  if (scheme && !scheme->empty()) allowNavigations_.push_back(fmt::format("{}://", *scheme));
  allowIntents_.clear();
}

void HLVIntentAndNavigationFilter::didStartElement(const std::string& elementName,
                                                   const HLVXMLAttributes& attributes) {
  const bool navigation = elementName == "allow-navigation";
  if (!navigation && elementName != "allow-intent") return;
  auto href = attributes.find("href");
  if (href == attributes.end()) return;  // nothing to allow
  (navigation ? allowNavigations_ : allowIntents_).push_back(href->second);
}

void HLVIntentAndNavigationFilter::parserDidEndDocument() {
  // Entries pushed after this point have no effect on filtering until the lists are built again.
  allowIntentsList_ = HLVAllowList::initWithArray(allowIntents_);
  allowNavigationsList_ = HLVAllowList::initWithArray(allowNavigations_);
}

void HLVIntentAndNavigationFilter::parseErrorOccurred(const HLVXMLParseErrorInfo& error) {
  throw HLVConfigParseError(error.line, error.column, error.description);
}

HLVIntentAndNavigationFilterValue HLVIntentAndNavigationFilter::filterUrl(const std::string& url) const {
  return filterUrl(url, allowIntentsList_, allowNavigationsList_);
}

HLVIntentAndNavigationFilterValue HLVIntentAndNavigationFilter::filterUrl(const std::string& url,
                                                                          const HLVAllowList& allowIntentsList,
                                                                          const HLVAllowList& navigationsAllowList) {
  // Navigation is tested first, so a URL that matches both lists loads in the web view and never
  // reaches the opener.
  if (navigationsAllowList.URLIsAllowed(url, false)) return HLVIntentAndNavigationFilterValue::NavigationAllowed;
  if (allowIntentsList.URLIsAllowed(url, false)) return HLVIntentAndNavigationFilterValue::IntentAllowed;
  return HLVIntentAndNavigationFilterValue::NoneAllowed;
}

bool HLVIntentAndNavigationFilter::shouldOverrideLoadWithRequest(const URLRequest& request,
                                                                 NavigationType navigationType) {
  return shouldOverrideLoadWithRequest(request, navigationType, filterUrl(request.url), urlOpener_.get());
}

bool HLVIntentAndNavigationFilter::shouldOpenURLRequest(const URLRequest& request, NavigationType navigationType) {
  // Only what a person started goes to another application: WebKitGTK cannot
  // always tell a frame's navigation from the page's (an <iframe src="mailto:">
  // looks top-level), so a script or a frame alone launches nothing.
  if (!request.userGesture) return false;
  switch (navigationType) {
    case NavigationType::LinkActivated:
      return true;
    // For example, a script-started top-level load has already been turned away by the gesture
    // check, and a frame whose main document URL differs from its own is turned away here.
    case NavigationType::Other:
      // Top-level only: a frame's navigation has the page around it as its
      // main document.
      return !request.mainDocumentURL.empty() && request.mainDocumentURL == request.url;
    default:
      return false;
  }
}

bool HLVIntentAndNavigationFilter::shouldOverrideLoadWithRequest(const URLRequest& request,
                                                                 NavigationType navigationType,
                                                                 HLVIntentAndNavigationFilterValue filterValue,
                                                                 SystemURLOpener* opener) {
  switch (filterValue) {
    case HLVIntentAndNavigationFilterValue::NavigationAllowed:
      return true;
    case HLVIntentAndNavigationFilterValue::IntentAllowed:
      // Whether the system could open it is not our concern: the web view
      // stays where it is either way.
      if (opener && shouldOpenURLRequest(request, navigationType)) opener->openURL(request.url);
      // Refused in every case, whether or not the opener was called, so the page is not replaced
      // by a URL meant for another application.
      return false;
    case HLVIntentAndNavigationFilterValue::NoneAllowed:
      break;
  }
  // Only NoneAllowed gets here. A refused link logs both lines, since either list could have let
  // it through; other navigation types log just the first.
  logError("ERROR Internal navigation rejected - <allow-navigation> not set for url='{}'", request.url);
  if (navigationType == NavigationType::LinkActivated) {
    logError("ERROR External navigation rejected - <allow-intent> not set for url='{}'", request.url);
  }
  return false;
}

}  // namespace halvane
