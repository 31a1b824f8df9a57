import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import { BackupRequiredScreen } from "../access/BackupRequiredScreen";
import { OnboardingScreen } from "../access/OnboardingScreen";
import { SignInScreen } from "../access/SignInScreen";
import { UnlockScreen } from "../access/UnlockScreen";
import { useAuthFlows } from "../access/useAuthFlows";
import { errorCode } from "../core/errorCode";
import { errorBanner, errorText } from "../core/errorText";
import { useWalletStore } from "../core/storeContext";
import type { CopyStatus, StatusBanner } from "../core/types";
import { useTransfers } from "../transfers/useTransfers";
import { PortfolioWorkspace } from "../workspace/PortfolioWorkspace";
import { ReceiveDialog } from "../workspace/ReceiveDialog";
import { ZarvoWorkspace } from "../workspace/ZarvoWorkspace";
import { BootErrorScreen } from "./BootErrorScreen";
import { BootScreen } from "./BootScreen";
import { awaitFlow, type BusyAction } from "./busy";
import { chooseScreen } from "./chooseScreen";
import { useActivityReporting } from "./useActivityReporting";
import { useScreenFocus } from "./useScreenFocus";
import { useTheme } from "./useTheme";

const START_FAILED = "Не удалось запустить кошелёк. Закройте приложение и откройте его снова.";
const COPIED_FOR_MS = 2500;

