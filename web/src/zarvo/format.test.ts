import { counterparty, formatDateTime, formatUnits4, zarvoStatusLabel } from "./format";

test.each([
  ["0", "0"],
  ["5", "0,0005"],
  ["1500", "0,15"],
  ["10000", "1"],
  ["12345", "1,2345"],
  ["150000", "15"],
  ["123456789012345678901234567890", "12345678901234567890123456,789"],
  ["-1", "—"],
  ["007", "—"],
  ["1.5", "—"],
  [" 1", "—"],
  ["", "—"],
  [null, "—"],
  [undefined, "—"],
])("formatUnits4(%j) is %j", (units, shown) => {
  expect(formatUnits4(units)).toBe(shown);
});

test.each([
  ["2024-03-05T10:07:00Z", "05 мар., 10:07"],
  ["2024-12-31T23:59:59.999+03:00", "31 дек., 20:59"],
  ["not a date", ""],
  ["", ""],
  [null, ""],
])("formatDateTime(%j) in UTC is %j", (text, shown) => {
  expect(formatDateTime(text)).toBe(shown);
});

test("the other party is the sender of an incoming and the recipient of an outgoing transfer", () => {
  const op = { from: "0xfrom", recipient: "0xto" };
  expect(counterparty({ ...op, direction: "incoming" })).toBe("0xfrom");
  expect(counterparty({ ...op, direction: "outgoing" })).toBe("0xto");
});

test.each([
  ["saved", "Проверяем результат"],
  ["queued", "Принят"],
  ["submitted", "Ожидает подтверждения"],
  ["unknown", "Проверяем результат"],
  ["confirmed", "Подтверждён"],
  ["failed", "Не выполнен"],
])("private-token status %s reads %j", (status, label) => {
  expect(zarvoStatusLabel(status)).toBe(label);
});
