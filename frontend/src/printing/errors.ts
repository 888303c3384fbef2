/** A failure whose text is the page's own and may be shown to the user as it is. */
export class UserError extends Error {
  override name = "UserError";
}

export const Texts = {
  noPrinterFound: "Aucune imprimante trouvée",
  invalidChoice: "Sélection invalide",
  missingAddress: "Adresse imprimante manquante",
  networkOnWeb: "Impression réseau non supportée sur le Web.",
  unknownKind: "Type de connexion inconnu.",
  fallbackLog: "Erreur d'impression, basculement vers le fallback :",
  printerErrorLog: "Erreur imprimante",
  choosePrompt: "Choisissez une imprimante :",
} as const;
