// The dialogs of a project's everyday work: an assignment shows in the
// case's Details at once and after a reload; a SUT version entered with a
// typo is renamed and one that stored case versions link to is removed
// only after asking; the notices never lie over a control of an open
// dialog; the deletion dialog and its notice name what they delete; the
// system settings say which switches are stored only.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { admin, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";
import { createCase, createProject, signInByRequest } from "./support/records.js";

const project = "Workday";
const testCase = "Fill the tank";

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await startBrowser();
  await onPage(browser.context, "dialogs set-up", async (page) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await createProject(page, project);
    await createCase(page, project, testCase, { steps: [["Open the tap", "Water runs"]] });
  });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const base = () => `${server.url}/${admin.name}/${project}`;
const caseURL = () => `${base()}/testcases/${encodeURIComponent(testCase)}/`;

// The boxes of the visible controls of the open dialog that the element's
// box overlaps.
async function coveredControls(page, element) {
  return page.evaluate((el) => {
    const box = el.getBoundingClientRect();
    const dialog = document.querySelector(".modal.show");
    if (!dialog) return ["no dialog is open"];
    return [...dialog.querySelectorAll("button, input, select, textarea, a[href]")]
      .filter((c) => !el.contains(c) && c.getClientRects().length > 0)
      .filter((c) => {
        const r = c.getBoundingClientRect();
        return r.width > 0 && r.left < box.right && box.left < r.right && r.top < box.bottom && box.top < r.bottom;
      })
      .map((c) => (c.textContent.trim() || c.getAttribute("aria-label") || c.id || c.tagName).slice(0, 40));
  }, await element.elementHandle());
}

test("an assignment shows in the case's Details, also after a reload", () =>
  onPage(browser.context, "dialogs assignment", async (page) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await page.goto(caseURL());
    const testers = page.locator("[data-vnx-testers]");
    assert.match(await testers.textContent(), /Nobody assigned/);
    await page.getByRole("button", { name: "More" }).click();
    await page.locator("[data-bs-target='#tester-assignment']").click();
    await page.locator("#tester-assignment.show").waitFor();
    await page.fill("#tester-names", admin.name);
    await page.locator("#tester-assignment").getByRole("button", { name: "Assign" }).click();
    await page.locator("#vnx-toasts .toast", { hasText: `Assigned ${admin.name}.` }).waitFor();
    await testers.getByText(admin.displayName).waitFor();
    await page.reload();
    assert.match(await page.locator("[data-vnx-testers]").textContent(), new RegExp(admin.displayName));
    assert.doesNotMatch(await page.locator("[data-vnx-testers]").textContent(), /Nobody assigned/);
  }));

