// config.xml reading and the preference lookups.
#include "BridgeTestSupport.h"
#include "HLVConfigParser.h"
#include "HLVSettings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace halvane {
namespace {

using testing::LogCapture;

// Checks how config.xml text turns into preferences, a feature-to-package map and a startup list,
// then tries the XML parser and the settings lookups on their own. The config tests go through
// parse(), which feeds the text to a fresh parser and returns it by value, so an
// HLVConfigParseError passes straight to the test. The delegate test drives HLVXMLParser directly,
// and the settings tests fill an HLVSettings by hand. Where log lines are checked, the LogCapture
// is created before the calls whose output it has to see.
HLVConfigParser parse(const std::string& xml) {
  HLVConfigParser parser;
  parser.parseText(xml);
  return parser;
}

TEST(HLVConfigParser, ReadsPreferencesFeaturesAndStartPage) {
  LogCapture log;
  // StatusBar asks for startup twice, once by the onload attribute on its package param and once
  // by its own onload param, which is why it is listed twice. The params before and after the
  // features have no feature to belong to.
  auto parser = parse(R"(<?xml version="1.0"?>
<widget id="org.example" xmlns="http://www.w3.org/ns/widgets">
  <content src="first.html"/>
  <preference name="SplashScreenDelay" value="250ms"/>
  <preference name="DisallowOverscroll" value="true"/>
  <preference name="disallowoverscroll" value="false"/>
  <preference name="ErrorUrl" value="error.html"/>
  <preference name="errorurl"/>
  <preference value="no name"/>
  <param name="ios-package" value="Stray"/>
  <feature name="Device">
    <param name="ios-package" value="HLVDevice"/>
    <param name="onload" value="true"/>
  </feature>
  <feature name="StatusBar">
    <param name="ios-package" value="HLVStatusBar" onload="TRUE"/>
    <param name="onload" value="true"/>
  </feature>
  <feature name="Lazy">
    <param name="ios-package" value="HLVLazy"/>
    <param name="onload" value="yes"/>
  </feature>
  <param name="onload" value="true"/>
  <content src="index.html?x=1#top"/>
  <allow-navigation href="*"/>
</widget>)");

  // The later content element replaces first.html, and the query and fragment stay in the page
  // name.
  EXPECT_EQ(parser.startPage(), "index.html?x=1#top");
  // Feature names become lower-case keys while package names keep their case. "Stray" sits outside
  // a feature, so it leaves no entry.
  EXPECT_EQ(parser.pluginsDict(),
            (std::map<std::string, std::string>{{"device", "HLVDevice"}, {"statusbar", "HLVStatusBar"}, {"lazy", "HLVLazy"}}));
  // Document order, duplicates kept; "yes" and params outside a feature do nothing.
  EXPECT_EQ(parser.startupPluginNames(), (std::vector<std::string>{"device", "statusbar", "statusbar"}));

  const HLVSettings& settings = parser.settings();
  EXPECT_EQ(settings.halvaneSettingForKey("SPLASHSCREENDELAY"), Json("250ms"));
  EXPECT_EQ(settings.halvaneSettingForKey("DisallowOverscroll"), Json("false"));  // later one, any case, wins
  EXPECT_FALSE(settings.halvaneSettingForKey("ErrorUrl"));                        // removed by a value-less one
  // Left are the delay and the overscroll preference, the latter counted once although it was
  // written in two spellings.
  EXPECT_EQ(settings.size(), 2u);
  // Comparing the whole list also shows that the value-less preference and the stray params are
  // dropped without a message.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"config.xml: <preference> without a \"name\" attribute ignored"});
}

TEST(HLVConfigParser, MalformedXmlIsFatalWithLineAndColumn) {
  try {
    parse("<widget>\n  <preference name=\"a\" value=\"b\">\n</widget>");
    FAIL() << "no error raised";
  } catch (const HLVConfigParseError& error) {
    EXPECT_STREQ(error.what(), "config.xml parse error line 3 col 3");
    EXPECT_EQ(error.line(), 3);
  }
  // Empty text is an error too, not an empty configuration.
  EXPECT_THROW(parse(""), HLVConfigParseError);
  EXPECT_THROW(parse("<widget><feature name=\"x\"></widget>"), HLVConfigParseError);
}

TEST(HLVConfigParser, ParserServesAnotherDelegateForASecondPass) {
  struct HrefCollector : HLVXMLParserDelegate {
    std::vector<std::string> hrefs;
    std::vector<std::string> ends;
    void didStartElement(const std::string& name, const HLVXMLAttributes& attributes) override {
      if (name == "allow-intent") hrefs.push_back(attributes.at("href"));
    }
    void didEndElement(const std::string& name) override { ends.push_back(name); }
    void parseErrorOccurred(const HLVXMLParseErrorInfo&) override { failed = true; }
    bool failed = false;
  } collector;
  HLVXMLParser parser(R"(<widget><allow-intent href="tel:*"/><allow-intent href="mailto:*"/></widget>)");
  parser.setDelegate(&collector);
  EXPECT_TRUE(parser.parse());
  EXPECT_EQ(collector.hrefs, (std::vector<std::string>{"tel:*", "mailto:*"}));
  // A self-closing element reports an end as well, and the root's end comes last.
  EXPECT_EQ(collector.ends, (std::vector<std::string>{"allow-intent", "allow-intent", "widget"}));

  HLVXMLParser broken("<widget>");
  broken.setDelegate(&collector);
  // At this level a malformed document makes parse() return false, tells the delegate and keeps
  // the error; it does not throw as the config parser does.
  EXPECT_FALSE(broken.parse());
  EXPECT_TRUE(collector.failed);
  ASSERT_TRUE(broken.parserError());
  EXPECT_EQ(broken.parserError()->line, 1);

  // A file that cannot be opened gives an empty result instead of an exception.
  EXPECT_FALSE(HLVXMLParser::initWithContentsOfFile("/nonexistent/config.xml"));
}

TEST(HLVSettings, BoolLookup) {
  HLVSettings settings;
  settings.setHalvaneSetting("TRUE", "Upper");
  settings.setHalvaneSetting("1", "One");
  settings.setHalvaneSetting("False", "MixedFalse");
  settings.setHalvaneSetting("0", "Zero");
  // "YES" is not a recognised word, so the lookup falls back to the caller's default; the table
  // asks with both defaults to show it.
  settings.setHalvaneSetting("YES", "Yes");
  settings.setHalvaneSetting(1, "NumberOne");
  settings.setHalvaneSetting(0, "NumberZero");
  settings.setHalvaneSetting(2, "NumberTwo");
  settings.setHalvaneSetting(true, "Boolean");
  settings.setHalvaneSetting(Json::array({1}), "List");

  // For recognised values the default is the opposite of the expected result, so a lookup that
  // merely returned the default would fail.
  struct Case {
    const char* key;
    bool defaultValue;
    bool expected;
  } cases[] = {
      {"upper", false, true},       {"ONE", false, true},        {"mixedfalse", true, false},
      {"zero", true, false},        {"yes", false, false},       {"yes", true, true},
      {"numberone", false, true},   {"numberzero", true, false}, {"numbertwo", true, true},
      {"numbertwo", false, false},  {"boolean", false, true},    {"list", true, true},
  };
  LogCapture log;
  for (const auto& c : cases) {
    EXPECT_EQ(settings.halvaneBoolSettingForKey(c.key, c.defaultValue), c.expected) << c.key;
  }
  EXPECT_TRUE(log.lines().empty()) << "present values never log";

  // A missing key returns the default and logs one line, with the key in the caller's spelling.
  EXPECT_TRUE(settings.halvaneBoolSettingForKey("AutoHideSplashScreen", true));
  EXPECT_FALSE(settings.halvaneBoolSettingForKey("AllowNewWindows", false));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "The preference key \"AutoHideSplashScreen\" is not defined and will default to \"TRUE\"",
                             "The preference key \"AllowNewWindows\" is not defined and will default to \"FALSE\""}));
}

