/** The error code of a command's rejection: its string "code" member, else "UNKNOWN_ERROR". */
export function errorCode(rejection: unknown): string {
  if (typeof rejection === "object" && rejection !== null && "code" in rejection) {
    const code = (rejection as { code: unknown }).code;
    if (typeof code === "string") return code;
  }
  return "UNKNOWN_ERROR";
}
