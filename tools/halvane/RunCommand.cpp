#include "RunCommand.h"

#include "Platform/Bundle.h"
#include "Platform/Logger.h"
#include "Platform/PropertyList.h"
#include "Platform/gtk/JournalLogSink.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace halvane::tool {

namespace fs = std::filesystem;

namespace {

struct RunOptions {
  fs::path appFolder;
  bool exitAfterLoad = false;
  std::optional<double> exitAfterSeconds;
};

struct RunState {
  RunOptions options;
  std::string startUrl;
  std::string title;
  std::chrono::steady_clock::time_point started;
  GtkApplication* app = nullptr;
  int exitCode = 0;
  bool loaded = false;
};

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<RunState*>(data);
  if (event != WEBKIT_LOAD_FINISHED || state->loaded) return;
  state->loaded = true;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - state->started).count();
  logf("halvane: loaded {} in {} ms", state->startUrl, ms);
  if (state->options.exitAfterLoad) g_application_quit(G_APPLICATION(state->app));
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* state = static_cast<RunState*>(data);
  logError("halvane: could not load {}: {}", uri ? uri : "", error ? error->message : "unknown error");
  state->exitCode = 1;
  if (state->options.exitAfterLoad) g_application_quit(G_APPLICATION(state->app));
  return FALSE;
}

void onActivate(GtkApplication* app, gpointer data) {
  auto* state = static_cast<RunState*>(data);
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), state->title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), state);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), state);
  gtk_window_set_child(GTK_WINDOW(window), view);
  gtk_window_present(GTK_WINDOW(window));
  state->started = std::chrono::steady_clock::now();
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), state->startUrl.c_str());
  if (state->options.exitAfterSeconds) {
    g_timeout_add(static_cast<guint>(*state->options.exitAfterSeconds * 1000), [](gpointer d) -> gboolean {
      auto* s = static_cast<RunState*>(d);
      g_application_quit(G_APPLICATION(s->app));
      return G_SOURCE_REMOVE;
    }, state);
  }
}

std::optional<RunOptions> parseOptions(const std::vector<std::string>& args) {
  RunOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--exit-after-load") {
      options.exitAfterLoad = true;
    } else if (arg == "--exit-after" && i + 1 < args.size()) {
      try {
        options.exitAfterSeconds = std::stod(args[++i]);
      } catch (...) {
        std::fprintf(stderr, "halvane run: --exit-after needs a number of seconds\n");
        return std::nullopt;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "halvane run: unknown option %s\n", arg.c_str());
      return std::nullopt;
    } else if (options.appFolder.empty()) {
      options.appFolder = arg;
    } else {
      std::fprintf(stderr, "halvane run: unexpected argument %s\n", arg.c_str());
      return std::nullopt;
    }
  }
  if (options.appFolder.empty()) {
    std::fprintf(stderr, "usage: halvane run <app-folder> [--exit-after-load] [--exit-after SECONDS]\n");
    return std::nullopt;
  }
  return options;
}

}  // namespace

int runCommand(const std::vector<std::string>& args) {
  Logger::instance().setSink(gtk::makeDefaultLogSink());
  auto options = parseOptions(args);
  if (!options) return 2;

  const fs::path folder = fs::absolute(options->appFolder).lexically_normal();
  if (!fs::is_regular_file(folder / "config.xml")) {
    std::fprintf(stderr, "halvane run: %s is not an app folder: %s is missing\n", folder.c_str(),
                 (folder / "config.xml").c_str());
    return 1;
  }
  std::optional<Bundle> bundle;
  try {
    bundle.emplace(folder);
  } catch (const PropertyListError& e) {
    std::fprintf(stderr, "halvane run: malformed Info.plist: %s\n", e.what());
    return 1;
  }
  const fs::path startPage = folder / "www" / "index.html";
  if (!fs::is_regular_file(startPage)) {
    std::fprintf(stderr, "halvane run: the start page %s is missing\n", startPage.c_str());
    return 1;
  }

  RunState state;
  state.options = *options;
  gchar* uri = g_filename_to_uri(startPage.c_str(), nullptr, nullptr);
  state.startUrl = uri;
  g_free(uri);
  auto name = bundle->objectForInfoDictionaryKey("CFBundleDisplayName");
  state.title = name.is_string() ? name.get<std::string>() : folder.filename().string();

  // Several runs of the command may be alive at once (tests, examples).
  state.app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(state.app, "activate", G_CALLBACK(onActivate), &state);
  char* argv0[] = {const_cast<char*>("halvane"), nullptr};
  const int status = g_application_run(G_APPLICATION(state.app), 1, argv0);
  g_object_unref(state.app);
  if (status != 0) return status;
  if (options->exitAfterLoad && !state.loaded) return state.exitCode ? state.exitCode : 1;
  return state.exitCode;
}

}  // namespace halvane::tool
