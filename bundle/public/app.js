// The auth console: every form and button with a data-method calls that plugin method, the
// current user and the ID token's claims follow the plugin's events, and the log shows each call,
// answer and event as it happens. A button stays disabled while its call is pending, and a failure
// shows next to the form that caused it as well as in the log. On connecting the console asks for
// the current user, since the start-up event may have gone to an earlier page. When the app runs
// against the local emulator it says so in /config.json, and the console shows it.
import { registerPlugin, ready, closed } from '/runtime/lumora-bridge.js';

const auth = registerPlugin('FirebaseAuthentication');
const $ = (selector) => document.querySelector(selector);

// --- The log ---------------------------------------------------------------------------------

const SECRET_OPTIONS = new Set(['password', 'newPassword']);

// Long texts (tokens) are shortened so that a line stays readable; passwords never show.
function forDisplay(value) {
  return JSON.stringify(
    value,
    (key, item) => {
      if (SECRET_OPTIONS.has(key) && typeof item === 'string') return '••••';
      if (typeof item === 'string' && item.length > 80) return `${item.slice(0, 40)}…(${item.length})`;
      return item;
    },
    2,
  );
}

function log(kind, title, detail) {
  const entry = document.createElement('li');
  entry.className = kind;
  const time = new Date().toLocaleTimeString([], { hour12: false });
  const head = document.createElement('div');
  head.className = 'head';
  head.textContent = `${time} ${title}`;
  entry.append(head);
  if (detail !== undefined) {
    const body = document.createElement('pre');
    body.textContent = typeof detail === 'string' ? detail : forDisplay(detail);
    entry.append(body);
  }
  $('#log').prepend(entry);
}

$('#clear-log').addEventListener('click', () => $('#log').replaceChildren());

// --- Calls -------------------------------------------------------------------------------------

/** Calls `method` with `options`, logging the call and its answer; resolves with the answer. */
async function call(method, options = {}) {
  log('call', `→ ${method}`, Object.keys(options).length ? options : undefined);
  const started = performance.now();
  try {
    const answer = await auth[method](options);
    const took = `${Math.round(performance.now() - started)} ms`;
    log('answer', `← ${method} (${took})`, answer);
    return answer;
  } catch (error) {
    log('error', `✗ ${method}: ${error.message}`, error.code ? { code: error.code } : undefined);
    throw error;
  }
}

function optionsOf(form) {
  const options = {};
  for (const field of form.querySelectorAll('[name]')) {
    if (field.type === 'checkbox') {
      options[field.name] = field.checked;
    } else if (field.type === 'number') {
      if (field.value !== '') options[field.name] = Number(field.value);
    } else if (field.hasAttribute('data-json')) {
      if (field.value.trim() !== '') options[field.name] = JSON.parse(field.value);
    } else if (!(field.hasAttribute('data-optional') && field.value === '')) {
      options[field.name] = field.value;
    }
  }
  return options;
}

/** Where a failure of a call started from `button` is shown: its form, or its row of buttons. */
function errorSlot(button) {
  const place = button?.form ?? button?.closest('.row');
  if (!place) return null;
  let slot = place.querySelector(':scope > .form-error');
  if (!slot) {
    slot = Object.assign(document.createElement('output'), { className: 'form-error' });
    slot.setAttribute('role', 'alert');
    place.append(slot);
  }
  return slot;
}

function showError(button, text) {
  const slot = errorSlot(button);
  if (slot) slot.textContent = text;
}

/**
 * Calls `method` for a press of `button`: the button is disabled until the answer, and a failure
 * is shown next to it. Resolves with the answer; rejections are shown, not passed on.
 */
async function callFrom(button, method, options) {
  showError(button, '');
  if (button) button.disabled = true;
  try {
    const answer = await call(method, options);
    afterAnswer(method, options, answer);
    return answer;
  } catch (error) {
    showError(button, error.code ? `${error.message} (${error.code})` : error.message);
    return undefined;
  } finally {
    if (button) button.disabled = false;
  }
}

document.addEventListener('submit', (event) => {
  const form = event.target;
  event.preventDefault();
  const button = event.submitter ?? form.querySelector('button');
  if (form.id === 'any-method') return callAnyMethod(form, button);
  // A form's second button may call a sibling method with the same fields.
  const method = button?.dataset.method ?? form.dataset.method;
  if (!method) return;
  let options;
  try {
    options = optionsOf(form);
  } catch (error) {
    log('error', `✗ ${method}: ${error.message}`);
    showError(button, error.message);
    return;
  }
  callFrom(button, method, options);
});

document.addEventListener('click', (event) => {
  const button = event.target.closest('button[data-method]');
  if (!button || button.form) return;
  const options = button.dataset.options ? JSON.parse(button.dataset.options) : {};
  callFrom(button, button.dataset.method, options);
});

// Calls that change the signed-in user but keep its uid, so no authStateChange tells of them.
const KEEPS_USER_CHANGES_IT = new Set([
  'unlink',
  'updateEmail',
  'updatePassword',
  'updateProfile',
  'reload',
  'applyActionCode',
]);

