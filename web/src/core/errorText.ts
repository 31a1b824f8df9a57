import { errorCode } from "./errorCode";
import type { StatusBanner } from "./types";

const TEXTS = new Map<string, string>([
  ["UPDATE_IN_PROGRESS", "Устанавливается обновление. Дождитесь перезапуска приложения."],
  ["API_UNAVAILABLE", "Нет связи с сетью. Проверьте подключение и повторите попытку."],
  ["API_REJECTED", "Сеть не приняла запрос. Обновите данные и проверьте состояние операции."],
  [
    "WALLET_UNREGISTERED",
    "Введите код доступа от владельца организации. Если доступ отключён, обратитесь к владельцу.",
  ],
  [
    "INVALID_ACCESS_CODE",
    "Код доступа недействителен. Проверьте его или запросите у владельца организации.",
  ],
  [
    "ACCOUNT_CONFLICT",
    "Адрес уже привязан к другой организации или отключён. Обратитесь к владельцу.",
  ],
  ["ACCESS_DENIED", "Доступ к этому действию недоступен. Обратитесь к администратору сети."],
  ["SESSION_EXPIRED", "Сессия закончилась. Войдите в сеть снова."],
  ["AUTH_REQUIRED", "Войдите в сеть, чтобы продолжить."],
  ["LOGIN_REQUIRED", "Войдите в сеть, чтобы продолжить."],
  ["WALLET_LOCKED", "Разблокируйте кошелёк, чтобы продолжить."],
  ["LOCKED", "Разблокируйте кошелёк, чтобы продолжить."],
  ["APP_DATA_BUSY", "Профиль кошелька уже открыт в другом окне Zarvo."],
  ["OPERATION_PENDING", "Предыдущий перевод этого актива ещё проверяется."],
  ["STALE_NONCE", "Данные изменились. Обновите их перед новым подтверждением."],
  ["INSUFFICIENT_BALANCE", "Недостаточно средств для этой суммы."],
  ["RATE_LIMITED", "Слишком много попыток. Подождите минуту."],
  ["INVALID_RECIPIENT", "Введите 0x и 40 шестнадцатеричных символов."],
  ["INVALID_RECIPIENT_CHECKSUM", "Контрольная сумма адреса не совпала. Скопируйте адрес заново."],
  [
    "RECIPIENT_FORBIDDEN",
    "Перевод на этот адрес для выбранного актива недоступен. Сверьте адрес и актив.",
  ],
  ["INVALID_AMOUNT", "Введите положительную сумму, не более 18 знаков после точки."],
  ["DRAFT_EXPIRED", "Время подтверждения истекло. Подготовьте перевод снова."],
  ["STALE_ACTION", "Состояние кошелька изменилось. Повторите действие."],
  ["STALE_TICKET", "Состояние кошелька изменилось. Повторите действие."],
  ["STALE_UNLOCK", "Разблокировка отменена."],
  // A dismissed file dialog is no error; the flows show their own notice or nothing.
  ["DIALOG_CANCELLED", ""],
  ["WALLET_EXISTS", "Кошелёк уже существует. Текущий файл сохранён."],
  ["BACKUP_REQUIRED", "Сохраните резервную копию, чтобы войти в кошелёк."],
  ["BACKUP_INSIDE_WALLET", "Выберите папку вне папки данных Zarvo."],
  ["INVALID_BACKUP_PATH", "Не удалось открыть папку для копии. Выберите другую папку."],
  [
    "DESTINATION_EXISTS_OR_WRITE_FAILED",
    "Файл с таким именем уже есть или папка недоступна для записи. Выберите другое имя или папку.",
  ],
  [
    "STORAGE_BLOCKED",
    "Не удалось надёжно сохранить данные. Перезапустите приложение, не повторяя перевод.",
  ],
  [
    "STORAGE_BLOCKED_REOPEN_REQUIRED",
    "Не удалось надёжно сохранить данные. Перезапустите приложение, не повторяя перевод.",
  ],
  [
    "HISTORY_FULL",
    "История достигла лимита. Обратитесь к администратору; незавершённые переводы сохранены.",
  ],
  ["CLIPBOARD_FAILED", "Не удалось скопировать адрес."],
  ["EXPLORER_UNAVAILABLE", "Не удалось открыть Blockscout для этого перевода."],
  // Messages of the key file that reach the page unchanged.
  [
    "invalid or unsupported Web3 v3 keystore",
    "Файл повреждён или имеет неподдерживаемый формат. Выберите зашифрованную копию кошелька.",
  ],
  ["invalid keystore or password", "Неверный пароль или повреждённая копия кошелька."],
  ["password must contain 12..1024 bytes", "Пароль должен содержать от 12 до 1024 байт."],
]);

const FALLBACK = "Не удалось выполнить действие. Данные кошелька сохранены; попробуйте снова.";

/** The Russian sentence for a code, or for a rejection through its code; may be empty. */
export function errorText(value: unknown): string {
  const code = typeof value === "string" ? value : errorCode(value);
  return TEXTS.get(code) ?? FALLBACK;
}

/** The error banner for a rejection, or null when its text is empty. */
export function errorBanner(rejection: unknown): StatusBanner | null {
  const text = errorText(rejection);
  return text === "" ? null : { tone: "error", text };
}
