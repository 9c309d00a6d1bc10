// The page side of the web bridge. On import it connects back to the app over a WebSocket, says
// hello with the launch token from the page's fragment (#token=…), and from then on carries the
// page's plugin calls and listener registrations to the app and the app's answers and events back.
//
//   import { registerPlugin } from '/runtime/lumora-bridge.js';
//   const auth = registerPlugin('FirebaseAuthentication');
//   const { user } = await auth.getCurrentUser();
//   const handle = auth.addListener('authStateChange', ({ user }) => …);  // may also be awaited
//   await handle.remove();
//
// Calls made before the app's `ready` wait for it. When the connection is lost, pending calls are
// rejected and later calls fail at once; the page does not reconnect by itself (a newer page that
// replaced this one keeps its place); reload the page to connect again.
//
// The app may ask the page to draw a system sheet (a provider's sign-in) over it; the person's
// answer goes back to the app (see system-sheet.js).

import { closeSheets, dismissSheet, showSheet } from './system-sheet.js';

/** A rejected plugin call: `message` always, `code` when the native side gave one. */
export class BridgeError extends Error {
  constructor(message, code) {
    super(message);
    this.name = 'BridgeError';
    this.code = code;
  }
}

const REPLACED_CLOSE_CODE = 4000;

function launchToken() {
  const fragment = new URLSearchParams(globalThis.location?.hash?.slice(1) ?? '');
  return fragment.get('token');
}

function lostMessage(closeEvent, wasReady) {
  if (closeEvent?.code === REPLACED_CLOSE_CODE) {
    return 'The connection to the app was lost: a newer page took its place. Reload to reconnect.';
  }
  if (!wasReady) {
    return 'The app did not accept this page. Open the address the app printed, with its #token.';
  }
  return 'The connection to the app was lost. Reload the page once the app runs again.';
}

class Connection {
  constructor() {
    this.nextCallbackId = 1;
    this.pending = new Map(); // callbackId -> { resolve, reject }
    this.listeners = new Map(); // "pluginId\0eventName" -> { pluginId, eventName, fns, nativeId }
    this.plugins = null; // Map name -> Set of method names, once ready
    this.lost = null; // the BridgeError every call gets once the connection is gone
    this.ready = new Promise((resolve, reject) => {
      this.resolveReady = resolve;
      this.rejectReady = reject;
    });
    this.ready.catch(() => {}); // callers see the failure through their own calls
    this.closed = new Promise((resolve) => {
      this.resolveClosed = resolve;
    });
  }

  connect() {
    const token = launchToken();
    if (!token) {
      this.fail(
        'This page has no launch token in its address. Open the address the app printed ' +
          '(it ends with #token=…).',
      );
      return;
    }
    const url = new URL('/bridge', globalThis.location.href);
    url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
    url.hash = '';
    let socket;
    try {
      socket = new WebSocket(url);
    } catch (error) {
      this.fail(`Could not connect to the app: ${error.message}`);
      return;
    }
    this.socket = socket;
    socket.addEventListener('open', () => socket.send(JSON.stringify({ type: 'hello', token })));
    socket.addEventListener('message', (event) => this.receive(event.data));
    socket.addEventListener('close', (event) => this.fail(lostMessage(event, this.plugins !== null)));
  }

