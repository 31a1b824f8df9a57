const FALLBACK = "Не удалось обновить приложение. Попробуйте проверить обновления ещё раз.";

const TEXTS: Record<string, string> = {
  UPDATE_IN_PROGRESS: "Обновление уже выполняется. Дождитесь завершения.",
  UPDATE_PLATFORM_UNSUPPORTED: "Эта сборка не поддерживает обновления на данном компьютере.",
  UPDATE_CHANNEL_MISMATCH: "Получен пакет другого приложения. Обновление отклонено.",
  UPDATE_BACKUP_FAILED:
    "Не удалось сохранить предыдущую версию приложения. Освободите место на диске и повторите обновление.",
  UPDATE_ROLLBACK_FAILED:
    "Не удалось восстановить приложение автоматически. Предыдущая версия сохранена отдельно. Ключи кошелька не изменены. Переустановите официальный пакет приложения вручную.",
  UPDATE_BUSY: "Завершите текущее действие в кошельке и повторите обновление.",
  UPDATE_PENDING_OPERATIONS:
    "Есть перевод с неподтверждённым результатом. Войдите в кошелёк и дождитесь проверки его статуса.",
  UPDATE_CHECK_FAILED: "Не удалось проверить обновления. Проверьте соединение и попробуйте снова.",
  UPDATE_DOWNLOAD_FAILED:
    "Не удалось скачать или проверить обновление. Текущая версия осталась на месте. Попробуйте снова.",
  UPDATE_INSTALL_FAILED:
    "Не удалось установить обновление. Закройте другие копии приложения и повторите попытку.",
  UPDATE_NOT_AVAILABLE: "Сначала проверьте наличие новой версии.",
  UPDATE_CONFIG_INVALID: "Обновления недоступны для этой сборки. Установите официальный выпуск Zarvo.",
  UPDATE_LOCATION_INVALID:
    "Запустите установленное приложение из рабочей папки (на macOS — из папки «Программы», не из образа диска; на Windows — не из временной папки или «Загрузок»).",
};

/** The update dialog's text for an updater code; its own fallback for any other value. */
export function updaterErrorText(code: unknown): string {
  return typeof code === "string" && Object.hasOwn(TEXTS, code) ? TEXTS[code] : FALLBACK;
}

/** Whole percent of the download, halves rounded up, at most 100; none without a usable total. */
export function updatePercentage(downloaded?: number, total?: number): number | undefined {
  if (!total || downloaded == null) return undefined;
  return Math.min(100, Math.round((downloaded * 100) / total));
}

export const NOTES_LIMIT = 6000;

/** The first `limit` UTF-16 units of the notes, one fewer when the cut would split a surrogate pair. */
export function cutNotes(notes: string, limit = NOTES_LIMIT): string {
  if (notes.length <= limit) return notes;
  const last = notes.charCodeAt(limit - 1);
  const splitsPair = last >= 0xd800 && last <= 0xdbff;
  return notes.slice(0, splitsPair ? limit - 1 : limit);
}
