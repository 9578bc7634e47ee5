#pragma once
// Events from outside the app that a desktop does not produce by itself: the
// app going to the background, a memory warning, a push arriving, the network
// changing, a keyboard or status-bar tap... One table of verbs that the host
// and the plugins register into; a line such as "network wifi" or
// "screenshot /tmp/window.png" runs the verb with its arguments.
//
// The backend reads lines from standard input (`halvane run --stdin-commands`)
// and from the session bus (`halvane send <app> <verb> [args]` reaches the
// running instance of that app), both through run().
//
// "ui-state" prints one JSON line describing the window; a plugin with state
// of its own on screen adds a part to it with addStateReporter.
//
// Thread rule: main thread only (handlers and reporters run there too).
#include "Json.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace halvane {

class EventVerbs {
 public:
  // What a verb says back: success, and text for whoever asked (printed on
  // standard output, or answered over the bus). Called exactly once, maybe
  // later (a screenshot is written asynchronously).
  using Reply = std::function<void(bool ok, const std::string& output)>;
  struct Call {
    std::string verb;
    std::vector<std::string> args;  // the words after the verb
    std::string rest;               // everything after the verb, trimmed (a file name with spaces)
  };
  using Handler = std::function<void(const Call& call, Reply reply)>;
  using StateReporter = std::function<Json()>;

  // Keeps a verb or reporter in the table while it lives.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&& other) noexcept;
    ~Registration() { reset(); }
    void reset();
    bool active() const { return !owner_.expired(); }

   private:
    friend class EventVerbs;
    struct Table;
    Registration(std::weak_ptr<Table> owner, int id) : owner_(std::move(owner)), id_(id) {}
    std::weak_ptr<Table> owner_;
    int id_ = 0;
  };

  EventVerbs();
  EventVerbs(const EventVerbs&) = delete;
  EventVerbs& operator=(const EventVerbs&) = delete;

  // Adds a verb. `usage` is its arguments as the help shows them
  // ("none|wifi|cellular"). A later verb of the same name hides the earlier
  // one until it goes away.
  [[nodiscard]] Registration add(std::string verb, std::string usage, std::string summary, Handler handler);
  // Adds a part of the "ui-state" record under `key`.
  [[nodiscard]] Registration addStateReporter(std::string key, StateReporter reporter);

  // Runs one line. An empty line does nothing and answers nothing; an
  // unknown verb answers false with a text naming the known ones.
  void run(const std::string& line, Reply reply);

  // The "ui-state" record: every reporter's part under its key.
  Json state() const;
  std::vector<std::string> verbNames() const;
  // One line per verb: "verb usage — summary".
  std::string help() const;

  static Call parse(const std::string& line);

 private:
  std::shared_ptr<Registration::Table> table_;
};

}  // namespace halvane
