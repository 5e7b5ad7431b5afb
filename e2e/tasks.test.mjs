// Comments, duplication, tester assignment with the task list, and
// deletion, walked through a real browser: a comment written and edited on
// a case page, the case duplicated up to version 1, a second account
// assigned as tester who finds the item on the task list, follows it to the
// case and marks it done, then the copy, a sequence and finally the project
// deleted, which then answers 404 and is gone from the explore list. A
// double click on Comment posts one comment; marking tasks done by
// keyboard moves the focus on to the next task's button, and to the tab
// when none is left, on a phone too. When the tester's rights change, a
// save says what is missing and keeps the entries, and the tasks of a
// project she may no longer see leave her list.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { request } from "playwright-core";
import { admin, repoRoot, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";
import { makeProject, makeSequence, signIn } from "./support/wizard.js";
import { assertAccessible, PHONE } from "./support/axe.js";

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
    // A double click posts the comment once.
    const posted = [];
    page.on("request", (r) => {
      if (r.method() === "PUT" && new URL(r.url()).pathname === new URL(caseURL(chore)).pathname) posted.push(r.url());
    });
    await page.dblclick("form[data-vnx-comment-form] button[type=submit]");
    const comment = page.locator(".vnx-comment").first();
    await comment.locator("strong", { hasText: "green" }).waitFor();
    await page.reload();
    assert.equal(await page.locator(".vnx-comment").count(), 1);
    assert.equal(posted.length, 1);
    await assertAccessible(page, "the case page with its comment");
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

    // Tess assigned to the original and to the copy.
    for (const name of [chore, copy]) {
      await page.goto(caseURL(name));
      await openMenuItem(page, '[data-bs-target="#tester-assignment"]');
      await page.fill("#tester-names", tester.name);
      await page.click("#tester-assignment button[type=submit]");
      await page.locator("#tester-assignment").waitFor({ state: "hidden" });
    }

    // Tess finds the item, follows it and marks it done.
    await signInAs(page, tester);
    await page.goto(`${server.url}/dashboard/tasks/opened`);
    const link = page.getByRole("link", { name: chore, exact: true });
    await link.waitFor();
    await link.click();
    await page.locator("#vnx-case-name", { hasText: chore }).waitFor();
    await page.goto(`${server.url}/dashboard/tasks/opened`);
    await assertAccessible(page, "the open tasks");
    // Done by keyboard: the focus goes on to the other task's button, then,
    // on a phone, to the tab of the list.
    assert.equal(await page.locator("[data-vnx-task-done]").count(), 2);
    await page.locator("[data-vnx-task-done]").first().focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelectorAll("[data-vnx-task-done]").length === 1);
    await page.waitForFunction(() => document.activeElement?.matches("[data-vnx-task-done]"));
    await page.setViewportSize(PHONE);
    await page.keyboard.press("Enter");
    await page.locator("[data-vnx-task-empty]").waitFor();
    await page.waitForFunction(() => document.activeElement?.matches("a[data-vnx-task-tab][aria-current]"));
    await assertAccessible(page, "the emptied task list");
    await page.setViewportSize({ width: 1280, height: 860 });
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

test("when her rights change, a save says what is missing and the tasks of a project she may no longer see leave her list", async () => {
  // The owner works beside her, in a session of his own.
  const owner = await request.newContext({ baseURL: server.url });
  try {
    const shed = "Tool shed";
    const shears = "Oil the shears";
    const at = `/${admin.name}/${encodeURIComponent(shed)}`;
    const ok = async (what, answer) => assert.ok((await answer).status() < 400, what);
    await ok("signing in", owner.post("/signin", { form: { inputIdentifier: admin.name, inputPassword: admin.password } }));
    await ok("the project", owner.post("/projects/save", {
      form: { inputProjectName: shed, inputProjectDesc: "", optionsProjectVisibility: "private" },
    }));
    await ok("the case", owner.post(`${at}/testcases/save`, {
      data: {
        inputTestCaseName: shears,
        inputTestCaseDescription: "Keeps them sharp",
        inputTestCasePreconditions: [],
        inputTestCaseSUTVersions: {},
        inputHours: 0,
        inputMinutes: 5,
        inputSteps: [{ actual: "Oil the joint", expected: "It moves freely", ID: 1 }],
        inputLabels: [],
      },
    }));
    await ok("the membership", owner.put(`${at}/members/add`, {
      form: { members: JSON.stringify([tester.name]), roles: JSON.stringify(["Manager"]) },
    }));
    await ok("the assignment", owner.put(`${at}/testcases/${encodeURIComponent(shears)}/tester`, {
      form: { newtesters: JSON.stringify([tester.name]) },
    }));

    await onPage(browser.context, "rights changed", async (page, problems) => {
      await signInAs(page, tester);
      await page.goto(`${server.url}${at}/testcases/${encodeURIComponent(shears)}/edit`);
      await page.fill("#inputTestCaseDescription", "Keeps them sharp, every spring");
      await page.fill("#inputCommitMessage", "Once a year");
      // Meanwhile she becomes a tester, who may not edit cases.
      await ok("the new role", owner.patch(`${at}/members/update`, {
        form: { member: JSON.stringify(tester.name), role: JSON.stringify("Tester") },
      }));
      await page.getByRole("button", { name: "Save changes" }).click();
      const alert = page.locator("[data-vnx-form-error]");
      await alert.getByText("You may no longer edit test cases in this project.").waitFor();
      assert.equal(await page.inputValue("#inputTestCaseDescription"), "Keeps them sharp, every spring");
      assert.equal(await page.inputValue("#inputCommitMessage"), "Once a year");
      await assertAccessible(page, "the refused save");

      await page.goto(`${server.url}/dashboard/tasks/opened`);
      await page.getByRole("link", { name: shears, exact: true }).waitFor();
      // Taken off the private project, she no longer sees its task.
      await ok("the removal", owner.delete(`${at}/members/remove`, { form: { members: JSON.stringify([tester.name]) } }));
      assert.equal((await page.request.get(`${server.url}${at}/testcases/${encodeURIComponent(shears)}/`)).status(), 403);
      await page.reload();
      await page.locator("[data-vnx-task-empty]").waitFor();
      assert.equal(await page.getByRole("link", { name: shears }).count(), 0);
      await assertAccessible(page, "the task list without the project's task");
      assert.deepEqual(problems.filter((p) => !/status of 403/.test(p)), []);
    });
  } finally {
    await owner.dispose();
  }
});
