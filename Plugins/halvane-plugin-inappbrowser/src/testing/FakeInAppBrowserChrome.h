/*
 * Lets a test see and steer a browser window without widgets. createChrome puts the style and the
 * events pointer into one shared record, the chrome it returns writes its calls there, and the
 * test reads them or changes the bounds before the next layout. The record outlives the chrome, so
 * it can still be read after the window is gone. Store clearings wait in a queue until finishAll.
 */
#pragma once
// Stand-ins for the browser window's widgets and the web store: they record
// what they are asked and answer at once.
#include "InAppBrowserChrome.h"
#include "InAppBrowserWebsiteData.h"

#include <memory>
#include <string>
#include <vector>

namespace halvane::testing {

struct FakeInAppBrowserChrome final : InAppBrowserChrome {
  // What every chrome made by the factory shares with the test.
  struct Record {
    // With a 20 strip, a 44 toolbar and a 21 location bar the web view gets 844 - 20 - 44 - 21 =
    // 759.
    Rect bounds{0, 0, 390, 844};
    double strip = 20;
    std::vector<IABLayout> layouts;
    std::vector<IABToolbarButton> buttons;
    std::string label;
    bool spinning = false;
    bool presented = false;
    int presentCount = 0;
    int dismissCount = 0;
    bool alive = false;
    IABChromeStyle style;
    InAppBrowserChrome::Events* events = nullptr;
  };

  // The parameter hides the member and is already moved from in the body, hence this->record.
  explicit FakeInAppBrowserChrome(std::shared_ptr<Record> record) : record(std::move(record)) { this->record->alive = true; }
  ~FakeInAppBrowserChrome() override {
    record->alive = false;
    record->events = nullptr;
  }

  Rect bounds() const override { return record->bounds; }
  double statusStripHeight() const override { return record->strip; }
  void applyLayout(const IABLayout& layout) override { record->layouts.push_back(layout); }
  void setToolbarButtons(const std::vector<IABToolbarButton>& buttons) override { record->buttons = buttons; }
  void setLocationText(const std::string& text) override { record->label = text; }
  void setSpinning(bool spinning) override { record->spinning = spinning; }
  void present(bool, std::function<void()> willAppear) override {
    ++record->presentCount;
    // Runs before presented is set, so the callback still finds isPresented() false on a first
    // showing.
    if (willAppear) willAppear();
    record->presented = true;
  }
  void dismiss(bool) override {
    ++record->dismissCount;
    record->presented = false;
    // Comes last, because the handler may release this chrome; it already sees presented as false.
    if (record->events) record->events->chromeDidDisappear();
  }
  bool isPresented() const override { return record->presented; }

  std::shared_ptr<Record> record;
};

struct FakeInAppBrowserChromeFactory final : InAppBrowserChromeFactory {
  std::unique_ptr<InAppBrowserChrome> createChrome(WebView&, const IABChromeStyle& style,
                                                   InAppBrowserChrome::Events& events) override {
    record->style = style;
    record->events = &events;
    ++made;
    return std::make_unique<FakeInAppBrowserChrome>(record);
  }
  std::shared_ptr<FakeInAppBrowserChrome::Record> record = std::make_shared<FakeInAppBrowserChrome::Record>();
  int made = 0;
};

struct FakeInAppBrowserWebsiteData final : InAppBrowserWebsiteData {
  void removeAllDataExcept(const std::vector<std::string>& keep, std::function<void()> done) override {
    calls.push_back("removeAllDataExcept " + std::to_string(keep.size()));
    kept = keep;
    pending.push_back(std::move(done));
  }
  void deleteCookies(bool sessionOnly, std::function<void()> done) override {
    calls.push_back(sessionOnly ? "deleteCookies session" : "deleteCookies all");
    pending.push_back(std::move(done));
  }
  // Finishes every clearing asked for so far.
  void finishAll() {
    // Taken out first: a callback that asks for another clearing adds to the emptied queue, which
    // the next finishAll serves, and the loop's vector stays unchanged.
    auto callbacks = std::move(pending);
    pending.clear();
    for (auto& done : callbacks) done();
  }
  std::vector<std::string> calls;
  std::vector<std::string> kept;
  std::vector<std::function<void()>> pending;
};

}  // namespace halvane::testing
