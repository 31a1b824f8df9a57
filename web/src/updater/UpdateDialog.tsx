import type { UpdaterView } from "./updaterContext";
import { LiveRegion } from "../widgets/LiveRegion";
import { Modal } from "../widgets/Modal";
import { cutNotes, updatePercentage, updaterErrorText } from "./updateText";

export type UpdateCommand = "updater_check" | "updater_install";

export interface UpdateDialogProps {
  state: UpdaterView;
  productTitle: string;
  actionError: string | null;
  running: boolean;
  returnFocusTo: HTMLElement | null;
  onClose: () => void;
  onAction: (command: UpdateCommand) => void;
}

/** The update dialog: what the updater is doing, the offered release, and check or install. */
export function UpdateDialog({
  state,
  productTitle,
  actionError,
  running,
  returnFocusTo,
  onClose,
  onAction,
}: UpdateDialogProps) {
  const lockedPhase = state.status === "downloading" || state.status === "installing";
  const waiting = lockedPhase || running || state.status === "checking";
  const showError = actionError !== null || state.status === "error";
  return (
    <Modal
      title={`Обновления ${productTitle}`}
      subtitle={`Установлена версия ${state.currentVersion}`}
      onClose={onClose}
      returnFocusTo={returnFocusTo}
      disableClose={lockedPhase || running}
    >
      <div className="update-content">
        {/* The same region in every status, so the next status is announced; empty in
            "error", where the style sheet keeps it out of the grid's gaps. */}
        <LiveRegion>
          <StatusPart state={state} />
        </LiveRegion>
        {showError && (
          <div className="update-error" role="alert">
            {actionError ?? updaterErrorText(state.error)}
          </div>
        )}
        <div className="update-actions">
          <button
            type="button"
            className="btn btn-subtle"
            disabled={lockedPhase || running}
            onClick={onClose}
          >
            Позже
          </button>
          {state.status === "available" ? (
            <button
              type="button"
              className="btn btn-primary"
              disabled={waiting}
              onClick={() => onAction("updater_install")}
            >
              Обновить и перезапустить
            </button>
          ) : (
            <button
              type="button"
              className="btn btn-primary"
              disabled={waiting}
              onClick={() => onAction("updater_check")}
            >
              {waiting ? "Подождите…" : "Проверить обновления"}
            </button>
          )}
        </div>
      </div>
    </Modal>
  );
}

function StatusPart({ state }: { state: UpdaterView }) {
  switch (state.status) {
    case "idle":
      return (
        <p>Проверяйте новые версии здесь. Приложение также проверяет обновления автоматически.</p>
      );
    case "checking":
      return <p>Проверяем обновления…</p>;
    case "upToDate":
      return <p>У вас актуальная версия.</p>;
    case "available":
      return (
        <>
          <h3>{`Доступна версия ${state.version ?? ""}`}</h3>
          {/* Plain text, never markup; the cut keeps surrogate pairs whole. */}
          {state.notes && <div className="update-notes">{cutNotes(state.notes)}</div>}
          <p className="update-hint">
            Кошелёк заблокируется, приложение обновится и перезапустится. Ключи и история
            останутся на этом устройстве.
          </p>
        </>
      );
    case "downloading": {
      const percent = updatePercentage(state.downloaded ?? undefined, state.total ?? undefined);
      return (
        <>
          <p>{`Скачиваем обновление${percent === undefined ? "…" : ` · ${percent}%`}`}</p>
          <progress aria-label="Скачивание обновления" max={100} value={percent} />
        </>
      );
    }
    case "installing":
      return <p>Устанавливаем обновление. Приложение перезапустится…</p>;
    case "error":
      // The error paragraph below says it all.
      return null;
  }
}
