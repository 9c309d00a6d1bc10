// The demo page signs in with Google through the system sheet the page runtime draws over it:
// the test plays the person's clicks, against the local Authentication emulator
// (AUTHSHELL_EMULATOR, set by scripts/test). Cancel rejects the call.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { browserForEmulatorTests, openAppPage, startApp } from './harness.mjs';

const emulator = process.env.AUTHSHELL_EMULATOR;

const browser = browserForEmulatorTests();

test('the page signs in with Google at the sheet, and Cancel rejects', async () => {
  const app = await startApp({ env: { AUTHSHELL_EMULATOR: emulator } });
  const context = await browser().newContext();
  try {
    const { page, errors } = await openAppPage(context, app);
    await page.waitForSelector('#user-summary[data-signed-in="false"]');

    await page.click('.providers button[data-method="signInWithGoogle"]');
    const sheet = '.lumora-sheet[data-provider="google"]';
    await page.waitForSelector(sheet);
    assert.equal(await page.textContent(`${sheet} h2`), 'Sign in with Google');
    const email = `sheet-${randomBytes(6).toString('hex')}@example.com`;
    await page.fill(`${sheet} input[name="email"]`, email);
    await page.fill(`${sheet} input[name="sub"]`, `sub-${randomBytes(6).toString('hex')}`);
    await page.click(`${sheet} button[data-sheet-action="continue"]`);
    await page.waitForSelector('#user-summary[data-signed-in="true"]');
    assert.equal(await page.isVisible(sheet), false);
    const user = JSON.parse(await page.textContent('#user'));
    assert.equal(user.email, email);
    assert.deepEqual(user.providerData.map((info) => info.providerId), ['google.com']);

    await page.click('#sign-out');
    await page.waitForSelector('#user-summary[data-signed-in="false"]');
    await page.click('.providers button[data-method="signInWithGoogle"]');
    await page.waitForSelector(sheet);
    await page.click(`${sheet} button[data-sheet-action="cancel"]`);
    await page.waitForFunction(() =>
      [...document.querySelectorAll('#log .error')].some((entry) =>
        entry.textContent.includes('signInWithGoogle: The user canceled the sign-in flow.'),
      ),
    );
    assert.equal(await page.getAttribute('#user-summary', 'data-signed-in'), 'false');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await app.stop();
  }
});
