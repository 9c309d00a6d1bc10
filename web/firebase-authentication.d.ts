// Declarations of the `FirebaseAuthentication` plugin as the page sees it: its 59 methods with their
// options and answers, and its four events. Every method returns a promise; a rejection is a
// `BridgeError` whose `code` is "auth/…" for failures of the authentication service, absent for
// plain option and state checks, and "UNIMPLEMENTED" for methods this platform does not offer.

import type { PluginListenerHandle } from './lumora-bridge';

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

/** The user of a provider sign-in made with skipNativeAuth that yielded a display name. */
export interface ProviderDisplayName {
  displayName: string;
}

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
  user: User | ProviderDisplayName | null;
  credential: AuthCredential | null;
  additionalUserInfo: AdditionalUserInfo | null;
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

export interface SignInWithEmailAndPasswordOptions {
  email: string;
  password: string;
}
export interface CreateUserWithEmailAndPasswordOptions
  extends SignInWithEmailAndPasswordOptions,
    SignInOptions {}
export interface LinkWithEmailAndPasswordOptions
  extends SignInWithEmailAndPasswordOptions,
    SignInOptions {}
export interface SignInWithCustomTokenOptions extends SignInOptions {
  token: string;
}
export interface SignInWithEmailLinkOptions {
  email: string;
  emailLink: string;
}
export interface IsSignInWithEmailLinkOptions {
  emailLink: string;
}
export interface SendSignInLinkToEmailOptions {
  email: string;
  actionCodeSettings: ActionCodeSettings;
}

