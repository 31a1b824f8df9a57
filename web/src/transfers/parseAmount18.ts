export interface ParsedAmount {
  valid: boolean;
  /** The amount as the host receives it: no leading zeros, no trailing fractional zeros. */
  normalized: string;
  error: string;
}

const MAX_DECIMALS = 18;

/** The multi-asset amount rule: a positive decimal with at most 18 fractional digits. */
export function parseAmount18(text: string): ParsedAmount {
  const trimmed = text.trim().replace(",", ".");
  if (trimmed === "") {
    return { valid: false, normalized: "", error: "Укажите сумму перевода." };
  }
  if (!/^\d+(\.\d+)?$/.test(trimmed)) {
    return { valid: false, normalized: trimmed, error: "Введите корректное положительное число." };
  }
  const [wholeDigits, fractionDigits = ""] = trimmed.split(".");
  // Counted before trailing zeros go: 19 zeros are still 19 decimals.
  if (fractionDigits.length > MAX_DECIMALS) {
    return {
      valid: false,
      normalized: trimmed,
      error: "Допускается не более 18 знаков после десятичного разделителя.",
    };
  }
  const whole = wholeDigits.replace(/^0+(?=\d)/, "");
  const fraction = fractionDigits.replace(/0+$/, "");
  const normalized = fraction ? `${whole}.${fraction}` : whole;
  if (whole === "0" && !fraction) {
    return { valid: false, normalized, error: "Сумма должна быть больше нуля." };
  }
  return { valid: true, normalized, error: "" };
}
