// The backend's HTTP client: libcurl on its own network thread.
#include "../CurlHttpClient.h"
#include "../ServiceRegistry.h"

namespace halvane {

HLV_PROVIDE_BACKEND_SERVICES(CurlHttpClient, [](ServiceRegistry& services) {
  services.provideFactory<HttpClient>([](ServiceRegistry&) { return std::make_shared<CurlHttpClient>(); });
});

}  // namespace halvane
