import { useUpdaterContext } from "./updaterContext";

/** The small button under the product name: the running version, or the offered one. */
export function UpdateTrigger() {
  const context = useUpdaterContext();
  if (!context) return null;
  const { state, open } = context;
  const available = state.status === "available";
  return (
    <button
      type="button"
      className={`update-trigger${available ? " update-available" : ""}`}
      // Named by its visible text, so that speech control finds it by what it shows; the longer
      // wording describes it.
      title={available ? `Доступно обновление ${state.version ?? ""}` : "Обновления приложения"}
      onClick={(event) => open(event.currentTarget)}
    >
      {available ? `Доступна ${state.version ?? ""}` : `${state.currentVersion} · Обновления`}
    </button>
  );
}
