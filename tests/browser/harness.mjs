// Starts the app and a headless Chromium for the browser tests. Each test gets its own app on a
// free port with a temporary data folder, and stops it when done.
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

export const sourceDir = resolve(new URL('../..', import.meta.url).pathname);

function appBinary() {
  const app = process.env.AUTHSHELL_APP ?? join(sourceDir, 'build/app/app');
  if (!existsSync(app)) throw new Error(`No app at ${app}: build it first (scripts/build).`);
  return app;
}

/**
 * A copy of the demo bundle whose public/ folder holds `pages` ({ 'index.html': text, … })
 * instead of the demo page. Removed with the app.
 */
const madeBundles = new Set();

export function bundleWithPages(pages) {
  const dir = mkdtempSync(join(tmpdir(), 'authshell-bundle-'));
  madeBundles.add(dir);
  cpSync(join(sourceDir, 'bundle'), dir, { recursive: true });
  rmSync(join(dir, 'public'), { recursive: true, force: true });
  cpSync(join(sourceDir, 'bundle/public'), join(dir, 'public'), { recursive: true });
  for (const [name, text] of Object.entries(pages)) writeFileSync(join(dir, 'public', name), text);
  return dir;
}

/**
 * Starts the app (with a fresh data folder unless `dataDir` is given) and resolves once it
 * printed its page address:
 * { url, origin, port, token, pid, dataDir, stop(), output() }.
 */
export async function startApp({
  bundle = join(sourceDir, 'bundle'),
  env = {},
  args = [],
  dataDir: givenDataDir,
} = {}) {
  // A data folder given by the caller outlives the app (for restarts); the caller removes it.
  const dataDir = givenDataDir ?? mkdtempSync(join(tmpdir(), 'authshell-data-'));
  const child = spawn(
    appBinary(),
    ['--bundle', bundle, '--data-dir', dataDir, '--port', '0', ...args],
    { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] },
  );
  const lines = [];
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => lines.push(text));
  const exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));

  const address = await new Promise((done, fail) => {
    const reader = createInterface({ input: child.stdout });
    reader.on('line', (line) => {
      lines.push(line);
      const match = /^Page: (http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]+))$/.exec(line);
      if (match) done({ url: match[1], port: Number(match[2]), token: match[3] });
    });
    exited.then(({ code, signal }) =>
      fail(new Error(`The app exited (${code ?? signal}) before printing its page:\n${lines.join('')}`)),
    );
  });

  let stopped = null;
  return {
    ...address,
    origin: `http://127.0.0.1:${address.port}`,
    pid: child.pid,
    dataDir,
    output: () => lines.join('\n'),
    stop() {
      stopped ??= (async () => {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
        if (!givenDataDir) rmSync(dataDir, { recursive: true, force: true });
        // Only copies made here go: the demo bundle itself may live under the temp folder too.
        if (madeBundles.delete(bundle)) rmSync(bundle, { recursive: true, force: true });
      })();
      return stopped;
    },
  };
}

/** Headless Chromium: Debian's, or the first chromium on PATH. */
export async function launchBrowser() {
  const candidates = ['/usr/bin/chromium', ...(process.env.PATH ?? '').split(':').map((dir) => join(dir, 'chromium'))];
  const executablePath = candidates.find((path) => existsSync(path));
  if (!executablePath) throw new Error('No chromium found (install Debian\'s chromium).');
  const isRoot = process.getuid?.() === 0;
  return chromium.launch({
    executablePath,
    headless: true,
    // The sandbox cannot run as root; everywhere else it stays on.
    chromiumSandbox: !isRoot,
    args: [
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-gpu',
    ],
  });
}

/** Counts the frames each WebSocket of `page` receives, by URL. */
export function watchWebSockets(page) {
  const received = [];
  page.on('websocket', (socket) => {
    socket.on('framereceived', (frame) => received.push({ url: socket.url(), payload: frame.payload }));
  });
  return received;
}

/**
 * For test files that need the local Authentication emulator: fails the file with a hint when
 * AUTHSHELL_EMULATOR is unset, shares one headless Chromium between its tests and closes it at the
 * end. Returns a getter for that browser.
 */
export function browserForEmulatorTests() {
  let browser;
  before(async () => {
    assert.ok(
      process.env.AUTHSHELL_EMULATOR,
      'AUTHSHELL_EMULATOR is not set: run scripts/test, or start the emulator with ' +
        '`scripts/emulator start /tmp/some-dir` and export the host:port it prints.',
    );
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  return () => browser;
}

/**
 * Opens the demo page of a fresh app pointed at the emulator in `browser` (a getter from
 * `browserForEmulatorTests`), waits until it is ready and signed out, runs `run(page, app)`, and
 * checks that the page threw nothing.
 */
export async function withDemoPage(browser, run) {
  const app = await startApp({ env: { AUTHSHELL_EMULATOR: process.env.AUTHSHELL_EMULATOR } });
  const context = await browser().newContext();
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(app.url);
    await page.waitForSelector('body[data-ready="true"]');
    await page.waitForSelector('#user-summary[data-signed-in="false"]');
    await run(page, app);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await app.stop();
  }
}

/** The data the demo page's log shows for the latest answer to `method` (waits for it). */
export async function answerOf(page, method) {
  const entry = page.locator('#log li.answer', { hasText: `← ${method} (` }).first();
  await entry.waitFor();
  const detail = entry.locator('pre');
  return (await detail.count()) ? JSON.parse(await detail.textContent()) : undefined;
}

/**
 * Opens the app's page in `context` and waits until the page runtime is ready; `errors` collects
 * the page's uncaught errors.
 */
export async function openAppPage(context, app) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(app.url);
  await page.waitForSelector('body[data-ready="true"]');
  return { page, errors };
}