export interface SignInWithGoogleOptions {
  /** Extra OAuth scopes, in this order. */
  scopes?: string[];
}
export interface SignInWithFacebookOptions {
  /** Extra permissions, after "email" and "public_profile". */
  scopes?: string[];
  /** Limited login instead of classic login. */
  useLimitedLogin?: boolean;
}
export interface SignInWithOAuthOptions {
  /** Extra query parameters of the provider's sign-in page; a later key wins. */
  customParameters?: { key: string; value: string }[];
  scopes?: string[];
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
export interface UpdateProfileOptions {
  displayName?: string;
  photoUrl?: string;
}
export interface UnlinkOptions {
  providerId: string;
}
export interface SetLanguageCodeOptions {
  languageCode: string;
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

export interface FirebaseAuthenticationPlugin {
  applyActionCode(options: ApplyActionCodeOptions): Promise<void>;
  confirmPasswordReset(options: ConfirmPasswordResetOptions): Promise<void>;
  confirmVerificationCode(options: ConfirmVerificationCodeOptions): Promise<SignInResult>;
  createUserWithEmailAndPassword(options: CreateUserWithEmailAndPasswordOptions): Promise<SignInResult>;
  deleteUser(): Promise<void>;
  fetchSignInMethodsForEmail(
    options: FetchSignInMethodsForEmailOptions,
  ): Promise<FetchSignInMethodsForEmailResult>;
  getCurrentUser(): Promise<GetCurrentUserResult>;
  getIdToken(options?: GetIdTokenOptions): Promise<GetIdTokenResult>;
  /** An empty object when the client has no token result. */
  getIdTokenResult(options?: GetIdTokenOptions): Promise<IdTokenResult | Record<string, never>>;
  /** Not offered on this platform: rejects with code "UNIMPLEMENTED". */
  getPendingAuthResult(): Promise<SignInResult>;
  /** Not offered on this platform: rejects with code "UNIMPLEMENTED". */
  getRedirectResult(): Promise<SignInResult>;
  getTenantId(): Promise<GetTenantIdResult>;
  isSignInWithEmailLink(options: IsSignInWithEmailLinkOptions): Promise<IsSignInWithEmailLinkResult>;
  linkWithApple(): Promise<SignInResult>;
  linkWithEmailAndPassword(options: LinkWithEmailAndPasswordOptions): Promise<SignInResult>;
  linkWithEmailLink(options: SignInWithEmailLinkOptions): Promise<SignInResult>;
  linkWithFacebook(options?: SignInWithFacebookOptions): Promise<SignInResult>;
  linkWithGameCenter(): Promise<SignInResult>;
  linkWithGithub(options?: SignInWithOAuthOptions): Promise<SignInResult>;
  linkWithGoogle(options?: SignInWithGoogleOptions): Promise<SignInResult>;
  linkWithMicrosoft(options?: SignInWithOAuthOptions): Promise<SignInResult>;
  linkWithOpenIdConnect(options: SignInWithOpenIdConnectOptions): Promise<SignInResult>;
  /** Resolves once verification started; the outcome arrives as `phoneCodeSent` or `phoneVerificationFailed`. */
  linkWithPhoneNumber(options: LinkWithPhoneNumberOptions): Promise<void>;
  /** Not offered on this platform: rejects with code "UNIMPLEMENTED". */
  linkWithPlayGames(): Promise<SignInResult>;
  linkWithTwitter(options?: SignInWithOAuthOptions): Promise<SignInResult>;
  linkWithYahoo(options?: SignInWithOAuthOptions): Promise<SignInResult>;
  reload(): Promise<void>;
  revokeAccessToken(options: RevokeAccessTokenOptions): Promise<void>;
  sendEmailVerification(options?: SendEmailVerificationOptions): Promise<void>;
  sendPasswordResetEmail(options: SendPasswordResetEmailOptions): Promise<void>;
  sendSignInLinkToEmail(options: SendSignInLinkToEmailOptions): Promise<void>;
  setLanguageCode(options: SetLanguageCodeOptions): Promise<void>;
  /** Not offered on this platform: rejects with code "UNIMPLEMENTED". */
  setPersistence(options?: object): Promise<void>;
  setTenantId(options: SetTenantIdOptions): Promise<void>;
  signInAnonymously(): Promise<SignInResult>;
  signInWithApple(): Promise<SignInResult>;
  signInWithCustomToken(options: SignInWithCustomTokenOptions): Promise<SignInResult>;
  signInWithEmailAndPassword(options: SignInWithEmailAndPasswordOptions): Promise<SignInResult>;
  signInWithEmailLink(options: SignInWithEmailLinkOptions): Promise<SignInResult>;
  signInWithFacebook(options?: SignInWithFacebookOptions): Promise<SignInResult>;
  signInWithGameCenter(): Promise<SignInResult>;
  signInWithGithub(options?: SignInWithOAuthOptions): Promise<SignInResult>;
  signInWithGoogle(options?: SignInWithGoogleOptions): Promise<SignInResult>;
  signInWithMicrosoft(options?: SignInWithOAuthOptions): Promise<SignInResult>;
  /** Not offered on this platform: rejects with code "UNIMPLEMENTED". */
  signInWithPlayGames(): Promise<SignInResult>;
  signInWithTwitter(options?: SignInWithOAuthOptions): Promise<SignInResult>;
  signInWithYahoo(options?: SignInWithOAuthOptions): Promise<SignInResult>;
  signInWithOpenIdConnect(options: SignInWithOpenIdConnectOptions): Promise<SignInResult>;
  /** Resolves once verification started; the outcome arrives as `phoneCodeSent` or `phoneVerificationFailed`. */
  signInWithPhoneNumber(options: SignInWithPhoneNumberOptions): Promise<void>;
  signOut(): Promise<void>;
  unlink(options: UnlinkOptions): Promise<UnlinkResult>;
  updateEmail(options: UpdateEmailOptions): Promise<void>;
  updatePassword(options: UpdatePasswordOptions): Promise<void>;
  updateProfile(options: UpdateProfileOptions): Promise<void>;
  useAppLanguage(): Promise<void>;
  useEmulator(options: UseEmulatorOptions): Promise<void>;
  verifyBeforeUpdateEmail(options: VerifyBeforeUpdateEmailOptions): Promise<void>;
  requestAppTrackingTransparencyPermission(): Promise<AppTrackingTransparencyPermissionResult>;
  checkAppTrackingTransparencyPermission(): Promise<AppTrackingTransparencyPermissionResult>;

  /** The state at start-up and every change of the signed-in user. */
  addListener(eventName: 'authStateChange', listener: (change: AuthStateChange) => void): PluginListenerHandle;
  /** Every new ID token of the signed-in user. */
  addListener(eventName: 'idTokenChange', listener: (change: IdTokenChange) => void): PluginListenerHandle;
  addListener(
    eventName: 'phoneVerificationFailed',
    listener: (event: PhoneVerificationFailed) => void,
  ): PluginListenerHandle;
  addListener(eventName: 'phoneCodeSent', listener: (event: PhoneCodeSent) => void): PluginListenerHandle;
  /** Removes every listener this page added to the plugin. */
  removeAllListeners(): Promise<void>;
}
