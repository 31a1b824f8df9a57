import { useCallback, useLayoutEffect, useState } from "react";
import type { Theme } from "../core/types";

const KEY = "zarvo-theme";

function storedTheme(): Theme {
  try {
    return localStorage.getItem(KEY) === "light" ? "light" : "dark";
  } catch {
    return "dark";
  }
}

/** The colour theme: read once from local storage, put on the root element and stored back on
 *  every change. Storage failures only cost the remembered choice. */
export function useTheme(): [Theme, () => void] {
  const [theme, setTheme] = useState(storedTheme);
  // Before the first paint, so a light choice never flashes dark.
  useLayoutEffect(() => {
    document.documentElement.dataset.theme = theme;
    try {
      localStorage.setItem(KEY, theme);
    } catch {
      // The choice still holds for this page.
    }
  }, [theme]);
  const toggle = useCallback(
    () => setTheme((current) => (current === "light" ? "dark" : "light")),
    [],
  );
  return [theme, toggle];
}
