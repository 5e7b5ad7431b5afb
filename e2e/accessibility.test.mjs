// The main pages checked by axe-core against the WCAG 2.1 A and AA rules in
// real Chromium, in the states a visitor meets them: explore anonymous and
// signed in, the sign-in dialog, the project's dashboard and lists, a case
// page with its version menu, the new-case form with its step dialog, the
// three pages of an execution, the case page with the notice of the saved
// run, a sequence run's summary, the protocol list with a test chosen and a
// protocol page, the error pages, and on a 390×844 phone the wizard with
// its summary, the saved run's notice and the project's pages. Outline
// buttons keep their contrast when hovered, and the focus ring of every
// kind of control stands out 3:1 from its ground.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { admin, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";
import { axeViolations } from "./support/axe.js";
import { focusRing } from "./support/contrast.js";
import { createCase, createProject, signInByRequest } from "./support/records.js";
import { makeSequence } from "./support/wizard.js";

const project = "Audit";
const testCase = "Open the valve";
const sequence = "Valve round";
const hidden = "Closed audit";
// One label of every colour the labels dialog offers.
const labelColors = ["ff0000", "ff7b00", "ffc107", "00ef00", "518754", "007bff", "0006b9", "7c4596", "b10dff", "e500e5"];

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await startBrowser();
  await onPage(browser.context, "accessibility set-up", async (page) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await createProject(page, project, "Valves **and** `pipes`");
    await createCase(page, project, testCase, {
      description: "Checks that the valve **opens** (`valve.open()`).",
      preconditions: ["The pipe is empty", "The pump is off"],
      minutes: 10,
      steps: [1, 2].map((i) => [`Turn wheel ${i} \`counterclockwise\` thoroughly`, `Wheel ${i} turns`]),
    });
    await createCase(page, project, "Close the valve", { steps: [["Turn back", "Closed"]] });
    const statuses = await page.evaluate(
      async ({ base, testCase, colors, hidden }) => {
        const labels = colors.map((c, i) => ({ Name: `label-${c}`, Description: `Label ${i + 1}`, Color: c }));
        const json = { "Content-Type": "application/json" };
        const out = [(await fetch(`${base}/labels`, { method: "POST", body: JSON.stringify(labels), headers: json })).status];
        out.push(
          (
            await fetch(`${base}/testcases/${encodeURIComponent(testCase)}/labels`, {
              method: "POST",
              body: JSON.stringify(labels.slice(0, 3)),
              headers: json,
            })
          ).status,
        );
        const assign = new URLSearchParams({ newtesters: JSON.stringify(["admin"]) });
        out.push((await fetch(`${base}/testcases/${encodeURIComponent(testCase)}/tester`, { method: "PUT", body: assign })).status);
        const body = new URLSearchParams({ inputProjectName: hidden, inputProjectDesc: "", optionsProjectVisibility: "private" });
        out.push((await fetch("/projects/save", { method: "POST", body })).status);
        return out;
      },
      { base: `/${admin.name}/${project}`, testCase, colors: labelColors, hidden },
    );
    assert.ok(statuses.every((s) => s < 400), `labels, assignment and the private project: ${statuses}`);
  });
  makeSequence(server, project, sequence, [testCase, "Close the valve"]);
  await browser.context.clearCookies();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const caseURL = () => `${server.url}/${admin.name}/${project}/testcases/${encodeURIComponent(testCase)}/`;

// Runs axe on the page as it stands and keeps its findings under the state.
async function audit(page, found, state) {
  for (const v of await axeViolations(page)) found.push(`${state}: ${v}`);
}

function assertNone(found) {
  assert.deepEqual(found, [], `WCAG 2.1 A/AA violations:\n  ${found.join("\n  ")}`);
}

// Hovers every outline button of the page in turn and checks the contrast
// of its text in that state.
async function auditHover(page, found, state) {
  const buttons = page.locator(".btn[class*=btn-outline-]:visible:not(:disabled)");
  const n = await buttons.count();
  assert.ok(n > 0, `${state}: no outline button to hover`);
  for (let i = 0; i < n; i++) {
    const button = buttons.nth(i);
    await button.hover();
    const name = (await button.textContent()).trim();
    for (const v of await axeViolations(page, { rules: ["color-contrast"], within: await button.elementHandle() })) {
      found.push(`${state}, "${name}" hovered: ${v}`);
    }
  }
  await page.mouse.move(0, 0);
}

