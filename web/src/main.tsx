import { StrictMode } from "react";
import "./styles.css";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { pageStore } from "./core/storeContext";
import { UpdaterProvider } from "./updater/UpdaterProvider";

/** How long the first render waits for the host's first view; it usually comes within a few
 *  milliseconds. */
const FIRST_VIEW_WAIT_MS = 250;

// With the view at hand the first render draws the right screen, not the boot screen and then
// it; the state is asked for before React starts, not in an effect after its first paint.
const firstView = pageStore.connectEarly();
const waited = new Promise((resolve) => setTimeout(resolve, FIRST_VIEW_WAIT_MS));

const root = document.getElementById("root");
if (root) {
  void Promise.race([firstView, waited]).then(() =>
    createRoot(root).render(
      <StrictMode>
        <UpdaterProvider>
          <App />
        </UpdaterProvider>
      </StrictMode>,
    ),
  );
}
