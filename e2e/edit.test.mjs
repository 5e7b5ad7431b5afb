// Editing through a real browser: a case's step edited (two versions in
// its history), the case renamed (the list shows the new name, the old
// address answers 404), a sequence of two cases put together in the case
// selection dialog (its page shows both, the SUT variants they share and
// their summed duration), and the sequence edited to take a third case
// (version 2 in its history). SUT versions and labels are added through
// their dialogs, and a sequence and a label named like markup show as text
// on every page.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { admin, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";

const XSS = "<img src=x onerror=alert(1)>";
const project = "Gate works";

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

// No script dialog may open.
function guard(page) {
  const alerts = [];
  page.on("dialog", (d) => {
    alerts.push(d.message());
    d.dismiss();
  });
  return alerts;
}

async function signIn(page) {
  await page.goto(`${server.url}/explore/projects`);
  // The browser keeps the session of an earlier scenario.
  if ((await page.locator(`[data-vnx-signed-in="${admin.name}"]`).count()) > 0) return;
  await page.locator("[data-vnx-sign-in-open]").click();
  await page.fill("#inputIdentifier", admin.name);
  await page.fill("#inputPassword", admin.password);
  await page.click("#vnx-sign-in-submit");
  await page.locator(`[data-vnx-signed-in="${admin.name}"]`).waitFor();
}

