// Declarations of the `FirebaseAuthentication` plugin as the page sees it: its 59 methods with their
// options and answers, and its four events. Every method returns a promise; a rejection is a
// `BridgeError` whose `code` is "auth/…" for failures of the authentication service, absent for
// plain option and state checks, and "UNIMPLEMENTED" for methods this platform does not offer.
// The doc comment of each method (its answer, the events it causes, its errors) is rendered into
// docs/reference.md by scripts/reference.

import type { PluginListenerRegistration } from './lumora-bridge.js';

// --- Objects the plugin answers with -------------------------------------------------------------

export interface User {
  displayName: string | null;
  email: string | null;
  emailVerified: boolean;
  isAnonymous: boolean;
  metadata: UserMetadata;
  phoneNumber: string | null;
  /** The absolute URL of the user's photo. */
  photoUrl: string | null;
  /** One entry per linked provider, in the client's order. */
  providerData: UserInfo[];
  providerId: string;
  tenantId: string | null;
  uid: string;
}

/** Milliseconds since 1970-01-01T00:00:00Z, with fraction; a key is left out without its date. */
export interface UserMetadata {
  creationTime?: number;
  lastSignInTime?: number;
}

export interface UserInfo {
  displayName: string | null;
  email: string | null;
  phoneNumber: string | null;
  photoUrl: string | null;
  providerId: string;
  uid: string;
}

/**
 * The user of a provider sign-in made with skipNativeAuth that yielded a display name: only
 * `displayName` is there, so `user?.email` reads as undefined.
 */
export type ProviderDisplayName = { displayName: string } & {
  [K in Exclude<keyof User, 'displayName'>]?: undefined;
};

/** Keys without a value are left out. */
export interface AuthCredential {
  providerId?: string;
  accessToken?: string;
  idToken?: string;
  secret?: string;
  /** The raw nonce of the provider flow. */
  nonce?: string;
  authorizationCode?: string;
  serverAuthCode?: string;
}

export interface AdditionalUserInfo {
  isNewUser: boolean;
  /** The provider's profile; left out when the provider gave none. */
  profile?: Record<string, unknown>;
  providerId: string;
  username?: string;
}

/** The answer of every sign-in and link method. All three keys are always there. */
export interface SignInResult {
  /** The user this call signed in or linked; null with skipNativeAuth. */
  user: User | null;
  credential: AuthCredential | null;
  additionalUserInfo: AdditionalUserInfo | null;
}

/** The answer of a provider's sign-in or link. */
export interface ProviderSignInResult extends Omit<SignInResult, 'user'> {
  /** With skipNativeAuth: null, or only the display name the provider handed over. */
  user: User | ProviderDisplayName | null;
}

/** Token times are whole milliseconds since 1970-01-01T00:00:00Z. */
export interface IdTokenResult {
  authTime: number;
  expirationTime: number;
  issuedAtTime: number;
  signInProvider: string;
  /** The empty string when the token records no second factor. */
  signInSecondFactor: string;
  /** Every claim whose value the bridge can carry as JSON. */
  claims: Record<string, unknown>;
}

export interface GetCurrentUserResult {
  user: User | null;
}
export interface GetIdTokenResult {
  token: string;
}
export interface GetTenantIdResult {
  tenantId: string | null;
}
export interface FetchSignInMethodsForEmailResult {
  signInMethods: string[];
}
export interface IsSignInWithEmailLinkResult {
  isSignInWithEmailLink: boolean;
}
export interface UnlinkResult {
  user: User | null;
}
export type PermissionStatus = 'prompt' | 'restricted' | 'denied' | 'granted';
export interface AppTrackingTransparencyPermissionResult {
  status: PermissionStatus;
}

// --- Options -------------------------------------------------------------------------------------

/** Keys of a wrong type are ignored. */
export interface ActionCodeSettings {
  /** The continue URL. */
  url?: string;
  handleCodeInApp?: boolean;
  iOS?: { bundleId: string };
  /** Nothing of it is used without `packageName`. */
  android?: { packageName: string; installApp?: boolean; minimumVersion?: string };
  linkDomain?: string;
}

