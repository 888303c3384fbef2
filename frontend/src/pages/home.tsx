import { basePath } from "../router";

export function HomePage() {
  return (
    <section class="card home">
      <h1>Bienvenue sur Quorvel</h1>
      <p>Caisse et facturation pour votre boutique.</p>
      <ul class="home-links">
        <li>
          <a id="link-printing-settings" href={`${basePath}/settings/printing`}>
            Paramètres d'impression
          </a>
          <span>Imprimantes, format du ticket et nombre de copies.</span>
        </li>
        <li>
          <a id="link-sample-invoice" href={`${basePath}/invoices/sample`}>
            Facture d'exemple
          </a>
          <span>Une vente au comptant, à imprimer.</span>
        </li>
      </ul>
    </section>
  );
}