test("the pages a visitor sees without signing in pass WCAG 2.1 AA", () =>
  onPage(browser.context, "accessibility anonymous", async (page) => {
    await page.emulateMedia({ reducedMotion: "reduce" });
    const found = [];
    await page.goto(`${server.url}/explore/projects`);
    await page.getByRole("link", { name: new RegExp(project) }).waitFor();
    await audit(page, found, "explore projects, anonymous");

    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.getByRole("dialog", { name: "Sign in to Vorantis" }).waitFor();
    await audit(page, found, "sign-in dialog");
    // A wrong password shows the dialog's error.
    await page.fill("#inputIdentifier", admin.name);
    await page.fill("#inputPassword", "not the password");
    await page.click("#vnx-sign-in-submit");
    await page.locator("#vnx-sign-in-error:not(.d-none)").waitFor();
    await audit(page, found, "sign-in dialog with its error");

    for (const path of ["/explore/users", "/explore/groups", "/about"]) {
      await page.goto(`${server.url}${path}`);
      await audit(page, found, path);
    }
    await page.goto(caseURL());
    await audit(page, found, "case page, anonymous");
    assertNone(found);
  }));

test("the project's pages and the case form pass WCAG 2.1 AA", () =>
  onPage(browser.context, "accessibility signed in", async (page) => {
    await page.emulateMedia({ reducedMotion: "reduce" });
    const found = [];
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await page.goto(`${server.url}/explore/projects`);
    await page.locator(`[data-vnx-signed-in="${admin.name}"]`).waitFor();
    await audit(page, found, "explore projects, signed in");
    await page.locator("#vnx-user-menu").click();
    await page.locator("#vnx-user-menu + .dropdown-menu.show").waitFor();
    await audit(page, found, "user menu");

    const base = `${server.url}/${admin.name}/${project}`;
    for (const path of ["dashboard/", "testcases/", "testsequences/"]) {
      await page.goto(`${base}/${path}`);
      await audit(page, found, path);
    }
    await auditHover(page, found, "test sequences");

    await page.goto(caseURL());
    await audit(page, found, "case page");
    await page.getByRole("button", { name: /^Version 1 \(latest\)/ }).click();
    await page.locator(".vnx-version-bar .dropdown-menu.show").waitFor();
    await audit(page, found, "case page with its version menu");
    await page.keyboard.press("Escape");
    await auditHover(page, found, "case page");
    for (const path of ["history", "edit"]) {
      await page.goto(`${caseURL()}${path}`);
      await audit(page, found, `case ${path}`);
    }

    await page.goto(`${base}/testcases/new`);
    await audit(page, found, "new case form");
    await page.click("[data-vnx-step-add]");
    await page.locator("#teststep-edit.show").waitFor();
    await audit(page, found, "new case form with the step dialog");
    await page.click("#teststep-save");
    await page.locator("[data-vnx-step-error]:not(.d-none)").waitFor();
    await audit(page, found, "step dialog with its error");
    assertNone(found);
  }));

test("an execution, the protocol list and a protocol page pass WCAG 2.1 AA", () =>
  onPage(browser.context, "accessibility execution", async (page) => {
    await page.emulateMedia({ reducedMotion: "reduce" });
    const found = [];
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await page.goto(`${caseURL()}execute`);
    await page.locator("[data-vnx-execution=start]").waitFor();
    await audit(page, found, "execution start");
    await auditHover(page, found, "execution start");

    await page.click("[data-vnx-exec-start]");
    await page.locator('[data-vnx-execution=step][data-vnx-exec-step="1"]').waitFor();
    await page.check("#vnx-exec-result-1");
    await page.click("[data-vnx-exec-next]");
    await page.locator('[data-vnx-execution=step][data-vnx-exec-step="2"]').waitFor();
    await page.check("#vnx-exec-result-3");
    await audit(page, found, "execution step");
    await auditHover(page, found, "execution step");
    await page.click("[data-vnx-exec-timer-toggle]");
    await audit(page, found, "execution step, paused");
    await page.click("[data-vnx-exec-timer-toggle]");
    await page.getByRole("button", { name: "Abort" }).click();
    await page.locator("#execution-abort.show").waitFor();
    await audit(page, found, "abort dialog");
    await page.getByRole("button", { name: "Continue the execution" }).click();
    await page.locator("#execution-abort").waitFor({ state: "hidden" });

    await page.click("[data-vnx-exec-next]");
    await page.locator("[data-vnx-execution=summary]").waitFor();
    await page.check("#vnx-exec-result-2");
    await audit(page, found, "execution summary");
    await page.click("[data-vnx-exec-save]");
    await page.waitForURL(/\/testcases\/Open%20the%20valve\/$/);
    await page.locator(".toast", { hasText: /The protocol \d+ was saved\./ }).waitFor();
    await audit(page, found, "case page with the saved run's notice");

    await runSequence(page);
    await audit(page, found, "sequence summary");

    await page.goto(`${server.url}/${admin.name}/${project}/protocols/`);
    await audit(page, found, "protocol list");
    await page.locator(`[data-vnx-select-test="${testCase}"]`).click();
    await page.locator("[data-vnx-protocol-row]").first().waitFor();
    await audit(page, found, "protocol list with a case chosen");
    await page.locator("[data-vnx-protocol-link]").first().click();
    await page.locator("[data-vnx-protocol-page]").waitFor();
    await audit(page, found, "protocol page");
    assertNone(found);
  }));

