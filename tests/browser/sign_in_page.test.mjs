// The demo page signs up, signs out and signs in with its forms against the local Authentication
// emulator through the real bridge and the real authentication client, and its log shows the
// walk. The emulator's address comes in AUTHSHELL_EMULATOR (scripts/test sets it).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { browserForEmulatorTests, startApp, withDemoPage } from './harness.mjs';

const emulator = process.env.AUTHSHELL_EMULATOR;

const browser = browserForEmulatorTests();

async function submit(page, form, fields) {
  for (const [name, value] of Object.entries(fields)) {
    await page.fill(`${form} [name="${name}"]`, value);
  }
  await page.click(`${form} button`);
}

test('the demo page signs up, signs out and signs in against the emulator', async () => {
  await withDemoPage(browser, async (page) => {
    assert.equal(await page.isVisible('#emulator'), true, 'the page points the plugin at the emulator');
    assert.equal(await page.textContent('#emulator'), `emulator ${emulator}`);

    const email = `page-${randomBytes(6).toString('hex')}@example.com`;
    await submit(page, '#sign-up', { email, password: 'secret-1' });
    await page.waitForSelector('#user-summary[data-signed-in="true"]');
    assert.equal(await page.textContent('#user-summary'), `${email} · password`);
    await page.waitForFunction(() => document.querySelector('#claims').textContent.includes('sign_in_provider'));
    assert.match(await page.textContent('#claims'), new RegExp(`"email": "${email}"`));
    const uid = JSON.parse(await page.textContent('#user')).uid;

    await page.click('#sign-out');
    await page.waitForSelector('#user-summary[data-signed-in="false"]');
    assert.equal(await page.textContent('#claims'), 'none');

    // A wrong password reaches the page as the service's rejection.
    await submit(page, '#sign-in', { email, password: 'wrong-1' });
    await page.waitForFunction(() =>
      [...document.querySelectorAll('#log .error')].some((entry) =>
        entry.textContent.includes('auth/wrong-password'),
      ),
    );
    assert.equal(await page.getAttribute('#user-summary', 'data-signed-in'), 'false');

    await submit(page, '#sign-in', { email, password: 'secret-1' });
    await page.waitForSelector('#user-summary[data-signed-in="true"]');
    assert.equal(await page.textContent('#user-summary'), `${email} · password`);
    assert.equal(JSON.parse(await page.textContent('#user')).uid, uid);
    const events = await page.$$eval('#log .event .head', (heads) => heads.map((h) => h.textContent));
    assert.ok(events.filter((text) => text.includes(`authStateChange: ${uid}`)).length >= 2);
    assert.ok(events.some((text) => text.includes('authStateChange: signed out')));
    assert.ok(events.some((text) => text.includes('idTokenChange')));

    // The log shows each call and event of the walk, and never a password.
    const log = await page.$$eval('#log li', (items) => items.map((item) => item.textContent).reverse());
    const heads = log.map((line) => line.replace(/^\d\d:\d\d:\d\d /, '').split('\n')[0]);
    for (const expected of [
      '→ useEmulator',
      '→ createUserWithEmailAndPassword',
      '→ signOut',
      '★ authStateChange: signed out',
      '→ signInWithEmailAndPassword',
      '★ idTokenChange',
    ]) {
      assert.ok(heads.some((head) => head.startsWith(expected)), `${expected} in\n${heads.join('\n')}`);
    }
    for (const password of ['secret-1', 'wrong-1']) {
      assert.ok(!log.join('\n').includes(password), 'the log shows no password');
    }
  });
});

test('a restarted app finds its user still signed in', async () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'authshell-data-'));
  const context = await browser().newContext();
  let app;
  try {
    app = await startApp({ env: { AUTHSHELL_EMULATOR: emulator }, dataDir });
    let page = await context.newPage();
    await page.goto(app.url);
    await page.waitForSelector('body[data-ready="true"]');
    await page.click('#sign-in-anonymously');
    await page.waitForSelector('#user-summary[data-signed-in="true"]');
    const uid = JSON.parse(await page.textContent('#user')).uid;
    await page.close();
    await app.stop();

    app = await startApp({ env: { AUTHSHELL_EMULATOR: emulator }, dataDir });
    page = await context.newPage();
    await page.goto(app.url);
    await page.waitForSelector('#user-summary[data-signed-in="true"]');
    assert.equal(JSON.parse(await page.textContent('#user')).uid, uid);
    assert.equal(await page.textContent('#user-summary'), 'anonymous · firebase');
  } finally {
    await context.close();
    await app?.stop();
    rmSync(dataDir, { recursive: true, force: true });
  }
});
