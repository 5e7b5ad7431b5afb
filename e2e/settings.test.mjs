// Members, roles and project settings through a real browser. The owner
// adds a second account (made by vnx-admin) as "Tester": it can execute a
// case but not edit it; the owner gives it a role with EditCase, and it can.
// The owner adds a role with three flags ticked and changes the flags of an
// existing role (the two kinds of role read their flags in different
// orders), and after a reload exactly the ticked flags are set. A file that
// is no picture is refused in its dialog, a picture is previewed and saved.
// Finally the project is made private, and an anonymous visitor gets no page.
// The members page, its dialog and both settings tabs pass WCAG 2.1 AA.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { admin, repoRoot, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";
import { axeViolations } from "./support/axe.js";
import { createCase, createProject } from "./support/records.js";

const project = "Team work";
const testCase = "Sign in works";
const tess = { name: "tess tester", email: "tess@example.org", displayName: "Tess Tester", password: "e2e-Other-" + Math.random().toString(36).slice(2) };
const ALL_FLAGS = [
  "DisplayProject", "Execute", "CreateCase", "EditCase", "DeleteCase", "DuplicateCase", "AssignCase",
  "CreateSequence", "EditSequence", "DeleteSequence", "DuplicateSequence", "AssignSequence",
  "EditMembers", "EditProject", "DeleteProject", "EditPermissions",
];
// A 1×1 PNG.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

let server;
let browser;

