import { StrictMode } from "react";
import "./styles.css";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { UpdaterProvider } from "./updater/UpdaterProvider";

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
