// Reading the option string of a browser window.
#include "HLVInAppBrowserOptions.h"

#include <gtest/gtest.h>

#include <functional>

using halvane::HLVInAppBrowserOptions;

namespace {

struct Case {
  const char* text;
  std::function<void(const HLVInAppBrowserOptions&)> check;
};

}  // namespace

TEST(InAppBrowserOptions, ReadsPairsAsTheRulesSay) {
  const Case cases[] = {
      {"", [](const auto& o) {
         EXPECT_TRUE(o.location);
         EXPECT_TRUE(o.toolbar);
         EXPECT_TRUE(o.toolbartranslucent);
         EXPECT_EQ(o.toolbarposition, "bottom");
         EXPECT_FALSE(o.closebuttoncaption);
         EXPECT_EQ(o.beforeload, "");
       }},
      {"location=no,toolbar=yes", [](const auto& o) {
         EXPECT_FALSE(o.location);
         EXPECT_TRUE(o.toolbar);
       }},
      // Keys and yes/no in any case.
      {"Location=NO", [](const auto& o) { EXPECT_FALSE(o.location); }},
      // Nothing is trimmed: " toolbar" names no option.
      {"location=no, toolbar=no", [](const auto& o) {
         EXPECT_FALSE(o.location);
         EXPECT_TRUE(o.toolbar);
         EXPECT_EQ(o.skipped, std::vector<std::string>{" toolbar=no"});
       }},
      {"location= no", [](const auto& o) { EXPECT_TRUE(o.location); }},
      // Text keeps its case; "TOP" is not "top".
      {"closebuttoncaption=Done,toolbarposition=TOP", [](const auto& o) {
         EXPECT_EQ(o.closebuttoncaption, "Done");
         EXPECT_EQ(o.toolbarposition, "TOP");
       }},
      // Numbers: non-zero is yes; floats and exponents read as numbers.
      {"location=0,toolbar=0.0,hidden=1e3,hidespinner=-1,cleardata=.5", [](const auto& o) {
         EXPECT_FALSE(o.location);
         EXPECT_FALSE(o.toolbar);
         EXPECT_TRUE(o.hidden);
         EXPECT_TRUE(o.hidespinner);
         EXPECT_TRUE(o.cleardata);
       }},
      // Not numbers: a yes/no option given other text stays as it was.
      {"location=1x,toolbar=0x10,hidden=inf,clearcache=", [](const auto& o) {
         EXPECT_TRUE(o.location);
         EXPECT_TRUE(o.toolbar);
         EXPECT_FALSE(o.hidden);
         EXPECT_FALSE(o.clearcache);
         EXPECT_EQ(o.skipped.size(), 4u);
       }},
      // A number or yes/no in a text option is kept as text and breaks nothing.
      {"closebuttoncaption=1,closebuttoncolor=no,presentationstyle=2", [](const auto& o) {
         EXPECT_EQ(o.closebuttoncaption, "1");
         EXPECT_EQ(o.closebuttoncolor, "no");
         EXPECT_EQ(o.presentationstyle, "2");
       }},
      // "=" inside a value: the pair is skipped, and so is a piece without "=".
      {"closebuttoncaption=a=b,location,toolbar=no", [](const auto& o) {
         EXPECT_FALSE(o.closebuttoncaption);
         EXPECT_TRUE(o.location);
         EXPECT_FALSE(o.toolbar);
       }},
      // Later pairs win; unknown keys are skipped.
      {"location=no,zoom=yes,location=yes", [](const auto& o) {
         EXPECT_TRUE(o.location);
         EXPECT_EQ(o.given, std::vector<std::string>{"location"});
         EXPECT_EQ(o.skipped, std::vector<std::string>{"zoom=yes"});
       }},
      // beforeload: yes/no and numbers turn it on as "yes"; text as written.
      {"beforeload=yes", [](const auto& o) { EXPECT_EQ(o.beforeload, "yes"); }},
      {"beforeload=no", [](const auto& o) { EXPECT_EQ(o.beforeload, "yes"); }},
      {"beforeload=0", [](const auto& o) { EXPECT_EQ(o.beforeload, "yes"); }},
      {"beforeload=get", [](const auto& o) { EXPECT_EQ(o.beforeload, "get"); }},
      {"beforeload=POST", [](const auto& o) { EXPECT_EQ(o.beforeload, "POST"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    c.check(HLVInAppBrowserOptions::parseOptions(c.text));
  }
}

TEST(InAppBrowserOptions, ListsTheOptionsADesktopHasNoUseFor) {
  auto options = HLVInAppBrowserOptions::parseOptions("disallowoverscroll=yes,location=no,enableviewportscale=no");
  EXPECT_EQ(options.withoutDesktopMeaning(), (std::vector<std::string>{"enableviewportscale", "disallowoverscroll"}));
  EXPECT_TRUE(options.disallowoverscroll);
}
