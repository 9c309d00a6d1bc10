// A typed page as a page developer writes it: the declarations must accept all of this under
// --strict, and must refuse every line marked @ts-expect-error.
import { BridgeError, registerPlugin, ready } from '/runtime/lumora-bridge.js';
import type { ProviderSignInResult, SignInResult, User } from '/runtime/firebase-authentication.js';

const auth = registerPlugin('FirebaseAuthentication');

export async function walk(email: string, password: string): Promise<string | undefined> {
  await ready;
  const handle = await auth.addListener('authStateChange', ({ user }) => {
    const uid: string | undefined = user?.uid;
    return uid;
  });
  auth.addListener('idTokenChange', ({ token }) => token.length).then((plain) => plain.remove());
  const { user: current } = await auth.getCurrentUser();
  if (current) return current.email ?? undefined;

  const created: SignInResult = await auth.createUserWithEmailAndPassword({ email, password });
  const signedIn = await auth.signInWithEmailAndPassword({ email, password });
  const mail: string | null | undefined = signedIn.user?.email;
  await auth.signInWithEmailAndPassword();
  await auth.signInWithCustomToken();
  await auth.linkWithEmailAndPassword({ skipNativeAuth: false });
  await auth.signInWithEmailLink({ emailLink: 'https://example.com/?mode=signIn&oobCode=1' });
  await auth.setLanguageCode();
  await auth.updateProfile({ displayName: null, photoUrl: null });
  await auth.updateProfile({ displayName: 'Ada' });

  const google: ProviderSignInResult = await auth.signInWithGoogle({ skipNativeAuth: true });
  const name: string | undefined = google.user?.displayName ?? undefined;
  await auth.signInWithApple({ skipNativeAuth: true });
  await auth.signInWithFacebook({ skipNativeAuth: true, useLimitedLogin: true });
  await auth.signInWithGameCenter({ skipNativeAuth: true });
  await auth.signInWithMicrosoft({ skipNativeAuth: true, scopes: ['mail.read'] });
  await auth.signInWithOpenIdConnect({ providerId: 'oidc.corp', skipNativeAuth: true });
  const { token } = await auth.getIdToken({ forceRefresh: true });
  try {
    await auth.unlink({ providerId: 'google.com' });
  } catch (error) {
    if (error instanceof BridgeError) return error.code;
  }
  await handle.remove();
  const someone: User | null = created.user;

  // @ts-expect-error an option of the wrong type
  await auth.createUserWithEmailAndPassword({ email, password: 42 });
  // @ts-expect-error a required option left out
  await auth.createUserWithEmailAndPassword({ email });
  // @ts-expect-error a method the plugin does not have
  await auth.signInWithMySpace();
  // @ts-expect-error a misspelt event
  auth.addListener('authStateChanged', () => {});
  // @ts-expect-error skipNativeAuth is not a string
  await auth.signInWithGoogle({ skipNativeAuth: 'yes' });
  // @ts-expect-error the awaited handle is plain: it is not awaitable again
  handle.then(() => {});

  return [mail, name, token, someone?.uid].join();
}
