#pragma once
// The platform services of the sign-in client (Classes/Public/HLVOpenIdClient.h), as
// a host provides them: the HTTP client, the system URL opener, the loopback
// listener, the "Continue in your browser" window and the keyring. Whatever
// is not provided stays empty, and the client says so when it needs it.
#include "HLVHostEnvironment.h"
#include "HLVOpenIdClient.h"

namespace halvane {

inline oidc::Services signInServices(const HLVHostEnvironment& environment) {
  oidc::Services services;
  services.http = environment.service<HttpClient>();
  services.opener = environment.service<SystemURLOpener>();
  services.listener = environment.service<LoopbackRedirectListener>();
  services.window = environment.service<SignInWindow>();
  services.secrets = environment.service<SecretStore>();
  return services;
}

}  // namespace halvane
