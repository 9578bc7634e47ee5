// window.plugins.googleplus: Google sign-in in the system browser.
interface HalvaneGoogleSignInOptions {
  /** Extra scopes, separated by single spaces ("openid email profile" are always asked). */
  scopes?: string;
  /** The server's client id; used only with offline: true. */
  webClientId?: string;
  offline?: boolean;
  /** Restrict to this hosted (Workspace) domain; the ID token's "hd" claim must match. */
  hostedDomain?: string;
  loginHint?: string;
}

interface HalvaneGoogleUser {
  email: string | null;
  idToken: string | null;
  /** "" unless the provider hands the app one (see docs/sign-in.md). */
  serverAuthCode: string;
  accessToken: string | null;
  refreshToken: string | null;
  userId: string | null;
  displayName: string | null;
  givenName: string | null;
  familyName: string | null;
  imageUrl: string | null;
}

interface HalvaneGooglePlus {
  isAvailable(callback: (available: boolean) => void): void;
  login(options: HalvaneGoogleSignInOptions | null, success: (user: HalvaneGoogleUser) => void,
        failure?: (message: string) => void): void;
  trySilentLogin(options: HalvaneGoogleSignInOptions | null, success: (user: HalvaneGoogleUser) => void,
                 failure?: (message: string) => void): void;
  /** Forgets the session and the kept tokens; answers "logged out". */
  logout(success?: (message: string) => void, failure?: (message: string) => void): void;
  /** Answers "disconnected" at once, then revokes the grant and forgets the tokens. */
  disconnect(success?: (message: string) => void, failure?: (message: string) => void): void;
}

interface HalvaneWindowPlugins { googleplus: HalvaneGooglePlus }
// window.plugins: each package's declarations add their member to
// HalvaneWindowPlugins, so that declarations of several packages combine.
interface Window { plugins: HalvaneWindowPlugins }
