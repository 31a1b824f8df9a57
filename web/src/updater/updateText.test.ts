import { cutNotes, updatePercentage, updaterErrorText } from "./updateText";

const FALLBACK = "Не удалось обновить приложение. Попробуйте проверить обновления ещё раз.";

test.each([
  ["UPDATE_BUSY", "Завершите текущее действие в кошельке и повторите обновление."],
  ["UPDATE_IN_PROGRESS", "Обновление уже выполняется. Дождитесь завершения."],
  ["UPDATE_NOT_AVAILABLE", "Сначала проверьте наличие новой версии."],
  ["CORE_UNAVAILABLE", FALLBACK],
  ["NATIVE_TASK_FAILED", FALLBACK],
  ["update_busy", FALLBACK],
  ["toString", FALLBACK],
  ["", FALLBACK],
  [undefined, FALLBACK],
  [7, FALLBACK],
])("updaterErrorText(%j)", (code, text) => {
  expect(updaterErrorText(code)).toBe(text);
});

test.each([
  // downloaded, total, percent
  [undefined, undefined, undefined],
  [10, undefined, undefined],
  [10, 0, undefined],
  [undefined, 100, undefined],
  [0, 100, 0],
  [1, 8, 13], // 12.5 rounds up
  [1, 200, 1], // 0.5 rounds up
  [1, 201, 0],
  [333, 1000, 33],
  [999, 1000, 100],
  [150, 100, 100],
])("downloaded %j of %j is %j percent", (downloaded, total, percent) => {
  expect(updatePercentage(downloaded, total)).toBe(percent);
});

describe("release notes", () => {
  test("7000 units are cut to their first 6000", () => {
    const notes = "a".repeat(5999) + "b" + "c".repeat(1000);
    expect(cutNotes(notes)).toBe("a".repeat(5999) + "b");
  });

  test("notes at the limit stay whole, a pair ending exactly at the limit included", () => {
    const notes = "a".repeat(5998) + "😀";
    expect(cutNotes(notes)).toBe(notes);
  });

  test("a cut that would split a surrogate pair keeps the whole character out", () => {
    const notes = "a".repeat(5999) + "😀" + "tail";
    const cut = cutNotes(notes);
    expect(cut).toBe("a".repeat(5999));
  });

  test("a pair that ends at the limit is kept", () => {
    const notes = "a".repeat(5998) + "😀" + "tail";
    expect(cutNotes(notes)).toBe("a".repeat(5998) + "😀");
  });
});
