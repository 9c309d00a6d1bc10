// The page and the plugin through the real bridge: the app serves the page on loopback, Chromium
// loads it, and the page's runtime calls the plugin over the WebSocket.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { bundleWithPages, launchBrowser, sourceDir, startApp, watchWebSockets } from './harness.mjs';

// A page that loads the runtime and nothing else: no listener is added until a test adds one.
const BARE_PAGE = `<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,">
<script type="module">
  import * as bridge from '/runtime/lumora-bridge.js';
  window.bridge = bridge;
  window.auth = bridge.registerPlugin('FirebaseAuthentication');
</script>`;

// The method names of the plugin's declarations, in their order.
function declaredMethods() {
  const text = readFileSync(join(sourceDir, 'web/firebase-authentication.d.ts'), 'utf8');
  const body = text.slice(text.indexOf('export interface FirebaseAuthenticationPlugin'));
  const names = [...body.matchAll(/^ {2}(\w+)\(/gm)].map((match) => match[1]);
  return names.filter((name) => name !== 'addListener' && name !== 'removeAllListeners');
}

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

async function withApp(options, work) {
  const app = await startApp(options);
  const context = await browser.newContext();
  try {
    return await work(app, context);
  } finally {
    await context.close();
    await app.stop();
  }
}

// Loads the bare page and waits until the app accepted it.
async function openBarePage(app, context) {
  const page = await context.newPage();
  await page.goto(app.url);
  await page.waitForFunction(() => window.bridge);
  await page.evaluate(() => window.bridge.ready);
  return page;
}

describe('the page through the bridge', () => {
  test('the demo page loads, connects, and sees the 59 methods of the declarations', async () => {
    await withApp({}, async (app, context) => {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(app.url);
      await page.waitForSelector('body[data-ready="true"]');
      assert.equal(await page.textContent('#connection'), 'connected · 59 methods');
      const plugins = await page.evaluate(async () => (await import('/runtime/lumora-bridge.js')).ready);
      assert.deepEqual(
        plugins.map((plugin) => plugin.name),
        ['FirebaseAuthentication'],
      );
      const methods = plugins[0].methods;
      assert.ok(methods.every((method) => method.rtype === 'promise'));
      assert.deepEqual(
        methods.map((method) => method.name),
        declaredMethods(),
      );
      assert.deepEqual(errors, []);
    });
  });

  test('calls made before ready wait for it, and answers come back as objects', async () => {
    await withApp({ bundle: bundleWithPages({ 'index.html': BARE_PAGE }) }, async (app, context) => {
      const page = await context.newPage();
      await page.goto(app.url);
      await page.waitForFunction(() => window.auth);
      // Issued at once on load, most likely before the app's ready arrives.
      const answers = await page.evaluate(() =>
        Promise.all([window.auth.getTenantId(), window.auth.getCurrentUser()]),
      );
      assert.deepEqual(answers, [{ tenantId: null }, { user: null }]);
      // Options that JSON cannot carry are refused on the page, as a rejection.
      const refused = await page.evaluate(() =>
        window.auth.getTenantId({ big: 1n }).then(
          () => null,
          (error) => ({ isError: error instanceof Error, message: error.message, code: error.code }),
        ),
      );
      assert.equal(refused.isError, true);
      assert.match(refused.message, /^The options cannot be sent as JSON: /);
      assert.equal(refused.code, undefined);
    });
  });

  test('a missing option rejects with the verbatim message and no code', async () => {
    await withApp({ bundle: bundleWithPages({ 'index.html': BARE_PAGE }) }, async (app, context) => {
      const page = await openBarePage(app, context);
      const cases = [
        ['applyActionCode', {}, 'oobCode must be provided.'],
        ['confirmPasswordReset', { oobCode: 'x' }, 'newPassword must be provided.'],
        ['setTenantId', { tenantId: 5 }, 'tenantId must be provided.'],
        ['useEmulator', {}, 'host must be provided.'],
        ['sendSignInLinkToEmail', { email: 'a@b.c', actionCodeSettings: 'x' }, 'actionCodeSettings must be provided.'],
        ['unlink', {}, 'providerId must be provided.'],
      ];
      for (const [method, options, message] of cases) {
        const rejection = await page.evaluate(
          ([name, opts]) =>
            window.auth[name](opts).then(
              () => null,
              (error) => ({
                isError: error instanceof Error,
                name: error.name,
                message: error.message,
                hasCode: error.code !== undefined,
              }),
            ),
          [method, options],
        );
        assert.deepEqual(rejection, { isError: true, name: 'BridgeError', message, hasCode: false }, method);
      }
    });
  });

  test('a method this platform lacks rejects with code UNIMPLEMENTED', async () => {
    await withApp({ bundle: bundleWithPages({ 'index.html': BARE_PAGE }) }, async (app, context) => {
      const page = await openBarePage(app, context);
      for (const method of [
        'setPersistence',
        'getRedirectResult',
        'getPendingAuthResult',
        'signInWithPlayGames',
        'linkWithPlayGames',
      ]) {
        const rejection = await page.evaluate(
          (name) =>
            window.auth[name]({ persistence: 'x' }).then(
              () => null,
              (error) => ({ message: error.message, code: error.code }),
            ),
          method,
        );
        assert.deepEqual(
          rejection,
          { message: 'This method is not implemented on this platform.', code: 'UNIMPLEMENTED' },
          method,
        );
      }
    });
  });

  test('the start-up authStateChange reaches the first listener added, however late', async (t) => {
    await withApp({ bundle: bundleWithPages({ 'index.html': BARE_PAGE }) }, async (app, context) => {
      const page = await openBarePage(app, context);
      // The start-up state is emitted on the main queue during the plugin's load, before the page
      // server even starts; this answered call comes after it (and tells whether there is a
      // client to emit it, without asking the service anything).
      const probe = await page.evaluate(() =>
        window.auth.isSignInWithEmailLink({ emailLink: 'x' }).then(
          () => 'ok',
          (error) => error.message,
        ),
      );
      if (probe === 'The authentication client is not configured.') {
        t.skip('this build has no authentication client yet');
        return;
      }
      await page.evaluate(() => window.auth.getCurrentUser());
      const events = await page.evaluate(
        () =>
          new Promise((resolve) => {
            const seen = [];
            window.auth.addListener('authStateChange', (change) => seen.push(change));
            // A second listener added later shares the event name: it hears only new events.
            setTimeout(() => {
              const later = [];
              window.auth.addListener('authStateChange', (change) => later.push(change));
              setTimeout(() => resolve({ seen, later }), 200);
            }, 200);
          }),
      );
      assert.deepEqual(events, { seen: [{ user: null }], later: [] });
    });
  });

  test('an awaited listener handle settles with a plain handle that removes the listener', async () => {
    await withApp({ bundle: bundleWithPages({ 'index.html': BARE_PAGE }) }, async (app, context) => {
      const page = await openBarePage(app, context);
      const outcome = await page.evaluate(async () => {
        const seen = [];
        const handle = await window.auth.addListener('authStateChange', (change) => seen.push(change));
        const chained = await window.auth.addListener('idTokenChange', () => {}).then((plain) => plain);
        const plain = typeof handle.then === 'undefined' && typeof handle.remove === 'function';
        await handle.remove();
        await chained.remove();
        return { plain, chainedPlain: typeof chained.then === 'undefined', seen };
      });
      // The start-up state was delivered to the listener once it was added.
      assert.deepEqual(outcome, { plain: true, chainedPlain: true, seen: [{ user: null }] });
    });
  });

  test('a second page takes the place of the first, whose calls then fail clearly', async () => {
    await withApp({ bundle: bundleWithPages({ 'index.html': BARE_PAGE }) }, async (app, context) => {
      const first = await openBarePage(app, context);
      const second = await openBarePage(app, context);
      const lost = await first.evaluate(async () => (await window.bridge.closed).message);
      assert.match(lost, /a newer page took its place/);
      const rejected = await first.evaluate(() =>
        window.auth.getTenantId().then(
          () => null,
          (error) => error.message,
        ),
      );
      assert.equal(rejected, lost);
      assert.deepEqual(await second.evaluate(() => window.auth.getTenantId()), { tenantId: null });
    });
  });
});

describe('pages that may not drive the bridge', () => {
  test('a page with a wrong token or none gets nothing', async () => {
    await withApp({ bundle: bundleWithPages({ 'index.html': BARE_PAGE }) }, async (app, context) => {
      for (const [fragment, message] of [
        [`#token=${'0'.repeat(64)}`, /did not accept this page/],
        [`#token=${app.token.slice(0, 32)}`, /did not accept this page/],
        ['', /no launch token/],
      ]) {
        const page = await context.newPage();
        const frames = watchWebSockets(page);
        await page.goto(`${app.origin}/${fragment}`);
        await page.waitForFunction(() => window.bridge);
        const lost = await page.evaluate(async () => (await window.bridge.closed).message);
        assert.match(lost, message, fragment);
        const call = await page.evaluate(() =>
          window.auth.getTenantId().then(
            () => 'answered',
            (error) => error.message,
          ),
        );
        assert.equal(call, lost);
        assert.deepEqual(frames, [], fragment);
        await page.close();
      }
    });
  });

  test('a page from another origin gets nothing, even with the token', async () => {
    // A foreign site on another loopback port that knows the token.
    const foreign = createServer((request, response) => {
      response.setHeader('content-type', 'text/html');
      response.end(`<!doctype html><script>
        window.outcome = new Promise((resolve) => {
          const params = new URLSearchParams(location.hash.slice(1));
          const socket = new WebSocket('ws://127.0.0.1:' + params.get('port') + '/bridge');
          const received = [];
          socket.onopen = () => socket.send(JSON.stringify({ type: 'hello', token: params.get('token') }));
          socket.onmessage = (event) => received.push(event.data);
          socket.onclose = () => resolve({ opened: socket.readyState, received });
        });
      </script>`);
    });
    await new Promise((resolve) => foreign.listen(0, '127.0.0.1', resolve));
    try {
      await withApp({ bundle: bundleWithPages({ 'index.html': BARE_PAGE }) }, async (app, context) => {
        const page = await context.newPage();
        const frames = watchWebSockets(page);
        await page.goto(`http://127.0.0.1:${foreign.address().port}/#port=${app.port}&token=${app.token}`);
        const outcome = await page.evaluate(() => window.outcome);
        assert.deepEqual(outcome.received, []);
        assert.deepEqual(frames, []);

        // The app's own page under another name of the host is another origin too.
        const renamed = await context.newPage();
        const renamedFrames = watchWebSockets(renamed);
        await renamed.goto(`http://localhost:${app.port}/#token=${app.token}`);
        await renamed.waitForFunction(() => window.bridge);
        const lost = await renamed.evaluate(async () => (await window.bridge.closed).message);
        assert.match(lost, /did not accept this page/);
        assert.deepEqual(renamedFrames, []);
      });
    } finally {
      foreign.close();
    }
  });
});
