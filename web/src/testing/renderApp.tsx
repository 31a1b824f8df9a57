import { act, render, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement } from "react";
import { App } from "../app/App";
import { WalletStoreContext } from "../core/storeContext";
import type { AppView } from "../core/types";
import { WalletStore } from "../core/walletStore";
import { FakeShell } from "./fakeShell";

interface Options {
  /** Prepares the shell's replies before the page starts. */
  setup?: (shell: FakeShell) => void;
  wrap?: (app: ReactElement) => ReactElement;
}

/** Renders the page's root against a fresh store and fake shell; with a first view, waits until
 *  the store holds it. */
export async function renderApp(
  first: AppView | null,
  { setup, wrap = (app) => app }: Options = {},
) {
  const shell = new FakeShell().install();
  if (first) shell.reply("wallet_state", () => first);
  setup?.(shell);
  const store = new WalletStore();
  const user = userEvent.setup({ delay: null });
  const rendered = render(
    wrap(
      <WalletStoreContext value={store}>
        <App />
      </WalletStoreContext>,
    ),
  );
  if (first) await waitFor(() => expect(store.getSnapshot()).not.toBeNull());
  /** Delivers a view the way the host's ticker does. */
  const push = (next: AppView) => act(() => shell.emit("wallet-state", next));
  return { shell, store, user, push, ...rendered };
}

export function resetPage(): void {
  localStorage.clear();
  delete document.documentElement.dataset.ready;
  delete document.documentElement.dataset.theme;
}
