import { errorText } from "../core/errorText";

export type TransferKind = "native" | "private";

const ACTIVE_STATUSES = new Set(["saved", "queued", "submitted", "unknown"]);

/** True for the statuses a transfer can still leave; "confirmed" and "failed" are final. */
export function isActiveStatus(status: string): boolean {
  return ACTIVE_STATUSES.has(status);
}

/** Two transfers compete for one account exactly when their keys are equal. */
export function accountKey(kind: string, groupId?: string | null): string {
  return kind === "native" ? "native" : `private:${groupId ?? ""}`;
}

export type StatusTone = "pending" | "warning" | "success" | "danger";

export interface StatusView {
  label: string;
  tone: StatusTone;
  detail: string;
  /** 1 to 4: how far along the four receipt steps the operation is. */
  stepIndex: number;
}

const STATUS_VIEWS: Record<string, StatusView> = {
  saved: {
    label: "Сохранено",
    tone: "pending",
    detail: "Перевод подготовлен и ожидает отправки в сеть.",
    stepIndex: 1,
  },
  queued: {
    label: "В очереди",
    tone: "pending",
    detail: "Перевод поставлен в очередь на отправку.",
    stepIndex: 2,
  },
  submitted: {
    label: "Отправлено в сеть",
    tone: "pending",
    detail: "Ожидается подтверждение сетью. Повторно отправлять не нужно.",
    stepIndex: 3,
  },
  unknown: {
    label: "Проверяем результат",
    tone: "warning",
    detail: "Связь прервалась при ожидании ответа. Нажмите «Проверить статус».",
    stepIndex: 3,
  },
  confirmed: {
    label: "Подтверждено",
    tone: "success",
    detail: "Перевод успешно выполнен и записан в сети.",
    stepIndex: 4,
  },
};

/** Label, tone, explanation and receipt step of a multi-asset operation. */
export function statusView(op: { status: string; failureCode?: string | null }): StatusView {
  if (op.status === "failed") {
    return {
      label: "Отклонено",
      tone: "danger",
      detail: op.failureCode ? errorText(op.failureCode) : "Сеть отклонила выполнение перевода.",
      stepIndex: 4,
    };
  }
  return STATUS_VIEWS[op.status] ?? STATUS_VIEWS.unknown;
}