test("the task list, the filtered lists and the sequence page with its dialogs pass WCAG 2.1 AA", () =>
  onPage(browser.context, "accessibility tasks lists sequence", async (page) => {
    await page.emulateMedia({ reducedMotion: "reduce" });
    const found = [];
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);

    await page.goto(`${server.url}/dashboard/tasks/opened`);
    await page.locator("[data-vnx-task-done]").first().waitFor();
    await audit(page, found, "task list");
    await auditHover(page, found, "task list");

    const base = `${server.url}/${admin.name}/${project}`;
    const every = encodeURIComponent(JSON.stringify(labelColors.map((c) => `label-${c}`)));
    const some = encodeURIComponent(JSON.stringify(labelColors.slice(0, 3).map((c) => `label-${c}`)));
    for (const [path, state] of [
      [`testcases/?filter=${every}`, "case list filtered by every label"],
      [`testcases/?filter=${some}`, "case list filtered, with a result"],
      [`testsequences/?filter=${every}`, "sequence list filtered by every label"],
    ]) {
      await page.goto(`${base}/${path}`);
      await page.locator(".vnx-label-toggle[aria-pressed=true]").first().waitFor();
      await audit(page, found, state);
    }
    await page.locator("[data-bs-target='#manage-labels']").click();
    await page.locator("#manage-labels.show").waitFor();
    await audit(page, found, "labels dialog with its colour choices");
    for (const name of ["Red", "Light green", "Blue", "Magenta"]) {
      await page.getByRole("radio", { name, exact: true }).waitFor();
    }

    await page.goto(`${base}/testsequences/${encodeURIComponent(sequence)}/`);
    await audit(page, found, "sequence page");
    await page.getByRole("button", { name: /^Version 1 \(latest\)/ }).click();
    await page.locator(".vnx-version-bar .dropdown-menu.show").waitFor();
    await audit(page, found, "sequence page with its version menu");
    await page.keyboard.press("Escape");
    for (const [target, state] of [
      ["#tester-assignment", "sequence page with its assign dialog"],
      ["#deleteTestSequence", "sequence page with its deletion dialog"],
    ]) {
      await page.getByRole("button", { name: "More" }).click();
      await page.locator(`[data-bs-target='${target}']`).click();
      await page.locator(`${target}.show`).waitFor();
      await audit(page, found, state);
      await page.keyboard.press("Escape");
      await page.locator(target).waitFor({ state: "hidden" });
    }

    const missing = await page.goto(`${server.url}/${admin.name}/${project}/testcases/nothing-here/`);
    assert.equal(missing.status(), 404);
    await audit(page, found, "404 page, signed in");

    await page.context().clearCookies();
    const answer = await page.goto(`${server.url}/${admin.name}/${encodeURIComponent(hidden)}/`);
    assert.equal(answer.status(), 403);
    await audit(page, found, "403 page of a visitor");
    const tasks = await page.goto(`${server.url}/dashboard/tasks/opened`);
    assert.equal(tasks.status(), 400);
    await audit(page, found, "task list of a visitor");
    assertNone(found);
  }));

