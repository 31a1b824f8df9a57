import type { EventRecord, ShellBridge } from "../core/bridge";

export interface Invocation {
  cmd: string;
  args: Record<string, unknown>;
}

type Reply = (args: Record<string, unknown>) => unknown;

interface Listener {
  event: string;
  eventId: number;
  handler: number;
}

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Stands in for the window shell: records every invocation, answers each command with the
 *  reply set for it and delivers emitted events to the listeners the page registered. */
export class FakeShell {
  readonly invocations: Invocation[] = [];
  private readonly replies = new Map<string, Reply>();
  private readonly callbacks = new Map<number, (record: EventRecord) => void>();
  private listeners: Listener[] = [];
  private nextId = 1;

  readonly bridge: ShellBridge = {
    invoke: (cmd, args) => this.invoke(cmd, args as Record<string, unknown>),
    transformCallback: (handler) => {
      const id = this.nextId++;
      this.callbacks.set(id, handler);
      return id;
    },
    unregisterCallback: (id) => {
      this.callbacks.delete(id);
    },
  };

  install(): this {
    window.__ZARVO__ = this.bridge;
    return this;
  }

  /** Sets how a command answers: a returned value resolves, a throw or a rejected promise rejects,
   *  a promise that stays pending holds the command in flight. */
  reply(cmd: string, reply: Reply): this {
    this.replies.set(cmd, reply);
    return this;
  }

  /** Holds the next invocations of a command until the test settles the returned deferred. */
  hold<T = unknown>(cmd: string): Deferred<T> {
    const pending = deferred<T>();
    this.reply(cmd, () => pending.promise);
    return pending;
  }

  calls(cmd: string): Invocation[] {
    return this.invocations.filter((call) => call.cmd === cmd);
  }

  /** Commands only, without the two event commands. */
  commands(): Invocation[] {
    return this.invocations.filter((call) => !call.cmd.startsWith("plugin:event|"));
  }

  listenerCount(event: string): number {
    return this.listeners.filter((listener) => listener.event === event).length;
  }

  registeredCallbacks(): number {
    return this.callbacks.size;
  }

  emit(event: string, payload: unknown): void {
    for (const listener of this.listeners.filter((item) => item.event === event)) {
      this.callbacks.get(listener.handler)?.({ event, id: listener.eventId, payload });
    }
  }

  private async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.invocations.push({ cmd, args: structuredClone(args) });
    if (cmd === "plugin:event|listen" && !this.replies.has(cmd)) {
      const eventId = this.nextId++;
      this.listeners.push({
        event: args.event as string,
        eventId,
        handler: args.handler as number,
      });
      return eventId;
    }
    if (cmd === "plugin:event|unlisten" && !this.replies.has(cmd)) {
      this.listeners = this.listeners.filter((listener) => listener.eventId !== args.eventId);
      return null;
    }
    const reply = this.replies.get(cmd);
    if (!reply) throw `Command ${cmd} not allowed by ACL`;
    return reply(args);
  }
}
