// The main road with the keyboard alone, through a real browser: sign in,
// write a test case with a step, open it, execute it and save the run,
// with Tab, Shift+Tab, Enter, Space, the arrow keys and typing only. On
// the way: focus goes to the new content's heading after a tab or a step
// of the wizard, a dialog gives focus back to where it was opened, and
// Enter in a single-line field of the case form moves on instead of
// sending the form. A quick hand on the case form: a double click on Add
// or Save step adds once, what is typed into the step dialog while it
// still fades in stays in the field it was typed into, the focus goes on
// to the next precondition when one is removed, and the row buttons name
// their rows.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { admin, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";
import { createCase, createProject, signInByRequest } from "./support/records.js";
import { assertAccessible } from "./support/axe.js";

const project = "Keys";
const testCase = "Close the hatch";
const other = "Seal the door";

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await startBrowser();
  await onPage(browser.context, "keyboard set-up", async (page) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await createProject(page, project, "Hatches");
    await createCase(page, project, other, { steps: [["Turn the key", "The door is sealed"]] });
  });
  await browser.context.clearCookies();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// What has the focus: its tag, id, text and whether it lies in the
// content that fragments replace.
function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    return {
      tag: el.tagName.toLowerCase(),
      id: el.id,
      text: (el.getAttribute("aria-label") || el.textContent || el.value || "").replace(/\s+/g, " ").trim(),
      inContent: Boolean(el.closest("#tab-content")),
    };
  });
}

// Presses Tab (or Shift+Tab) until the focused element matches the
// selector, at most `limit` times.
async function tabTo(page, selector, { back = false, limit = 60 } = {}) {
  for (let i = 0; i < limit; i++) {
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
    await page.keyboard.press(back ? "Shift+Tab" : "Tab");
  }
  assert.fail(`${selector} not reached with ${back ? "Shift+Tab" : "Tab"}; focus is on ${JSON.stringify(await focused(page))}`);
}

async function focusIs(page, selector, what) {
  await page.waitForFunction((s) => document.activeElement?.matches(s), selector, { timeout: 5000 }).catch(async () => {
    assert.fail(`${what}: focus is on ${JSON.stringify(await focused(page))}, not ${selector}`);
  });
}

