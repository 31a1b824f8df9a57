import { createPasswordError, passwordStrength } from "./passwordRules";

const SHORT = "Пароль должен содержать не менее 12 символов.";
const LONG = "Пароль слишком длинный.";

test("the create rule counts code points and bytes, first failing rule wins", () => {
  const cases: [string, string, string | null][] = [
    ["empty", "", SHORT],
    ["11 ASCII", "abcdefghijk", SHORT],
    ["12 ASCII", "abcdefghijkl", null],
    ["6 Cyrillic letters and 4 digits: 10 code points, 16 bytes", "пароль1234", SHORT],
    ["12 Cyrillic letters", "парольпароль", null],
    ["11 emoji: 44 bytes but 11 code points", "😀".repeat(11), SHORT],
    ["12 lone surrogates", "\uD800".repeat(12), null],
    ["1024 bytes", "a".repeat(1024), null],
    ["1025 bytes", "a".repeat(1025), LONG],
    ["1024 bytes of Cyrillic", "ж".repeat(512), null],
    ["1025 bytes of Cyrillic and a digit", "ж".repeat(512) + "1", LONG],
  ];
  for (const [name, password, error] of cases) expect(createPasswordError(password), name).toBe(error);
});

test("the strength meter's level, label and tone", () => {
  const cases: [string, string, number, string, string][] = [
    ["empty", "", 0, "Минимум 12 символов", "muted"],
    ["3 letters", "abc", 1, "Ещё 9 симв.", "warning"],
    ["11 letters", "abcdefghijk", 1, "Ещё 1 симв.", "warning"],
    ["6 Cyrillic letters and 4 digits", "пароль1234", 1, "Ещё 2 симв.", "warning"],
    ["11 emoji", "😀".repeat(11), 1, "Ещё 1 симв.", "warning"],
    ["1025 bytes", "a".repeat(1024) + "1", 1, "Превышен лимит длины", "warning"],
    ["1025 bytes of Cyrillic", "ж".repeat(512) + "1", 1, "Превышен лимит длины", "warning"],
    ["12 letters", "abcdefghijkl", 2, "Допустимая длина", "info"],
    ["13 Cyrillic letters", "абвгдеёжзийкл", 2, "Допустимая длина", "info"],
    ["12 digits, no letter", "123456789012", 2, "Допустимая длина", "info"],
    ["12 letters and digits", "abcdefghij12", 3, "Надёжный пароль", "success"],
    ["12 Cyrillic letters and a sign", "парольпароль!", 3, "Надёжный пароль", "success"],
    ["14 letters", "abcdefghijklmn", 3, "Надёжный пароль", "success"],
    ["15 letters", "abcdefghijklmno", 3, "Надёжный пароль", "success"],
    ["16 letters only", "abcdefghijklmnop", 3, "Надёжный пароль", "success"],
    ["16 digits only", "1234567890123456", 3, "Надёжный пароль", "success"],
    ["letters and spaces", "abcd efgh ijkl mnop", 3, "Надёжный пароль", "success"],
    ["letters and a no-break space", "abcdefghijklmno\u00A0", 3, "Надёжный пароль", "success"],
    ["letters and an ideographic space", "abcdefghijklmno\u3000", 3, "Надёжный пароль", "success"],
    ["letters and a line separator", "abcdefghijklmno\u2028", 3, "Надёжный пароль", "success"],
    ["letters and a byte order mark", "abcdefghijklmno\uFEFF", 3, "Надёжный пароль", "success"],
    ["16 letters and digits", "abcdefghijklmn12", 4, "Отличный пароль", "success"],
    ["16 Cyrillic with ё and digits", "ёЁжзийклмнопр123", 4, "Отличный пароль", "success"],
    ["letters and a zero-width space, which is no white space", "abcdefghijklmno\u200B", 4, "Отличный пароль", "success"],
    ["Latin letters and an accented one", "abcdefghijklmnoé", 4, "Отличный пароль", "success"],
    ["1024 bytes, mixed", "a".repeat(1023) + "1", 4, "Отличный пароль", "success"],
  ];
  for (const [name, password, level, label, tone] of cases) {
    expect(passwordStrength(password), name).toEqual({ level, label, tone });
  }
});
