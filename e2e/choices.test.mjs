// Choices the pages show are the ones that are saved: the SUT versions
// dialog of a case never shows a version as chosen that would not be saved
// with it (a version without a ticked variant, or without variants at all)
// and says so before it closes; the edit form's summary follows a variant
// renamed in the dialog; a member whose role was deleted shows that role,
// marked as removed, and keeps it; a test's page and its print view name
// the same testers, also once their tasks are done; the dashboard's column
// headers show the SUT versions' names as they are.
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
import { createCase, createProject, signInByRequest } from "./support/records.js";

const project = "Second day";
const tess = { name: "tess", email: "tess@example.org", displayName: "Tess Tester", password: "e2e-Tess-" + Math.random().toString(36).slice(2) };

let server;
let browser;

before(async () => {
  server = await startServer();
  execFileSync(
    join(process.env.VNX_BIN, "vnx-admin"),
    ["-basepath", repoRoot, "-data-dir", server.data, "-name", tess.name, "-email", tess.email, "-display-name", tess.displayName],
    { env: { ...process.env, VNX_ADMIN_PASSWORD: tess.password }, stdio: ["ignore", "ignore", "pipe"] },
  );
  browser = await startBrowser();
  await onPage(browser.context, "choices set-up", async (page) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await createProject(page, project);
    // "1.0" has no variants; "2.0" has two.
    const status = await putVersions(page, {
      "1.0": { Name: "1.0", Variants: [] },
      "2.0": { Name: "2.0", Variants: [{ Name: "Linux" }, { Name: "Windows" }] },
    });
    assert.equal(status, 200, "the project's SUT versions");
  });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const base = () => `${server.url}/${admin.name}/${encodeURIComponent(project)}`;
const path = () => `/${admin.name}/${encodeURIComponent(project)}`;

async function putVersions(page, versions) {
  return page.evaluate(
    async ({ url, versions }) =>
      (await fetch(url, { method: "POST", body: JSON.stringify(versions), headers: { "Content-Type": "application/json" } })).status,
    { url: `${path()}/versions`, versions },
  );
}

// The stored case's SUT versions, as {version: [variants]}.
async function storedSUT(page, name) {
  const cases = await page.evaluate(async (url) => (await fetch(url)).json(), `${path()}/testcases/json`);
  const found = cases.find((c) => c.Name === name);
  assert.ok(found, `the case ${name} is stored`);
  const out = {};
  for (const [v, entry] of Object.entries(found.TestCaseVersions[0].Versions || {})) out[v] = entry.Variants.map((x) => x.Name);
  return out;
}

async function addStep(page, action, expected) {
  await page.click("[data-vnx-step-add]");
  await page.locator("#teststep-edit").waitFor({ state: "visible" });
  await page.fill("#teststep-action", action);
  await page.fill("#teststep-expected", expected);
  await page.click("#teststep-save");
  await page.locator("#teststep-edit").waitFor({ state: "hidden" });
}

test("the SUT dialog never shows a version as chosen that would not be saved, and says so before it closes", () =>
  onPage(browser.context, "choices sut dialog", async (page, problems) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.goto(`${base()}/testcases/new`);
    await page.fill("#inputTestCaseName", "Boot the system");
    await addStep(page, "Switch on", "It boots");
    const summary = page.locator("[data-vnx-sut-summary]");
    const dialog = page.locator("#manage-versions");
    const open = async () => {
      await page.locator("[data-bs-target='#manage-versions']").first().click();
      await dialog.waitFor({ state: "visible" });
    };
    const version = (name) => dialog.locator(`[data-vnx-sut-version="${name}"] [data-vnx-sut-version-check]`);
    const variant = (v, name) => dialog.locator(`[data-vnx-sut-version="${v}"] [data-vnx-sut-variant="${name}"]`);
    const hint = (name) => dialog.locator(`[data-vnx-sut-version="${name}"] [data-vnx-sut-hint]`);

    await open();
    // A version without variants cannot be chosen, and says why.
    assert.equal(await version("1.0").isDisabled(), true);
    assert.match(await hint("1.0").textContent(), /1\.0 has no variants yet/);

    // A version alone: not in the summary, a hint beside it.
    await version("2.0").check();
    assert.equal(await summary.textContent(), "None chosen");
    assert.match(await hint("2.0").textContent(), /Tick a variant of 2\.0/);
    // Closing says so first and keeps the dialog open.
    await dialog.getByRole("button", { name: "Done" }).click();
    const warning = dialog.locator("[data-vnx-sut-loose]");
    await warning.waitFor();
    assert.match(await warning.textContent(), /2\.0 has no variant ticked, so it will not be saved/);
    assert.equal(await dialog.isVisible(), true);
    const found = (await axeViolations(page, { within: "#manage-versions" })).map((v) => `dialog with the warning: ${v}`);

    // A variant makes it a choice: the warning goes, the summary names it.
    await variant("2.0", "Linux").check();
    assert.equal(await warning.count(), 0);
    assert.equal(await hint("2.0").isVisible(), false);
    assert.equal(await summary.textContent(), "2.0 (Linux)");
    await dialog.getByRole("button", { name: "Done" }).click();
    await dialog.waitFor({ state: "hidden" });

    // Its variant unticked again and closed twice: the version is left
    // out, and the dialog shows it so when it opens again.
    await open();
    await variant("2.0", "Linux").uncheck();
    assert.equal(await version("2.0").isChecked(), true);
    await page.keyboard.press("Escape");
    await warning.waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "hidden" });
    assert.equal(await summary.textContent(), "None chosen");
    await open();
    assert.equal(await version("2.0").isChecked(), false);

    // A variant added to the version without variants makes it choosable.
    await dialog.locator("#vnx-sut-new-version").fill("1.0");
    await dialog.locator("#vnx-sut-new-variant").fill("Mac");
    await dialog.locator("form[data-vnx-sut-add] button[type=submit]").click();
    await variant("1.0", "Mac").waitFor();
    assert.equal(await version("1.0").isDisabled(), false);
    await variant("1.0", "Mac").check();
    await variant("2.0", "Windows").check();
    assert.equal(await summary.textContent(), "1.0 (Mac); 2.0 (Windows)");
    await dialog.getByRole("button", { name: "Done" }).click();
    await dialog.waitFor({ state: "hidden" });

    // What the summary said is what is saved.
    await page.locator("form[data-vnx-case-form] button[type=submit]").click();
    await page.locator(".toast", { hasText: "The test case Boot the system was created." }).waitFor();
    assert.deepEqual(await storedSUT(page, "Boot the system"), { "1.0": ["Mac"], "2.0": ["Windows"] });
    assert.deepEqual(problems, []);
    assert.deepEqual(found, [], `WCAG 2.1 A/AA violations:\n  ${found.join("\n  ")}`);
  }));

