import { useEffect, useState, type FormEvent } from "react";
import { flushSync } from "react-dom";
import { awaitFlow, releaseBusy, type BusyAction, type SetBusyAction } from "../app/busy";
import { errorCode } from "../core/errorCode";
import { errorBanner } from "../core/errorText";
import { utf8ByteLength } from "../core/format";
import { useWalletStore } from "../core/storeContext";
import type { AppView, StatusBanner } from "../core/types";
import { dialogOpen } from "../widgets/focus";
import { createPasswordError, MAX_PASSWORD_BYTES, MIN_PASSWORD_LENGTH } from "./passwordRules";

export type OnboardTab = "create" | "import";

export interface AuthFlowsArgs {
  appState: AppView | null;
  busyAction: BusyAction;
  setBusyAction: SetBusyAction;
  setStatusBanner: (banner: StatusBanner | null) => void;
}

export const ACCESS_CODE_MAX = 32;

/** Caps the access code at 32 characters of the code itself: white space around a pasted code
 *  does not count, so a full code with a stray space or line break keeps all its characters. */
export function capAccessCode(text: string): string {
  const code = text.trim();
  return code.length > ACCESS_CODE_MAX ? code.slice(0, ACCESS_CODE_MAX) : text;
}

/** A dismissed file dialog gives its own notice; other failures their error text. */
function dialogFailure(cancelled: string) {
  return (rejection: unknown): StatusBanner | null =>
    errorCode(rejection) === "DIALOG_CANCELLED"
      ? { tone: "info", text: cancelled }
      : errorBanner(rejection);
}

/** Form state and actions of the onboarding, unlock, backup and sign-in screens. */
export function useAuthFlows({
  appState,
  busyAction,
  setBusyAction,
  setStatusBanner,
}: AuthFlowsArgs) {
  const store = useWalletStore();
  const flow = { setBusyAction, setStatusBanner };
  const [onboardTab, setOnboardTab] = useState<OnboardTab>("create");
  const [accessCode, setAccessCodeText] = useState("");
  const [unregisteredNotice, setUnregisteredNotice] = useState(false);
  const [password, setPassword] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [showPassword, setShowPassword] = useState(false);
  // The field a failed unlock or sign-in hands the focus back to, once it is enabled again,
  // unless the user opened a dialog meanwhile: what they type would go into a hidden field.
  const [refocus, setRefocus] = useState<string | null>(null);

  const locked = appState?.wallet.locked ?? true;
  const authenticated = appState?.wallet.authenticated ?? false;
  const hasWallet = appState?.wallet.hasWallet;

  useEffect(() => {
    if (locked) {
      setUnregisteredNotice(false);
      setAccessCodeText("");
    }
    if (authenticated) setAccessCodeText("");
  }, [locked, authenticated]);

  useEffect(() => {
    setPassword("");
    setConfirmation("");
    setShowPassword(false);
  }, [onboardTab, hasWallet, locked]);

  useEffect(() => {
    if (busyAction !== null || refocus === null) return;
    if (!dialogOpen()) document.getElementById(refocus)?.focus();
    setRefocus(null);
  }, [busyAction, refocus]);

  /** Empties the password fields on screen before the secret goes to the host. */
  function takePassword(name: string): string {
    const secret = password;
    flushSync(() => {
      setPassword("");
      setConfirmation("");
      setShowPassword(false);
      setBusyAction(name);
    });
    return secret;
  }

  /** Resolves with whether it failed with something to say. */
  async function signInAttempt(): Promise<boolean> {
    const code = accessCode.trim();
    try {
      await store.login(code === "" ? undefined : code);
      setAccessCodeText("");
      setUnregisteredNotice(false);
      return false;
    } catch (error) {
      // Locked meanwhile, by the user or the idle lock: nothing to say.
      if (store.getSnapshot()?.wallet.locked ?? true) return false;
      if (errorCode(error) === "WALLET_UNREGISTERED") setUnregisteredNotice(true);
      setStatusBanner(errorBanner(error));
      return true;
    }
  }

  async function handleCreateWallet(event?: FormEvent) {
    event?.preventDefault();
    if (busyAction !== null) return;
    setStatusBanner(null);
    const rule = createPasswordError(password);
    if (rule !== null) {
      setStatusBanner({ tone: "error", text: rule });
      return;
    }
    if (password !== confirmation) {
      setStatusBanner({ tone: "error", text: "Пароли не совпадают. Проверьте ввод." });
      return;
    }
    const secret = takePassword("create");
    await awaitFlow(flow, "create", () => store.create(secret));
  }

  async function handleImportWallet(event?: FormEvent) {
    event?.preventDefault();
    if (busyAction !== null) return;
    setStatusBanner(null);
    const bytes = utf8ByteLength(password);
    if (bytes < MIN_PASSWORD_LENGTH || bytes > MAX_PASSWORD_BYTES) {
      setStatusBanner({
        tone: "error",
        text: "Проверьте длину пароля резервной копии (от 12 символов).",
      });
      return;
    }
    const secret = takePassword("import");
    await awaitFlow(
      flow,
      "import",
      async () => {
        await store.import(secret);
        setStatusBanner({
          tone: "success",
          text: "Кошелёк успешно восстановлен из резервной копии.",
        });
      },
      dialogFailure("Выбор файла отменён. Текущее состояние не изменено."),
    );
  }

  async function handleExportBackup() {
    if (busyAction !== null) return;
    setStatusBanner(null);
    setBusyAction("export");
    await awaitFlow(
      flow,
      "export",
      async () => {
        await store.export();
        setStatusBanner({ tone: "success", text: "Резервная копия успешно сохранена на диск." });
      },
      dialogFailure("Сохранение резервной копии отменено."),
    );
  }

  async function handleUnlock(event?: FormEvent) {
    event?.preventDefault();
    if (busyAction !== null) return;
    setStatusBanner(null);
    if (password === "") {
      setStatusBanner({ tone: "error", text: "Введите пароль для разблокировки." });
      return;
    }
    const secret = takePassword("unlock");
    await awaitFlow(
      flow,
      "unlock",
      async () => {
        const view = await store.unlock(secret);
        // The sign-in attempt reports its own failures and never throws.
        if (!view.wallet.locked && !view.wallet.backupRequired) await signInAttempt();
      },
      (rejection) => {
        setRefocus("unlock-password");
        return errorBanner(rejection);
      },
    );
  }

  async function handleLogin() {
    if (busyAction !== null) return;
    setBusyAction("login");
    setStatusBanner(null);
    if (await signInAttempt()) setRefocus("organization-code");
    releaseBusy(setBusyAction, "login");
  }

  return {
    onboardTab,
    changeOnboardTab: (tab: OnboardTab) => {
      setOnboardTab(tab);
      setStatusBanner(null);
    },
    passwordField: {
      password,
      showPassword,
      onPasswordChange: setPassword,
      onTogglePassword: () => setShowPassword((shown) => !shown),
    },
    confirmation,
    setConfirmation,
    unregisteredNotice,
    accessCode,
    setAccessCode: (text: string) => {
      setAccessCodeText(capAccessCode(text));
      setStatusBanner(null);
    },
    handleCreateWallet,
    handleImportWallet,
    handleExportBackup,
    handleUnlock,
    handleLogin,
  };
}

export type AuthFlows = ReturnType<typeof useAuthFlows>;
export type PasswordFieldState = AuthFlows["passwordField"];
