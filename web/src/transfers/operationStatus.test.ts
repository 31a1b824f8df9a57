import { errorText } from "../core/errorText";
import { accountKey, isActiveStatus, statusView } from "./operationStatus";

test.each([
  // status, failure code, label, tone, step
  ["saved", null, "Сохранено", "pending", 1, "Перевод подготовлен и ожидает отправки в сеть."],
  ["queued", null, "В очереди", "pending", 2, "Перевод поставлен в очередь на отправку."],
  ["submitted", null, "Отправлено в сеть", "pending", 3, "Ожидается подтверждение сетью. Повторно отправлять не нужно."],
  ["unknown", null, "Проверяем результат", "warning", 3, "Связь прервалась при ожидании ответа. Нажмите «Проверить статус»."],
  ["confirmed", null, "Подтверждено", "success", 4, "Перевод успешно выполнен и записан в сети."],
  ["failed", null, "Отклонено", "danger", 4, "Сеть отклонила выполнение перевода."],
  ["failed", "", "Отклонено", "danger", 4, "Сеть отклонила выполнение перевода."],
  ["failed", "RATE_LIMITED", "Отклонено", "danger", 4, errorText("RATE_LIMITED")],
  ["failed", "SOMETHING_NEW", "Отклонено", "danger", 4, errorText("UNKNOWN_ERROR")],
])("statusView of %s with failure %j", (status, failureCode, label, tone, stepIndex, detail) => {
  expect(statusView({ status, failureCode })).toEqual({ label, tone, detail, stepIndex });
});

test("active and final statuses", () => {
  expect(["saved", "queued", "submitted", "unknown"].every(isActiveStatus)).toBe(true);
  expect(["confirmed", "failed", ""].some(isActiveStatus)).toBe(false);
});

test.each([
  ["native", "g1", "native"],
  ["native", null, "native"],
  ["private", "g1", "private:g1"],
  ["private", null, "private:"],
  ["private", undefined, "private:"],
])("accountKey(%s, %j) is %s", (kind, groupId, key) => {
  expect(accountKey(kind, groupId)).toBe(key);
});
