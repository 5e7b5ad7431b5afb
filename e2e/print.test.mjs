// The print views and the export in real Chromium: a case printed from its
// print view (the bar above it is not printed), the printable protocols of
// the case chosen on the protocol list, and the project downloaded as JSON.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { admin, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";
import { createCase, createProject, signInByRequest } from "./support/records.js";

const project = "Print, room";
const testCase = "Load paper";

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await startBrowser();
  await onPage(browser.context, "print set-up", async (page) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await createProject(page, project, "Paper **and** ink");
    await createCase(page, project, testCase, {
      description: "Fills the **tray**.",
      preconditions: ["The printer is on"],
      minutes: 75,
      steps: [
        ["Open the tray", "It slides out"],
        ["Insert *A4* paper", "The light turns green"],
      ],
    });
  });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const base = () => `${server.url}/${admin.name}/${encodeURIComponent(project)}`;

test("the print view of a case shows its version for paper", () =>
  onPage(browser.context, "print case", async (page, problems) => {
    await page.goto(`${base()}/testcases/${encodeURIComponent(testCase)}/print`);
    await page.getByRole("heading", { level: 1, name: testCase }).waitFor();
    assert.equal(await page.locator("[data-vnx-print-step]").count(), 2);
    await page.getByText("A4").waitFor();
    assert.equal((await page.locator("[data-vnx-print-duration]").textContent()).trim(), "1 h 15 min 0 s");
    assert.ok(await page.locator(".vnx-print-bar").isVisible());
    await page.emulateMedia({ media: "print" });
    assert.equal(await page.locator(".vnx-print-bar").isVisible(), false);
    await page.emulateMedia({ media: "screen" });
    assert.deepEqual(problems, []);
  }));

test("the printable protocols follow the choice on the protocol list", () =>
  onPage(browser.context, "print protocols", async (page, problems) => {
    await page.goto(`${base()}/protocols/print`);
    await page.getByRole("button", { name: testCase }).click();
    await page.getByText("No protocols yet.").waitFor();

    await page.getByRole("link", { name: "Print protocols" }).click();
    await page.waitForURL(`${base()}/protocols/testcases/print`);
    await page.getByRole("heading", { level: 1, name: `Protocols of ${testCase}` }).waitFor();
    await page.getByText("No protocols yet.").waitFor();
    assert.deepEqual(problems, []);
  }));

test("the project downloads as one JSON document", () =>
  onPage(browser.context, "print export", async (page, problems) => {
    await page.goto(`${base()}/testcases/`);
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.evaluate((action) => {
        const form = document.createElement("form");
        form.method = "post";
        form.action = action;
        document.body.append(form);
        form.submit();
      }, `${base()}/settings/project/export`),
    ]);
    assert.equal(download.suggestedFilename(), `${project}-VNX_Project.json`);
    const doc = JSON.parse(readFileSync(await download.path(), "utf8"));
    assert.equal(doc.Project.Name, project);
    assert.equal(doc.Cases.length, 1);
    assert.equal(doc.Cases[0].Name, testCase);
    assert.deepEqual(
      doc.Cases[0].TestCaseVersions[0].Steps.map((s) => s.Action),
      ["Open the tray", "Insert *A4* paper"],
    );
    assert.deepEqual(problems, []);
  }));
