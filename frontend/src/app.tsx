import { useEffect } from "preact/hooks";
import { HomePage } from "./pages/home";
import { PrintingSettingsPage } from "./pages/printing_settings";
import { SampleInvoicePage } from "./pages/sample_invoice";
import { basePath, routeOf, useLocation } from "./router";

const titles = {
  home: "Quorvel",
  "printing-settings": "Paramètres d'impression — Quorvel",
  "sample-invoice": "Facture FAC-2026-000142 — Quorvel",
  "not-found": "Page introuvable — Quorvel",
};

export function App() {
  const location = useLocation();
  const route = routeOf(location.pathname);
  useEffect(() => {
    document.title = titles[route];
  }, [route]);
  return (
    <div class="app">
      <header class="topbar no-print">
        <a class="brand" href={basePath}>
          <img src="/logo_quorvel.PNG" alt="" width={32} height={32} />
          <span>Quorvel</span>
        </a>
        <nav>
          <a href={`${basePath}/settings/printing`}>Impression</a>
          <a href={`${basePath}/invoices/sample`}>Facture d'exemple</a>
        </nav>
      </header>
      <main class="content">
        {route === "home" && <HomePage />}
        {route === "printing-settings" && <PrintingSettingsPage />}
        {route === "sample-invoice" && <SampleInvoicePage search={location.search} />}
        {route === "not-found" && (
          <section class="card">
            <h1>Page introuvable</h1>
            <p>
              <a href={basePath}>Retour à l'accueil</a>
            </p>
          </section>
        )}
      </main>
    </div>
  );
}
