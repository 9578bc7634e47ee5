/* The reference the bridge benchmarks compare the host with: WebKitGTK alone
 * doing the same job. A window with one WebKitWebView loads a page; the page
 * posts [callbackId, service, action, args] on the channel "bench" and this
 * program answers each message at once by evaluating
 * "__benchAnswer('<callbackId>')" in the page.
 *
 *   webkit_baseline <page.html> [--relay] [--halvane] [--serve-file FILE] [--data-dir FOLDER]
 *
 * --serve-file FILE answers the messages whose service is "File" with the
 * whole FILE: read, Base64-encoded and handed to the page by evaluating
 * "__benchFile('<callbackId>','<Base64>')" (the page decodes it into an
 * ArrayBuffer). That is the floor for a file delivered to a page.
 *
 * --scheme-folder FOLDER serves FOLDER on the custom scheme "raw://bench/"
 * (each file as a stream of known length) and loads "raw://bench/<page>":
 * the plain WebKitGTK way of handing an app's files to its pages.
 *
 * --answer json answers with "__benchAnswer(\"<callbackId>\")" (with
 * --halvane, "__halvaneCallback([\"<callbackId>\",1,null,0])"): a call with
 * one JSON argument, which JavaScriptCore runs without compiling it;
 * --answer call calls one constant function body with the id as its
 * argument; --no-reply evaluates without asking for the value back;
 * --inspectable turns the developer extras on.
 *
 * --data-dir keeps the website data and caches under FOLDER (as the host's
 * --data-home does); without it the default network session is used.
 *
 * --relay registers the channel in an isolated script world instead and adds
 * a relay like the host's: a page-world shim turns postMessage into a DOM
 * event carrying the JSON text, and a script in the isolated world forwards
 * it, prefixed with the frame's position and origin, to the real channel.
 * That variant shows what the relay alone costs.
 *
 * --halvane names the channel "halvane" and answers as the host does, with
 * "halvane.require('halvane/exec').nativeCallback('<callbackId>',1,null,0, 1)":
 * a page using halvane.js then runs exactly as on the host, with a native
 * side that does nothing but answer.
 *
 * Standard output: "BASELINE LOADED" at the first load-finished, and the
 * page's console lines (written there by the web process). Ends on "quit"
 * from standard input, on SIGTERM, or when the window is closed.
 *
 * Built by bench/run-all.sh:
 *   cc -O2 bench/webkit_baseline.c $(pkg-config --cflags --libs webkitgtk-6.0)
 */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <webkit/webkit.h>

static GMainLoop *loop;
static gboolean relay;
static gboolean halvaneAnswers;
/* How an answer reaches the page: a script with the id as a quoted literal,
 * the same with a JSON argument (a call JavaScriptCore runs without compiling
 * it), or one constant function body called with the id as an argument. */
enum { ANSWER_QUOTED, ANSWER_JSON, ANSWER_CALL };
static int answerForm = ANSWER_QUOTED;
/* Evaluate without asking for the script's value back. */
static gboolean noReply;
/* Developer extras on, as a web view that can be inspected has them. */
static gboolean inspectable;
static const char *channel = "bench";
static gboolean loaded;
static const char *serveFile;

static const char *kWorld = "bench-relay";

static const char *kPageShim =
    "(function () {\n"
    "  var EventCtor = window.CustomEvent, dispatch = EventTarget.prototype.dispatchEvent, stringify = JSON.stringify;\n"
    "  var doc = document;\n"
    "  var root = window.webkit;\n"
    "  if (!root || typeof root !== 'object') {\n"
    "    root = {};\n"
    "    Object.defineProperty(window, 'webkit', { value: root, configurable: true });\n"
    "  }\n"
    "  var handlers = root.messageHandlers;\n"
    "  if (!handlers || typeof handlers !== 'object') {\n"
    "    handlers = {};\n"
    "    Object.defineProperty(root, 'messageHandlers', { value: handlers, configurable: true });\n"
    "  }\n"
    "  var handler = { postMessage: function (body) {\n"
    "    var text = stringify(body);\n"
    "    if (text === undefined) throw new TypeError('The message body cannot be sent');\n"
    "    dispatch.call(doc, new EventCtor('bench-relay-message', { detail: '%s\\n' + text }));\n"
    "  } };\n"
    "  Object.defineProperty(handlers, '%s', { value: Object.freeze(handler), configurable: true, enumerable: true });\n"
    "})();\n";

