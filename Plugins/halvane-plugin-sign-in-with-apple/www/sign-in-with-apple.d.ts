// halvane.plugins.SignInWithApple: Sign in with Apple in the system browser.
interface HalvaneAppleSignInOptions {
  /** 0: full name, 1: e-mail; other values are dropped. */
  requestedScopes?: number[];
}

interface HalvaneApplePersonName {
  namePrefix?: string;
  givenName?: string;
  middleName?: string;
  familyName?: string;
  nameSuffix?: string;
  nickname?: string;
  /** Empty record when the name has no phonetic form. */
  phoneticRepresentation?: Omit<HalvaneApplePersonName, 'phoneticRepresentation'>;
}

interface HalvaneAppleCredential {
  user: string;
  state: string;
  /** Empty record when the provider sent no name (every sign-in after the first). */
  fullName: HalvaneApplePersonName;
  email: string;
  identityToken: string;
  /** Unexchanged: the app's server exchanges it with its provider secret. */
  authorizationCode: string;
}

interface HalvaneAppleSignInError {
  /** "ASAUTHORIZATION_ERROR", or "PLUGIN_ERROR" when the app has no sign-in configured. */
  error: string;
  /** Decimal text ("1001": cancelled), "" for none. */
  code: string;
  localizedDescription: string;
  localizedFailureReason: string;
}

interface HalvaneSignInWithApple {
  signin(options: HalvaneAppleSignInOptions | null, success: (credential: HalvaneAppleCredential) => void,
         failure?: (error: HalvaneAppleSignInError) => void): void;
}

declare namespace Halvane {
  interface Plugins {
    SignInWithApple: HalvaneSignInWithApple;
  }
}
