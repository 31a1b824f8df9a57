import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  test: {
    environment: "jsdom",
    // Dates in tests read the same on every machine.
    env: { TZ: "UTC" },
    globals: true,
    // Dates and times are shown in local time; tests read them in UTC.
    env: { TZ: "UTC" },
    setupFiles: ["src/test-setup.ts"],
    reporters: ["default", "./src/test-summary-reporter.ts"],
  },
});
