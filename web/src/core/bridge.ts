// The page's side of the shell bridge: commands and event subscriptions.

export interface EventRecord<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

/** What the shell installs at document start. */
export interface ShellBridge {
  invoke(cmd: string, args: object): Promise<unknown>;
  transformCallback(handler: (record: EventRecord) => void): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __ZARVO__?: ShellBridge;
  }
}

export type Unlisten = () => Promise<void>;

function shell(): ShellBridge {
  const bridge = window.__ZARVO__;
  // A plain text, like the shell's own refusals: the page reads it as an unknown error.
  if (!bridge) throw "Zarvo bridge unavailable";
  return bridge;
}

// A pair is matched first and kept; any surrogate left over is alone.
const SURROGATES = /[\uD800-\uDBFF][\uDC00-\uDFFF]|[\uD800-\uDFFF]/g;

/** Copies a JSON value with every lone surrogate in its strings and keys replaced by U+FFFD,
 *  so the native side never receives text that is not valid UTF-16. */
export function toWellFormed<T>(value: T): T {
  if (typeof value === "string") {
    return value.replace(SURROGATES, (unit) => (unit.length === 2 ? unit : "\uFFFD")) as T;
  }
  if (Array.isArray(value)) return value.map(toWellFormed) as T;
  if (value !== null && typeof value === "object") {
    const copy: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value)) copy[toWellFormed(key)] = toWellFormed(item);
    return copy as T;
  }
  return value;
}

/** Runs one command; resolves with its result, rejects with its error value unchanged. */
export function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  try {
    return shell().invoke(cmd, toWellFormed(args)) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Subscribes a handler to an event; resolves with the function that removes it again once the
 *  shell has answered. A refused subscription leaves no handler registered. */
export async function listen<T>(
  event: string,
  handler: (record: EventRecord<T>) => void,
): Promise<Unlisten> {
  const bridge = shell();
  const handlerId = bridge.transformCallback(handler as (record: EventRecord) => void);
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: handlerId,
    });
  } catch (error) {
    bridge.unregisterCallback(handlerId);
    throw error;
  }
  let removed = false;
  return async () => {
    if (removed) return;
    removed = true;
    bridge.unregisterCallback(handlerId);
    // Nobody can act on a failed unsubscription: the handler is already gone from the page.
    await invoke("plugin:event|unlisten", { event, eventId }).catch(() => undefined);
  };
}