test("the edit form's summary shows a variant by its new name once it is renamed in the dialog", () =>
  onPage(browser.context, "choices rename summary", async (page) => {
    page.on("dialog", (d) => d.accept());
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    assert.equal(
      await putVersions(page, {
        "1.0": { Name: "1.0", Variants: [{ Name: "Mac" }] },
        "2.0": { Name: "2.0", Variants: [{ Name: "Linux" }, { Name: "Windows" }] },
        "3.0": { Name: "3.0", Variants: [{ Name: "Linus" }] },
      }),
      200,
    );
    const status = await page.evaluate(
      async ({ url }) => {
        const input = {
          inputTestCaseName: "Print a page",
          inputTestCaseDescription: "",
          inputTestCasePreconditions: [],
          inputTestCaseSUTVersions: { "3.0": { Name: "3.0", Variants: [{ Name: "Linus" }] } },
          inputHours: 0,
          inputMinutes: 1,
          inputSteps: [{ actual: "Print", expected: "Paper", ID: 1 }],
          inputLabels: [],
        };
        return (await fetch(url, { method: "POST", body: JSON.stringify(input), headers: { "Content-Type": "application/json" } })).status;
      },
      { url: `${path()}/testcases/save` },
    );
    assert.ok(status < 400, `creating the case: ${status}`);

    await page.goto(`${base()}/testcases/${encodeURIComponent("Print a page")}/edit`);
    const summary = page.locator("[data-vnx-sut-summary]");
    assert.equal(await summary.textContent(), "3.0 (Linus)");
    await page.locator("[data-bs-target='#manage-versions']").first().click();
    const dialog = page.locator("#manage-versions.show");
    await dialog.waitFor();
    // The typo of the variant mended in the dialog.
    await dialog.getByRole("button", { name: "Rename the variant Linus of 3.0" }).click();
    await dialog.getByRole("textbox", { name: "New name of the variant Linus of 3.0" }).fill("Linux");
    await dialog.getByRole("button", { name: "Save the new name of the variant Linus of 3.0" }).click();
    await dialog.getByRole("button", { name: "Rename the variant Linux of 3.0" }).waitFor();
    assert.equal(await summary.textContent(), "3.0 (Linux)");
    await dialog.getByRole("button", { name: "Done" }).click();
    await page.locator("#manage-versions").waitFor({ state: "hidden" });
    assert.equal(await summary.textContent(), "3.0 (Linux)");

    await page.locator("form[data-vnx-case-form] button[type=submit]").click();
    await page.locator(".toast", { hasText: "The test case was saved." }).waitFor();
    assert.deepEqual(await storedSUT(page, "Print a page"), { "3.0": ["Linux"] });
  }));

