// The loopback redirect listener on libsoup's server: 127.0.0.1, a port the
// system picks, one exact path. A sign-in's redirect is read from the query
// (GET) or the form body (POST, the "form_post" response mode).
#include "../EventVerbs.h"
#include "../LoopbackRedirectListener.h"
#include "Classes/Public/HLVOpenIdClient.h"
#include "../ServiceRegistry.h"
#include "GObjectPtr.h"

#include <libsoup/soup.h>

namespace halvane::gtk {
namespace {

constexpr const char* kDonePage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Signed in</title></head>"
    "<body><p>The app has your sign-in. You can close this window.</p></body></html>";

// One listening server for one redirect. start() must succeed before redirectURI() is of use,
// since the port is known only then. The object must outlive its server's requests, as the handler
// gets it as a raw pointer.
class SoupLoopbackRedirect final : public LoopbackRedirect {
 public:
  SoupLoopbackRedirect(std::string path, LoopbackRedirectListener::Accept accept)
      : path_(std::move(path)), accept_(std::move(accept)), server_(adopt(soup_server_new(nullptr, nullptr))) {}

  ~SoupLoopbackRedirect() override {
    // Closes the listening socket, so no new connection arrives for a handler whose data is this
    // object.
    if (server_) soup_server_disconnect(server_.get());
  }

  bool start(std::string* error) {
    // The null path makes this the default handler: requests for every path reach handle(), which
    // does the exact comparison itself.
    soup_server_add_handler(server_.get(), nullptr, &SoupLoopbackRedirect::handle, this, nullptr);
    auto address = adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    // Port 0 lets the system choose a free one.
    auto socketAddress = adopt(g_inet_socket_address_new(address.get(), 0));
    GErrorPtr gerror;
    if (!soup_server_listen(server_.get(), socketAddress.get(), static_cast<SoupServerListenOptions>(0), gerror.out())) {
      if (error) *error = gerror ? gerror->message : "could not listen";
      return false;
    }
    // The chosen port is read back from the server's own URI. The list and its URIs belong to the
    // caller, hence the full free; with no URI, port_ stays 0 and start() fails.
    GSList* uris = soup_server_get_uris(server_.get());
    if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return port_ > 0;
  }

  std::string redirectURI() const override { return "http://127.0.0.1:" + std::to_string(port_) + path_; }

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<SoupLoopbackRedirect*>(data);
    const char* method = soup_server_message_get_method(message);
    LoopbackRedirectListener::Parameters parameters;
    // The whole path must match: for "/callback", a request to "/callback/" is answered with 404.
    // Once a redirect was accepted, accept_ is empty and every later request ends there too.
    bool forUs = self->accept_ && path && self->path_ == path;
    if (forUs && g_strcmp0(method, "GET") == 0) {
      const char* query = g_uri_get_query(soup_server_message_get_uri(message));
      // Without a query the parameters stay empty and still go to accept_, which decides.
      if (query) parameters = oidc::OpenIdClient::formDecode(query);
    } else if (forUs && g_strcmp0(method, "POST") == 0) {
      SoupMessageBody* body = soup_server_message_get_request_body(message);
      if (body && body->data) parameters = oidc::OpenIdClient::formDecode(std::string_view(body->data, body->length));
    } else {
      forUs = false;
    }
    // A false answer from accept_ uses nothing up: that request gets 404 and a later one can still
    // be accepted.
    if (forUs && self->accept_(parameters)) {
      // Accepted: this one answer, then nothing more (the owner closes us).
      self->accept_ = nullptr;
      soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
      // SOUP_MEMORY_STATIC makes libsoup use the page without copying it, which holds because it
      // is a string literal.
      soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, kDonePage,
                                       std::char_traits<char>::length(kDonePage));
      return;
    }
    soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
  }

  std::string path_;
  LoopbackRedirectListener::Accept accept_;
  GObjectPtr<SoupServer> server_;
  int port_ = 0;
};

class SoupLoopbackRedirectListener final : public LoopbackRedirectListener {
 public:
  // The caller owns the result and must keep it for as long as it wants to listen; destroying it
  // closes the port.
  std::unique_ptr<LoopbackRedirect> listen(const std::string& path, Accept accept, std::string* error) override {
    auto redirect = std::make_unique<SoupLoopbackRedirect>(path, std::move(accept));
    if (!redirect->start(error)) return nullptr;
    return redirect;
  }
};

}  // namespace

HLV_PROVIDE_BACKEND_SERVICES(SoupLoopbackRedirectListener, [](ServiceRegistry& services) {
  services.provideFactory<LoopbackRedirectListener>(
      [](ServiceRegistry&) { return std::make_shared<SoupLoopbackRedirectListener>(); });
});

}  // namespace halvane::gtk
