// The page's scroll view on WebKitGTK, which has none to hand out: insets are
// a user style sheet on the top document, the offset is read and set by
// script in an isolated world (page scripts cannot change what it sees).
#include "GObjectPtr.h"
#include "GtkWebView.h"

#include <fmt/format.h>
#include <webkit/webkit.h>

namespace halvane::gtk {

namespace {
constexpr const char* kScrollWorld = "halvane-scrolling";

std::string cssPixels(double value) { return fmt::format("{:.2f}px", value < 0 ? 0.0 : value); }
}  // namespace

void GtkWebView::setScrollInsets(const EdgeInsets& insets) {
  if (insets == scrollInsets_) return;
  scrollInsets_ = insets;
  if (insetSheet_) {
    webkit_user_content_manager_remove_style_sheet(contentManager_, insetSheet_);
    webkit_user_style_sheet_unref(insetSheet_);
    insetSheet_ = nullptr;
  }
  if (insets == EdgeInsets{}) return;
  // A transparent border of the root element: the content moves in by the
  // insets and the document scrolls that much further at each edge.
  const std::string css = fmt::format(
      "html {{ border-style: solid !important; border-color: transparent !important; "
      "border-width: {} {} {} {} !important; }}",
      cssPixels(insets.top), cssPixels(insets.right), cssPixels(insets.bottom), cssPixels(insets.left));
  insetSheet_ = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(contentManager_, insetSheet_);
}

void GtkWebView::getScrollOffset(std::function<void(std::optional<ScrollOffset>)> done) {
  static const char* kRead = "JSON.stringify([window.scrollX, window.scrollY])";
  auto [callback, data] = asyncReady([done = std::move(done)](GObject* source, GAsyncResult* result) {
    auto value = adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
    std::optional<ScrollOffset> offset;
    if (value && jsc_value_is_string(value.get())) {
      const Json pair = Json::parse(takeString(jsc_value_to_string(value.get())), nullptr, false);
      if (pair.is_array() && pair.size() == 2 && pair[0].is_number() && pair[1].is_number()) {
        offset = ScrollOffset{pair[0].get<double>(), pair[1].get<double>()};
      }
    }
    if (done) done(offset);
  });
  webkit_web_view_evaluate_javascript(view_, kRead, -1, kScrollWorld, nullptr, nullptr, callback, data);
}

void GtkWebView::setScrollOffset(const ScrollOffset& offset, bool animated) {
  const std::string script =
      fmt::format("window.scrollTo({{ left: {}, top: {}, behavior: '{}' }});", Json(offset.x).dump(),
                  Json(offset.y).dump(), animated ? "smooth" : "instant");
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, kScrollWorld, nullptr, nullptr, nullptr, nullptr);
}

void GtkWebView::scrollToTop(bool animated) {
  const std::string script =
      fmt::format("window.scrollTo({{ top: 0, behavior: '{}' }});", animated ? "smooth" : "instant");
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, kScrollWorld, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace halvane::gtk
