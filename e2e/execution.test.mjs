// A test case executed twice through a real browser: three steps with
// results, observed behaviour and a screenshot uploaded during a step,
// the progress from 1 of 6 to 5 of 6, the save, and both protocols, 1 and
// 2, in the project's protocol list and on their own pages.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { admin, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";

const project = "Runs";
const testCase = "Three steps";
// The smallest PNG: one transparent pixel.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
  "base64",
);

let server;
let browser;
let files;

before(async () => {
  server = await startServer();
  browser = await startBrowser();
  files = mkdtempSync(join(tmpdir(), "vnx-e2e-files-"));
  writeFileSync(join(files, "screen shot.png"), PNG);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (files) rmSync(files, { recursive: true, force: true });
});

async function signIn(page) {
  await page.goto(`${server.url}/explore/projects`);
  await page.locator("[data-vnx-sign-in-open]").click();
  await page.fill("#inputIdentifier", admin.name);
  await page.fill("#inputPassword", admin.password);
  await page.click("#vnx-sign-in-submit");
  await page.locator(`[data-vnx-signed-in="${admin.name}"]`).waitFor();
}

// The project and the case are made through their own forms' endpoints.
async function prepare(page) {
  const made = await page.evaluate(
    async ({ project, testCase, owner }) => {
      const body = new URLSearchParams({ inputProjectName: project, inputProjectDesc: "Runs", optionsProjectVisibility: "public" });
      const p = await fetch("/projects/save", { method: "POST", body, credentials: "same-origin" });
      const input = {
        inputTestCaseName: testCase,
        inputTestCaseDescription: "Three **steps**",
        inputTestCasePreconditions: [],
        inputTestCaseSUTVersions: {},
        inputHours: 0,
        inputMinutes: 5,
        inputSteps: [1, 2, 3].map((i) => ({ actual: `Do thing ${i}`, expected: `Thing ${i} done`, ID: i })),
        inputLabels: [],
      };
      const c = await fetch(`/${owner}/${project}/testcases/save`, {
        method: "POST",
        body: JSON.stringify(input),
        headers: { "Content-Type": "application/json" },
        credentials: "same-origin",
      });
      return [p.status, c.status, await c.text()];
    },
    { project, testCase, owner: admin.name },
  );
  assert.ok(made[0] < 400 && made[1] < 400, `could not prepare the project and case: ${made}`);
}

async function progress(page) {
  return (await page.locator("[data-vnx-exec-progress]").textContent()).trim();
}

async function execute(page, run) {
  await page.goto(`${server.url}/${admin.name}/${project}/testcases/${encodeURIComponent(testCase)}/execute`);
  assert.equal(await progress(page), "1 of 6");
  await page.click("[data-vnx-exec-start]");
  for (let k = 1; k <= 3; k++) {
    await page.locator(`[data-vnx-execution=step][data-vnx-exec-step="${k}"]`).waitFor();
    assert.equal(await progress(page), `${k + 1} of 6`);
    await page.getByText(`Do thing ${k}`).waitFor();
    await page.check(`#vnx-exec-result-${k === 2 ? 2 : 1}`);
    await page.fill("#vnx-exec-observed", `Run ${run}, step ${k} looked fine`);
    if (k === 2 && run === 1) {
      // Going back and forth keeps one result per step.
      await page.click("[data-vnx-exec-next]");
      await page.locator('[data-vnx-execution=step][data-vnx-exec-step="3"]').waitFor();
      await page.click("[data-vnx-exec-back]");
      await page.locator('[data-vnx-execution=step][data-vnx-exec-step="2"]').waitFor();
      assert.equal(await page.inputValue("#vnx-exec-observed"), `Run ${run}, step ${k} looked fine`);
      await page.setInputFiles("[data-vnx-exec-upload]", join(files, "screen shot.png"));
      const link = page.locator("[data-vnx-exec-uploaded]");
      await link.waitFor();
      assert.match(await page.inputValue("#vnx-exec-observed"), /!\[screen shot\.png\]\(\/data\/projects\/.*\/uploads\/1_screen/);
      const href = await link.getAttribute("href");
      const opened = await page.context().request.get(new URL(href, server.url).href);
      assert.equal(opened.status(), 200, `the uploaded file at ${href}`);
      assert.deepEqual(Buffer.from(await opened.body()), PNG);
    }
    await page.click("[data-vnx-exec-next]");
  }
  await page.locator("[data-vnx-execution=summary]").waitFor();
  assert.equal(await progress(page), "5 of 6");
  assert.equal(await page.locator("[data-vnx-exec-summary-row]").count(), 3);
  await page.check("#vnx-exec-result-1");
  await page.fill("#vnx-exec-comment", `Run ${run} went well`);
  const save = page.locator("[data-vnx-exec-save]");
  await save.click();
  // Right after the click the button is disabled, or the page has already
  // moved on to the case and the button is gone (then the wait times out).
  const disabled = await save.isDisabled({ timeout: 2000 }).catch(() => null);
  assert.notEqual(disabled, false, "the Save button stayed enabled after the click");
  await page.waitForURL(new RegExp(`/testcases/${encodeURIComponent(testCase).replace(/%/g, "%")}/$`));
}

test("a case executed twice gives protocols 1 and 2", async () => {
  await onPage(browser.context, "execution", async (page, problems) => {
    await signIn(page);
    await prepare(page);
    await execute(page, 1);
    await execute(page, 2);

    await page.goto(`${server.url}/${admin.name}/${project}/protocols/`);
    await page.locator(`[data-vnx-select-test="${testCase}"]`).click();
    await page.locator("[data-vnx-protocol-row]").nth(1).waitFor();
    const numbers = await page.locator("[data-vnx-protocol-link]").allTextContents();
    assert.deepEqual([...numbers].sort(), ["1", "2"]);
    // The choice is kept for the next visit.
    await page.reload();
    await page.locator("[data-vnx-protocol-row]").nth(1).waitFor();

    for (const nr of ["1", "2"]) {
      await page.goto(`${server.url}/${admin.name}/${project}/protocols/testcases/${encodeURIComponent(testCase)}/${nr}`);
      assert.equal((await page.locator("[data-vnx-protocol-nr]").textContent()).trim(), nr);
      await page.getByText(`Run ${nr} went well`).waitFor();
      assert.equal(await page.locator("[data-vnx-protocol-step]").count(), 3);
    }
    assert.deepEqual(problems, []);
  });
});