static const char *kRelay =
    "(function () {\n"
    "  document.addEventListener('bench-relay-message', function (event) {\n"
    "    var detail = event.detail;\n"
    "    if (typeof detail !== 'string') return;\n"
    "    var cut = detail.indexOf('\\n');\n"
    "    if (cut < 0) return;\n"
    "    var handler = window.webkit && window.webkit.messageHandlers[detail.slice(0, cut)];\n"
    "    if (!handler) return;\n"
    "    var origin = '';\n"
    "    try { origin = String(location.origin); } catch (e) {}\n"
    "    handler.postMessage((window === window.top ? '1' : '0') + origin + '\\n' + detail);\n"
    "  }, true);\n"
    "})();\n";

static void evaluated(GObject *source, GAsyncResult *result, gpointer data) {
  (void)data;
  GError *error = NULL;
  JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) g_object_unref(value);
  if (error) {
    fprintf(stderr, "baseline: evaluation failed: %s\n", error->message);
    g_error_free(error);
  }
}

static void called(GObject *source, GAsyncResult *result, gpointer data) {
  (void)data;
  GError *error = NULL;
  JSCValue *value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) g_object_unref(value);
  if (error) {
    fprintf(stderr, "baseline: call failed: %s\n", error->message);
    g_error_free(error);
  }
}

static void answer(WebKitWebView *view, const char *callbackId) {
  /* Callback ids are generated by the page: letters and digits only. */
  if (answerForm == ANSWER_CALL) {
    /* One constant function body, the id as its argument. */
    GVariantDict arguments;
    g_variant_dict_init(&arguments, NULL);
    g_variant_dict_insert(&arguments, "id", "s", callbackId);
    webkit_web_view_call_async_javascript_function(
        view, halvaneAnswers ? "__halvaneCallback([id,1,null,0])" : "__benchAnswer(id)", -1,
        g_variant_dict_end(&arguments), NULL, NULL, NULL, noReply ? NULL : called, NULL);
    return;
  }
  char script[256];
  int n;
  if (halvaneAnswers) {
    n = answerForm == ANSWER_JSON ? snprintf(script, sizeof script, "__halvaneCallback([\"%s\",1,null,0])", callbackId)
                                  : snprintf(script, sizeof script,
                                             "halvane.require('halvane/exec').nativeCallback('%s',1,null,0, 1)", callbackId);
  } else {
    n = answerForm == ANSWER_JSON ? snprintf(script, sizeof script, "__benchAnswer(\"%s\")", callbackId)
                                  : snprintf(script, sizeof script, "__benchAnswer('%s')", callbackId);
  }
  if (n <= 0 || (size_t)n >= sizeof script) return;
  webkit_web_view_evaluate_javascript(view, script, n, NULL, NULL, NULL, noReply ? NULL : evaluated, NULL);
}

/* The whole file, Base64, in one evaluated script. */
static void answer_file(WebKitWebView *view, const char *callbackId) {
  gchar *contents = NULL;
  gsize length = 0;
  GError *error = NULL;
  if (!g_file_get_contents(serveFile, &contents, &length, &error)) {
    fprintf(stderr, "baseline: %s\n", error->message);
    g_error_free(error);
    return;
  }
  gchar *encoded = g_base64_encode((const guchar *)contents, length);
  g_free(contents);
  gchar *script = g_strconcat("__benchFile('", callbackId, "','", encoded, "')", NULL);
  g_free(encoded);
  webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, evaluated, NULL);
  g_free(script);
}

