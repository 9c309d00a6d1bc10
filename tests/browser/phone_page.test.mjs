// Phone-number sign-in through the demo page: the page asks for a code, the code is read from the
// local Authentication emulator's verification-code list (where it keeps the texts it would have
// sent), and the page signs in with it. The same app answers POST /system/push.
// The emulator's address comes in AUTHSHELL_EMULATOR (scripts/test sets it).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomInt } from 'node:crypto';
import { answerOf, browserForEmulatorTests, withDemoPage } from './harness.mjs';

const emulator = process.env.AUTHSHELL_EMULATOR;
const projectId = 'demo-authshell'; // the PROJECT_ID of the demo bundle's service configuration

const browser = browserForEmulatorTests();

async function codeFor(verificationId) {
  const response = await fetch(`http://${emulator}/emulator/v1/projects/${projectId}/verificationCodes`);
  assert.equal(response.status, 200);
  const { verificationCodes } = await response.json();
  const entry = verificationCodes.find((code) => code.sessionInfo === verificationId);
  assert.ok(entry, `no code for ${verificationId}`);
  return entry.code;
}

test('the phone form signs in with the code the emulator sent', () =>
  withDemoPage(browser, async (page, app) => {
    const number = `+1555${String(randomInt(0, 1e8)).padStart(8, '0')}`;
    await page.fill('form[data-method="signInWithPhoneNumber"] [name="phoneNumber"]', number);
    await page.click('form[data-method="signInWithPhoneNumber"] button');
    assert.equal(await answerOf(page, 'signInWithPhoneNumber'), undefined);
    // "phoneCodeSent" fills in the verification ID.
    await page.waitForFunction(() => document.querySelector('#verification-id').value !== '');
    const verificationId = await page.inputValue('#verification-id');

    const confirm = 'form[data-method="confirmVerificationCode"]';
    await page.fill(`${confirm} [name="verificationCode"]`, await codeFor(verificationId));
    await page.click(`${confirm} button`);
    const result = await answerOf(page, 'confirmVerificationCode');
    assert.equal(result.user.phoneNumber, number);
    assert.equal(result.additionalUserInfo.providerId, 'phone');
    await page.waitForSelector('#user-summary[data-signed-in="true"]');

    // A silent push reaches the app's notification handling; a body that is not an object does not.
    const push = (body, token = app.token) =>
      fetch(`${app.origin}/system/push`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}` },
        body,
      });
    const payload = JSON.stringify({ 'com.google.firebase.auth': { receipt: 'r', secret: 's' } });
    assert.equal((await push(payload)).status, 204);
    const refused = await push('[1]');
    assert.equal(refused.status, 400);
    assert.match(await refused.text(), /JSON object/);
    assert.equal((await push(payload, '0'.repeat(64))).status, 401);
  }));
