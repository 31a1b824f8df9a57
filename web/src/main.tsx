import { StrictMode } from "react";
import "./styles.css";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { pageStore } from "./core/storeContext";
import { UpdaterProvider } from "./updater/UpdaterProvider";

// The host answers while React renders its first frame, not after it.
pageStore.connectEarly();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <UpdaterProvider>
        <App />
      </UpdaterProvider>
    </StrictMode>,
  );
}