test("sign in, write a case, execute it and save the run with the keyboard alone", () =>
  onPage(browser.context, "keyboard road", async (page, problems) => {
    const saves = [];
    page.on("request", (r) => {
      if (r.method() === "POST" && r.url().endsWith("/testcases/save")) saves.push(r.url());
    });
    await page.goto(`${server.url}/explore/projects`);

    // Sign in through the dialog of the navigation bar.
    await tabTo(page, "[data-vnx-sign-in-open]");
    await page.keyboard.press("Enter");
    await focusIs(page, "#inputIdentifier", "the sign-in dialog");
    await page.keyboard.type(admin.name);
    await page.keyboard.press("Tab");
    await page.keyboard.type(admin.password);
    await page.keyboard.press("Enter");
    await page.locator(`[data-vnx-signed-in="${admin.name}"]`).waitFor();

    // The project, then its test cases tab: focus lands on the tab's
    // heading, and the next Tab stays in the content.
    await tabTo(page, `#vnx-project-list a[href="/${admin.name}/${project}/"]`);
    await page.keyboard.press("Enter");
    await page.waitForURL(/\/dashboard\/$/);
    await tabTo(page, "[data-vnx-project-tab=testcases]");
    await page.keyboard.press("Enter");
    await page.waitForURL(/\/testcases\/$/);
    await focusIs(page, "#tab-content h1", "after the tab");
    assert.equal((await focused(page)).text, "Test cases");
    await page.keyboard.press("Tab");
    assert.ok((await focused(page)).inContent, "Tab after the heading went back to the frame");

    // The new case: Enter in its name moves on to the description.
    await tabTo(page, "#tab-content a[href$='/testcases/new']");
    await page.keyboard.press("Enter");
    await page.waitForURL(/\/testcases\/new$/);
    await focusIs(page, "#tab-content h1", "after opening the form");
    await tabTo(page, "#inputTestCaseName");
    await page.keyboard.type(testCase);
    await page.keyboard.press("Enter");
    await focusIs(page, "#inputTestCaseDescription", "Enter in the name");
    assert.deepEqual(saves, [], "Enter in the name sent the form");
    await page.keyboard.type("The hatch closes **tight**.");

    // A step through the step dialog; focus comes back to "Add step".
    await tabTo(page, "[data-vnx-step-add]");
    await page.keyboard.press("Enter");
    await focusIs(page, "#teststep-action", "the step dialog");
    await page.keyboard.type("Push the hatch down");
    await page.keyboard.press("Tab");
    await page.keyboard.type("The hatch locks");
    await tabTo(page, "#teststep-save");
    await page.keyboard.press("Enter");
    await page.locator("#teststep-edit").waitFor({ state: "hidden" });
    await focusIs(page, "[data-vnx-step-add]", "after the step dialog");
    assert.equal(await page.locator("[data-vnx-step]").count(), 1);

    await tabTo(page, "form[data-vnx-case-form] button[type=submit]");
    await page.keyboard.press("Enter");
    await page.waitForURL(/\/testcases\/?$/);
    assert.equal(saves.length, 1);
    const caseLink = `#vnx-case-list a[href$="/testcases/${encodeURIComponent(testCase)}/"]`;
    await page.locator(caseLink).waitFor();
    await tabTo(page, caseLink);
    await page.keyboard.press("Enter");
    await page.waitForURL(/\/testcases\/Close%20the%20hatch\/$/);
    await focusIs(page, "#tab-content h1", "on the case page");

    // Execute: start (with Space), the step, the summary, save.
    await tabTo(page, "a[href*='/execute']");
    await page.keyboard.press("Enter");
    await page.locator("[data-vnx-execution=start]").waitFor();
    await tabTo(page, "[data-vnx-exec-start]");
    await page.keyboard.press("Space");
    await page.locator('[data-vnx-execution=step][data-vnx-exec-step="1"]').waitFor();
    await focusIs(page, "[data-vnx-execution=step] h2", "after starting");
    assert.equal((await focused(page)).text, "Step 1 of 1");
    // Tab enters the results at the chosen one, "Not assessed", the last;
    // the arrow keys go back to "Fail".
    await page.keyboard.press("Tab");
    await focusIs(page, "#vnx-exec-result-0", "the first Tab of the step");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    assert.ok(await page.isChecked("#vnx-exec-result-3"), "the arrow keys chose a result");
    await page.keyboard.press("Tab");
    await page.keyboard.type("It locked after a second push");
    await tabTo(page, "[data-vnx-exec-next]");
    await page.keyboard.press("Enter");
    await page.locator("[data-vnx-execution=summary]").waitFor();
    await focusIs(page, "[data-vnx-execution=summary] h2", "on the summary");

    // From "Not assessed", the last result, the arrow key wraps to "Pass".
    await tabTo(page, "#vnx-exec-result-0");
    await page.keyboard.press("ArrowRight");
    assert.ok(await page.isChecked("#vnx-exec-result-1"));
    await page.keyboard.press("Tab");
    await page.keyboard.type("Needs a look at the lock");
    await tabTo(page, "[data-vnx-exec-save]");
    // Shift+Tab and Tab again: Back lies just before Save.
    await page.keyboard.press("Shift+Tab");
    await focusIs(page, "[data-vnx-exec-back]", "Shift+Tab from Save");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.waitForURL(/\/testcases\/Close%20the%20hatch\/$/);
    await focusIs(page, "#tab-content h1", "after saving");

    const listed = await page.request.get(`${server.url}/${admin.name}/${project}/protocols/testcases/${encodeURIComponent(testCase)}`);
    assert.equal(listed.status(), 200);
    const protocols = await listed.json();
    assert.equal(protocols.length, 1);
    assert.equal(protocols[0].Result, 1);
    const shown = await page.request.get(`${server.url}/${admin.name}/${project}/protocols/testcases/${encodeURIComponent(testCase)}/1`);
    const text = await shown.text();
    assert.match(text, /It locked after a second push/);
    assert.match(text, /data-vnx-result="3"/, "the step's result");
    assert.deepEqual(problems, []);
  }));

test("Enter in a single-line field of the case form moves on and never sends the form", () =>
  onPage(browser.context, "enter moves on", async (page, problems) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    const sent = [];
    page.on("request", (r) => {
      if (["POST", "PUT"].includes(r.method()) && /\/testcases\//.test(r.url())) sent.push(`${r.method()} ${r.url()}`);
    });
    await page.goto(`${server.url}/${admin.name}/${project}/testcases/${encodeURIComponent(other)}/edit`);
    await page.locator("form[data-vnx-case-form=edit]").waitFor();

    // Each field and where Enter in it leads.
    const moves = [
      ["#inputTestCaseName", "#inputTestCaseDescription"],
      ["#inputHours", "#inputMinutes"],
      ["#inputMinutes", "[data-vnx-precondition-input]"],
      ["#inputCommitMessage", "#inputIsMinor"],
      ["#inputIsMinor", "form[data-vnx-case-form] button[type=submit]"],
    ];
    for (const [from, to] of moves) {
      await page.focus(from);
      await page.keyboard.press("Enter");
      await focusIs(page, to, `Enter in ${from}`);
    }
    // A field with a meaning of its own for Enter keeps it: a precondition
    // is added, and focus stays to add the next.
    await page.focus("[data-vnx-precondition-input]");
    await page.keyboard.type("The hatch is open");
    await page.keyboard.press("Enter");
    await focusIs(page, "[data-vnx-precondition-input]", "Enter in the precondition field");
    assert.equal(await page.locator("[data-vnx-precondition]").count(), 1);
    assert.deepEqual(sent, [], "a field's Enter sent the form");
    assert.deepEqual(problems, []);

    // Enter on the submit button sends it.
    await page.focus("form[data-vnx-case-form] button[type=submit]");
    const update = page.waitForRequest((r) => r.method() === "PUT" && /\/update/.test(r.url()));
    await page.keyboard.press("Enter");
    await update;
    assert.equal(sent.length, 1);
  }));