test("a member whose role was deleted shows that role, marked as removed, and keeps it", () =>
  onPage(browser.context, "choices removed role", async (page, problems) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    const prepared = await page.evaluate(
      async ({ base, member }) => {
        const out = [];
        const add = new URLSearchParams({ members: JSON.stringify([member]), roles: JSON.stringify(["Tester"]) });
        out.push((await fetch(`${base}/members/add`, { method: "PUT", body: add })).status);
        const role = { method: "DELETE", body: JSON.stringify("Tester"), headers: { "Content-Type": "application/json" } };
        out.push((await fetch(`${base}/settings/permission/roles/delete`, role)).status);
        return out;
      },
      { base: path(), member: tess.name },
    );
    assert.deepEqual(prepared, [200, 200]);

    const changes = [];
    page.on("request", (r) => {
      if (r.url().endsWith("/members/update")) changes.push(r.postData());
    });
    await page.goto(`${base()}/members/`);
    const select = page.locator(`[data-vnx-member="${tess.name}"] select[data-vnx-member-role]`);
    assert.equal(await select.inputValue(), "Tester");
    const shown = await select.evaluate((s) => s.options[s.selectedIndex].textContent);
    assert.equal(shown, "Tester (removed)");
    // Nobody can choose the removed role for anyone.
    assert.equal(await select.locator("option[data-vnx-role-removed]").isDisabled(), true);
    const found = (await axeViolations(page)).map((v) => `members page: ${v}`);

    // Reloaded as it is: still the stored role, and nothing was sent.
    await page.reload();
    assert.equal(await select.inputValue(), "Tester");
    assert.deepEqual(changes, []);

    // A role picked is saved; the removed one is offered no more.
    const saved = page.waitForResponse((r) => r.url().endsWith("/members/update"));
    await select.selectOption("Manager");
    assert.equal((await saved).status(), 200);
    await page.reload();
    assert.equal(await select.inputValue(), "Manager");
    assert.equal(await select.locator("option[data-vnx-role-removed]").count(), 0);
    assert.deepEqual(problems, []);
    assert.deepEqual(found, [], `WCAG 2.1 A/AA violations:\n  ${found.join("\n  ")}`);
  }));

test("a test's page and its print view name the same testers, also once their tasks are done", () =>
  onPage(browser.context, "choices testers", async (page) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await createCase(page, project, "Check the fan", { steps: [["Listen", "It hums"]] });
    const caseURL = `${base()}/testcases/${encodeURIComponent("Check the fan")}/`;
    // Each tester as the Details show them, or what they say without any.
    const testers = async (url) => {
      await page.goto(url);
      const named = await page.locator("[data-vnx-testers] [data-vnx-tester]").allInnerTexts();
      return named.length ? named.map((t) => t.trim()) : (await page.locator("[data-vnx-testers]").innerText()).trim();
    };
    assert.equal(await testers(caseURL), "Nobody assigned");
    assert.equal(await testers(`${caseURL}print`), "Nobody assigned");

    const assigned = await page.evaluate(
      async (url) => (await fetch(url, { method: "PUT", body: new URLSearchParams({ newtesters: JSON.stringify(["tess", "admin"]) }) })).status,
      `${path()}/testcases/${encodeURIComponent("Check the fan")}/tester`,
    );
    assert.equal(assigned, 200);
    assert.deepEqual(await testers(caseURL), [admin.displayName, tess.displayName]);
    assert.deepEqual(await testers(`${caseURL}print`), [admin.displayName, tess.displayName]);

    // The admin marks the task done on the task list.
    await page.goto(`${server.url}/dashboard/tasks/opened`);
    await page.locator("[data-vnx-task-item]", { hasText: "Check the fan" }).getByRole("button", { name: "Done" }).click();
    await page.locator(".toast", { hasText: "Check the fan is done." }).waitFor();
    assert.deepEqual(await testers(caseURL), [tess.displayName, `${admin.displayName} (done)`]);
    assert.deepEqual(await testers(`${caseURL}print`), [tess.displayName, `${admin.displayName} (done)`]);
  }));

test("the dashboard's column headers show the SUT versions' names as they are", () =>
  onPage(browser.context, "choices dashboard headers", async (page) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    const names = ["1.2-RC", "1.2-rc", "3.0 βeta"];
    const versions = Object.fromEntries(names.map((n) => [n, { Name: n, Variants: [{ Name: "Linux" }] }]));
    versions["2.0"] = { Name: "2.0", Variants: [{ Name: "Linux" }, { Name: "Windows" }] };
    assert.equal(await putVersions(page, versions), 200);
    await createCase(page, project, "Check the lid", { steps: [["Open", "Opens"]] });
    await page.goto(`${base()}/dashboard/`);
    // The case matrix of the first variant; no sequence has a matrix.
    const headers = await page.locator(".tab-pane.active table.vnx-matrix thead th").allInnerTexts();
    for (const name of names) assert.ok(headers.includes(name), `the header ${name} as it is, among ${JSON.stringify(headers)}`);
    assert.equal(new Set(headers).size, headers.length, `no two headers read alike: ${JSON.stringify(headers)}`);
  }));
