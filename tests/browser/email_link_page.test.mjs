// The email-link round trip through the demo page: the page asks for a sign-in link, the link is
// read from the local Authentication emulator's out-of-band code list (where the emulator keeps
// the mails it would have sent), and the page signs in with it or links it to an anonymous user.
// The emulator's address comes in AUTHSHELL_EMULATOR (scripts/test sets it).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { answerOf, browserForEmulatorTests, withDemoPage as openDemoPage } from './harness.mjs';

const emulator = process.env.AUTHSHELL_EMULATOR;
const projectId = 'demo-authshell'; // the PROJECT_ID of the demo bundle's service configuration

const browser = browserForEmulatorTests();
const withDemoPage = (run) => openDemoPage(browser, run);

async function eventHeads(page) {
  return page.$$eval('#log .event .head', (heads) => heads.map((head) => head.textContent));
}

/** Sends a sign-in link to a fresh address from the page and returns { email, link }. */
async function sendSignInLink(page) {
  const email = `link-${randomBytes(6).toString('hex')}@example.com`;
  await page.fill('#send-link [name="email"]', email);
  const settings = JSON.parse(await page.inputValue('#send-link [name="actionCodeSettings"]'));
  assert.equal(settings.handleCodeInApp, true);
  assert.equal(typeof settings.url, 'string');
  await page.click('#send-link button');
  assert.equal(await answerOf(page, 'sendSignInLinkToEmail'), undefined);
  // The page keeps the address for the sign-in that follows.
  assert.equal(await page.inputValue('#email-link [name="email"]'), email);

  const response = await fetch(`http://${emulator}/emulator/v1/projects/${projectId}/oobCodes`);
  assert.equal(response.status, 200);
  const { oobCodes } = await response.json();
  const mails = oobCodes.filter(
    (code) => code.email === email && code.requestType === 'EMAIL_SIGNIN',
  );
  assert.equal(mails.length, 1, `one sign-in mail for ${email}`);
  return { email, link: mails[0].oobLink };
}

async function checkLink(page, link) {
  await page.fill('#email-link [name="emailLink"]', link);
  await page.click('#check-email-link');
  const answer = await answerOf(page, 'isSignInWithEmailLink');
  await page.click('#clear-log'); // the next check must not find this answer
  return answer.isSignInWithEmailLink;
}

test('the demo page signs in with an email link read from the emulator', async () => {
  await withDemoPage(async (page) => {
    const { email, link } = await sendSignInLink(page);
    assert.equal(await checkLink(page, link.replace('mode=signIn', 'mode=resetPassword')), false);
    assert.equal(await checkLink(page, link), true);

    await page.click('#email-link button:not([data-method])');
    const result = await answerOf(page, 'signInWithEmailLink');
    assert.equal(result.user.email, email);
    assert.equal(result.user.isAnonymous, false);
    assert.equal(result.additionalUserInfo.isNewUser, true);

    await page.waitForSelector('#user-summary[data-signed-in="true"]');
    const summary = await page.textContent('#user-summary');
    assert.match(summary, new RegExp(`^${email} · .* · verified$`));
    assert.equal(JSON.parse(await page.textContent('#user')).uid, result.user.uid);
    await page.waitForFunction(
      (address) => document.querySelector('#claims').textContent.includes(`"email": "${address}"`),
      email,
    );
    const claims = JSON.parse(await page.textContent('#claims'));
    assert.equal(claims.user_id, result.user.uid);
    assert.equal(claims.email_verified, true);
    assert.ok(claims['(times)'].exp > claims['(times)'].iat, 'the claims view shows the times');

    const events = await eventHeads(page);
    assert.ok(events.some((text) => text.includes(`authStateChange: ${result.user.uid}`)));
    assert.ok(events.some((text) => text.includes('idTokenChange')));
  });
});

test('the demo page links an email link to an anonymous user', async () => {
  await withDemoPage(async (page) => {
    await page.click('#sign-in-anonymously');
    await page.waitForSelector('#user-summary[data-signed-in="true"]');
    assert.equal(await page.textContent('#user-summary'), 'anonymous · firebase');
    const uid = JSON.parse(await page.textContent('#user')).uid;

    const { email, link } = await sendSignInLink(page);
    await page.click('#clear-log');
    await page.fill('#email-link [name="emailLink"]', link);
    await page.click('#link-email-link');
    const result = await answerOf(page, 'linkWithEmailLink');
    assert.equal(result.user.uid, uid);
    assert.equal(result.user.email, email);
    assert.equal(result.user.isAnonymous, false);

    // The page follows: same user, now with the email address and no longer anonymous.
    await page.waitForFunction(
      (address) => document.querySelector('#user-summary').textContent.startsWith(address),
      email,
    );
    const user = JSON.parse(await page.textContent('#user'));
    assert.equal(user.uid, uid);
    assert.equal(user.isAnonymous, false);
    await page.waitForFunction(
      (address) => document.querySelector('#claims').textContent.includes(`"email": "${address}"`),
      email,
    );
    assert.ok((await eventHeads(page)).some((text) => text.includes('idTokenChange')));
  });
});
