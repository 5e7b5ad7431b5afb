// Edit pages that another save overtook, in a real browser: the sequence
// dialog's choice names a case that someone renamed meanwhile, so the save
// is refused with the message that names the case, nothing is saved and
// the choice stays on the page; a case's edit page whose case someone
// renamed meanwhile is refused with 409 rather than undoing the rename.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { admin, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";
import { createCase, createProject, signInByRequest } from "./support/records.js";

const project = "Overtaken pages";

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

function base() {
  return `${server.url}/${encodeURIComponent(admin.name)}/${encodeURIComponent(project)}`;
}

// What someone else does meanwhile: a rename of the case, as its edit
// page sends it.
async function renameCase(page, from, to) {
  const status = await page.evaluate(
    async ({ url, to }) => {
      const body = { IsMinor: false, InputCommitMessage: "", Data: { InputTestCaseName: to } };
      return (await fetch(url, { method: "PUT", body: JSON.stringify(body), headers: { "Content-Type": "application/json" } }))
        .status;
    },
    { url: `/${encodeURIComponent(admin.name)}/${encodeURIComponent(project)}/testcases/${encodeURIComponent(from)}/update`, to },
  );
  assert.equal(status, 201, `renaming ${from}`);
}

test("a sequence dialog whose chosen case was renamed meanwhile says so and keeps the choice; a stale case edit is refused", async () => {
  await onPage(browser.context, "overtaken pages", async (page, problems) => {
    await page.goto(`${server.url}/explore/projects`);
    await signInByRequest(page);
    await createProject(page, project);
    await createCase(page, project, "Fixed step", { steps: [["Open it", "Open"]] });
    await createCase(page, project, "Moving step", { steps: [["Move it", "Moved"]] });

    // The new sequence's dialog: both cases chosen, then one renamed.
    await page.goto(`${base()}/testsequences/new`);
    await page.fill("#inputTestSequenceName", "Overtaken run");
    await page.click("[data-vnx-case-selection-open]");
    const dialog = page.locator("#testcase-selection");
    await dialog.waitFor({ state: "visible" });
    const drafted = dialog.locator("[data-vnx-case-chosen] [data-vnx-draft-case]");
    for (const name of ["Fixed step", "Moving step"]) {
      const before = await drafted.count();
      await dialog.locator(`[data-vnx-selectable-case="${name}"] [data-vnx-case-add]`).click();
      await drafted.nth(before).waitFor();
    }
    await dialog.locator("[data-vnx-case-selection-apply]").click();
    await dialog.waitFor({ state: "hidden" });
    await renameCase(page, "Moving step", "Moved step");

    const known = problems.length;
    await page.click("form[data-vnx-sequence-form] button[type=submit]");
    const error = page.locator("form[data-vnx-sequence-form] [data-vnx-form-error]");
    await error.filter({ hasText: "The test case Moving step was renamed or deleted meanwhile; choose the cases again." }).waitFor();
    problems.splice(known); // the browser reports the 409 it was sent
    const chosen = page.locator("form[data-vnx-sequence-form] [data-vnx-sequence-case]");
    assert.deepEqual(await chosen.evaluateAll((els) => els.map((e) => e.dataset.vnxSequenceCase)), ["Fixed step", "Moving step"]);
    assert.equal(await page.inputValue("#inputTestSequenceName"), "Overtaken run");
    const list = await page.evaluate(async (url) => (await fetch(url)).text(), `${base()}/testsequences/json`);
    assert.ok(!list.includes("Overtaken run"), "nothing was saved");

    // A case's edit page, overtaken by a rename: its save is refused.
    await page.goto(`${base()}/testcases/${encodeURIComponent("Fixed step")}/edit`);
    await page.fill("#inputTestCaseName", "Fixed step, mine");
    await renameCase(page, "Fixed step", "Fixed step, theirs");
    const before = problems.length;
    await page.click("form[data-vnx-case-form] button[type=submit]");
    await page
      .locator("form[data-vnx-case-form] [data-vnx-form-error]")
      .filter({ hasText: "renamed this test case to Fixed step, theirs" })
      .waitFor();
    problems.splice(before);
    const cases = await page.evaluate(async (url) => (await fetch(url)).text(), `${base()}/testcases/json`);
    assert.ok(cases.includes("Fixed step, theirs") && !cases.includes("Fixed step, mine"), "the rename stands");
    assert.deepEqual(problems, []);
  });
});
