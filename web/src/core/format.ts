// Text helpers shared by the screens. Lengths are UTF-16 code units unless stated.

const CANONICAL_INTEGER = /^(0|[1-9][0-9]*)$/;

/** The decimal text of an integer amount of 18-decimal base units, exact; "—" for a text that is
 *  not a canonical decimal integer. */
export function formatUnits18(amount: string): string {
  if (!CANONICAL_INTEGER.test(amount)) return "—";
  const digits = amount.padStart(19, "0");
  const whole = digits.slice(0, -18);
  const fraction = digits.slice(-18).replace(/0+$/, "");
  return fraction === "" ? whole : `${whole}.${fraction}`;
}

/** A text shortened in the middle to its first `head` and last `tail` characters. */
export function shortenMiddle(text: string | null | undefined, head = 6, tail = 4): string {
  if (!text) return "—";
  if (text.length <= head + tail + 2) return text;
  return `${text.slice(0, head)}…${text.slice(text.length - tail)}`;
}

/** An address shortened for lists and chips. */
export function shortAddress(text: string | null | undefined): string {
  return text && text.length <= 16 ? text : shortenMiddle(text, 6, 4);
}

/** Bytes of the text in UTF-8; an unpaired surrogate counts as U+FFFD, three bytes. */
export function utf8ByteLength(text: string): number {
  let bytes = 0;
  for (const char of text) {
    const point = char.codePointAt(0)!;
    bytes += point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
  }
  return bytes;
}
