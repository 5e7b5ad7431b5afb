// Comments, duplication, tester assignment with the task list, and
// deletion, walked through a real browser: a comment written and edited on
// a case page, the case duplicated up to version 1, a second account
// assigned as tester who finds the item on the task list, follows it to the
// case and marks it done, then the copy, a sequence and finally the project
// deleted, which then answers 404 and is gone from the explore list.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { admin, repoRoot, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";
import { makeProject, makeSequence, signIn } from "./support/wizard.js";

const project = "Garden chores";
const chore = "Water the plants";
const copy = "Water the plants again";
const round = "Morning round";
const tester = { name: "tess", email: "tess@example.org", password: "Tess-" + Math.random().toString(36).slice(2) };

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await startBrowser();
  execFileSync(
    join(process.env.VNX_BIN, "vnx-admin"),
    ["-basepath", repoRoot, "-data-dir", server.data, "-name", tester.name, "-email", tester.email, "-display-name", "Tess Tester"],
    { env: { ...process.env, ASAN_OPTIONS: "detect_leaks=0", VNX_ADMIN_PASSWORD: tester.password }, stdio: "pipe" },
  );
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const projectURL = () => `${server.url}/${admin.name}/${encodeURIComponent(project)}`;
const caseURL = (name) => `${projectURL()}/testcases/${encodeURIComponent(name)}/`;

async function signInAs(page, who) {
  await page.context().clearCookies();
  await page.goto(`${server.url}/about`);
  const status = await page.evaluate(
    async ({ name, password }) =>
      (await fetch("/signin", { method: "POST", body: new URLSearchParams({ inputIdentifier: name, inputPassword: password }) })).status,
    who,
  );
  assert.equal(status, 200, `signing in as ${who.name}`);
}

async function openMenuItem(page, selector) {
  await page.locator(".vnx-page-header .dropdown-toggle").click();
  await page.locator(selector).click();
}

async function deleteShownTest(page, modalID) {
  await openMenuItem(page, `[data-bs-target="#${modalID}"]`);
  await page.locator(`#${modalID}.show [data-vnx-delete-button]`).click();
}

test("comment, duplicate, assign, work the task list and delete down to the project", async () => {
  await onPage(browser.context, "tasks", async (page) => {
    await signIn(page, server);
    await makeProject(page, project, [[chore, 2]]);
    makeSequence(server, project, round, [chore]);
    // A comment, then its edit in place.
    await page.goto(caseURL(chore));
    await page.fill("#vnx-comment-text", "Use the **green** can");
    await page.click("form[data-vnx-comment-form] button[type=submit]");
    const comment = page.locator(".vnx-comment").first();
    await comment.locator("strong", { hasText: "green" }).waitFor();
    await comment.locator("[data-vnx-comment-edit]").click();
    await comment.locator("textarea").fill("Use the *blue* can");
    await comment.locator("button[type=submit]").click();
    await page.locator(".vnx-comment em", { hasText: "blue" }).waitFor();
    assert.match(await page.locator(".vnx-comment").first().textContent(), /edited/);
    await page.reload();
    await page.locator(".vnx-comment em", { hasText: "blue" }).waitFor();

    // The copy with version 1.
    await openMenuItem(page, '[data-bs-target="#duplicate-case"]');
    await page.fill("#duplicate-name", copy);
    await page.selectOption("#duplicate-version", "1");
    await page.click("#duplicate-case button[type=submit]");
    await page.locator("#vnx-case-name", { hasText: copy }).waitFor();
    assert.equal(new URL(page.url()).pathname, new URL(caseURL(copy)).pathname);
    assert.equal(await page.locator(".vnx-comment").count(), 0);

    // Tess assigned to the original.
    await page.goto(caseURL(chore));
    await openMenuItem(page, '[data-bs-target="#tester-assignment"]');
    await page.fill("#tester-names", tester.name);
    await page.click("#tester-assignment button[type=submit]");
    await page.locator("#tester-assignment").waitFor({ state: "hidden" });

    // Tess finds the item, follows it and marks it done.
    await signInAs(page, tester);
    await page.goto(`${server.url}/dashboard/tasks/opened`);
    const link = page.locator("[data-vnx-task-link]", { hasText: chore });
    await link.waitFor();
    await link.click();
    await page.locator("#vnx-case-name", { hasText: chore }).waitFor();
    await page.goto(`${server.url}/dashboard/tasks/opened`);
    await page.locator("[data-vnx-task-done]").click();
    await page.locator("[data-vnx-task-empty]").waitFor();
    await page.click('a[data-vnx-task-tab][href="/dashboard/tasks/closed"]');
    await page.locator("[data-vnx-task-list=closed]", { hasText: chore }).waitFor();
    assert.equal(new URL(page.url()).pathname, "/dashboard/tasks/closed");

    // The owner deletes the copy, the sequence, then the project.
    await signInAs(page, admin);
    await page.goto(caseURL(copy));
    await deleteShownTest(page, "deleteTestCase");
    await page.waitForURL((u) => /\/testcases\/?$/.test(u.pathname));
    assert.equal((await page.request.get(caseURL(copy))).status(), 404);

    await page.goto(`${projectURL()}/testsequences/${encodeURIComponent(round)}/`);
    await deleteShownTest(page, "deleteTestSequence");
    await page.waitForURL((u) => /\/testsequences\/?$/.test(u.pathname));
    assert.equal((await page.request.get(`${projectURL()}/testsequences/${encodeURIComponent(round)}/`)).status(), 404);

    const deleted = await page.evaluate(
      async (url) => (await fetch(url, { method: "DELETE", credentials: "same-origin" })).status,
      `/${admin.name}/${encodeURIComponent(project)}/settings/project`,
    );
    assert.equal(deleted, 200);
    assert.equal((await page.request.get(`${projectURL()}/dashboard/`)).status(), 404);
    await page.goto(`${server.url}/explore/projects`);
    assert.doesNotMatch(await page.locator("main").textContent(), new RegExp(project));
  });
});
