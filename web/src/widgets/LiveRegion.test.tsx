import { render, screen, waitFor } from "@testing-library/react";
import { useRef } from "react";
import { errorText } from "../core/errorText";
import { WalletStoreContext } from "../core/storeContext";
import type { AppView, StatusBanner, ZarvoView } from "../core/types";
import { WalletStore } from "../core/walletStore";
import { useTransfers } from "../transfers/useTransfers";
import { renderApp, resetPage } from "../testing/renderApp";
import { ADDRESS, signedIn, view } from "../testing/views";
import { GROUPS, operation, portfolioWallet } from "../testing/workspaceViews";
import { PortfolioWorkspace } from "../workspace/PortfolioWorkspace";
import { ZarvoWorkspace } from "../workspace/ZarvoWorkspace";
import { zarvoErrorText } from "../zarvo/zarvoErrorText";

beforeEach(resetPage);

const ZARVO: ZarvoView = {
  enabled: true,
  ready: true,
  balance: "12345",
  operations: [],
  legacyPending: false,
};
const zarvo = (revision: number, fields: Partial<ZarvoView> = {}, extra: Partial<AppView> = {}) => ({
  ...view(revision, { ...signedIn, zarvo: { ...ZARVO, ...fields } }),
  ...extra,
});
const portfolio = (revision: number, wallet = portfolioWallet(), extra: Partial<AppView> = {}) => ({
  ...view(revision, wallet),
  ...extra,
});

/** A workspace on its own, handed the banner: inside a workspace the page's own actions only
 *  fail, and a failure is an alert, which is announced as it appears. */
function Workspace({ kind, banner }: { kind: "zarvo" | "portfolio"; banner: StatusBanner | null }) {
  const first = portfolio(1);
  const transfers = useTransfers({
    appState: first,
    busyAction: null,
    setBusyAction: () => {},
    setStatusBanner: () => {},
    dialogTriggerRef: useRef(null),
  });
  const shared = {
    syncError: null,
    lastSyncAt: null,
    statusBanner: banner,
    onDismissStatus: () => {},
    theme: "dark" as const,
    onTheme: () => {},
    onRefresh: () => {},
    onLock: () => {},
  };
  return kind === "zarvo" ? (
    <ZarvoWorkspace {...shared} state={ZARVO} address={ADDRESS} blocked={false} busy={false} />
  ) : (
    <PortfolioWorkspace
      {...shared}
      snap={first.wallet}
      busyAction={null}
      onReceive={() => {}}
      receiveDialog={null}
      transfers={transfers}
    />
  );
}

function renderWorkspace(kind: "zarvo" | "portfolio", banner: StatusBanner) {
  const store = new WalletStore();
  const page = (shown: StatusBanner | null) => (
    <WalletStoreContext value={store}>
      <Workspace kind={kind} banner={shown} />
    </WalletStoreContext>
  );
  const { rerender } = render(page(null));
  return () => rerender(page(banner));
}

const SAVED: StatusBanner = { tone: "success", text: "Резервная копия успешно сохранена на диск." };

/** Each region: how the page is shown before its text, and what brings the text. */
const regions: { region: string; text: string; start: () => Promise<() => unknown> }[] = [
  {
    region: "the page message on an access screen",
    text: "Сохранение резервной копии отменено.",
    start: async () => {
      const { shell, user } = await renderApp(view(1, { locked: false, backupRequired: true }));
      shell.reply("wallet_export", () => Promise.reject({ code: "DIALOG_CANCELLED" }));
      return () => user.click(screen.getByRole("button", { name: "Сохранить файл" }));
    },
  },
  {
    region: "the page message in the multi-asset workspace",
    text: SAVED.text,
    start: async () => renderWorkspace("portfolio", SAVED),
  },
  {
    region: "the page message in the private-token workspace",
    text: SAVED.text,
    start: async () => renderWorkspace("zarvo", SAVED),
  },
  {
    region: "the multi-asset workspace's sync warning",
    text: `Данные не обновлены: ${errorText("API_UNAVAILABLE")}`,
    start: async () => {
      const { push } = await renderApp(portfolio(1));
      return () => push(portfolio(2, portfolioWallet(), { syncError: "API_UNAVAILABLE" }));
    },
  },
  {
    region: "the private-token workspace's sync warning",
    text: `Не удалось обновить данные. ${zarvoErrorText("API_UNAVAILABLE")}`,
    start: async () => {
      const { push } = await renderApp(zarvo(1));
      return () => push(zarvo(2, {}, { syncError: "API_UNAVAILABLE" }));
    },
  },
  {
    region: "the private-token workspace's warning of an earlier version's transfer",
    text: "Есть незавершённый перевод прежней версии. Обратитесь к администратору.",
    start: async () => {
      const { push } = await renderApp(zarvo(1));
      return () => push(zarvo(2, { legacyPending: true }));
    },
  },
  {
    region: "the transfer form's warning of a group gone from the profile",
    text: "Выбранная группа недоступна. Выберите другой счёт.",
    start: async () => {
      const { user, push } = await renderApp(portfolio(1));
      const [, , second] = screen.getAllByRole("button", { name: "Отправить" });
      await user.click(second);
      const wallet = portfolioWallet();
      const groups = GROUPS.slice(0, 1);
      return () => push(portfolio(2, { ...wallet, profile: { ...wallet.profile!, groups } }));
    },
  },
  {
    region: "the transfer form's warning of a transfer under way on the account",
    text: "По этому счёту уже выполняется перевод (3 QLN).",
    start: async () => {
      const { user, push } = await renderApp(portfolio(1));
      await user.click(screen.getByRole("button", { name: "Новый перевод" }));
      const busy = operation({ status: "submitted" }, { amount: "3", asset: "QLN" });
      return () => push(portfolio(2, portfolioWallet({ operations: [busy] })));
    },
  },
];

// Assistive technology announces text that arrives in a region it already knows, and may pass
// over a region that is inserted already holding its text.
test.each(regions)("$region waits in the page, empty, for its text", async ({ text, start }) => {
  const arrive = await start();
  const before = new Map(screen.getAllByRole("status").map((region) => [region, region.textContent]));
  await arrive();
  const speaking = await waitFor(() => {
    const found = screen.getAllByRole("status").filter((region) => region.textContent!.includes(text));
    expect(found).toHaveLength(1);
    return found[0];
  });
  expect(before.has(speaking), "the same element as before the text").toBe(true);
  expect(before.get(speaking)).toBe("");
});