  receive(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      console.warn('[bridge] The app sent a frame that is not JSON.');
      return;
    }
    switch (message?.type) {
      case 'ready':
        this.plugins = new Map(
          (message.plugins ?? []).map((plugin) => [
            plugin.name,
            new Set((plugin.methods ?? []).map((method) => method.name)),
          ]),
        );
        this.resolveReady(message.plugins ?? []);
        break;
      case 'result':
        this.settle(message);
        break;
      case 'event':
        this.dispatch(message);
        break;
      case 'sheet':
        showSheet(message, (answer) => this.sendSheetAnswer(message.sheetId, answer));
        break;
      case 'sheetDismissed':
        dismissSheet(message.sheetId);
        break;
      default:
        console.warn('[bridge] The app sent a message of unknown type:', message?.type);
    }
  }

  settle(message) {
    const waiter = this.pending.get(message.callbackId);
    if (!waiter) {
      if (message.success === false) console.warn('[bridge]', message.error?.message);
      return;
    }
    this.pending.delete(message.callbackId);
    if (message.success) {
      waiter.resolve(message.data);
    } else {
      waiter.reject(new BridgeError(message.error?.message ?? 'The call failed.', message.error?.code));
    }
  }

  dispatch(message) {
    const entry = this.listeners.get(listenerKey(message.pluginId, message.eventName));
    if (!entry) return;
    for (const subscription of [...entry.fns]) {
      try {
        subscription.fn(message.data);
      } catch (error) {
        // A failing listener must not keep the others from hearing the event.
        queueMicrotask(() => {
          throw error;
        });
      }
    }
  }

  sendSheetAnswer(sheetId, answer) {
    if (this.lost) return;
    this.socket.send(JSON.stringify({ type: 'sheetAnswer', sheetId, answer }));
  }

  fail(text) {
    if (this.lost) return;
    closeSheets();
    this.lost = new BridgeError(text);
    this.rejectReady(this.lost);
    for (const waiter of this.pending.values()) waiter.reject(this.lost);
    this.pending.clear();
    this.listeners.clear();
    this.resolveClosed(this.lost);
  }

  // Sends a message that expects a result; resolves with its data.
  request(message) {
    if (this.lost) return Promise.reject(this.lost);
    const callbackId = String(this.nextCallbackId++);
    let frame;
    try {
      frame = JSON.stringify({ type: message.type, callbackId, ...message });
    } catch (error) {
      return Promise.reject(new BridgeError(`The options cannot be sent as JSON: ${error.message}`));
    }
    const answer = new Promise((resolve, reject) => {
      this.pending.set(callbackId, { resolve, reject });
    });
    if (this.plugins) {
      this.socket.send(frame);
    } else {
      this.ready.then(
        () => this.pending.has(callbackId) && this.socket.send(frame),
        () => {},
      );
    }
    return answer;
  }

  call(pluginId, methodName, options) {
    const plain = options === undefined || options === null ? {} : options;
    return this.request({ type: 'call', pluginId, methodName, options: plain });
  }

  addListener(pluginId, eventName, fn) {
    if (typeof fn !== 'function') throw new TypeError('addListener needs a function to call.');
    const key = listenerKey(pluginId, eventName);
    let entry = this.listeners.get(key);
    if (!entry) {
      // One native listener per event name; the page's functions share it.
      entry = { pluginId, eventName, fns: new Set(), nativeId: null };
      entry.nativeId = this.request({ type: 'addListener', pluginId, eventName }).then(
        (data) => data?.listenerId,
      );
      entry.nativeId.catch((error) => {
        if (error !== this.lost) console.warn('[bridge]', error.message);
      });
      this.listeners.set(key, entry);
    }
    const subscription = { fn };
    entry.fns.add(subscription);
    const remove = async () => {
      if (!entry.fns.delete(subscription) || entry.fns.size > 0) return;
      if (this.listeners.get(key) !== entry) return;
      this.listeners.delete(key);
      try {
        const listenerId = await entry.nativeId;
        await this.request({ type: 'removeListener', pluginId, listenerId });
      } catch {
        // Gone already: the app drops a lost page's listeners itself.
      }
    };
    // The handle may be awaited: it settles once the app has added the listener (or the
    // connection is gone), with a plain handle that is not itself awaitable.
    const plain = { remove };
    const registered = entry.nativeId.then(
      () => plain,
      () => plain,
    );
    return { remove, then: (onFulfilled, onRejected) => registered.then(onFulfilled, onRejected) };
  }

  async removeAllListeners(pluginId) {
    for (const [key, entry] of this.listeners) {
      if (entry.pluginId === pluginId) this.listeners.delete(key);
    }
    try {
      await this.request({ type: 'removeAllListeners', pluginId });
    } catch (error) {
      if (error !== this.lost) throw error;
    }
  }

  methodsOf(pluginId) {
    return this.plugins?.get(pluginId);
  }
}

function listenerKey(pluginId, eventName) {
  return `${pluginId}\u0000${eventName}`;
}

const connection = new Connection();
connection.connect();

/**
 * The native plugin `pluginId` as an object: each of its methods takes one options object and
 * returns a promise; `addListener(eventName, fn)` returns a handle with `remove()`, which may be
 * awaited (it settles with a plain handle once the app has added the listener);
 * `removeAllListeners()` removes this page's listeners of the plugin.
 */
export function registerPlugin(pluginId) {
  const target = {
    addListener: (eventName, fn) => connection.addListener(pluginId, eventName, fn),
    removeAllListeners: () => connection.removeAllListeners(pluginId),
  };
  const method = (name) => (options) => connection.call(pluginId, name, options);
  const define = (name) => {
    if (!(name in target)) target[name] = method(name);
    return target[name];
  };
  const defineListed = () => {
    for (const name of connection.methodsOf(pluginId) ?? []) define(name);
  };
  if (connection.plugins) defineListed();
  else connection.ready.then(defineListed, () => {});
  return new Proxy(target, {
    get(object, name, receiver) {
      if (typeof name !== 'string' || name in object) return Reflect.get(object, name, receiver);
      // `then` is never a method, so that the object is not taken for a promise.
      if (name === 'then') return undefined;
      // Until the app names its methods (or when it never does), any name may be one.
      const methods = connection.methodsOf(pluginId);
      if (!methods || methods.has(name)) return define(name);
      return undefined;
    },
  });
}

/** Resolves with the app's plugin list ({ name, methods }) once the app accepted this page. */
export const ready = connection.ready;
/** Resolves with the error that ended the connection. */
export const closed = connection.closed;
