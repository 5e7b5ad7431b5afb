// axe-core (pinned in e2e/package-lock.json) checks a page against the
// WCAG 2.1 A and AA rules. The server never serves it: the test hands its
// source to the page through the DevTools protocol, which no
// Content-Security-Policy of the page can refuse.

import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const source = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

export const WCAG21_AA = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];

// The violations of the page as it stands, one readable line per offending
// element: of every WCAG 2.1 A/AA rule, or of the rules named, in the whole
// document or within one element.
export async function axeViolations(page, { rules = null, within = null } = {}) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(source);
  return page.evaluate(
    async ({ rules, within, tags }) => {
      const runOnly = rules ? { type: "rule", values: rules } : { type: "tag", values: tags };
      const result = await window.axe.run(within ?? document, { runOnly, resultTypes: ["violations"] });
      return result.violations.flatMap((v) =>
        v.nodes.map((n) => `${v.id} (${v.impact}): ${n.target.join(" ")}\n    ${n.failureSummary.replace(/\n/g, "\n    ")}`),
      );
    },
    { rules, within, tags: WCAG21_AA },
  );
}

export const DESKTOP = { width: 1366, height: 768 };
export const PHONE = { width: 390, height: 844 };

// Asserts that axe finds no violation of the page as it stands, at the
// desktop and at the phone size; the page keeps its size afterwards. The
// checks run without transitions: a control that the new size brings under
// the mouse would otherwise be met half-way into its hover colours.
export async function assertAccessible(page, what, { within = null } = {}) {
  const size = page.viewportSize();
  await page.emulateMedia({ reducedMotion: "reduce" });
  try {
    for (const viewport of [DESKTOP, PHONE]) {
      await page.setViewportSize(viewport);
      const found = await axeViolations(page, { within });
      if (found.length) throw new Error(`${what} at ${viewport.width}×${viewport.height}:\n${found.join("\n")}`);
    }
  } finally {
    if (size) await page.setViewportSize(size);
    await page.emulateMedia({ reducedMotion: null });
  }
}