export interface SignInOptions {
  /** Defaults to the plugin configuration's skipNativeAuth. */
  skipNativeAuth?: boolean;
}

export interface CreateUserWithEmailAndPasswordOptions extends SignInOptions {
  email: string;
  password: string;
}
/** A missing text goes to the service as the empty string, which refuses it. */
export interface SignInWithEmailAndPasswordOptions {
  email?: string;
  password?: string;
}
export interface LinkWithEmailAndPasswordOptions
  extends SignInWithEmailAndPasswordOptions,
    SignInOptions {}
export interface SignInWithCustomTokenOptions extends SignInOptions {
  /** Defaults to the empty string, which the service refuses. */
  token?: string;
}
export interface SignInWithEmailLinkOptions {
  /** Defaults to the empty string. */
  email?: string;
  emailLink: string;
}
export interface IsSignInWithEmailLinkOptions {
  emailLink: string;
}
export interface SendSignInLinkToEmailOptions {
  email: string;
  actionCodeSettings: ActionCodeSettings;
}

export interface LinkWithGoogleOptions {
  /** Extra OAuth scopes, in this order. */
  scopes?: string[];
}
export interface SignInWithGoogleOptions extends LinkWithGoogleOptions, SignInOptions {}
export interface LinkWithFacebookOptions {
  /** Extra permissions, after "email" and "public_profile". */
  scopes?: string[];
  /** Limited login instead of classic login. */
  useLimitedLogin?: boolean;
}
export interface SignInWithFacebookOptions extends LinkWithFacebookOptions, SignInOptions {}
export interface LinkWithOAuthOptions {
  /** Extra query parameters of the provider's sign-in page; a later key wins. */
  customParameters?: { key: string; value: string }[];
  scopes?: string[];
}
export interface SignInWithOAuthOptions extends LinkWithOAuthOptions, SignInOptions {}
export interface LinkWithOpenIdConnectOptions extends LinkWithOAuthOptions {
  providerId: string;
}
export interface SignInWithOpenIdConnectOptions extends SignInWithOAuthOptions {
  providerId: string;
}

export interface SignInWithPhoneNumberOptions extends SignInOptions {
  phoneNumber: string;
}
export interface LinkWithPhoneNumberOptions {
  phoneNumber: string;
}
export interface ConfirmVerificationCodeOptions {
  verificationId: string;
  verificationCode: string;
}

export interface ApplyActionCodeOptions {
  oobCode: string;
}
export interface ConfirmPasswordResetOptions {
  oobCode: string;
  newPassword: string;
}
export interface FetchSignInMethodsForEmailOptions {
  email: string;
}
export interface GetIdTokenOptions {
  forceRefresh?: boolean;
}
export interface RevokeAccessTokenOptions {
  token: string;
}
export interface SendEmailVerificationOptions {
  actionCodeSettings?: ActionCodeSettings;
}
export interface SendPasswordResetEmailOptions {
  email: string;
  actionCodeSettings?: ActionCodeSettings;
}
export interface VerifyBeforeUpdateEmailOptions {
  newEmail: string;
  actionCodeSettings?: ActionCodeSettings;
}
export interface UpdateEmailOptions {
  newEmail: string;
}
export interface UpdatePasswordOptions {
  newPassword: string;
}
/** A key left out keeps its value; null removes it. */
export interface UpdateProfileOptions {
  displayName?: string | null;
  photoUrl?: string | null;
}
export interface UnlinkOptions {
  providerId: string;
}
export interface SetLanguageCodeOptions {
  /** Defaults to the empty string. */
  languageCode?: string;
}
export interface SetTenantIdOptions {
  tenantId: string;
}
export interface UseEmulatorOptions {
  /** A host name or an IP literal. */
  host: string;
  /** Defaults to 9099. */
  port?: number;
}

// --- Events --------------------------------------------------------------------------------------

