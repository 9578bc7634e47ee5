// Type declarations for the page API of halvane.js.
// Reference them from an app's TypeScript with:
//     /// <reference path="path/to/halvane.d.ts" />

declare namespace Halvane {
  /** Result statuses: 0 no result (yet), 1 OK, 2-9 failures (6 IO error, 8 JSON error, 9 error...). */
  type Status = 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9;

  /**
   * An argument of a command: any JSON value. ArrayBuffers and typed arrays are sent as
   * binary values when they are arguments themselves, not when nested inside one.
   */
  type Argument = unknown;

  /**
   * Called with the result message; an ArrayBuffer result arrives as an ArrayBuffer,
   * a multipart result as one argument per part.
   */
  type SuccessCallback = (...results: any[]) => void;
  /** Called with the failure message (a text, a number, or a record such as { code: n }). */
  type FailCallback = (...errors: any[]) => void;

  interface Exec {
    /**
     * Calls `action` of the native `service`. Callbacks receive the results; either may be
     * null. With no callback at all the host sends no answer. A kept callback (event streams,
     * progress) receives every result until the last one.
     * @throws TypeError for a bad service, action, args or callback.
     */
    (success: SuccessCallback | null | undefined,
     fail: FailCallback | null | undefined,
     service: string,
     action: string,
     args?: readonly Argument[]): void;

    /** Called by the host with a result; the message is already JSON-decoded. */
    nativeCallback(callbackId: string, status: number, message: unknown,
                   keepCallback: number | boolean, reserved?: number): void;
    /** Called by the host around its scripts: runs `fn`, returns the commands it issued as JSON text, or "". */
    nativeEvalAndFetch(fn: () => void): string;
    /** Called by the host: returns the queued commands as JSON text, or "". */
    nativeFetchMessages(): string;
  }

  interface Module {
    readonly id: string;
    exports: any;
  }

  /** A module factory: fills `exports`, replaces `module.exports`, or returns the exports. */
  type Factory = (require: Require, exports: any, module: Module) => unknown;

  /** What a plugin module provides, by dotted paths from `window`. */
  interface PluginDeclaration {
    /** The module's exports are assigned there (missing objects on the way are created). */
    clobbers?: string | readonly string[];
    /** The module's exports are merged into the object there, which keeps its other properties. */
    merges?: string | readonly string[];
  }

  /** One entry of the plugin list module "halvane/plugin_list" (the file halvane_plugins.js). */
  interface PluginListEntry extends PluginDeclaration {
    /** The module id the file defines, usually "<plugin-id>.<Name>". */
    id?: string;
    /** The script to load, relative to the folder of halvane.js unless absolute. */
    file?: string;
  }

  interface Require {
    (id: 'halvane/exec'): Exec;
    (id: 'halvane/plugin_list'): PluginListEntry[];
    (id: string): any;
  }

  interface KeyboardState {
    /** Whether the on-screen keyboard is shown; written by the host. */
    isVisible: boolean;
    [member: string]: unknown;
  }

  interface Plugins {
    Keyboard: KeyboardState;
    [name: string]: unknown;
  }

  interface Api {
    /**
     * Defines a module. With a declaration (even {}), it is a plugin module: built and put in
     * place before "deviceready" (or at once when "deviceready" has fired already).
     * @throws Error when the id is taken, TypeError on a bad id, factory or declaration.
     */
    define(id: string, factory: Factory, declaration?: PluginDeclaration): void;
    /** Builds the module on first use and returns its exports. */
    require: Require;
    /** The same function as require('halvane/exec'). */
    exec: Exec;
    /** Promise form of exec: resolves with the OK result (a multipart result as an array), rejects with the failure message. */
    execAsync<T = any>(service: string, action: string, args?: readonly Argument[]): Promise<T>;
    /** Dispatches a document event; the fields of `data` are copied onto the event. */
    fireDocumentEvent(type: string, data?: object | null, immediate?: boolean): void;
    /** Dispatches a window event; the fields of `data` are copied onto the event. */
    fireWindowEvent(type: string, data?: object | null): void;
    /** Holds "deviceready" until the returned function is called (a plugin module filling in host data). */
    holdDeviceReady(): () => void;
    /** Page-side state and plugin objects, e.g. Keyboard.isVisible. */
    plugins: Plugins;
  }

  interface KeyboardEvent extends Event {
    /** Height of the keyboard in CSS pixels (points). */
    readonly keyboardHeight: number;
  }
}

declare var halvane: Halvane.Api;

// window.plugins: each package's declarations add their member to this
// interface, so that declarations of several packages combine.
interface HalvaneWindowPlugins { [name: string]: unknown }

interface Window {
  halvane: Halvane.Api;
  plugins: HalvaneWindowPlugins;
  /** Optional, defined by the app: called after "deviceready" with the URL another application opened this one with. */
  handleOpenURL?: (url: string) => void;
}

interface DocumentEventMap {
  /** The bridge and the plugin modules are ready; also reaches listeners added later. */
  'deviceready': Event;
  'pause': Event;
  'resume': Event;
  'resign': Event;
  'active': Event;
}

interface WindowEventMap {
  'native.keyboardshow': Halvane.KeyboardEvent;
  'native.showkeyboard': Halvane.KeyboardEvent;
  'native.keyboardhide': Event;
  'native.hidekeyboard': Event;
}