test("SUT versions are renamed and removed in their dialog, asking first when case versions link to them", () =>
  onPage(browser.context, "dialogs sut versions", async (page) => {
    const questions = [];
    page.on("dialog", (d) => {
      questions.push(d.message());
      return d.accept();
    });
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    // A stored case version links to "2.0" and its variants "Linux" and
    // "Windows".
    const status = await page.evaluate(async ({ base, name }) => {
      const versions = { "2.0": { Name: "2.0", Variants: [{ Name: "Linux" }, { Name: "Windows" }] } };
      const put = await fetch(`${base}/versions`, { method: "POST", body: JSON.stringify(versions), headers: { "Content-Type": "application/json" } });
      if (!put.ok) return put.status;
      const input = {
        inputTestCaseName: name,
        inputTestCaseDescription: "",
        inputTestCasePreconditions: [],
        inputTestCaseSUTVersions: versions,
        inputHours: 0,
        inputMinutes: 1,
        inputSteps: [{ actual: "Look", expected: "Seen", ID: 1 }],
        inputLabels: [],
      };
      return (await fetch(`${base}/testcases/save`, { method: "POST", body: JSON.stringify(input), headers: { "Content-Type": "application/json" } })).status;
    }, { base: `/${admin.name}/${project}`, name: "Linked case" });
    assert.ok(status < 400, `preparing the linked case: ${status}`);

    await page.goto(`${base()}/testcases/new`);
    await page.locator("[data-bs-target='#manage-versions']").first().click();
    const dialog = page.locator("#manage-versions.show");
    await dialog.waitFor();

    // A typo, added and then renamed.
    await page.fill("#vnx-sut-new-version", "1.O");
    await dialog.getByRole("button", { name: "Add" }).click();
    const added = page.locator("#vnx-toasts .toast, .vnx-dialog-toasts .toast", { hasText: "The version 1.O was added." });
    await added.waitFor();
    // The notice lies over no control of the open dialog.
    assert.deepEqual(await coveredControls(page, added), []);
    await dialog.getByRole("button", { name: "Rename the version 1.O" }).click();
    await dialog.getByRole("textbox", { name: "New name of the version 1.O" }).fill("1.0");
    await dialog.getByRole("button", { name: "Save the new name of the version 1.O" }).click();
    await dialog.getByRole("button", { name: "Rename the version 1.0" }).waitFor();
    assert.deepEqual(questions, [], "a version nothing links to is renamed without asking");
    await dialog.locator('[data-vnx-sut-version="1.0"]').waitFor();
    assert.equal(await dialog.locator('[data-vnx-sut-version="1.O"]').count(), 0);

    // The variant a stored case version links to: asked first, then gone.
    await dialog.getByRole("button", { name: "Remove the variant Linux of 2.0" }).click();
    await dialog.getByRole("button", { name: "Remove the variant Linux of 2.0" }).waitFor({ state: "detached" });
    assert.equal(questions.length, 1);
    assert.match(questions[0], /1 stored test case version links to the variant Linux of 2\.0/);

    // The version itself, which the case version still links to through
    // its other variant: also asked first.
    await dialog.getByRole("button", { name: "Remove the version 2.0" }).click();
    await dialog.getByRole("button", { name: "Remove the version 2.0" }).waitFor({ state: "detached" });
    assert.equal(questions.length, 2);
    assert.match(questions[1], /the version 2\.0/);

    const stored = await page.evaluate(async (url) => (await fetch(url)).json(), `/${admin.name}/${project}/versions`);
    assert.deepEqual(Object.keys(stored), ["1.0"]);

    // With the dialog still open, every notice of the rename and removal
    // left the controls free.
    for (const toast of await page.locator(".toast").all()) {
      if (await toast.isVisible()) assert.deepEqual(await coveredControls(page, toast), []);
    }
    await dialog.getByRole("button", { name: "Done" }).click();
    await page.locator("#manage-versions").waitFor({ state: "hidden" });
  }));

test("a notice in the labels dialog leaves its Close button free", () =>
  onPage(browser.context, "dialogs labels toast", async (page) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await page.goto(`${base()}/testcases/`);
    await page.locator("[data-bs-target='#manage-labels']").click();
    const dialog = page.locator("#manage-labels.show");
    await dialog.waitFor();
    await page.fill("#vnx-label-new-name", "urgent");
    await dialog.getByRole("button", { name: "Add the label" }).click();
    const toast = page.locator(".toast", { hasText: "urgent" });
    await toast.waitFor();
    assert.deepEqual(await coveredControls(page, toast), []);
    // The Close button takes the click itself.
    await dialog.getByRole("button", { name: "Close" }).last().click({ trial: true });
    await dialog.getByRole("button", { name: "Close" }).last().click();
    await page.locator("#manage-labels").waitFor({ state: "hidden" });
  }));

test("the deletion dialog and its notice name the case", () =>
  onPage(browser.context, "dialogs deletion", async (page) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await createCase(page, project, "Drain the tank", { steps: [["Pull the plug", "Water flows out"]] });
    await page.goto(`${base()}/testcases/${encodeURIComponent("Drain the tank")}/`);
    await page.getByRole("button", { name: "More" }).click();
    await page.locator("[data-bs-target='#deleteTestCase']").click();
    const dialog = page.locator("#deleteTestCase.show");
    await dialog.waitFor();
    assert.match(await dialog.locator("[data-vnx-delete-item]").textContent(), /Drain the tank/);
    await dialog.getByRole("button", { name: "Delete" }).click();
    await page.locator("#vnx-toasts .toast", { hasText: "Deleted “Drain the tank”." }).waitFor();
  }));

test("the system settings say which switches are stored only", () =>
  onPage(browser.context, "dialogs settings", async (page) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await page.goto(`${server.url}/settings`);
    const note = page.locator("[data-vnx-stored-only]");
    assert.match(await note.textContent(), /stored only/);
    for (const name of ["Access allowed", "Registration allowed", "E-mail verification"]) {
      const description = await page.getByRole("switch", { name }).getAttribute("aria-describedby");
      assert.equal(description, "vnx-stored-only");
    }
  }));
