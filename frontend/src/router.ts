// Client-side routes under /app, on the history API.

import { useEffect, useState } from "preact/hooks";

export const basePath = "/app";

export type Route = "home" | "printing-settings" | "sample-invoice" | "not-found";

export function routeOf(pathname: string): Route {
  const path = pathname.replace(/\/+$/, "") || "/";
  switch (path) {
    case basePath:
    case "/":
    case "/index.html":
      return "home";
    case `${basePath}/settings/printing`:
      return "printing-settings";
    case `${basePath}/invoices/sample`:
      return "sample-invoice";
    default:
      return "not-found";
  }
}

const listeners = new Set<() => void>();

export function navigate(url: string): void {
  try {
    history.pushState(null, "", url);
  } catch {
    // An origin whose history refuses the address: an ordinary page load still gets there.
    location.assign(url);
    return;
  }
  listeners.forEach((listener) => listener());
}

/** The current location; re-renders on navigation and on the browser's back and forward. */
export function useLocation(): Location {
  const [, setTick] = useState(0);
  useEffect(() => {
    const update = () => setTick((n) => n + 1);
    listeners.add(update);
    window.addEventListener("popstate", update);
    return () => {
      listeners.delete(update);
      window.removeEventListener("popstate", update);
    };
  }, []);
  return window.location;
}

/** Plain links of this origin under /app move through history instead of reloading the page. */
export function interceptLinks(root: HTMLElement): void {
  root.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    const link = (event.target as Element | null)?.closest?.("a");
    if (!link || link.target || link.hasAttribute("download")) return;
    const url = new URL(link.href, location.href);
    if (url.origin !== location.origin || !url.pathname.startsWith(basePath)) return;
    event.preventDefault();
    navigate(url.pathname + url.search + url.hash);
  });
}
