import { errorCode } from "../core/errorCode";
import { errorText } from "../core/errorText";

const TEXTS: Record<string, string> = {
  INVALID_AMOUNT: "Введите положительную сумму с точностью до 4 знаков.",
  INVALID_ADDRESS: "Проверьте адрес получателя.",
  SELF_TRANSFER: "Укажите адрес другого кошелька.",
  RECIPIENT_FORBIDDEN: "Этот адрес не может получать Z. Сверьте адрес с получателем.",
  INSUFFICIENT_FUNDS: "На балансе недостаточно Z.",
  TRANSFER_PENDING: "Предыдущий перевод ещё проверяется.",
  LEGACY_TRANSFER_PENDING: "Есть незавершённый перевод прежней версии. Обратитесь к администратору.",
  DRAFT_NOT_READY: "Сеть пока не подготовила перевод. Попробуйте снова.",
  DRAFT_CANCELLED: "Подготовка перевода отменена.",
  DRAFT_NOT_FOUND: "Черновик перевода истёк. Подготовьте перевод заново.",
  INVALID_ZARVO_ASSEMBLY: "Не удалось проверить данные перевода. Средства не отправлены.",
  ZARVO_WALLET_NOT_ROUTED: "Адрес ещё не подключён к переводам Z. Обратитесь к администратору.",
  WALLET_UPDATE_REQUIRED: "Обновите приложение Zarvo для выполнения этой операции.",
};

/** The private-token workspace's text for a code or a rejection; the general table otherwise. */
export function zarvoErrorText(value: unknown): string {
  const code = typeof value === "string" ? value : errorCode(value);
  return Object.hasOwn(TEXTS, code) ? TEXTS[code] : errorText(code);
}

/** The form field an error is about, if any. */
export type ZarvoErrorField = "recipient" | "amount";

const FIELDS: Record<string, ZarvoErrorField> = {
  INVALID_AMOUNT: "amount",
  INSUFFICIENT_FUNDS: "amount",
  INVALID_ADDRESS: "recipient",
  SELF_TRANSFER: "recipient",
  RECIPIENT_FORBIDDEN: "recipient",
};

export interface ZarvoError {
  text: string;
  field: ZarvoErrorField | null;
}

/** The text of a code or a rejection with the send form's field it is about. */
export function zarvoError(value: unknown): ZarvoError {
  const code = typeof value === "string" ? value : errorCode(value);
  return { text: zarvoErrorText(code), field: Object.hasOwn(FIELDS, code) ? FIELDS[code] : null };
}