TEST(HLVSettings, FloatLookupReadsTheNumericPrefix) {
  // "-3e2x" is read up to the x, as -3 times 100. "0.1" is expected as 0.1f because the result
  // passes through float precision, and 0.1f widened to double differs from 0.1. Text without a
  // number gives 0.0, not the default of 99.
  struct Case {
    Json value;
    double expected;
  } cases[] = {
      {"250ms", 250.0},   {"  12.5", 12.5},      {"abc", 0.0},   {"", 0.0},          {"-3e2x", -300.0},
      {"0.1", 0.1f},      {Json(7), 7.0},        {Json(0.1), 0.1f}, {Json(true), 1.0},
  };
  LogCapture log;
  for (const auto& c : cases) {
    HLVSettings settings;
    settings.setHalvaneSetting(c.value, "FadeSplashScreenDuration");
    EXPECT_EQ(settings.halvaneFloatSettingForKey("fadesplashscreenduration", 99.0), c.expected) << c.value.dump();
  }
  HLVSettings empty;
  // Only a missing key yields the default, and unlike the bool lookup it logs nothing.
  EXPECT_EQ(empty.halvaneFloatSettingForKey("SplashScreenDelay", 42.5), 42.5);
  EXPECT_TRUE(log.lines().empty());
}

TEST(HLVSettings, KeysAreCaseInsensitive) {
  HLVSettings settings;
  settings.setHalvaneSetting("a", "HostName");
  settings.setHalvaneSetting("b", "HOSTNAME");
  EXPECT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings.halvaneStringSettingForKey("hostname"), "b");
  // Keys are stored in lower case, so the second spelling overwrote the first entry.
  EXPECT_EQ(settings.values().begin()->first, "hostname");
  EXPECT_FALSE(settings.halvaneSettingForKey("missing"));
}

}  // namespace
}  // namespace halvane
