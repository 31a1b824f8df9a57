/** Base units per Z: the private token has 4 decimals. */
const DECIMALS = 4;

/** The decimal-comma text of an integer amount of Z base units; "—" for anything else. */
export function formatUnits4(units: string | null | undefined): string {
  if (units == null || !/^(0|[1-9][0-9]*)$/.test(units)) return "—";
  const padded = units.padStart(DECIMALS + 1, "0");
  const whole = padded.slice(0, -DECIMALS);
  const fraction = padded.slice(-DECIMALS).replace(/0+$/, "");
  return fraction ? `${whole},${fraction}` : whole;
}

/** Local date and time of an RFC 3339 text in the Russian format; empty when it does not parse. */
export function formatDateTime(text: string | null | undefined): string {
  if (!text) return "";
  const time = Date.parse(text);
  if (Number.isNaN(time)) return "";
  return new Date(time).toLocaleString("ru-RU", {
    day: "2-digit",
    month: "short",
    hour: "2-digit",
    minute: "2-digit",
  });
}

export interface Party {
  direction: string;
  from: string;
  recipient: string;
}

/** The other side of a private-token transfer. */
export function counterparty(op: Party): string {
  return op.direction === "incoming" ? op.from : op.recipient;
}

const STATUS_LABELS: Record<string, string> = {
  saved: "Проверяем результат",
  queued: "Принят",
  submitted: "Ожидает подтверждения",
  unknown: "Проверяем результат",
  confirmed: "Подтверждён",
  failed: "Не выполнен",
};

export function zarvoStatusLabel(status: string): string {
  return STATUS_LABELS[status] ?? STATUS_LABELS.unknown;
}
