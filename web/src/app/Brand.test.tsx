import { render, screen } from "@testing-library/react";
import { UpdaterContext, type UpdaterView } from "../updater/updaterContext";
import { Brand } from "./Brand";

test("the product title reads Zarvo Beta only on the beta channel", () => {
  const cases: [UpdaterView | null, string][] = [
    [null, "Zarvo"],
    [{ status: "idle", currentVersion: "0.3.0" }, "Zarvo"],
    [{ status: "idle", currentVersion: "0.3.0", channel: "stable" }, "Zarvo"],
    [{ status: "idle", currentVersion: "0.3.0", channel: "Beta" }, "Zarvo"],
    [{ status: "upToDate", currentVersion: "0.3.1", channel: "beta" }, "Zarvo Beta"],
  ];
  for (const [state, title] of cases) {
    const value = state && { state, open: () => undefined };
    const { unmount } = render(
      <UpdaterContext value={value}>
        <Brand />
      </UpdaterContext>,
    );
    expect(screen.getByText(/^Zarvo/).textContent, JSON.stringify(state)).toBe(title);
    unmount();
  }
});
