// Seeded randomised test of config.xml reading (HLVConfigParser).
//
// - Mutated files either parse or raise HLVConfigParseError (nothing else
//   escapes, nothing crashes, entity expansion stays bounded), and what they
//   give is in its normal form: setting and feature names lower-cased.
// - Files written from a random model (preferences, features with their
//   params, start pages; values holding markup characters, line breaks and
//   UTF-8, escaped as XML requires) read back exactly as the model says:
//   the last value of a preference wins and one without a value removes
//   it, "ios-package" maps the feature, "onload" lists it for start-up.
//
// Usage: halvane_config_xml_fuzz_test [iterations] [seed] (FuzzSupport.h)
#include "FuzzSupport.h"
#include "HLVConfigParser.h"
#include "Platform/Text.h"

#include <chrono>
#include <map>

namespace halvane {
namespace {

// Reads one generated text per iteration with a fresh parser and judges the outcome. A coin toss
// picks the source: writeModel builds a file and fills a Model beside it, while kMutator supplies
// a mutated text that carries no expectation. Both kinds pass through the same lower-case checks,
// and the modelled ones go on to a full comparison of settings, plugin map, start-up list and
// start page. One generator, created in main from the seed, drives all the choices, so adding or
// moving a random call changes what a given seed produces.
constexpr const char* kTarget = "config_xml_fuzz";

// The third seed nests entities: a holds 10 characters, b is ten times a and c ten times b, so its
// value, which uses c twice, stands for 2,000 characters. The zero byte among the tokens needs
// std::string(1, '\0'), because a plain literal would convert to an empty string.
const fuzz::Mutator kMutator(
    {R"(<?xml version='1.0' encoding='utf-8'?><widget id="a.b"><preference name="Scheme" value="app"/>)"
     R"(<feature name="Echo"><param name="ios-package" value="HLVEcho"/><param name="onload" value="true"/></feature>)"
     R"(<content src="index.html"/></widget>)",
     R"(<widget><preference name="A" value="&lt;&amp;&quot;&#10;é"/><preference name="a"/></widget>)",
     R"(<!DOCTYPE widget [<!ENTITY a "xxxxxxxxxx"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">)"
     R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><widget><preference name="x" value="&c;&c;"/></widget>)",
     R"(<widget><param name="ios-package" value="Orphan"/><feature><param onload="TRUE"/></feature></widget>)",
     R"(<w:widget xmlns:w="urn:x"><w:preference name="n" value="v"/><![CDATA[<feature>]]></w:widget>)"},
    {"<", ">", "/>", "</", "\"", "'", "=", "&", "&amp;", "&#0;", "&#x10FFFF;", "&#xD800;", "&a;", "<![CDATA[", "]]>",
     "<!--", "-->", "<?", "?>", "<feature name=\"F\">", "</feature>", "<param name=\"ios-package\" value=\"C\"/>",
     "<preference name=\"P\" value=\"v\"/>", "<content src=\"s\"/>", " onload=\"true\"", "\xff", "\xc3",
     std::string(1, '\0'), "<!DOCTYPE widget [<!ENTITY a \"aaaa\">]>"});

// Text for an attribute value and what it must read back as.
std::string anyValue(std::mt19937_64& random) {
  static const std::vector<std::string> kPieces = {"a", "Z", "9", " ", "<", ">", "&", "\"", "'", "/", "=", "\n", "\t",
                                                   "\r", "é", "日", "]]>", "%", "\\", "true", "TRUE", "app"};
  std::string out;
  // Zero pieces are possible, so an empty value occurs and has to be kept apart from a missing
  // one.
  const int pieces = static_cast<int>(random() % 6);
  for (int i = 0; i < pieces; ++i) out += kPieces[random() % kPieces.size()];
  return out;
}

// The single quote and '>' stay raw: attribute() puts values between double quotes, where XML
// allows both.
std::string escaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "&#10;"; break;  // attribute values normalise raw white space
      case '\t': out += "&#9;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string anyName(std::mt19937_64& random) {
  // Scheme, scheme and SCHEME fold to one key, so later elements often overwrite or erase what
  // earlier ones set.
  static const std::vector<std::string> kNames = {"Scheme", "scheme", "SCHEME", "Hostname", "a", "B", "x-y", "Echo", "é"};
  return kNames[random() % kNames.size()];
}

// What the parser should report. Settings and plugins are keyed by lower-cased name, startup keeps
// document order and repeats, and startPage stays unset unless a content element was written.
struct Model {
  std::map<std::string, std::string> settings;
  std::map<std::string, std::string> plugins;
  std::vector<std::string> startup;
  std::optional<std::string> startPage;
};

// The leading space lets calls be chained directly after an element name or another attribute.
// Only the value is escaped, so the name must be plain.
std::string attribute(const char* name, const std::string& value) { return std::string(" ") + name + "=\"" + escaped(value) + "\""; }