before(async () => {
  server = await startServer();
  // The second account, made by the operator's tool like the first.
  execFileSync(
    join(process.env.VNX_BIN, "vnx-admin"),
    ["-basepath", repoRoot, "-data-dir", server.data, "-name", tess.name, "-email", tess.email, "-display-name", tess.displayName],
    { env: { ...process.env, VNX_ADMIN_PASSWORD: tess.password }, stdio: ["ignore", "ignore", "pipe"] },
  );
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

function base() {
  return `${server.url}/${encodeURIComponent(admin.name)}/${encodeURIComponent(project)}`;
}

async function signInAs(page, account) {
  await page.context().clearCookies();
  if (!page.url().startsWith(server.url)) await page.goto(`${server.url}/about`);
  const status = await page.evaluate(
    async ({ name, password }) =>
      (await fetch("/signin", { method: "POST", body: new URLSearchParams({ inputIdentifier: name, inputPassword: password }) })).status,
    account,
  );
  assert.equal(status, 200, `signing in as ${account.name}`);
}

// What the case page offers the signed-in account, and whether its edit page opens.
async function caseOffers(page) {
  await page.goto(`${base()}/testcases/${encodeURIComponent(testCase)}/`);
  const main = page.locator("#tab-content");
  const execute = await main.getByRole("link", { name: "Execute" }).count();
  const edit = await main.getByRole("link", { name: "Edit" }).count();
  const editPage = await page.request.get(`${base()}/testcases/${encodeURIComponent(testCase)}/edit`);
  return { execute: execute > 0, edit: edit > 0, editStatus: editPage.status() };
}

// The flags ticked in the row of the role on the permission tab.
async function tickedFlags(page, role) {
  const row = page.locator(`tr[data-vnx-role="${role}"]`);
  await row.waitFor();
  const ticked = [];
  for (const flag of ALL_FLAGS) {
    if (await row.locator(`[data-vnx-flag="${flag}"]`).isChecked()) ticked.push(flag);
  }
  return ticked;
}

test("members, roles and settings change what each account may do", async () => {
  await onPage(browser.context, "settings members roles", async (page, problems) => {
    await signInAs(page, admin);
    await createProject(page, project, "Where the team works");
    await createCase(page, project, testCase, { steps: [["Open the page", "It opens"]] });

    // The owner adds tess as a Tester.
    const found = [];
    const audit = async (state) => {
      for (const v of await axeViolations(page)) found.push(`${state}: ${v}`);
    };
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.goto(`${base()}/members/`);
    await audit("members page");
    await page.getByRole("button", { name: "Add members" }).click();
    const dialog = page.locator("#add-member");
    await dialog.waitFor({ state: "visible" });
    await audit("add-member dialog");
    const candidate = dialog.locator(`[data-vnx-candidate="${tess.name}"]`);
    await candidate.locator("[data-vnx-candidate-pick]").check();
    assert.equal(await candidate.locator("[data-vnx-candidate-role]").inputValue(), "Tester");
    await dialog.getByRole("button", { name: "Add" }).click();
    await page.locator(`[data-vnx-member="${tess.name}"]`).waitFor();
    await dialog.waitFor({ state: "hidden" });

    await signInAs(page, tess);
    assert.deepEqual(await caseOffers(page), { execute: true, edit: false, editStatus: 403 });

    // The owner gives tess a role with EditCase.
    await signInAs(page, admin);
    await page.goto(`${base()}/members/`);
    const roleChange = page.waitForResponse((r) => r.url().endsWith("/members/update"));
    await page.locator(`[data-vnx-member="${tess.name}"] select[data-vnx-member-role]`).selectOption("Manager");
    assert.equal((await roleChange).status(), 200);

    await signInAs(page, tess);
    assert.deepEqual(await caseOffers(page), { execute: true, edit: true, editStatus: 200 });

    // A new role with three flags, two of them where the orders of new and
    // existing roles differ; and one such flag more for the existing Tester.
    await signInAs(page, admin);
    await page.goto(`${base()}/settings/project`);
    await page.locator("[data-vnx-settings-nav]").getByRole("link", { name: "Permissions" }).click();
    await page.waitForURL(/\/settings\/permission$/);
    const form = page.locator("form[data-vnx-roles-form]");
    await form.waitFor();
    assert.equal(await page.locator('[data-vnx-settings-link="Permission"]').getAttribute("aria-current"), "page");
    await form.locator("[data-vnx-new-role-name]").fill("Reviewer");
    const newRow = form.locator("[data-vnx-role-new-row]");
    for (const flag of ["DuplicateCase", "AssignSequence", "DisplayProject"]) await newRow.locator(`[data-vnx-flag="${flag}"]`).check();
    await form.locator("[data-vnx-role-add]").click();
    await form.locator('tr[data-vnx-role="Reviewer"]').waitFor();
    await form.locator('tr[data-vnx-role="Tester"] [data-vnx-flag="DuplicateCase"]').check();
    const saved = page.waitForResponse((r) => r.url().endsWith("/settings/permission/roles"));
    await form.getByRole("button", { name: "Save roles" }).click();
    assert.equal((await saved).status(), 200);

    await page.reload();
    await audit("permission tab");
    assert.deepEqual(await tickedFlags(page, "Reviewer"), ["DisplayProject", "DuplicateCase", "AssignSequence"]);
    assert.deepEqual(await tickedFlags(page, "Tester"), ["DisplayProject", "Execute", "DuplicateCase"]);
    assert.equal(await page.locator('tr[data-vnx-role="Reviewer"]').getAttribute("data-vnx-role-kind"), "existing");

    // Back on the project tab: a file that is no picture, then a picture.
    await page.locator("[data-vnx-settings-nav]").getByRole("link", { name: "Project" }).click();
    await page.waitForURL(/\/settings\/project$/);
    assert.equal(await page.locator('[data-vnx-settings-link="Project"]').getAttribute("aria-current"), "page");
    await audit("project tab");
    const file = page.locator("[data-vnx-project-image-file]");
    await file.setInputFiles({ name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("not a picture") });
    const wrong = page.locator("#wrong-file");
    await wrong.waitFor({ state: "visible" });
    assert.match(await wrong.textContent(), /notes\.txt/);
    await wrong.getByRole("button", { name: "OK" }).click();
    await wrong.waitFor({ state: "hidden" });
    await file.setInputFiles({ name: "logo.png", mimeType: "image/png", buffer: PNG });
    await page.waitForFunction(() => document.querySelector("[data-vnx-project-image-preview]").src.startsWith("data:image/png"));

    // Private: the page is shown anew with the saved settings.
    await page.locator("#visibilityPrivate").check();
    await Promise.all([page.waitForEvent("load"), page.getByRole("button", { name: "Save settings" }).click()]);
    assert.equal(await page.locator("#visibilityPrivate").isChecked(), true);
    const image = await page.locator("[data-vnx-project-image-preview]").getAttribute("src");
    assert.match(image, /projectimage\/image\.png$/);
    assert.equal((await page.request.get(`${server.url}${image}`)).status(), 200);

    // Nothing went wrong on the way; the visitor's refusal below is meant.
    assert.deepEqual(problems, []);
    assert.deepEqual(found, [], `WCAG 2.1 A/AA violations:\n  ${found.join("\n  ")}`);
    await page.context().clearCookies();
    const visitor = await page.goto(`${base()}/dashboard/`);
    assert.equal(visitor.status(), 403);
    assert.equal(await page.locator(`text=${testCase}`).count(), 0);
  });
});
