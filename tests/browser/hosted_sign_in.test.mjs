// The hosted-page providers end to end: the page calls the plugin, the app opens the emulator's
// hosted sign-in page in its own in-app Chromium, the test completes that page through the
// DevTools address the run file names, and the page's final redirect to the app's scheme comes
// back into the app. Also: the window closed by the person, and no Chromium or profile left over.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { browserForEmulatorTests, bundleWithPages, startApp } from './harness.mjs';

const emulator = process.env.AUTHSHELL_EMULATOR;
const browser = browserForEmulatorTests();

// The script is a file of its own: the app's content security policy allows no inline script.
const PAGE = `<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,">
<script type="module" src="hosted.js"></script>`;
const PAGE_SCRIPT = `import { registerPlugin } from '/runtime/lumora-bridge.js';
const auth = registerPlugin('FirebaseAuthentication');
window.events = [];
auth.addListener('authStateChange', ({ user }) => window.events.push(user ? user.uid : null));
window.auth = auth;
// Starts a call and keeps its outcome, so the test can work the hosted page meanwhile.
window.start = (method, options) => {
  window.outcome = auth[method](options).then(
    (answer) => ({ answer }),
    (error) => ({ error: { message: error.message, code: error.code } }),
  );
};
`;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function waitFor(what, check, timeout = 20000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`Timed out waiting for ${what}.`);
    await sleep(50);
  }
}

function runFile(app) {
  try {
    return JSON.parse(readFileSync(`${app.dataDir}/run.json`, 'utf8'));
  } catch {
    return {};
  }
}

/** Command lines of the running processes (zombies aside), by pid. */
function processes() {
  const found = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      if (stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z')) continue;
      found.set(Number(name), {
        ppid: Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]),
        cmdline: readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0').join(' '),
      });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

/** The profile folder of the app's in-app Chromium, found through its command line. */
function inAppProfile(appPid) {
  for (const { ppid, cmdline } of processes().values()) {
    const match = /--user-data-dir=(\S+)/.exec(cmdline);
    if (ppid === appPid && match) return match[1];
  }
  return null;
}

function processesNaming(profile) {
  return [...processes().values()].filter(({ cmdline }) => cmdline.includes(profile));
}

async function openApp() {
  const app = await startApp({
    bundle: bundleWithPages({ 'index.html': PAGE, 'hosted.js': PAGE_SCRIPT }),
    env: { AUTHSHELL_EMULATOR: emulator, AUTHSHELL_IN_APP_BROWSER: 'headless' },
  });
  const context = await browser().newContext();
  const page = await context.newPage();
  await page.goto(app.url);
  await page.waitForFunction(() => window.auth);
  const [host, port] = [emulator.slice(0, emulator.lastIndexOf(':')), emulator.slice(emulator.lastIndexOf(':') + 1)];
  await page.evaluate(([h, p]) => window.auth.useEmulator({ host: h, port: Number(p) }), [host, port]);
  return { app, context, page };
}