/* --scheme-folder: "raw://bench/<name>" answers the file <name> of the
 * folder as a stream, its length known: the plain way a WebKitGTK program
 * hands files to its pages. */
static const char *schemeFolder;

static void on_raw_scheme(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  const char *path = webkit_uri_scheme_request_get_path(request);
  char *name = g_path_get_basename(path && *path ? path : "/index.html");
  char *file = g_build_filename(schemeFolder, name, NULL);
  GFile *handle = g_file_new_for_path(file);
  GError *error = NULL;
  GFileInputStream *stream = g_file_read(handle, NULL, &error);
  GFileInfo *info = stream ? g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, NULL, &error) : NULL;
  if (info) {
    const char *type = g_str_has_suffix(name, ".html") ? "text/html" : "application/octet-stream";
    webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), g_file_info_get_size(info), type);
  } else {
    webkit_uri_scheme_request_finish_error(request, error);
  }
  if (error) g_error_free(error);
  if (info) g_object_unref(info);
  if (stream) g_object_unref(stream);
  g_object_unref(handle);
  g_free(file);
  g_free(name);
}

/* The direct channel: the body is the array itself. */
static void on_message(WebKitUserContentManager *manager, JSCValue *value, gpointer data) {
  (void)manager;
  if (!jsc_value_is_array(value)) return;
  JSCValue *id = jsc_value_object_get_property_at_index(value, 0);
  JSCValue *service = jsc_value_object_get_property_at_index(value, 1);
  char *text = jsc_value_to_string(id);
  char *serviceName = jsc_value_to_string(service);
  if (serveFile && strcmp(serviceName, "File") == 0) {
    answer_file(WEBKIT_WEB_VIEW(data), text);
  } else {
    answer(WEBKIT_WEB_VIEW(data), text);
  }
  g_free(serviceName);
  g_free(text);
  g_object_unref(service);
  g_object_unref(id);
}

/* The relayed channel: "<1|0><origin>\n<channel>\n<json>". */
static void on_relayed_message(WebKitUserContentManager *manager, JSCValue *value, gpointer data) {
  (void)manager;
  if (!jsc_value_is_string(value)) return;
  char *text = jsc_value_to_string(value);
  char *first = strchr(text, '\n');
  char *second = first ? strchr(first + 1, '\n') : NULL;
  if (text[0] == '1' && second) {
    /* The body starts ["<id>", ...: take the first string. */
    char *start = strchr(second + 1, '"');
    char *end = start ? strchr(start + 1, '"') : NULL;
    if (end) {
      *end = '\0';
      answer(WEBKIT_WEB_VIEW(data), start + 1);
    }
  }
  g_free(text);
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED || loaded) return;
  loaded = TRUE;
  printf("BASELINE LOADED\n");
  fflush(stdout);
}