/** What the console does with an answer beyond logging it. */
function afterAnswer(method, options, answer) {
  if (method === 'getIdTokenResult') showTokenResult(answer);
  // The sign-in needs the address the link went to again: keep it at hand.
  if (method === 'sendSignInLinkToEmail') $('#email-link [name="email"]').value = options.email;
  if (method.startsWith('link') || KEEPS_USER_CHANGES_IT.has(method)) refreshUser();
}

/** Shows the plugin's current user again (the console's own bookkeeping, so not logged). */
function refreshUser() {
  auth.getCurrentUser().then(
    ({ user }) => showUser(user),
    () => {},
  );
}

function callAnyMethod(form, button) {
  let options;
  try {
    options = JSON.parse(form.elements.options.value || '{}');
  } catch (error) {
    log('error', `✗ options are not JSON: ${error.message}`);
    showError(button, `The options are not JSON: ${error.message}`);
    return;
  }
  callFrom(button, form.elements.method.value, options);
}

// --- Current user and claims -------------------------------------------------------------------

function showUser(user) {
  $('#user').textContent = forDisplay(user);
  const summary = $('#user-summary');
  if (!user) {
    summary.textContent = 'signed out';
    summary.dataset.signedIn = 'false';
    return;
  }
  const who = user.email ?? user.phoneNumber ?? (user.isAnonymous ? 'anonymous' : user.uid);
  const providers = user.providerData.map((info) => info.providerId).join(', ') || user.providerId;
  summary.textContent = `${who} · ${providers}${user.emailVerified ? ' · verified' : ''}`;
  summary.dataset.signedIn = 'true';
}

/** The claims of an ID token, decoded from its middle part (base64url JSON). */
function decodeClaims(token) {
  const part = token.split('.')[1];
  if (!part) return null;
  const base64 = part.replace(/-/g, '+').replace(/_/g, '/');
  const bytes = Uint8Array.from(atob(base64.padEnd(Math.ceil(base64.length / 4) * 4, '=')), (c) =>
    c.charCodeAt(0),
  );
  return JSON.parse(new TextDecoder().decode(bytes));
}

function showClaims(claims) {
  if (!claims) {
    $('#claims').textContent = 'none';
    return;
  }
  const times = {};
  for (const key of ['iat', 'auth_time', 'exp']) {
    if (typeof claims[key] === 'number') times[key] = new Date(claims[key] * 1000).toISOString();
  }
  $('#claims').textContent = forDisplay({ ...claims, '(times)': times });
}

function showTokenResult(result) {
  if (result?.claims) showClaims(result.claims);
}

auth.addListener('authStateChange', ({ user }) => {
  log('event', `★ authStateChange: ${user ? user.uid : 'signed out'}`);
  showUser(user);
  if (!user) showClaims(null);
});

auth.addListener('idTokenChange', ({ token }) => {
  log('event', '★ idTokenChange', { token });
  try {
    showClaims(decodeClaims(token));
  } catch {
    showClaims(null);
  }
});

auth.addListener('phoneCodeSent', ({ verificationId }) => {
  log('event', '★ phoneCodeSent', { verificationId });
  $('#verification-id').value = verificationId;
});

auth.addListener('phoneVerificationFailed', ({ message }) => {
  log('event', `★ phoneVerificationFailed: ${message}`);
});

// --- Connection and emulator -------------------------------------------------------------------

function setConnection(state, text) {
  const badge = $('#connection');
  badge.dataset.state = state;
  badge.textContent = text;
}

async function useEmulatorIfConfigured() {
  let config = {};
  try {
    const response = await fetch('/config.json', { cache: 'no-store' });
    if (response.ok) config = await response.json();
  } catch {
    // No configuration: the plugin talks to the service itself.
  }
  if (!config.emulator) return;
  const { host, port } = config.emulator;
  await call('useEmulator', { host, port });
  const badge = $('#emulator');
  badge.textContent = `emulator ${host.includes(':') ? `[${host}]` : host}:${port}`;
  badge.hidden = false;
}

ready.then(
  async (plugins) => {
    const methods = plugins.find((plugin) => plugin.name === 'FirebaseAuthentication')?.methods ?? [];
    setConnection('ready', `connected · ${methods.length} methods`);
    const list = $('#method-list');
    list.replaceChildren(
      ...methods.map(({ name }) => Object.assign(document.createElement('option'), { textContent: name })),
    );
    try {
      await useEmulatorIfConfigured();
    } catch {
      // Logged by call().
    }
    // A reloaded page missed the start-up event: the plugin knows who is signed in.
    try {
      const { user } = await call('getCurrentUser');
      showUser(user);
    } catch {
      // Logged by call().
    }
    document.body.dataset.ready = 'true';
  },
  () => {},
);

closed.then((error) => {
  setConnection('closed', 'disconnected');
  log('error', `✗ ${error.message}`);
});
