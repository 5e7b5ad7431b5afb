// The main road through a real browser: sign in, create a project, see
// its dashboard, create a test case with two steps, find it in the list,
// open it, its first version and its history. A project and a case named
// like markup must show as text on every page of the road.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import net from "node:net";
import { chromium } from "playwright-core";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const bin = process.env.VNX_BIN || join(root, "build/asan/bin");
const user = { name: "road.tester", password: "A long and good password 1" };
const XSS = "<img src=x onerror=alert(1)>";

let server;
let browser;
let base;
let dataDir;

function freePort() {
  return new Promise((ok, fail) => {
    const s = net.createServer();
    s.once("error", fail);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

async function waitForServer(url) {
  for (let i = 0; i < 600; i++) {
    try {
      const r = await fetch(url);
      if (r.status < 500) return;
    } catch {
      // not listening yet
    }
    if (server.exitCode !== null) throw new Error(`the server ended with ${server.exitCode}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("the server did not answer");
}

before(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "vnx-e2e-cases-"));
  const env = { ...process.env, ASAN_OPTIONS: "detect_leaks=0", VNX_ADMIN_PASSWORD: user.password };
  execFileSync(join(bin, "vnx-admin"), ["-basepath", root, "-data-dir", dataDir, "-name", user.name,
    "-email", "road@example.org", "-display-name", "Road Tester"], { env, stdio: "pipe" });
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  server = spawn(join(bin, "vnx"), ["-basepath", root, "-data-dir", dataDir, "-host", "127.0.0.1", "-port", String(port)],
    { env: { ...process.env, ASAN_OPTIONS: "detect_leaks=0" }, stdio: ["ignore", "ignore", "pipe"] });
  server.stderr.on("data", () => {});
  await waitForServer(`${base}/explore/projects`);
  browser = await chromium.launch({ executablePath: process.env.VNX_CHROMIUM || "/usr/bin/chromium", args: ["--no-sandbox"] });
});

after(async () => {
  await browser?.close();
  server?.kill("SIGTERM");
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

// No dialog of a script may open, and markup names stay text.
function guard(page) {
  const alerts = [];
  page.on("dialog", (d) => {
    alerts.push(d.message());
    d.dismiss();
  });
  page.on("pageerror", (e) => alerts.push(`page error: ${e.message}`));
  return alerts;
}

async function expectText(page, text) {
  await page.getByText(text, { exact: false }).filter({ visible: true }).first().waitFor();
  const html = await page.content();
  assert.ok(!html.includes(XSS), `raw markup on ${page.url()}`);
}

async function signIn(page) {
  await page.goto(`${base}/explore/projects`);
  await page.locator("[data-vnx-sign-in-open]").click();
  await page.fill("#inputIdentifier", user.name);
  await page.fill("#inputPassword", user.password);
  await page.click("#vnx-sign-in-submit");
  // The page is loaded anew for the signed-in user.
  await page.locator(`[data-vnx-signed-in="${user.name}"]`).waitFor();
}

async function createProject(page, name) {
  await page.goto(`${base}/projects/new`);
  await page.fill("#inputProjectName", name);
  await page.fill("#inputProjectDesc", "The road **through** the pages.");
  await Promise.all([page.waitForURL(/\/dashboard\/$/), page.click("form[data-vnx-form=create-project] button[type=submit]")]);
}

async function addStep(page, action, expected) {
  await page.click("[data-vnx-step-add]");
  await page.locator("#teststep-edit").waitFor({ state: "visible" });
  await page.fill("#teststep-action", action);
  await page.fill("#teststep-expected", expected);
  await page.click("#teststep-save");
  await page.locator("#teststep-edit").waitFor({ state: "hidden" });
}

test("the main road: project, dashboard, new case, list, page, version, history", async () => {
  const page = await browser.newPage();
  const alerts = guard(page);
  await signIn(page);

  await createProject(page, "Road works");
  await expectText(page, "Dashboard");
  await expectText(page, "There are no test cases yet.");

  await page.click("[data-vnx-project-tab=testcases]");
  await page.waitForURL(/\/testcases\/$/);
  await page.click("text=New test case");
  await page.waitForURL(/\/testcases\/new$/);
  await page.fill("#inputTestCaseName", "Open the gate");
  await page.fill("#inputTestCaseDescription", "Checks that the gate **opens**.");
  await page.fill("#inputMinutes", "15");
  await page.fill("[data-vnx-precondition-input]", "The gate is closed");
  await page.click("[data-vnx-precondition-add]");
  await addStep(page, "Press the green button", "The gate opens");
  await addStep(page, "Wait ten seconds", "The gate closes again");
  assert.equal(await page.locator("[data-vnx-step]").count(), 2);
  await page.click("form[data-vnx-case-form] button[type=submit]");

  // The 303 leads to the list fragment, which now holds the case.
  // The router adds the list's trailing slash with a second redirect.
  await page.waitForURL(/\/testcases\/?$/);
  const link = page.locator("#vnx-case-list a", { hasText: "Open the gate" });
  await link.waitFor();
  await link.click();
  await page.waitForURL(/\/testcases\/Open%20the%20gate\/$/);
  await expectText(page, "Press the green button");
  await expectText(page, "The gate closes again");
  await expectText(page, "The gate is closed");
  await expectText(page, "0 h 15 min");

  await page.goto(`${page.url()}?version=1`);
  await expectText(page, "Version 1");
  await expectText(page, "Initial test case created");

  await page.click("text=More");
  await page.click("text=History");
  await page.waitForURL(/\/history$/);
  await expectText(page, "1 version of");

  assert.deepEqual(alerts, []);
  await page.close();
});

test("a project and a case named like markup show as text", async () => {
  const page = await browser.newPage();
  const alerts = guard(page);
  await signIn(page);
  await createProject(page, XSS);
  await expectText(page, XSS);

  const project = new URL(page.url()).pathname.replace(/dashboard\/$/, "");
  await page.goto(`${base}${project}testcases/new`);
  await page.fill("#inputTestCaseName", XSS);
  await addStep(page, XSS, XSS);
  await page.click("form[data-vnx-case-form] button[type=submit]");
  // The router adds the list's trailing slash with a second redirect.
  await page.waitForURL(/\/testcases\/?$/);
  await expectText(page, XSS);

  for (const path of ["dashboard/", "testcases/", `testcases/${encodeURIComponent(XSS)}/`,
    `testcases/${encodeURIComponent(XSS)}/history`, `testcases/${encodeURIComponent(XSS)}/edit`, "testcases/new"]) {
    await page.goto(`${base}${project}${path}`);
    await expectText(page, XSS);
    // Names are text; step texts are Markdown, cleaned: no handler survives.
    assert.equal(await page.locator("[onerror]").count(), 0, path);
  }
  assert.deepEqual(alerts, []);
  await page.close();
});
