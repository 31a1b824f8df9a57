import { utf8ByteLength } from "../core/format";

export const MIN_PASSWORD_LENGTH = 12;
export const MAX_PASSWORD_BYTES = 1024;

export interface PasswordStrength {
  level: 0 | 1 | 2 | 3 | 4;
  label: string;
  tone: "muted" | "warning" | "info" | "success";
}

const LETTER = /[a-zA-Zа-яА-ЯёЁ]/;
// A digit or any character that is neither such a letter nor white space.
const DIGIT_OR_OTHER = /[^a-zA-Zа-яА-ЯёЁ\s]/;

function codePoints(password: string): number {
  return [...password].length;
}

function tooShort(password: string): boolean {
  return (
    codePoints(password) < MIN_PASSWORD_LENGTH || utf8ByteLength(password) < MIN_PASSWORD_LENGTH
  );
}

/** The first rule a new password breaks, or null. */
export function createPasswordError(password: string): string | null {
  if (tooShort(password)) return "Пароль должен содержать не менее 12 символов.";
  if (utf8ByteLength(password) > MAX_PASSWORD_BYTES) return "Пароль слишком длинный.";
  return null;
}

/** The five-level meter shown while a password is being chosen. */
export function passwordStrength(password: string): PasswordStrength {
  if (password === "") return { level: 0, label: "Минимум 12 символов", tone: "muted" };
  const length = codePoints(password);
  if (tooShort(password)) {
    const missing = Math.max(1, MIN_PASSWORD_LENGTH - length);
    return { level: 1, label: `Ещё ${missing} симв.`, tone: "warning" };
  }
  if (utf8ByteLength(password) > MAX_PASSWORD_BYTES) {
    return { level: 1, label: "Превышен лимит длины", tone: "warning" };
  }
  const mixed = LETTER.test(password) && DIGIT_OR_OTHER.test(password);
  if (length >= 16 && mixed) return { level: 4, label: "Отличный пароль", tone: "success" };
  if (length >= 14 || mixed) return { level: 3, label: "Надёжный пароль", tone: "success" };
  return { level: 2, label: "Допустимая длина", tone: "info" };
}
