import { defineConfig, type Plugin } from "vite";
import { readdirSync, rmSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { join } from "node:path";

const outDir = fileURLToPath(new URL("../build", import.meta.url));

// build/ is shared with the shell: its splash page lives there too. Everything else in it
// is this build's output, so the folder is emptied of all but that page first; a rebuild
// then leaves no hashed file of an earlier one behind.
const shellOwned = new Set(["splash.html"]);

function clearOwnOutput(): Plugin {
  return {
    name: "quorvel-clear-own-output",
    apply: "build",
    buildStart() {
      for (const name of readdirSync(outDir)) {
        if (!shellOwned.has(name)) rmSync(join(outDir, name), { recursive: true, force: true });
      }
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [clearOwnOutput()],
  esbuild: {
    jsx: "automatic",
    jsxImportSource: "preact",
  },
  build: {
    outDir,
    emptyOutDir: false,
    // Images stay files: the pages name them by path, and the shell serves them as such.
    assetsInlineLimit: 0,
    // One module script and nothing inline: the shell admits exactly the bundle's hash.
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: "es2020",
    rollupOptions: {
      output: { inlineDynamicImports: true },
    },
  },
  test: {
    include: ["test/**/*.test.{ts,tsx}"],
    // The page tests choose a DOM for themselves (a comment at the top of the file).
    environment: "node",
    // Whole pages drawn in a DOM are slow on a busy machine, not wrong.
    testTimeout: 30_000,
  },
});
