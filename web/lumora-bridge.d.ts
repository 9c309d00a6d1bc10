// Declarations of the page runtime of the web bridge (lumora-bridge.js).

import type { FirebaseAuthenticationPlugin } from './firebase-authentication.js';

/** A rejected plugin call. `code` is set when the native side gave one. */
export declare class BridgeError extends Error {
  readonly name: 'BridgeError';
  /** "auth/…" for authentication failures, "UNIMPLEMENTED" for methods this platform lacks. */
  readonly code: string | undefined;
}

/** A listener's handle. */
export interface PluginListenerHandle {
  /** Stops calling this listener; resolves once the app has been told (or the page is gone). */
  remove(): Promise<void>;
}

/**
 * What `addListener` returns: the handle, which may also be awaited. It settles, once the app has
 * added the listener, with a plain handle.
 */
export interface PluginListenerRegistration
  extends PluginListenerHandle,
    PromiseLike<PluginListenerHandle> {}

export interface PluginMethodInfo {
  name: string;
  rtype: 'promise';
}

export interface PluginInfo {
  name: string;
  methods: PluginMethodInfo[];
}

/** Every plugin object has these two besides its methods. */
export interface PluginListeners {
  addListener(eventName: string, listener: (data: any) => void): PluginListenerRegistration;
  /** Removes every listener this page added to the plugin. */
  removeAllListeners(): Promise<void>;
}

export declare function registerPlugin(pluginId: 'FirebaseAuthentication'): FirebaseAuthenticationPlugin;
export declare function registerPlugin<T = Record<string, (options?: object) => Promise<any>>>(
  pluginId: string,
): T & PluginListeners;

/** Resolves with the app's plugins once the app accepted this page; rejects if it did not. */
export declare const ready: Promise<PluginInfo[]>;
/** Resolves with the error that ended the connection. */
export declare const closed: Promise<BridgeError>;
