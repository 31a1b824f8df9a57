import type { FormEvent } from "react";
import type { BusyAction } from "../app/busy";
import { PasswordInput } from "./PasswordInput";
import type { PasswordFieldState } from "./useAuthFlows";

export interface ImportWalletFormProps {
  field: PasswordFieldState;
  busyAction: BusyAction;
  onImport: (event: FormEvent) => void;
}

/** The backup's password; the host then asks for the file. */
export function ImportWalletForm({ field, busyAction, onImport }: ImportWalletFormProps) {
  const busy = busyAction !== null;
  return (
    <form className="form-stack" noValidate onSubmit={onImport}>
      <div className="field-group">
        <div className="field-label-row">
          <label className="field-label" htmlFor="import-password">
            Пароль резервной копии
          </label>
        </div>
        <PasswordInput
          id="import-password"
          field={field}
          autoComplete="current-password"
          placeholder="Введите пароль от файла"
          disabled={busy}
        />
      </div>
      <button type="submit" className="btn btn-primary btn-block" disabled={busy}>
        {busyAction === "import" ? "Проверка файла…" : "Выбрать файл и восстановить"}
      </button>
    </form>
  );
}