static gboolean on_stdin(gint fd, GIOCondition condition, gpointer data) {
  (void)data;
  char buffer[256];
  ssize_t n = (condition & G_IO_IN) ? read(fd, buffer, sizeof buffer - 1) : 0;
  if (n <= 0 || (buffer[n] = '\0', strstr(buffer, "quit"))) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

static gboolean on_sigterm(gpointer data) {
  (void)data;
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

static gboolean on_close(GtkWindow *window, gpointer data) {
  (void)window;
  (void)data;
  g_main_loop_quit(loop);
  return FALSE;
}

int main(int argc, char **argv) {
  const char *dataDir = NULL;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--relay") == 0) {
      relay = TRUE;
    } else if (strcmp(argv[i], "--halvane") == 0) {
      halvaneAnswers = TRUE;
      channel = "halvane";
    } else if (strcmp(argv[i], "--answer") == 0 && i + 1 < argc) {
      const char *form = argv[++i];
      if (strcmp(form, "quoted") == 0) answerForm = ANSWER_QUOTED;
      else if (strcmp(form, "json") == 0) answerForm = ANSWER_JSON;
      else if (strcmp(form, "call") == 0) answerForm = ANSWER_CALL;
      else argc = 0;
    } else if (strcmp(argv[i], "--scheme-folder") == 0 && i + 1 < argc) {
      schemeFolder = argv[++i];
    } else if (strcmp(argv[i], "--inspectable") == 0) {
      inspectable = TRUE;
    } else if (strcmp(argv[i], "--no-reply") == 0) {
      noReply = TRUE;
    } else if (strcmp(argv[i], "--serve-file") == 0 && i + 1 < argc) {
      serveFile = argv[++i];
    } else if (strcmp(argv[i], "--data-dir") == 0 && i + 1 < argc) {
      dataDir = argv[++i];
    } else {
      argc = 0;
    }
  }
  if (argc < 2) {
    fprintf(stderr, "usage: %s <page.html> [--relay] [--halvane] [--answer quoted|json|call] [--no-reply] [--inspectable]\n"
                    "       [--serve-file FILE] [--scheme-folder FOLDER] [--data-dir FOLDER]\n", argv[0]);
    return 2;
  }
  gtk_init();
  loop = g_main_loop_new(NULL, FALSE);

  WebKitNetworkSession *session = NULL;
  if (dataDir) {
    char *data = g_build_filename(dataDir, "data", NULL);
    char *cache = g_build_filename(dataDir, "cache", NULL);
    session = webkit_network_session_new(data, cache);
    g_free(data);
    g_free(cache);
  }
  WebKitUserContentManager *manager = webkit_user_content_manager_new();
  WebKitWebView *view = WEBKIT_WEB_VIEW(session ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager,
                                                               "network-session", session, NULL)
                                                : g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, NULL));
  char *signal = g_strconcat("script-message-received::", channel, NULL);
  if (relay) {
    char *shimSource = g_strdup_printf(kPageShim, channel, channel);
    WebKitUserScript *shim = webkit_user_script_new(shimSource, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    WebKitUserScript *forwarder =
        webkit_user_script_new_for_world(kRelay, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, NULL, NULL);
    webkit_user_content_manager_add_script(manager, shim);
    webkit_user_content_manager_add_script(manager, forwarder);
    webkit_user_script_unref(shim);
    webkit_user_script_unref(forwarder);
    g_free(shimSource);
    webkit_user_content_manager_register_script_message_handler(manager, channel, kWorld);
    g_signal_connect(manager, signal, G_CALLBACK(on_relayed_message), view);
  } else {
    webkit_user_content_manager_register_script_message_handler(manager, channel, NULL);
    g_signal_connect(manager, signal, G_CALLBACK(on_message), view);
  }
  g_free(signal);
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
  if (inspectable) webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);

  GtkWidget *window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  g_signal_connect(window, "close-request", G_CALLBACK(on_close), NULL);
  gtk_window_present(GTK_WINDOW(window));

  if (schemeFolder) {
    WebKitWebContext *context = webkit_web_view_get_context(view);
    webkit_web_context_register_uri_scheme(context, "raw", on_raw_scheme, NULL, NULL);
    WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "raw");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "raw");
    char *uri = g_strconcat("raw://bench/", argv[1], NULL);
    webkit_web_view_load_uri(view, uri);
    g_free(uri);
  } else {
    GFile *file = g_file_new_for_commandline_arg(argv[1]);
    char *uri = g_file_get_uri(file);
    webkit_web_view_load_uri(view, uri);
    g_free(uri);
    g_object_unref(file);
  }

  g_unix_fd_add(0, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, NULL);
  g_unix_signal_add(SIGTERM, on_sigterm, NULL);
  g_main_loop_run(loop);

  gtk_window_destroy(GTK_WINDOW(window));
  g_object_unref(manager);
  if (session) g_object_unref(session);
  g_main_loop_unref(loop);
  return 0;
}
