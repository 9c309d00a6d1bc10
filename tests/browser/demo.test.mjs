// The demo page against the local Authentication emulator, through the real bridge: it signs up,
// signs out and signs in with its forms. Needs AUTHSHELL_EMULATOR (scripts/test sets it).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startApp } from './harness.mjs';

const emulator = process.env.AUTHSHELL_EMULATOR;

let browser;
before(async () => {
  if (emulator) browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

test('the demo page signs up, signs out and signs in against the emulator', { skip: !emulator && 'AUTHSHELL_EMULATOR is not set' }, async () => {
  const app = await startApp({ env: { AUTHSHELL_EMULATOR: emulator } });
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(app.url);
    await page.waitForSelector('body[data-ready="true"]');
    assert.equal(await page.textContent('#emulator'), `emulator ${emulator}`);
    assert.equal(await page.getAttribute('#user-summary', 'data-signed-in'), 'false');

    const email = `demo-${process.pid}-${Date.now()}@example.com`;
    const password = 'correct horse battery';
    const signedInAs = () =>
      page.waitForSelector('#user-summary[data-signed-in="true"]').then(() => page.textContent('#user-summary'));

    await page.fill('#sign-up [name=email]', email);
    await page.fill('#sign-up [name=password]', password);
    await page.click('#sign-up button');
    assert.equal(await signedInAs(), `${email} · password`);
    await page.waitForFunction(() => document.querySelector('#claims').textContent.includes('sign_in_provider'));
    assert.match(await page.textContent('#claims'), new RegExp(`"email": "${email}"`));

    await page.click('#sign-out');
    await page.waitForSelector('#user-summary[data-signed-in="false"]');
    assert.equal(await page.textContent('#claims'), 'none');

    await page.fill('#sign-in [name=email]', email);
    await page.fill('#sign-in [name=password]', password);
    await page.click('#sign-in button');
    assert.equal(await signedInAs(), `${email} · password`);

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
    assert.ok(!log.join('\n').includes(password), 'the log shows no password');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await app.stop();
  }
});
