import { formatUnits18, shortAddress, shortenMiddle, utf8ByteLength } from "./format";

const ADDRESS = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";

test("formatUnits18 writes base units as an exact decimal", () => {
  const cases: [string, string][] = [
    ["0", "0"],
    ["1", "0.000000000000000001"],
    ["1" + "0".repeat(18), "1"],
    ["15" + "0".repeat(17), "1.5"],
    ["123" + "0".repeat(18), "123"],
    ["999999999999999999", "0.999999999999999999"],
    ["123456789012345678901234567890", "123456789012.34567890123456789"],
    ["007", "—"],
    ["00", "—"],
    ["-1", "—"],
    ["+1", "—"],
    ["", "—"],
    [" 1", "—"],
    ["1.0", "—"],
    ["1e18", "—"],
    ["١", "—"],
  ];
  for (const [amount, text] of cases) expect(formatUnits18(amount), amount).toBe(text);
});

test("shortAddress keeps short texts and shortens long ones to 6, an ellipsis and 4", () => {
  const cases: [string | null | undefined, string][] = [
    [ADDRESS, "0x5aAe…eAed"],
    ["0123456789abcdef", "0123456789abcdef"],
    ["0123456789abcdefg", "012345…defg"],
    ["", "—"],
    [null, "—"],
    [undefined, "—"],
  ];
  for (const [text, short] of cases) expect(shortAddress(text), String(text)).toBe(short);
});

test("shortenMiddle keeps texts up to head + tail + 2 characters", () => {
  const cases: [string | null, number, number, string][] = [
    ["abcdefghijkl", 6, 4, "abcdefghijkl"],
    ["abcdefghijklm", 6, 4, "abcdef…jklm"],
    ["a".repeat(18), 10, 6, "a".repeat(18)],
    ["0123456789abcdefghi", 10, 6, "0123456789…defghi"],
    ["", 10, 6, "—"],
    [null, 6, 4, "—"],
  ];
  for (const [text, head, tail, short] of cases) {
    expect(shortenMiddle(text, head, tail), String(text)).toBe(short);
  }
  expect(shortenMiddle("abcdefghijklm")).toBe("abcdef…jklm");
});

test("utf8ByteLength counts UTF-8 bytes, a lone surrogate as three", () => {
  const cases: [string, number][] = [
    ["", 0],
    ["abc", 3],
    ["пароль", 12],
    ["€", 3],
    ["😀", 4],
    ["\uD83D", 3],
    ["\uDE00a", 4],
    ["ё1 ", 4],
  ];
  for (const [text, bytes] of cases) expect(utf8ByteLength(text), text).toBe(bytes);
});
