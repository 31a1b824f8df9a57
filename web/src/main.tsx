import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import "./placeholder.css";

declare global {
  interface Window {
    __ZARVO__: { invoke(cmd: string, args: object): Promise<unknown> };
  }
}

// Stand-in until the wallet interface lands: shows the host's answer to "wallet_state".
function App() {
  const [answer, setAnswer] = useState("");
  useEffect(() => {
    document.documentElement.dataset.ready = "1";
    window.__ZARVO__.invoke("wallet_state", {}).then(
      (view) => setAnswer(JSON.stringify(view, null, 2)),
      (error: unknown) => setAnswer(JSON.stringify({ error }, null, 2)),
    );
  }, []);
  return (
    <main>
      <h1>Zarvo</h1>
      <pre aria-label="wallet_state">{answer}</pre>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(<App />);