export interface AuthStateChange {
  user: User | null;
}
export interface IdTokenChange {
  token: string;
}
export interface PhoneVerificationFailed {
  message: string;
}
export interface PhoneCodeSent {
  verificationId: string;
}

// --- The plugin ----------------------------------------------------------------------------------

/**
 * The plugin object of `registerPlugin('FirebaseAuthentication')`. In each method's comment:
 * what it does, `@answer` what it resolves with, `@events` the events it causes, `@errors` how it
 * rejects. "auth/…" stands for the service's codes; checks of options and of the signed-in user
 * reject with a message and no code.
 */
export interface FirebaseAuthenticationPlugin {
  /**
   * Applies an action code from a mail (for example to verify the email address).
   * @answer nothing
   * @events none
   * @errors "oobCode must be provided."; "auth/…" (expired-action-code, invalid-action-code)
   */
  applyActionCode(options: ApplyActionCodeOptions): Promise<void>;
  /**
   * Sets a new password with the code of a password-reset mail.
   * @answer nothing
   * @events none
   * @errors "oobCode must be provided."; "newPassword must be provided."; "auth/…" (weak-password, invalid-action-code)
   */
  confirmPasswordReset(options: ConfirmPasswordResetOptions): Promise<void>;
  /**
   * Finishes a phone sign-in or link with the SMS code, as the last phone start said.
   * @answer the sign-in result; with skipNativeAuth only the phone credential
   * @events authStateChange and idTokenChange, unless skipNativeAuth
   * @errors "verificationId must be provided."; "verificationCode must be provided."; the Phone not-enabled text; "auth/…" (invalid-verification-code)
   */
  confirmVerificationCode(options: ConfirmVerificationCodeOptions): Promise<SignInResult>;
  /**
   * Creates an account with email and password and signs it in.
   * @answer the new user; credential and additionalUserInfo null
   * @events authStateChange, idTokenChange
   * @errors the skipNativeAuth refusal; "email must be provided."; "password must be provided."; "auth/…" (email-already-in-use, weak-password, invalid-email)
   */
  createUserWithEmailAndPassword(
    options: CreateUserWithEmailAndPasswordOptions,
  ): Promise<SignInResult>;
  /**
   * Deletes the signed-in account.
   * @answer nothing
   * @events authStateChange with user null
   * @errors "No user is signed in."; "auth/…" (requires-recent-login)
   */
  deleteUser(): Promise<void>;
  /**
   * Lists the sign-in methods of an email address.
   * @answer `signInMethods`
   * @events none
   * @errors "email must be provided."; "auth/…" (invalid-email)
   */
  fetchSignInMethodsForEmail(
    options: FetchSignInMethodsForEmailOptions,
  ): Promise<FetchSignInMethodsForEmailResult>;
  /**
   * The signed-in user; ask it when the page starts, since the start-up event may have gone to an earlier page.
   * @answer `user`, or null
   * @events none
   * @errors none
   */
  getCurrentUser(): Promise<GetCurrentUserResult>;
  /**
   * The signed-in user's ID token, renewed first when due or when forced.
   * @answer `token`
   * @events idTokenChange when the token was renewed
   * @errors "No user is signed in."; "auth/…" (network-request-failed, user-token-expired)
   */
  getIdToken(options?: GetIdTokenOptions): Promise<GetIdTokenResult>;
  /**
   * The signed-in user's ID token with its decoded claims; an empty object when the client has no token result.
   * @answer the ID-token result
   * @events idTokenChange when the token was renewed
   * @errors "No user is signed in."; "auth/…"
   */
  getIdTokenResult(options?: GetIdTokenOptions): Promise<IdTokenResult | Record<string, never>>;
  /**
   * Not offered on this platform.
   * @answer never
   * @events none
   * @errors code "UNIMPLEMENTED"
   */
  getPendingAuthResult(): Promise<SignInResult>;
  /**
   * Not offered on this platform.
   * @answer never
   * @events none
   * @errors code "UNIMPLEMENTED"
   */
  getRedirectResult(): Promise<SignInResult>;
  /**
   * The tenant the client signs in to.
   * @answer `tenantId`, or null
   * @events none
   * @errors none
   */
  getTenantId(): Promise<GetTenantIdResult>;
  /**
   * Whether a URL is a sign-in link (it carries an `oobCode` and `mode` "signIn").
   * @answer `isSignInWithEmailLink`
   * @events none
   * @errors "emailLink must be provided."
   */
  isSignInWithEmailLink(options: IsSignInWithEmailLinkOptions): Promise<IsSignInWithEmailLinkResult>;
  /**
   * Links Sign in with Apple to the signed-in account.
   * @answer the sign-in result with the Apple credential
   * @events idTokenChange
   * @errors the Apple not-enabled text; "No user is signed in."; the provider's failure; "auth/…" (credential-already-in-use)
   */
  linkWithApple(): Promise<ProviderSignInResult>;
  /**
   * Adds a password to the signed-in account.
   * @answer the sign-in result of the linked account
   * @events idTokenChange
   * @errors the skipNativeAuth refusal; "No user is signed in."; "auth/…" (provider-already-linked, email-already-in-use, weak-password)
   */
  linkWithEmailAndPassword(options: LinkWithEmailAndPasswordOptions): Promise<SignInResult>;
  /**
   * Adds an email-link credential to the signed-in account.
   * @answer the sign-in result of the linked account
   * @events idTokenChange
   * @errors "No user is signed in."; "emailLink must be provided."; a link without `oobCode`; "auth/…" (invalid-action-code)
   */
  linkWithEmailLink(options: SignInWithEmailLinkOptions): Promise<SignInResult>;
  /**
   * Links Facebook (classic or limited login) to the signed-in account.
   * @answer the sign-in result with the Facebook credential
   * @events idTokenChange
   * @errors the Facebook not-enabled text; "No user is signed in."; "Link canceled."; "auth/…"
   */
  linkWithFacebook(options?: LinkWithFacebookOptions): Promise<ProviderSignInResult>;
  /**
   * Links the Game Center player to the signed-in account.
   * @answer the sign-in result with the Game Center credential
   * @events idTokenChange
   * @errors the Game Center not-enabled text; "No user is signed in."; the player's authentication failure; "auth/…"
   */
  linkWithGameCenter(): Promise<ProviderSignInResult>;
  /**
   * Links GitHub through the service's hosted sign-in page.
   * @answer the sign-in result with the OAuth credential
   * @events idTokenChange
   * @errors "No user is signed in."; "auth/…" (web-context-cancelled, credential-already-in-use)
   */
  linkWithGithub(options?: LinkWithOAuthOptions): Promise<ProviderSignInResult>;
  /**
   * Links Google to the signed-in account.
   * @answer the sign-in result with the Google credential
   * @events idTokenChange
   * @errors the Google not-enabled text; "No user is signed in."; the provider's failure; "auth/…"
   */
  linkWithGoogle(options?: LinkWithGoogleOptions): Promise<ProviderSignInResult>;
  /**
   * Links Microsoft through the service's hosted sign-in page.
   * @answer the sign-in result with the OAuth credential
   * @events idTokenChange
   * @errors "No user is signed in."; "auth/…" (web-context-cancelled, credential-already-in-use)
   */
  linkWithMicrosoft(options?: LinkWithOAuthOptions): Promise<ProviderSignInResult>;
  /**
   * Links an OpenID Connect provider through the service's hosted sign-in page.
   * @answer the sign-in result with the OAuth credential
   * @events idTokenChange
   * @errors "providerId must be provided."; "No user is signed in."; "auth/…"
   */
  linkWithOpenIdConnect(options: LinkWithOpenIdConnectOptions): Promise<ProviderSignInResult>;
  /**
   * Starts linking a phone number: the service sends an SMS code; finish with `confirmVerificationCode`.
   * @answer nothing, as soon as verification started
   * @events phoneCodeSent or phoneVerificationFailed
   * @errors "phoneNumber must be provided."; the Phone not-enabled text
   */
  linkWithPhoneNumber(options: LinkWithPhoneNumberOptions): Promise<void>;
  /**
   * Not offered on this platform.
   * @answer never
   * @events none
   * @errors code "UNIMPLEMENTED"
   */
  linkWithPlayGames(): Promise<SignInResult>;
  /**
   * Links Twitter through the service's hosted sign-in page.
   * @answer the sign-in result with the OAuth credential
   * @events idTokenChange
   * @errors "No user is signed in."; "auth/…" (web-context-cancelled, credential-already-in-use)
   */
  linkWithTwitter(options?: LinkWithOAuthOptions): Promise<ProviderSignInResult>;
  /**
   * Links Yahoo through the service's hosted sign-in page.
   * @answer the sign-in result with the OAuth credential
   * @events idTokenChange
   * @errors "No user is signed in."; "auth/…" (web-context-cancelled, credential-already-in-use)
   */
  linkWithYahoo(options?: LinkWithOAuthOptions): Promise<ProviderSignInResult>;
  /**
   * Reloads the signed-in user's account from the service.
   * @answer nothing
   * @events authStateChange when the account changed
   * @errors "No user is signed in."; "auth/…" (user-disabled, user-token-expired)
   */
  reload(): Promise<void>;
  /**
   * Revokes an Apple authorization code.
   * @answer nothing
   * @events none
   * @errors "token must be provided."; "auth/…" (invalid-credential)
   */
  revokeAccessToken(options: RevokeAccessTokenOptions): Promise<void>;
  /**
   * Has the service mail the signed-in user a link that verifies the address.
   * @answer nothing
   * @events none
   * @errors "No user is signed in."; "auth/…" (too-many-requests)
   */
  sendEmailVerification(options?: SendEmailVerificationOptions): Promise<void>;
  /**
   * Has the service mail a password-reset link.
   * @answer nothing
   * @events none
   * @errors "email must be provided."; "auth/…" (user-not-found, invalid-email)
   */
  sendPasswordResetEmail(options: SendPasswordResetEmailOptions): Promise<void>;
  /**
   * Has the service mail a sign-in link; `actionCodeSettings.handleCodeInApp` must be true.
   * @answer nothing
   * @events none
   * @errors "email must be provided."; "actionCodeSettings must be provided."; the handleCodeInApp refusal; "auth/…" (missing-continue-uri)
   */
  sendSignInLinkToEmail(options: SendSignInLinkToEmailOptions): Promise<void>;
  /**
   * Sets the language of the service's mails and pages.
   * @answer nothing
   * @events none
   * @errors none
   */
  setLanguageCode(options?: SetLanguageCodeOptions): Promise<void>;
  /**
   * Not offered on this platform.
   * @answer never
   * @events none
   * @errors code "UNIMPLEMENTED"
   */
  setPersistence(options?: object): Promise<void>;
  /**
   * Sets the tenant later sign-ins go to.
   * @answer nothing
   * @events none
   * @errors "tenantId must be provided."
   */
  setTenantId(options: SetTenantIdOptions): Promise<void>;
  /**
   * Signs in as a new anonymous user, or answers with the anonymous user already signed in.
   * @answer the sign-in result with the client's additional user information
   * @events authStateChange, idTokenChange
   * @errors the skipNativeAuth refusal; "auth/…" (operation-not-allowed)
   */
  signInAnonymously(): Promise<SignInResult>;
  /**
   * Signs in with Apple.
   * @answer the sign-in result with the Apple credential; with skipNativeAuth only the credential and the display name
   * @events authStateChange and idTokenChange, unless skipNativeAuth
   * @errors the Apple not-enabled text; the provider's failure; "auth/…"
   */
  signInWithApple(options?: SignInOptions): Promise<ProviderSignInResult>;
  /**
   * Signs in with a custom token of the app's own server.
   * @answer the signed-in user; credential and additionalUserInfo null
   * @events authStateChange, idTokenChange
   * @errors the skipNativeAuth refusal; "auth/…" (invalid-custom-token, custom-token-mismatch)
   */
  signInWithCustomToken(options?: SignInWithCustomTokenOptions): Promise<SignInResult>;
  /**
   * Signs in with an email address and password.
   * @answer the signed-in user; credential and additionalUserInfo null
   * @events authStateChange, idTokenChange
   * @errors the skipNativeAuth refusal; "auth/…" (wrong-password, user-not-found, invalid-email, user-disabled)
   */
  signInWithEmailAndPassword(options?: SignInWithEmailAndPasswordOptions): Promise<SignInResult>;
  /**
   * Signs in with the email address and the sign-in link mailed to it.
   * @answer the sign-in result
   * @events authStateChange, idTokenChange
   * @errors the skipNativeAuth refusal; "emailLink must be provided."; a link that is not a sign-in link; "auth/…" (invalid-action-code, invalid-email)
   */
  signInWithEmailLink(options: SignInWithEmailLinkOptions): Promise<SignInResult>;
  /**
   * Signs in with Facebook (classic or limited login).
   * @answer the sign-in result with the Facebook credential; with skipNativeAuth only the credential
   * @events authStateChange and idTokenChange, unless skipNativeAuth
   * @errors the Facebook not-enabled text; "Sign in canceled."; "auth/…"
   */
  signInWithFacebook(options?: SignInWithFacebookOptions): Promise<ProviderSignInResult>;
  /**
   * Signs in with the Game Center player.
   * @answer the sign-in result with the Game Center credential; with skipNativeAuth only the credential
   * @events authStateChange and idTokenChange, unless skipNativeAuth
   * @errors the Game Center not-enabled text; the player's authentication failure; "auth/…"
   */
  signInWithGameCenter(options?: SignInOptions): Promise<ProviderSignInResult>;
  /**
   * Signs in with GitHub through the service's hosted sign-in page.
   * @answer the sign-in result with the OAuth credential; with skipNativeAuth only the credential
   * @events authStateChange and idTokenChange, unless skipNativeAuth
   * @errors "auth/…" (web-context-cancelled, account-exists-with-different-credential)
   */
  signInWithGithub(options?: SignInWithOAuthOptions): Promise<ProviderSignInResult>;
  /**
   * Signs in with Google.
   * @answer the sign-in result with the Google credential; with skipNativeAuth only the credential
   * @events authStateChange and idTokenChange, unless skipNativeAuth
   * @errors the Google not-enabled text; the provider's failure; "auth/…"
   */
  signInWithGoogle(options?: SignInWithGoogleOptions): Promise<ProviderSignInResult>;
  /**
   * Signs in with Microsoft through the service's hosted sign-in page.
   * @answer the sign-in result with the OAuth credential; with skipNativeAuth only the credential
   * @events authStateChange and idTokenChange, unless skipNativeAuth
   * @errors "auth/…" (web-context-cancelled, account-exists-with-different-credential)
   */
  signInWithMicrosoft(options?: SignInWithOAuthOptions): Promise<ProviderSignInResult>;
  /**
   * Not offered on this platform.
   * @answer never
   * @events none
   * @errors code "UNIMPLEMENTED"
   */
  signInWithPlayGames(): Promise<SignInResult>;
  /**
   * Signs in with Twitter through the service's hosted sign-in page.
   * @answer the sign-in result with the OAuth credential; with skipNativeAuth only the credential
   * @events authStateChange and idTokenChange, unless skipNativeAuth
   * @errors "auth/…" (web-context-cancelled, account-exists-with-different-credential)
   */
  signInWithTwitter(options?: SignInWithOAuthOptions): Promise<ProviderSignInResult>;
  /**
   * Signs in with Yahoo through the service's hosted sign-in page.
   * @answer the sign-in result with the OAuth credential; with skipNativeAuth only the credential
   * @events authStateChange and idTokenChange, unless skipNativeAuth
   * @errors "auth/…" (web-context-cancelled, account-exists-with-different-credential)
   */
  signInWithYahoo(options?: SignInWithOAuthOptions): Promise<ProviderSignInResult>;
  /**
   * Signs in with an OpenID Connect provider through the service's hosted sign-in page.
   * @answer the sign-in result with the OAuth credential; with skipNativeAuth only the credential
   * @events authStateChange and idTokenChange, unless skipNativeAuth
   * @errors "providerId must be provided."; "auth/…"
   */
  signInWithOpenIdConnect(options: SignInWithOpenIdConnectOptions): Promise<ProviderSignInResult>;
  /**
   * Starts a phone sign-in: the service sends an SMS code; finish with `confirmVerificationCode`.
   * @answer nothing, as soon as verification started
   * @events phoneCodeSent or phoneVerificationFailed
   * @errors "phoneNumber must be provided."; the Phone not-enabled text
   */
  signInWithPhoneNumber(options: SignInWithPhoneNumberOptions): Promise<void>;
  /**
   * Signs out of the client and of the provider libraries.
   * @answer nothing
   * @events authStateChange with user null
   * @errors "auth/…" (keychain-error)
   */
  signOut(): Promise<void>;
  /**
   * Removes a provider from the signed-in account.
   * @answer `user`, the account without the provider
   * @events idTokenChange
   * @errors "providerId must be provided."; "No user is signed in."; "auth/…" (no-such-provider)
   */
  unlink(options: UnlinkOptions): Promise<UnlinkResult>;
  /**
   * Changes the signed-in user's email address.
   * @answer nothing
   * @events idTokenChange
   * @errors "newEmail must be provided."; "No user is signed in."; "auth/…" (email-already-in-use, requires-recent-login)
   */
  updateEmail(options: UpdateEmailOptions): Promise<void>;
  /**
   * Changes the signed-in user's password.
   * @answer nothing
   * @events idTokenChange
   * @errors "newPassword must be provided."; "No user is signed in."; "auth/…" (weak-password, requires-recent-login)
   */
  updatePassword(options: UpdatePasswordOptions): Promise<void>;
  /**
   * Changes the signed-in user's display name and photo URL; null removes one.
   * @answer nothing
   * @events none
   * @errors "No user is signed in."; "auth/…"
   */
  updateProfile(options: UpdateProfileOptions): Promise<void>;
  /**
   * Uses the app's language for the service's mails and pages.
   * @answer nothing
   * @events none
   * @errors none
   */
  useAppLanguage(): Promise<void>;
  /**
   * Points the client at the local Authentication emulator.
   * @answer nothing
   * @events none
   * @errors "host must be provided."
   */
  useEmulator(options: UseEmulatorOptions): Promise<void>;
  /**
   * Mails a link to the new address; the address changes when the link is opened.
   * @answer nothing
   * @events none
   * @errors "newEmail must be provided."; "No user is signed in."; "auth/…" (invalid-email, requires-recent-login)
   */
  verifyBeforeUpdateEmail(options: VerifyBeforeUpdateEmailOptions): Promise<void>;
  /**
   * Asks the person for app-tracking permission when not decided yet.
   * @answer `status`
   * @events none
   * @errors none
   */
  requestAppTrackingTransparencyPermission(): Promise<AppTrackingTransparencyPermissionResult>;
  /**
   * The app-tracking permission as it stands.
   * @answer `status`
   * @events none
   * @errors none
   */
  checkAppTrackingTransparencyPermission(): Promise<AppTrackingTransparencyPermissionResult>;

  /** The state at start-up and every change of the signed-in user. */
  addListener(
    eventName: 'authStateChange',
    listener: (change: AuthStateChange) => void,
  ): PluginListenerRegistration;
  /** Every new ID token of the signed-in user. */
  addListener(
    eventName: 'idTokenChange',
    listener: (change: IdTokenChange) => void,
  ): PluginListenerRegistration;
  addListener(
    eventName: 'phoneVerificationFailed',
    listener: (event: PhoneVerificationFailed) => void,
  ): PluginListenerRegistration;
  addListener(
    eventName: 'phoneCodeSent',
    listener: (event: PhoneCodeSent) => void,
  ): PluginListenerRegistration;
  /** Removes every listener this page added to the plugin. */
  removeAllListeners(): Promise<void>;
}
