// The demo page through the real bridge: against the local Authentication emulator it signs up,
// signs out and signs in with its forms, tells the signed-in user after a reload and shows failures
// next to their form (these need AUTHSHELL_EMULATOR; scripts/test sets it); and its layout keeps
// the current user and the log in view at every width.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startApp } from './harness.mjs';

const emulator = process.env.AUTHSHELL_EMULATOR;

let browser;
before(async () => {
  browser = await launchBrowser();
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

test('a reloaded demo page shows the signed-in user, and a failure shows next to its form', { skip: !emulator && 'AUTHSHELL_EMULATOR is not set' }, async () => {
  const app = await startApp({ env: { AUTHSHELL_EMULATOR: emulator } });
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(app.url);
    await page.waitForSelector('body[data-ready="true"]');
    const email = `reload-${process.pid}-${Date.now()}@example.com`;
    await page.fill('#sign-up [name=email]', email);
    await page.fill('#sign-up [name=password]', 'correct horse battery');
    // The button is disabled from the press until the answer.
    const disabledWhilePending = await page.evaluate(() => {
      const button = document.querySelector('#sign-up button');
      button.click();
      return button.disabled;
    });
    assert.equal(disabledWhilePending, true);
    await page.waitForSelector('#user-summary[data-signed-in="true"]');
    assert.equal(await page.isDisabled('#sign-up button'), false);

    // The start-up event went to the first page; the reloaded one asks who is signed in.
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    await page.waitForSelector('#user-summary[data-signed-in="true"]');
    assert.equal(await page.textContent('#user-summary'), `${email} · password`);

    await page.fill('#sign-in [name=email]', email);
    await page.fill('#sign-in [name=password]', 'wrong horse');
    await page.click('#sign-in button');
    const shown = await page.waitForSelector('#sign-in .form-error:not(:empty)');
    assert.match(await shown.textContent(), /\(auth\/wrong-password\)$/);
    assert.equal(await page.$('#sign-up .form-error:not(:empty)'), null);
    // The next call from the form clears it.
    await page.fill('#sign-in [name=password]', 'correct horse battery');
    await page.click('#sign-in button');
    await page.waitForSelector('#sign-in .form-error:empty', { state: 'attached' });
  } finally {
    await context.close();
    await app.stop();
  }
});

test('the current user and the log stay in view while the actions scroll, also at phone width', async () => {
  const app = await startApp();
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    for (const viewport of [
      { width: 1280, height: 720 },
      { width: 800, height: 900 },
      { width: 390, height: 844 },
    ]) {
      await page.setViewportSize(viewport);
      await page.goto(app.url);
      await page.waitForSelector('body[data-ready="true"]');
      // Scroll the action column to its end, as after pressing "Any method".
      await page.locator('#any-method button').scrollIntoViewIfNeeded();
      const seen = await page.evaluate(() => {
        const inView = (selector) => {
          const box = document.querySelector(selector).getBoundingClientRect();
          return box.top >= 0 && box.bottom <= innerHeight && box.height > 0 && box.width > 0;
        };
        return {
          pageScrolls: document.scrollingElement.scrollHeight > innerHeight + 1,
          user: inView('#user-summary'),
          log: inView('.log h2'),
          button: inView('#any-method button'),
        };
      });
      assert.deepEqual(seen, { pageScrolls: false, user: true, log: true, button: true }, JSON.stringify(viewport));
    }
  } finally {
    await context.close();
    await app.stop();
  }
});
