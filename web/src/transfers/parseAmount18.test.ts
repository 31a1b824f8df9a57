import { parseAmount18 } from "./parseAmount18";

const NOT_A_NUMBER = "Введите корректное положительное число.";
const ZERO = "Сумма должна быть больше нуля.";
const TOO_PRECISE = "Допускается не более 18 знаков после десятичного разделителя.";

test.each([
  // input, valid, normalized, error
  [" 1,5 ", true, "1.5", ""],
  ["007.500", true, "7.5", ""],
  ["0.0", false, "0", ZERO],
  ["0,000", false, "0", ZERO],
  ["000", false, "0", ZERO],
  ["10", true, "10", ""],
  ["100.000", true, "100", ""],
  ["0.000000000000000001", true, "0.000000000000000001", ""],
  ["1." + "0".repeat(18), true, "1", ""],
  ["1." + "0".repeat(19), false, "1." + "0".repeat(19), TOO_PRECISE],
  ["0." + "1".repeat(19), false, "0." + "1".repeat(19), TOO_PRECISE],
  ["", false, "", "Укажите сумму перевода."],
  ["   ", false, "", "Укажите сумму перевода."],
  ["1,000.5", false, "1.000.5", NOT_A_NUMBER],
  ["1,5,5", false, "1.5,5", NOT_A_NUMBER],
  [".5", false, ".5", NOT_A_NUMBER],
  ["5.", false, "5.", NOT_A_NUMBER],
  ["-1", false, "-1", NOT_A_NUMBER],
  ["+1", false, "+1", NOT_A_NUMBER],
  ["1e3", false, "1e3", NOT_A_NUMBER],
  ["1 000", false, "1 000", NOT_A_NUMBER],
  ["١٢", false, "١٢", NOT_A_NUMBER],
])("parseAmount18(%j)", (input, valid, normalized, error) => {
  expect(parseAmount18(input)).toEqual({ valid, normalized, error });
});
