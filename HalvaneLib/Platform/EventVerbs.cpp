/*
 * Keeps a table of named text commands and state reporters, and runs a line of text against it.
 * Adding an entry hands back a Registration that holds only a weak reference to the table and an
 * id; dropping it takes the entry out. A line is parsed into verb and arguments, the verb is
 * looked up from the newest entry backwards, and its handler receives the reply callback to answer
 * through.
 */
#include "EventVerbs.h"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>

namespace halvane {

struct EventVerbs::Registration::Table {
  struct Verb {
    int id;
    std::string name, usage, summary;
    Handler handler;
  };
  struct Reporter {
    int id;
    std::string key;
    StateReporter reporter;
  };
  // Verbs and reporters draw ids from this one counter, so remove() can scan both lists with an id
  // and hit a single entry.
  int nextId = 1;
  std::vector<Verb> verbs;  // in the order added; the last of a name wins
  std::vector<Reporter> reporters;

  void remove(int id) {
    std::erase_if(verbs, [id](const Verb& verb) { return verb.id == id; });
    std::erase_if(reporters, [id](const Reporter& reporter) { return reporter.id == id; });
  }
  // The pointer lies inside the vector, so adding or removing a verb can invalidate it.
  const Verb* find(const std::string& name) const {
    for (auto it = verbs.rbegin(); it != verbs.rend(); ++it) {
      if (it->name == name) return &*it;
    }
    return nullptr;
  }
};

EventVerbs::Registration& EventVerbs::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // The entry held so far must leave the table before its id is overwritten, or nothing could
    // remove it any more.
    reset();
    owner_ = std::move(other.owner_);
    id_ = other.id_;
    other.owner_.reset();
  }
  return *this;
}

void EventVerbs::Registration::reset() {
  // The lock fails once the table is gone, so a Registration may outlive its EventVerbs.
  if (auto table = owner_.lock()) table->remove(id_);
  owner_.reset();
}

EventVerbs::EventVerbs() : table_(std::make_shared<Registration::Table>()) {}

EventVerbs::Registration EventVerbs::add(std::string verb, std::string usage, std::string summary, Handler handler) {
  const int id = table_->nextId++;
  table_->verbs.push_back({id, std::move(verb), std::move(usage), std::move(summary), std::move(handler)});
  return Registration(table_, id);
}

EventVerbs::Registration EventVerbs::addStateReporter(std::string key, StateReporter reporter) {
  const int id = table_->nextId++;
  table_->reporters.push_back({id, std::move(key), std::move(reporter)});
  return Registration(table_, id);
}

EventVerbs::Call EventVerbs::parse(const std::string& line) {
  Call call;
  std::istringstream words(line);
  words >> call.verb;
  for (std::string word; words >> word;) call.args.push_back(word);
  // Only whitespace can precede the verb, so the first match is the verb itself. "screenshot
  // /tmp/my file.png" gives two args but the rest "/tmp/my file.png".
  const auto verbAt = line.find(call.verb);
  if (!call.verb.empty() && verbAt != std::string::npos) {
    std::string rest = line.substr(verbAt + call.verb.size());
    const auto first = rest.find_first_not_of(" \t\r\n");
    const auto last = rest.find_last_not_of(" \t\r\n");
    call.rest = first == std::string::npos ? std::string() : rest.substr(first, last - first + 1);
  }
  return call;
}

void EventVerbs::run(const std::string& line, Reply reply) {
  Call call = parse(line);
  if (call.verb.empty()) return;
  const auto* verb = table_->find(call.verb);
  if (!verb) {
    auto names = verbNames();
    std::string known;
    for (const auto& name : names) known += (known.empty() ? "" : ", ") + name;
    // A plugin's verbs exist only while the app loads that plugin: say so,
    // since a missing <feature> is the usual reason.
    if (reply) {
      reply(false, fmt::format("unknown command \"{}\" ({}); a plugin's commands exist only while the app "
                               "loads the plugin (its <feature> in config.xml)",
                               call.verb, known));
    }
    return;
  }
  // A copy: the handler may remove its own verb.
  Handler handler = verb->handler;
  // An empty reply becomes a no-op, so handlers can call it without checking.
  handler(call, reply ? std::move(reply) : [](bool, const std::string&) {});
}

Json EventVerbs::state() const {
  Json state = Json::object();
  const auto reporters = table_->reporters;  // a reporter may register more
  // Reporters sharing a key overwrite each other, the last added winning; an empty reporter yields
  // null.
  for (const auto& reporter : reporters) state[reporter.key] = reporter.reporter ? reporter.reporter() : Json();
  return state;
}

std::vector<std::string> EventVerbs::verbNames() const {
  std::vector<std::string> names;
  for (const auto& verb : table_->verbs) {
    if (std::find(names.begin(), names.end(), verb.name) == names.end()) names.push_back(verb.name);
  }
  return names;
}

std::string EventVerbs::help() const {
  std::string text;
  for (const auto& name : verbNames()) {
    // Looking the name up again describes the entry run() would pick, not one it hides.
    const auto* verb = table_->find(name);
    text += fmt::format("  {}{}{} — {}\n", verb->name, verb->usage.empty() ? "" : " ", verb->usage, verb->summary);
  }
  return text;
}

}  // namespace halvane
