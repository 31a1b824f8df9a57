// Stand-in until the update interface lands; the brand already places it.
export function UpdateTrigger() {
  return null;
}
