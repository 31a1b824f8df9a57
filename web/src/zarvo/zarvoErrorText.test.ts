import { errorText } from "../core/errorText";
import { zarvoErrorText } from "./zarvoErrorText";

test.each([
  ["INVALID_AMOUNT", "Введите положительную сумму с точностью до 4 знаков."],
  ["RECIPIENT_FORBIDDEN", "Этот адрес не может получать Z. Сверьте адрес с получателем."],
  ["SELF_TRANSFER", "Укажите адрес другого кошелька."],
  ["WALLET_UPDATE_REQUIRED", "Обновите приложение Zarvo для выполнения этой операции."],
  ["STORAGE_BLOCKED", errorText("STORAGE_BLOCKED")],
  ["SESSION_EXPIRED", errorText("SESSION_EXPIRED")],
  ["NEVER_HEARD_OF", errorText("UNKNOWN_ERROR")],
  ["constructor", errorText("UNKNOWN_ERROR")],
])("zarvoErrorText(%s)", (code, text) => {
  expect(zarvoErrorText(code)).toBe(text);
  expect(zarvoErrorText({ code })).toBe(text);
});

test("a rejection without a code shows the general fallback", () => {
  expect(zarvoErrorText("Command wallet_prepare not allowed by ACL")).toBe(errorText("UNKNOWN_ERROR"));
  expect(zarvoErrorText(undefined)).toBe(errorText("UNKNOWN_ERROR"));
});