/** The root: connects to the host, owns what the screens share and shows one screen. */
export function App() {
  const store = useWalletStore();
  const view = useSyncExternalStore(store.subscribe, store.getSnapshot);
  const [connecting, setConnecting] = useState(true);
  const [bootError, setBootError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [theme, onTheme] = useTheme();
  const [busyAction, setBusyAction] = useState<BusyAction>(null);
  const [statusBanner, setStatusBanner] = useState<StatusBanner | null>(null);
  const [copyStatus, setCopyStatus] = useState<CopyStatus>("idle");
  const dialogTriggerRef = useRef<HTMLElement | null>(null);
  const [receiveOpen, setReceiveOpen] = useState(false);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    let superseded = false;
    let unlisten: (() => Promise<void>) | null = null;
    setConnecting(true);
    store.connect().then(
      (stop) => {
        if (superseded) {
          void stop();
          return;
        }
        unlisten = stop;
        setBootError(null);
        setConnecting(false);
      },
      (rejection) => {
        if (superseded) return;
        const unknown = errorCode(rejection) === "UNKNOWN_ERROR";
        setBootError(unknown ? START_FAILED : errorText(rejection));
        setConnecting(false);
      },
    );
    return () => {
      superseded = true;
      if (unlisten) void unlisten();
    };
  }, [store, attempt]);

  useActivityReporting(store, view);

  const locked = view?.wallet.locked ?? true;
  const authenticated = view?.wallet.authenticated ?? false;
  useEffect(() => {
    if (locked || !authenticated) setReceiveOpen(false);
  }, [locked, authenticated]);

  useEffect(() => () => clearTimeout(copyTimer.current), []);

  const auth = useAuthFlows({ appState: view, busyAction, setBusyAction, setStatusBanner });
  const transfers = useTransfers({
    appState: view,
    busyAction,
    setBusyAction,
    setStatusBanner,
    dialogTriggerRef,
  });

  const startFlow = useCallback(async (name: string, call: () => Promise<unknown>) => {
    setBusyAction(name);
    setStatusBanner(null);
    await awaitFlow({ setBusyAction, setStatusBanner }, name, call);
  }, []);

  // The lock may take over from any other action; refresh starts only when nothing runs.
  const onLock = useCallback(() => {
    if (busyAction !== "lock") void startFlow("lock", () => store.lock());
  }, [busyAction, startFlow, store]);

  const onRefresh = useCallback(() => {
    if (busyAction === null) void startFlow("refresh", () => store.refresh());
  }, [busyAction, startFlow, store]);

  const onCopy = useCallback(async () => {
    clearTimeout(copyTimer.current);
    setCopyStatus("idle");
    try {
      await store.copyAddress();
      setCopyStatus("copied");
      copyTimer.current = setTimeout(
        () => setCopyStatus((status) => (status === "copied" ? "idle" : status)),
        COPIED_FOR_MS,
      );
    } catch (rejection) {
      setCopyStatus("error");
      setStatusBanner(errorBanner(rejection));
    }
  }, [store]);

  const onReceive = useCallback((trigger: HTMLElement) => {
    dialogTriggerRef.current = trigger;
    setReceiveOpen(true);
  }, []);

  const screen = chooseScreen({ view, connecting, bootError, busyAction });
  useScreenFocus(screen, busyAction);
  useLayoutEffect(() => {
    // The end-to-end harness waits for this mark before it looks at the page.
    if (screen !== null && screen !== "boot") document.documentElement.dataset.ready = "1";
  }, [screen]);

  const address = view?.wallet.address ?? null;
  const receiveDialog =
    receiveOpen && view !== null && address !== null ? (
      <ReceiveDialog
        returnFocusTo={dialogTriggerRef.current}
        address={address}
        symbol={view.wallet.network.nativeSymbol}
        networkName={view.wallet.network.name}
        copyStatus={copyStatus}
        onCopy={onCopy}
        onClose={() => setReceiveOpen(false)}
      />
    ) : null;
  const themed = { theme, onTheme };

  if (screen === "boot") return <BootScreen {...themed} />;
  if (screen === "bootError") {
    return (
      <BootErrorScreen
        {...themed}
        message={bootError ?? ""}
        onRetry={() => setAttempt((n) => n + 1)}
      />
    );
  }
  // Every other screen is chosen from a view.
  if (screen === null || view === null) return null;
  const { wallet } = view;
  switch (screen) {
    case "onboarding":
      return (
        <OnboardingScreen
          {...themed}
          tab={auth.onboardTab}
          onTabChange={auth.changeOnboardTab}
          busyAction={busyAction}
          statusBanner={statusBanner}
          {...auth.passwordField}
          confirmation={auth.confirmation}
          onConfirmationChange={auth.setConfirmation}
          onCreate={auth.handleCreateWallet}
          onImport={auth.handleImportWallet}
        />
      );
    case "unlock":
      return (
        <UnlockScreen
          {...themed}
          locked={wallet.locked}
          busyAction={busyAction}
          statusBanner={statusBanner}
          {...auth.passwordField}
          onUnlock={auth.handleUnlock}
        />
      );
    case "backup":
      return (
        <BackupRequiredScreen
          {...themed}
          busyAction={busyAction}
          statusBanner={statusBanner}
          onLock={onLock}
          onSave={auth.handleExportBackup}
        />
      );
    case "signIn":
      return (
        <SignInScreen
          {...themed}
          address={address}
          network={wallet.network}
          unregisteredNotice={auth.unregisteredNotice}
          accessCode={auth.accessCode}
          onAccessCode={auth.setAccessCode}
          busyAction={busyAction}
          statusBanner={statusBanner}
          copyStatus={copyStatus}
          onLock={onLock}
          onLogin={auth.handleLogin}
          onCopy={onCopy}
          onReceive={onReceive}
          receiveDialog={receiveDialog}
        />
      );
    case "zarvo":
      return (
        <ZarvoWorkspace
          {...themed}
          // Chosen only while the private-token state is present and enabled.
          state={wallet.zarvo!}
          address={address}
          syncError={view.syncError}
          lastSyncAt={view.lastSyncAt}
          blocked={wallet.storageBlocked}
          busy={busyAction !== null}
          statusBanner={statusBanner}
          onDismissStatus={() => setStatusBanner(null)}
          onRefresh={onRefresh}
          onLock={onLock}
        />
      );
    case "portfolio":
      return (
        <PortfolioWorkspace
          {...themed}
          snap={wallet}
          syncError={view.syncError}
          lastSyncAt={view.lastSyncAt}
          busyAction={busyAction}
          statusBanner={statusBanner}
          onDismissStatus={() => setStatusBanner(null)}
          onRefresh={onRefresh}
          onLock={onLock}
          onReceive={onReceive}
          receiveDialog={receiveDialog}
          transfers={transfers}
        />
      );
  }
}