/** Waits for the in-app browser and attaches to its page: { cdp, hosted, presentedURL, profile }. */
async function attachToHostedPage(app, appPid) {
  const { inAppBrowser, presentedURL } = await waitFor('the in-app browser', () => {
    const file = runFile(app);
    return file.inAppBrowser && file;
  });
  assert.match(inAppBrowser, /^ws:\/\/127\.0\.0\.1:\d+\/devtools\/browser\//);
  const profile = inAppProfile(appPid);
  assert.ok(profile, 'the in-app Chromium runs as a child of the app with a profile of its own');
  const cdp = await chromium.connectOverCDP(inAppBrowser);
  const hosted = await waitFor('the hosted page', () =>
    cdp.contexts().flatMap((c) => c.pages()).find((p) => p.url() === presentedURL),
  );
  // The page needs nothing from the network beyond the emulator.
  await hosted.context().route((url) => !url.href.startsWith(`http://${emulator}/`), (route) => route.abort());
  return { cdp, hosted, presentedURL, profile };
}

async function completeWithNewAccount(hosted) {
  // The page's script adds its handlers at the end of loading: until then a click does nothing.
  await hosted.waitForLoadState('load');
  await hosted.click('.js-new-account');
  await hosted.waitForSelector('#autogen-button', { state: 'visible', timeout: 10000 });
  await hosted.click('#autogen-button');
  await hosted.waitForSelector('#sign-in:not([disabled])', { timeout: 10000 });
  // The app closes the window as soon as the page hands over: the click may not see its own end.
  await hosted.click('#sign-in', { noWaitAfter: true }).catch(() => {});
}

async function assertGone(app, profile) {
  await waitFor('the presentation keys to go', () => !runFile(app).inAppBrowser && !runFile(app).presentedURL);
  await waitFor(`every process of ${profile} to end`, () => processesNaming(profile).length === 0, 10000);
  assert.equal(existsSync(profile), false, 'the temporary profile is removed');
}

/** Runs `work({ app, page, appPid })` with a fresh app and page, and stops both afterwards. */
async function withApp(work) {
  const { app, context, page } = await openApp();
  try {
    const appPid = await waitFor('the app pid', () => runFile(app).pid);
    return await work({ app, page, appPid });
  } finally {
    await context.close();
    await app.stop();
  }
}

/** Completes the hosted page of the call started on `page` and answers with the call's answer. */
async function completeHostedPage(app, page, appPid) {
  const { cdp, hosted, presentedURL, profile } = await attachToHostedPage(app, appPid);
  await completeWithNewAccount(hosted);
  const { answer, error } = await page.evaluate(() => window.outcome);
  assert.equal(error, undefined, JSON.stringify(error));
  await cdp.close().catch(() => {});
  await assertGone(app, profile);
  return { answer, presentedURL };
}

test('signInWithMicrosoft completes the hosted page and signs the user in', { timeout: 120000 }, () =>
  withApp(async ({ app, page, appPid }) => {
    await page.evaluate(() => window.start('signInWithMicrosoft', { scopes: ['user.read', 'mail.read'] }));
    const { answer, presentedURL } = await completeHostedPage(app, page, appPid);
    const query = new URL(presentedURL).searchParams;
    assert.equal(new URL(presentedURL).pathname, '/emulator/auth/handler');
    assert.equal(query.get('providerId'), 'microsoft.com');
    assert.equal(query.get('authType'), 'signInWithRedirect');
    assert.equal(query.get('scopes'), 'user.read,mail.read');
    assert.equal(query.get('clientId'), '123456789012-authshelldemo.apps.googleusercontent.com');
    assert.match(query.get('sessionId'), /^[0-9a-f]{64}$/);
    assert.match(query.get('eventId'), /^[A-Z]{10}$/);
    assert.equal(answer.credential.providerId, 'microsoft.com');
    assert.ok(answer.user.uid);
    assert.ok(answer.user.providerData.some((info) => info.providerId === 'microsoft.com'));
    assert.equal(answer.additionalUserInfo.providerId, 'microsoft.com');
    assert.equal(answer.additionalUserInfo.isNewUser, true);
    await page.waitForFunction((uid) => window.events.includes(uid), answer.user.uid);
  }));

test('linkWithGithub adds the provider to the signed-in user', { timeout: 120000 }, () =>
  withApp(async ({ app, page, appPid }) => {
    const { user } = await page.evaluate(() => window.auth.signInAnonymously());
    await page.evaluate(() => window.start('linkWithGithub', {}));
    const { answer } = await completeHostedPage(app, page, appPid);
    assert.equal(answer.user.uid, user.uid);
    assert.equal(answer.user.isAnonymous, false);
    assert.ok(answer.user.providerData.some((info) => info.providerId === 'github.com'));
    assert.equal(answer.credential.providerId, 'github.com');
  }));

test('signInWithOpenIdConnect sends its custom parameters and scopes to the hosted page', { timeout: 120000 }, () =>
  withApp(async ({ app, page, appPid }) => {
    await page.evaluate(() =>
      window.start('signInWithOpenIdConnect', {
        providerId: 'oidc.example',
        scopes: ['openid', 'profile'],
        customParameters: [
          { key: 'login_hint', value: 'a+b@example.com' },
          { key: 'prompt', value: 'none' },
          { key: 'prompt', value: 'consent' },
          { key: 'ignored', value: 5 },
        ],
      }),
    );
    const { answer, presentedURL } = await completeHostedPage(app, page, appPid);
    const query = new URL(presentedURL).searchParams;
    assert.equal(query.get('providerId'), 'oidc.example');
    assert.equal(query.get('scopes'), 'openid,profile');
    assert.deepEqual(JSON.parse(query.get('customParameters')), {
      login_hint: 'a+b@example.com',
      prompt: 'consent',
    });
    assert.equal(answer.credential.providerId, 'oidc.example');
    assert.ok(answer.user.providerData.some((info) => info.providerId === 'oidc.example'));
  }));

test('closing the window rejects with auth/popup-closed-by-user; the app leaves no Chromium behind', { timeout: 120000 }, async () => {
  let profile;
  await withApp(async ({ app, page, appPid }) => {
    await page.evaluate(() => window.start('signInWithYahoo', {}));
    const attached = await attachToHostedPage(app, appPid);
    profile = attached.profile;
    await attached.hosted.close();
    const { error } = await page.evaluate(() => window.outcome);
    assert.deepEqual(error, {
      message: 'The interaction was cancelled by the user.',
      code: 'auth/popup-closed-by-user',
    });
    await attached.cdp.close().catch(() => {});
    await assertGone(app, profile);

    // A page still open when the app ends goes with it.
    await page.evaluate(() => window.start('signInWithTwitter', {}));
    const second = await attachToHostedPage(app, appPid);
    profile = second.profile;
    await second.cdp.close().catch(() => {});
  });
  await waitFor(`every process of ${profile} to end`, () => processesNaming(profile).length === 0, 10000);
  assert.equal(existsSync(profile), false);
});