// A config.xml and what it says.
std::string writeModel(std::mt19937_64& random, Model& model) {
  std::string xml = "<?xml version='1.0' encoding='utf-8'?>\n<widget id=\"org.example\">";
  const int elements = static_cast<int>(random() % 8);
  for (int e = 0; e < elements; ++e) {
    switch (random() % 4) {
      case 0:
      case 1: {
        const std::string name = anyName(random);
        // Three in four preferences carry a value, and that value may be empty; the rest have no
        // value attribute and take the erase path.
        if (random() % 4) {
          const std::string value = anyValue(random);
          xml += "<preference" + attribute("name", name) + attribute("value", value) + "/>";
          model.settings[asciiLowercase(name)] = value;
        } else {
          xml += "<preference" + attribute("name", name) + "/>";
          // For example, Scheme="app" followed by a bare SCHEME leaves no "scheme" entry; erasing
          // a name that was never set changes nothing.
          model.settings.erase(asciiLowercase(name));
        }
        break;
      }
      case 2: {
        const std::string feature = anyName(random);
        const std::string key = asciiLowercase(feature);
        xml += "<feature" + attribute("name", feature) + ">";
        const int params = static_cast<int>(random() % 3);
        for (int p = 0; p < params; ++p) {
          const bool onloadAttribute = random() % 4 == 0;
          const std::string onloadText = random() % 2 ? "true" : (random() % 2 ? "True" : "no");
          // Decided once per param, so a param that asks for start-up both by its name and by its
          // onload attribute adds one entry. Two such params in one feature add two.
          bool listed = false;
          switch (random() % 3) {
            case 0: {
              const std::string className = anyValue(random);
              // The tag is left open here and in the other cases, so that an onload attribute can
              // still be added before the closing "/>". Either spelling of the param name must map
              // the feature.
              xml += "<param" + attribute("name", random() % 2 ? "ios-package" : "IOS-Package") + attribute("value", className);
              model.plugins[key] = className;
              break;
            }
            case 1: {
              const std::string value = random() % 2 ? "true" : anyValue(random);
              xml += "<param" + attribute("name", "onload") + attribute("value", value);
              // The param's value counts only when it is exactly "true"; "TRUE" from anyValue does
              // not list the feature. The onload attribute below is compared without regard to
              // case.
              listed = value == "true";
              break;
            }
            default:
              // anyName yields neither "ios-package" nor "onload", so this param leaves the model
              // alone unless an onload attribute follows.
              xml += "<param" + attribute("name", anyName(random)) + attribute("value", anyValue(random));
          }
          if (onloadAttribute) {
            xml += attribute("onload", onloadText);
            listed = listed || asciiLowercase(onloadText) == "true";
          }
          if (listed) model.startup.push_back(key);
          xml += "/>";
        }
        xml += "</feature>";
        break;
      }
      default: {
        const std::string src = anyValue(random);
        xml += "<content" + attribute("src", src) + "/>";
        // The last content element wins, and an empty src still counts as a start page.
        model.startPage = src;
      }
    }
    // Comments and white space between elements must not affect the result, so the model ignores
    // them.
    if (random() % 4 == 0) xml += "\n  <!-- a comment -->";
  }
  return xml + "</widget>\n";
}

bool lowered(const std::string& text) { return asciiLowercase(text) == text; }

}  // namespace
}  // namespace halvane

int main(int argc, char** argv) {
  using namespace halvane;
  const auto [iterations, seed] = fuzz::options(argc, argv, 1'000'000, 20261215);
  std::mt19937_64 random(seed);
  auto sink = std::make_shared<fuzz::CountingSink>();
  ScopedLogSink scope(sink);
  const auto started = std::chrono::steady_clock::now();
  uint64_t parsed = 0, refused = 0, modelled = 0;
  for (uint64_t i = 0; i < iterations; ++i) {
    Model model;
    const bool fromModel = random() % 2 == 0;
    const std::string xml = fromModel ? writeModel(random, model) : kMutator.next(random);
    // A new parser for each text keeps settings of one iteration out of the next comparison.
    HLVConfigParser parser;
    try {
      parser.parseText(xml);
    } catch (const HLVConfigParseError&) {
      // Only a mutated text may be refused; writeModel writes well-formed XML, so a refusal there
      // is a failure.
      if (fromModel) {
        fuzz::report(kTarget, i, xml, "a well-formed file was refused");
        return 1;
      }
      ++refused;
      continue;
    } catch (const std::exception& e) {
      // The expected refusal was caught above, so what arrives here is some other exception and
      // fails the test for either kind of input.
      fuzz::report(kTarget, i, xml, "threw %s", e.what());
      return 1;
    }
    ++parsed;
    for (const auto& [key, value] : parser.settings().values()) {
      // The comma operator runs the report, drops its result and makes main return 1. The checks
      // below use the same form.
      if (!lowered(key)) return fuzz::report(kTarget, i, xml, "setting name %s not lower-cased", key.c_str()), 1;
    }
    for (const auto& [feature, className] : parser.pluginsDict()) {
      if (!lowered(feature)) return fuzz::report(kTarget, i, xml, "feature %s not lower-cased", feature.c_str()), 1;
    }
    for (const auto& name : parser.startupPluginNames()) {
      if (!lowered(name)) return fuzz::report(kTarget, i, xml, "start-up name %s not lower-cased", name.c_str()), 1;
    }
    // A mutated text has no model to compare with, so its checks end here.
    if (!fromModel) continue;
    ++modelled;
    std::map<std::string, std::string> settings;
    for (const auto& [key, value] : parser.settings().values()) {
      // The model holds plain text, so a setting that is not a JSON string is compared by its JSON
      // text: the number 9 becomes "9".
      settings[key] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    if (settings != model.settings) return fuzz::report(kTarget, i, xml, "settings differ from the model"), 1;
    if (parser.pluginsDict() != model.plugins) return fuzz::report(kTarget, i, xml, "plugin map differs from the model"), 1;
    // Compared as a list, so order and repeats have to match as well as the names.
    if (parser.startupPluginNames() != model.startup) return fuzz::report(kTarget, i, xml, "start-up list differs"), 1;
    if (parser.startPage() != model.startPage) return fuzz::report(kTarget, i, xml, "start page differs"), 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s: %llu inputs, seed %llu, %llu parsed (%llu checked against the model), %llu refused, %.1f s\n", kTarget,
              static_cast<unsigned long long>(iterations), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(parsed), static_cast<unsigned long long>(modelled),
              static_cast<unsigned long long>(refused), seconds);
  return 0;
}