// Runs the sequence through to its summary, shown once its protocol is stored.
async function runSequence(page) {
  await page.goto(`${server.url}/${admin.name}/${project}/testsequences/${encodeURIComponent(sequence)}/execute`);
  await page.locator("[data-vnx-execution=start][data-vnx-exec-kind=sequence]").waitFor();
  await page.click("[data-vnx-exec-start]");
  for (let c = 1; c <= 2; c++) {
    await page.locator(`[data-vnx-execution=start][data-vnx-exec-case="${c}"]`).waitFor();
    await page.click("[data-vnx-exec-start]");
    for (;;) {
      await page.locator("[data-vnx-execution=step], [data-vnx-execution=summary]").first().waitFor();
      if ((await page.locator("[data-vnx-execution=summary]").count()) > 0) break;
      const step = await page.locator("[data-vnx-execution=step]").getAttribute("data-vnx-exec-step");
      await page.click("[data-vnx-exec-next]");
      await page.locator(`[data-vnx-execution]:not([data-vnx-exec-step="${step}"])`).waitFor();
    }
    await page.check("#vnx-exec-result-1");
    await page.fill("#vnx-exec-comment", `Case ${c} of the round looked right`);
    await page.click("[data-vnx-exec-save]");
  }
  await page.locator("[data-vnx-execution=summary][data-vnx-exec-kind=sequence]").waitFor();
}

test("on a phone the wizard, its summary, the saved run's notice and the project's pages pass WCAG 2.1 AA", () =>
  onPage(browser.context, "accessibility phone", async (page) => {
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.setViewportSize({ width: 390, height: 844 });
    const found = [];
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    const base = `${server.url}/${admin.name}/${project}`;
    for (const path of ["dashboard/", "testcases/", "members/"]) {
      await page.goto(`${base}/${path}`);
      await audit(page, found, `phone ${path}`);
    }
    await page.goto(caseURL());
    await audit(page, found, "phone case page");

    await page.goto(`${caseURL()}execute`);
    await page.locator("[data-vnx-execution=start]").waitFor();
    await audit(page, found, "phone execution start");
    await page.click("[data-vnx-exec-start]");
    await page.locator('[data-vnx-execution=step][data-vnx-exec-step="1"]').waitFor();
    await page.check("#vnx-exec-result-1");
    await page.fill("#vnx-exec-comment", "A comment long enough to need a line of its own on a phone");
    await audit(page, found, "phone execution step");
    await page.click("[data-vnx-exec-next]");
    await page.locator('[data-vnx-execution=step][data-vnx-exec-step="2"]').waitFor();
    await page.click("[data-vnx-exec-next]");
    await page.locator("[data-vnx-execution=summary]").waitFor();
    await audit(page, found, "phone execution summary");
    await page.check("#vnx-exec-result-1");
    await page.click("[data-vnx-exec-save]");
    await page.locator(".toast", { hasText: /The protocol \d+ was saved\./ }).waitFor();
    await audit(page, found, "phone case page with the saved run's notice");

    await runSequence(page);
    await audit(page, found, "phone sequence summary");
    assertNone(found);
  }));

test("every kind of control shows a focus ring of at least 3:1", () =>
  onPage(browser.context, "focus rings", async (page) => {
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    const base = `${server.url}/${admin.name}/${project}`;
    const weak = [];
    const check = async (selector, what) => {
      const ring = await focusRing(page, selector);
      if (!(ring.visible && ring.width >= 2 && ring.ratio >= 3)) weak.push(`${what} (${selector}): ${JSON.stringify(ring)}`);
    };

    await page.goto(`${base}/testcases/`);
    await check(".vnx-navbar [data-vnx-nav='/explore/']", "navigation bar link");
    await check("#vnx-user-menu", "user menu");
    await check(".vnx-navbar .btn-outline-light", "the bar's New button");
    await check(".vnx-skip", "skip link");
    await check("[data-vnx-project-tab=testcases]", "project tab");
    await check(".vnx-page-header .btn-primary", "primary button");
    await check(".vnx-page-header .btn-outline-secondary", "outline button");
    await check("#vnx-case-list .vnx-item-title", "link in a list");
    await check("input[data-vnx-filter]", "text field");

    await page.goto(`${caseURL()}execute`);
    await check("#vnx-exec-sut", "select");
    await check("#vnx-exec-anonymous", "checkbox");
    await page.click("[data-vnx-exec-start]");
    await page.locator("[data-vnx-execution=step]").waitFor();
    await check("#vnx-exec-result-1", "radio");
    await check("[data-vnx-exec-next]", "primary button in the wizard");
    await check("#vnx-exec-upload", "file input behind its label");
    assert.deepEqual(weak, [], `focus rings under 3:1:\n  ${weak.join("\n  ")}`);
  }));