// The state of the step dialog: "showing" while it fades in, "shown".
function dialogState(page) {
  return page.locator("#teststep-edit").evaluate((d) => {
    if (!d.classList.contains("show")) return "hidden";
    return window.bootstrap.Modal.getInstance(d)?._isTransitioning ? "showing" : "shown";
  });
}

// Opens the step dialog with "Add step" and types into it at once, while
// it still fades in: the action, then the first part of the expected
// result; the rest of it once the dialog is shown.
async function addStepQuickly(page, action, expected) {
  await page.click("[data-vnx-step-add]");
  await page.locator("#teststep-action").waitFor({ state: "visible" });
  await page.fill("#teststep-action", action);
  // Focused as a click would, without waiting for the dialog to stand still.
  await page.focus("#teststep-expected");
  const cut = Math.floor(expected.length / 2);
  await page.keyboard.type(expected.slice(0, cut));
  const during = await dialogState(page);
  await page.waitForFunction(() => {
    const d = document.getElementById("teststep-edit");
    return d.classList.contains("show") && !window.bootstrap.Modal.getInstance(d)?._isTransitioning;
  });
  await page.keyboard.type(expected.slice(cut));
  assert.equal(await page.inputValue("#teststep-action"), action);
  assert.equal(await page.inputValue("#teststep-expected"), expected);
  return during;
}

test("a quick hand on the case form: double clicks add once, the step dialog keeps the focus, row buttons name their row", () =>
  onPage(browser.context, "quick case form", async (page, problems) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await page.goto(`${server.url}/${admin.name}/${project}/testcases/new`);
    await page.locator("form[data-vnx-case-form]").waitFor();
    await page.fill("#inputTestCaseName", "Badge reader");
    // The dialogs fade in slowly enough to type into them meanwhile.
    await page.evaluate(() => (document.querySelector("#teststep-edit .modal-dialog").style.transitionDuration = "1.5s"));

    // Preconditions: a double click on Add adds one; Enter adds the next.
    await page.fill("[data-vnx-precondition-input]", "The reader is powered");
    await page.dblclick("[data-vnx-precondition-add]");
    await page.fill("[data-vnx-precondition-input]", "The HMI is idle");
    await page.press("[data-vnx-precondition-input]", "Enter");
    assert.deepEqual(await page.locator("[data-vnx-precondition] span").allTextContents(), ["The reader is powered", "The HMI is idle"]);
    assert.equal(await page.inputValue("[data-vnx-precondition-input]"), "");
    await page.getByRole("button", { name: "Remove precondition 1: The reader is powered", exact: true }).waitFor();
    await page.getByRole("button", { name: "Remove precondition 2: The HMI is idle", exact: true }).waitFor();

    // Two steps in quick succession, each saved with a double click.
    const steps = [
      ["Present a known badge.", "HMI greets the user."],
      ["Present an unknown badge.", "HMI refuses with `ERR 17`."],
    ];
    for (const [action, expected] of steps) {
      const during = await addStepQuickly(page, action, expected);
      assert.equal(during, "showing", "the typing began while the dialog faded in");
      await assertAccessible(page, "the step dialog");
      await page.dblclick("#teststep-save");
      await page.locator("#teststep-edit").waitFor({ state: "hidden" });
    }
    const saved = await page.locator("[data-vnx-step]").evaluateAll((items) =>
      items.map((li) => [li.dataset.stepAction, li.dataset.stepExpected]),
    );
    assert.deepEqual(saved, steps);

    // Each row's buttons name the row.
    for (const name of [
      "Move step 1 up: Present a known badge.",
      "Move step 1 down: Present a known badge.",
      "Edit step 1: Present a known badge.",
      "Remove step 1: Present a known badge.",
      "Move step 2 up: Present an unknown badge.",
      "Remove step 2: Present an unknown badge.",
    ]) {
      await page.getByRole("button", { name, exact: true }).waitFor();
    }
    // Moved, the rows are named anew.
    await page.getByRole("button", { name: "Move step 2 up: Present an unknown badge.", exact: true }).click();
    await page.getByRole("button", { name: "Remove step 1: Present an unknown badge.", exact: true }).waitFor();
    await assertAccessible(page, "the case form with its steps and preconditions");

    // Removing a precondition by keyboard: the focus goes on to the next
    // one's button, and to the field when none is left.
    await page.getByRole("button", { name: "Remove precondition 1: The reader is powered", exact: true }).focus();
    await page.keyboard.press("Enter");
    await focusIs(page, "[data-vnx-precondition-remove]", "after removing the first precondition");
    assert.equal((await focused(page)).text, "Remove precondition 1: The HMI is idle");
    await page.keyboard.press("Enter");
    await focusIs(page, "[data-vnx-precondition-input]", "after removing the last precondition");
    assert.equal(await page.locator("[data-vnx-precondition]").count(), 0);
    await assertAccessible(page, "the case form without preconditions");
    assert.deepEqual(problems, []);
  }));
