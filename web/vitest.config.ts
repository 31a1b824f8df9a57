import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  test: {
    environment: "jsdom",
    // Dates in tests read the same on every machine.
    env: { TZ: "UTC" },
    // Machines running several suites at once make single cases slow, not wrong.
    testTimeout: 20_000,
    globals: true,
    setupFiles: ["src/test-setup.ts"],
    reporters: ["default", "./src/test-summary-reporter.ts"],
  },
});
