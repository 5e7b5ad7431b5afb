// Debian's Chromium, headless, on a new empty profile for every run.

import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { repoRoot } from "./server.js";

const executablePath = process.env.VNX_CHROMIUM || "/usr/bin/chromium";

export async function startBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "vnx-e2e-profile-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    viewport: { width: 1280, height: 860 },
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export const artifacts = join(repoRoot, "e2e", "artifacts");

// Runs the scenario on a new page; when it fails, a screenshot of the page
// is kept in e2e/artifacts/ under the scenario's name.
export async function onPage(context, name, scenario) {
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  try {
    await scenario(page, problems);
  } catch (error) {
    mkdirSync(artifacts, { recursive: true });
    const file = join(artifacts, `${name.replace(/[^a-z0-9]+/gi, "-").toLowerCase()}.png`);
    await page.screenshot({ path: file, fullPage: true }).catch(() => {});
    error.message += `\n(screenshot: ${file})` + (problems.length ? `\n${problems.join("\n")}` : "");
    throw error;
  } finally {
    await page.close();
  }
}