async function createProject(page) {
  await page.goto(`${server.url}/projects/new`);
  await page.fill("#inputProjectName", project);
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

// Adds the version and variant to the project in the SUT dialog.
async function addSUT(page, version, variant) {
  const dialog = page.locator("#manage-versions");
  await dialog.locator("#vnx-sut-new-version").fill(version);
  await dialog.locator("#vnx-sut-new-variant").fill(variant);
  await dialog.locator("form[data-vnx-sut-add] button[type=submit]").click();
  await dialog.locator(`[data-vnx-sut-version="${version}"] [data-vnx-sut-variant="${variant}"]`).waitFor();
}

async function createCase(page, { name, hours, minutes, steps, variants }) {
  await page.goto(`${base()}/testcases/new`);
  await page.fill("#inputTestCaseName", name);
  await page.fill("#inputHours", String(hours));
  await page.fill("#inputMinutes", String(minutes));
  for (const [action, expected] of steps) await addStep(page, action, expected);
  await page.click("button[data-bs-target='#manage-versions']");
  const dialog = page.locator("#manage-versions");
  await dialog.waitFor({ state: "visible" });
  for (const variant of variants) {
    if ((await dialog.locator(`[data-vnx-sut-version="1.0"] [data-vnx-sut-variant="${variant}"]`).count()) === 0) {
      await addSUT(page, "1.0", variant);
    }
    await dialog.locator(`[data-vnx-sut-version="1.0"] [data-vnx-sut-variant="${variant}"]`).check();
  }
  await dialog.getByRole("button", { name: "Done" }).click();
  await dialog.waitFor({ state: "hidden" });
  await page.click("form[data-vnx-case-form] button[type=submit]");
  await page.locator("#vnx-case-list a", { hasText: name }).waitFor();
}

// Puts the cases into the sequence form's selection, in this order.
async function chooseCases(page, names) {
  await page.click("[data-vnx-case-selection-open]");
  const dialog = page.locator("#testcase-selection");
  await dialog.waitFor({ state: "visible" });
  const chosen = dialog.locator("[data-vnx-case-chosen] [data-vnx-draft-case]");
  for (const name of names) {
    const before = await chosen.count();
    await dialog.locator(`[data-vnx-selectable-case="${name}"] [data-vnx-case-add]`).click();
    await chosen.nth(before).waitFor();
  }
  await dialog.locator("[data-vnx-case-selection-apply]").click();
  await dialog.waitFor({ state: "hidden" });
}

async function expectText(page, text) {
  await page.getByText(text, { exact: false }).filter({ visible: true }).first().waitFor();
}

async function noRawMarkup(page) {
  const html = await page.content();
  assert.ok(!html.includes(XSS), `raw markup on ${page.url()}`);
  assert.equal(await page.locator("img[onerror]").count(), 0, page.url());
}

test("edit, rename, compose and edit a sequence", async () => {
  await onPage(browser.context, "edit road", async (page, problems) => {
    const alerts = guard(page);
    await signIn(page);
    await createProject(page);

    await createCase(page, {
      name: "Open the gate",
      hours: 0,
      minutes: 15,
      steps: [["Press the green button", "The gate opens"], ["Wait", "It closes"]],
      variants: ["Linux", "Windows"],
    });
    await createCase(page, { name: "Close the gate", hours: 1, minutes: 50, steps: [["Pull the lever", "Closed"]], variants: ["Linux"] });
    await createCase(page, { name: "Oil the gate", hours: 0, minutes: 5, steps: [["Oil it", "Quiet"]], variants: ["Linux"] });

    // Edit a step: the history holds two versions.
    await page.goto(`${base()}/testcases/${encodeURIComponent("Open the gate")}/edit`);
    await page.locator("[data-vnx-step] [data-vnx-step-edit]").nth(1).click();
    await page.locator("#teststep-edit").waitFor({ state: "visible" });
    await page.fill("#teststep-action", "Wait ten seconds");
    await page.click("#teststep-save");
    await page.locator("#teststep-edit").waitFor({ state: "hidden" });
    await page.fill("#inputCommitMessage", "A clearer wait");
    await page.click("form[data-vnx-case-form] button[type=submit]");
    await page.waitForURL(/\/testcases\/Open%20the%20gate\/$/);
    await expectText(page, "Wait ten seconds");
    await page.goto(`${base()}/testcases/${encodeURIComponent("Open the gate")}/history`);
    await expectText(page, "2 versions of");
    await expectText(page, "A clearer wait");

    // Rename it: the list shows the new name, the old address is gone.
    await page.goto(`${base()}/testcases/${encodeURIComponent("Open the gate")}/edit`);
    await page.fill("#inputTestCaseName", "Open the big gate");
    await page.click("form[data-vnx-case-form] button[type=submit]");
    await page.waitForURL(/\/testcases\/Open%20the%20big%20gate\/$/);
    await page.goto(`${base()}/testcases/`);
    await page.locator("#vnx-case-list a", { hasText: "Open the big gate" }).waitFor();
    assert.equal(await page.locator("#vnx-case-list a", { hasText: /^Open the gate$/ }).count(), 0);
    const known = problems.length;
    const old = await page.goto(`${base()}/testcases/${encodeURIComponent("Open the gate")}/`);
    assert.equal(old.status(), 404);
    await expectText(page, "The testcase you requested doesn't exist.");
    problems.splice(known); // the browser reports the 404 it was sent to

    await page.goto(`${base()}/testcases/${encodeURIComponent("Open the big gate")}/history`);
    await expectText(page, "2 versions of");

    // A sequence of two cases, put together in the selection dialog.
    await page.goto(`${base()}/testsequences/new`);
    await page.fill("#inputTestSequenceName", "Gate round");
    await chooseCases(page, ["Open the big gate", "Close the gate"]);
    // The form asks the server what they share: 15 min + 1 h 50 min, and Linux of 1.0.
    await page.locator("[data-vnx-sequence-duration]", { hasText: "2 h 5 min" }).waitFor();
    await page.locator("[data-vnx-sequence-sut]", { hasText: "1.0: Linux" }).waitFor();
    await page.click("form[data-vnx-sequence-form] button[type=submit]");
    await page.locator("#vnx-sequence-list a", { hasText: "Gate round" }).click();
    await page.waitForURL(/\/testsequences\/Gate%20round\/$/);
    const cases = page.locator(".vnx-sequence-case-list [data-vnx-sequence-case]");
    assert.deepEqual(await cases.evaluateAll((els) => els.map((e) => e.dataset.vnxSequenceCase)), ["Open the big gate", "Close the gate"]);
    await page.locator("[data-vnx-sequence-duration]", { hasText: "2 h 5 min" }).waitFor();
    await page.locator("[data-vnx-sequence-sut]", { hasText: "1.0: Linux" }).waitFor();
    assert.ok(!(await page.locator("[data-vnx-sequence-sut]").innerText()).includes("Windows"));

    // Edit it to take a third case: version 2.
    await page.click("text=Edit");
    await page.waitForURL(/\/edit$/);
    await chooseCases(page, ["Oil the gate"]);
    await page.locator("[data-vnx-sequence-duration]", { hasText: "2 h 10 min" }).waitFor();
    await page.fill("#inputCommitMessage", "Oil it too");
    await page.click("form[data-vnx-sequence-form] button[type=submit]");
    await page.waitForURL(/\/testsequences\/Gate%20round\/$/);
    await expectText(page, "Version 2 (latest)");
    assert.equal(await cases.count(), 3);
    await page.click("text=More");
    await page.click("text=History");
    await page.waitForURL(/\/history$/);
    await expectText(page, "2 versions of");
    await expectText(page, "Oil it too");

    assert.deepEqual(alerts, []);
    assert.deepEqual(problems, []);
  });
});

test("a sequence and a label named like markup show as text", async () => {
  await onPage(browser.context, "markup names", async (page, problems) => {
    const alerts = guard(page);
    await signIn(page);

    // A project label named like markup, added in the list's label dialog.
    await page.goto(`${base()}/testsequences/`);
    await page.click("button[data-bs-target='#manage-labels']");
    const labels = page.locator("#manage-labels");
    await labels.waitFor({ state: "visible" });
    await labels.locator("#vnx-label-new-name").fill(XSS);
    await labels.locator("form[data-vnx-project-label-add] button[type=submit]").click();
    await labels.locator("[data-vnx-project-label-list] .vnx-label", { hasText: XSS }).waitFor();
    await labels.getByRole("button", { name: "Close" }).last().click();
    await labels.waitFor({ state: "hidden" });

    // A sequence named like markup, with that label.
    await page.goto(`${base()}/testsequences/new`);
    await page.fill("#inputTestSequenceName", XSS);
    await chooseCases(page, ["Close the gate"]);
    await page.locator("[data-vnx-sequence-label]").first().check();
    await page.click("form[data-vnx-sequence-form] button[type=submit]");
    await page.locator("#vnx-sequence-list a", { hasText: XSS }).waitFor();
    await noRawMarkup(page);

    const sequence = `${base()}/testsequences/${encodeURIComponent(XSS)}/`;
    for (const path of [sequence, `${sequence}history`, `${sequence}edit`, `${base()}/testsequences/`, `${base()}/testcases/`]) {
      await page.goto(path);
      await expectText(page, XSS);
      await noRawMarkup(page);
    }

    // The label dialog of the sequence reads and saves through the JSON documents.
    await page.goto(sequence);
    await page.click("text=More");
    await page.click("[data-vnx-test-labels]");
    const dialog = page.locator("#vnx-test-labels");
    await dialog.locator("input[type=checkbox]").first().waitFor();
    await dialog.locator("input[type=checkbox]").first().uncheck();
    await dialog.getByRole("button", { name: "Save labels" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.locator("[data-vnx-test-labels-shown] .vnx-label").first().waitFor({ state: "detached" });
    await noRawMarkup(page);

    assert.deepEqual(alerts, []);
    assert.deepEqual(problems, []);
  });
});
