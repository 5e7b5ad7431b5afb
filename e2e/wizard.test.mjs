// The execution wizard loses nothing: a request made while offline says
// that the server could not be reached and keeps what was typed; Next
// shows that it waits and takes one click; a reload resumes the run at the
// page it had reached with its entries; leaving the run, by reload or by a
// link inside the page, asks first. Its clock runs from Start to the save
// alone: not on the start page, and no more once a sequence's protocol is
// stored.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { admin, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";
import { signInByRequest } from "./support/records.js";
import { makeProject, makeSequence, progress, signIn, wizardPage } from "./support/wizard.js";

const project = "Careful";
const testCase = "Three steps";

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

const executeURL = () => `${server.url}/${admin.name}/${project}/testcases/${encodeURIComponent(testCase)}/execute`;

test("the wizard keeps a run through a lost connection, a reload and a link that would leave it", async () => {
  await onPage(browser.context, "wizard", async (page, problems) => {
    const dialogs = [];
    let answer = "accept";
    page.on("dialog", (dialog) => {
      dialogs.push(dialog.type());
      return answer === "accept" ? dialog.accept() : dialog.dismiss();
    });
    await signIn(page, server);
    await makeProject(page, project, [[testCase, 3]]);

    await page.goto(executeURL());
    await page.click("[data-vnx-exec-start]");
    await wizardPage(page, { page: "step", step: 1 });
    await page.check("#vnx-exec-result-1");
    await page.fill("#vnx-exec-observed", "Step one as expected");

    // Offline: the message, and nothing typed is lost.
    await browser.context.setOffline(true);
    await page.click("[data-vnx-exec-next]");
    const message = page.locator("#vnx-dialogs .modal");
    await message.getByText("The server could not be reached").waitFor();
    assert.equal(await page.inputValue("#vnx-exec-observed"), "Step one as expected");
    assert.ok(await page.isChecked("#vnx-exec-result-1"));
    assert.ok(await page.isEnabled("[data-vnx-exec-next]"));
    await message.getByRole("button", { name: "OK" }).click();
    await message.waitFor({ state: "detached" });
    await browser.context.setOffline(false);

    // Next waits visibly and takes one click.
    let release;
    const held = new Promise((r) => (release = r));
    let posts = 0;
    await page.route("**/execute", async (route) => {
      if (route.request().method() === "POST") posts += 1;
      await held;
      await route.continue();
    });
    await page.click("[data-vnx-exec-next]");
    const next = page.locator("[data-vnx-exec-next]");
    assert.ok(await next.isDisabled());
    assert.ok(await next.locator("[data-vnx-exec-spinner]").isVisible());
    await next.click({ force: true }).catch(() => {});
    release();
    await wizardPage(page, { page: "step", step: 2 });
    await page.unroute("**/execute");
    assert.equal(posts, 1);
    assert.equal(await progress(page), "3 of 6");

    // A reload asks, then resumes at step 2 with what was typed there.
    await page.check("#vnx-exec-result-3");
    await page.fill("#vnx-exec-observed", "Half typed before the reload");
    await page.reload();
    await page.locator("[data-vnx-exec-resumed]").waitFor();
    assert.ok(dialogs.includes("beforeunload"), `dialogs seen: ${dialogs}`);
    await wizardPage(page, { page: "step", step: 2 });
    assert.equal(await progress(page), "3 of 6");
    assert.equal(await page.inputValue("#vnx-exec-observed"), "Half typed before the reload");
    assert.ok(await page.isChecked("#vnx-exec-result-3"));

    // A link inside the page asks before it leaves the run; declined, the
    // run stays.
    answer = "dismiss";
    const before = dialogs.length;
    await page.click("[data-vnx-project-tab='testcases']");
    assert.equal(dialogs.at(before), "confirm");
    await wizardPage(page, { page: "step", step: 2 });
    answer = "accept";

    // Going back to step 1 shows its result from before the reload.
    await page.click("[data-vnx-exec-back]");
    await wizardPage(page, { page: "step", step: 1 });
    assert.equal(await page.inputValue("#vnx-exec-observed"), "Step one as expected");
    await page.click("[data-vnx-exec-next]");
    await wizardPage(page, { page: "step", step: 2 });
    assert.equal(await page.inputValue("#vnx-exec-observed"), "Half typed before the reload");
    await page.click("[data-vnx-exec-next]");
    await wizardPage(page, { page: "step", step: 3 });
    await page.check("#vnx-exec-result-1");
    await page.click("[data-vnx-exec-next]");
    await wizardPage(page, { page: "summary" });
    await page.check("#vnx-exec-result-2");
    await page.click("[data-vnx-exec-save]");
    await page.waitForURL(/\/testcases\/Three%20steps\/$/);

    // Saved: nothing is kept, so the run's start page starts afresh and
    // leaving it asks nothing.
    const asked = dialogs.length;
    await page.goto(executeURL());
    await wizardPage(page, { page: "start" });
    assert.equal(await page.locator("[data-vnx-exec-resumed]").count(), 0);
    await page.goto(`${server.url}/${admin.name}/${project}/protocols/testcases/${encodeURIComponent(testCase)}/1`);
    assert.equal(dialogs.length, asked);
    await page.getByText("Step one as expected").waitFor();
    await page.getByText("Half typed before the reload").waitFor();
    assert.deepEqual(
      problems.filter((p) => !p.includes("ERR_INTERNET_DISCONNECTED")),
      [],
    );
  });
});

test("the clock runs from Start until the protocol is stored, and stands before and after", () =>
  onPage(browser.context, "wizard clock", async (page, problems) => {
    const timed = "Timed";
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await makeProject(page, timed, [["Two timed steps", 2]]);
    makeSequence(server, timed, "Timed round", ["Two timed steps"]);
    // The page's clock moves only when the test moves it.
    await page.clock.install();
    const timer = page.locator("[data-vnx-exec-timer]");
    const pause = page.locator("[data-vnx-exec-timer-toggle]");
    const base = `${server.url}/${admin.name}/${timed}`;

    // A case alone: nothing runs on the start page, and Start starts it.
    await page.goto(`${base}/testcases/${encodeURIComponent("Two timed steps")}/execute`);
    await wizardPage(page, { page: "start" });
    await page.clock.runFor(5000);
    assert.equal((await timer.textContent()).trim(), "00:00:00");
    assert.equal(await pause.isVisible(), false);
    await page.click("[data-vnx-exec-start]");
    await wizardPage(page, { page: "step", step: 1 });
    await page.clock.runFor(3000);
    assert.equal((await timer.textContent()).trim(), "00:00:03");
    assert.ok(await pause.isVisible());

    // A sequence: its start page stands still, its case's start page runs,
    // and once its protocol is stored the clock stops, with no Pause.
    await page.goto(`${base}/testsequences/${encodeURIComponent("Timed round")}/execute`);
    await wizardPage(page, { page: "start" });
    await page.clock.runFor(4000);
    assert.equal((await timer.textContent()).trim(), "00:00:00");
    assert.equal(await pause.isVisible(), false);
    await page.click("[data-vnx-exec-start]");
    await wizardPage(page, { page: "start", caseNr: 1 });
    await page.clock.runFor(2000);
    assert.equal((await timer.textContent()).trim(), "00:00:02");
    assert.ok(await pause.isVisible());
    await page.click("[data-vnx-exec-start]");
    for (const step of [1, 2]) {
      await wizardPage(page, { page: "step", step });
      await page.clock.runFor(1000);
      await page.click("[data-vnx-exec-next]");
    }
    await wizardPage(page, { page: "summary" });
    await page.check("#vnx-exec-result-1");
    await page.click("[data-vnx-exec-save]");
    await page.locator("[data-vnx-execution=summary][data-vnx-exec-kind=sequence]").waitFor();
    const stored = (await timer.textContent()).trim();
    assert.equal(stored, "00:00:04");
    await page.clock.runFor(10000);
    assert.equal((await timer.textContent()).trim(), stored);
    assert.equal(await pause.isVisible(), false);
    assert.deepEqual(problems, []);
  }));
// A rename of the case while a run is under way: the run goes on at the
// new name and is saved under it. A deletion instead: the tester is told,
// and what was typed stays in the page.
test("a run goes on across a rename of its case and keeps its entries when the case is deleted", async () => {
  await onPage(browser.context, "wizard across a rename", async (page, problems) => {
    page.on("dialog", (dialog) => dialog.accept());
    const renamedProject = "Moving names";
    // The browser may still be signed in from the test before.
    await page.goto(`${server.url}/explore/projects`);
    if ((await page.locator(`[data-vnx-signed-in="${admin.name}"]`).count()) === 0) await signIn(page, server);
    await makeProject(page, renamedProject, [["Old name", 2], ["Short-lived", 1]]);
    const casePath = (name) => `/${admin.name}/${encodeURIComponent(renamedProject)}/testcases/${encodeURIComponent(name)}`;
    const rename = (from, to, steps) =>
      page.evaluate(
        async ({ path, from, to, steps }) => {
          const data = {
            InputTestCaseName: to,
            InputTestCaseDescription: `Checks ${from}`,
            InputTestCasePreconditions: [],
            InputTestCaseSUTVersions: {},
            InputHours: 0,
            InputMinutes: 5,
            InputSteps: Array.from({ length: steps }, (_, i) => ({ Actual: `${from}: do ${i + 1}`, Expected: `${from}: done ${i + 1}`, ID: i + 1 })),
          };
          const r = await fetch(`${path}/update`, {
            method: "PUT",
            body: JSON.stringify({ IsMinor: false, InputCommitMessage: "", Data: data }),
            headers: { "Content-Type": "application/json" },
            credentials: "same-origin",
          });
          return r.status;
        },
        { path: casePath(from), from, to, steps },
      );

    await page.goto(`${server.url}${casePath("Old name")}/execute`);
    await page.click("[data-vnx-exec-start]");
    await wizardPage(page, { page: "step", step: 1 });
    await page.check("#vnx-exec-result-1");
    await page.fill("#vnx-exec-observed", "Seen before the rename");
    assert.equal(await rename("Old name", "New name", 2), 201);
    await page.click("[data-vnx-exec-next]");
    await wizardPage(page, { page: "step", step: 2 });
    await page.check("#vnx-exec-result-1");
    await page.click("[data-vnx-exec-next]");
    await wizardPage(page, { page: "summary" });
    await page.check("#vnx-exec-result-1");
    await page.click("[data-vnx-exec-save]");
    await page.waitForURL(/\/testcases\/New%20name\/$/);
    await page.getByText("The protocol 1 was saved.").waitFor();
    await page.goto(`${server.url}/${admin.name}/${encodeURIComponent(renamedProject)}/protocols/testcases/New%20name/1`);
    await page.getByText("Seen before the rename").waitFor();

    await page.goto(`${server.url}${casePath("Short-lived")}/execute`);
    await page.click("[data-vnx-exec-start]");
    await wizardPage(page, { page: "step", step: 1 });
    await page.check("#vnx-exec-result-1");
    await page.click("[data-vnx-exec-next]");
    await wizardPage(page, { page: "summary" });
    await page.check("#vnx-exec-result-1");
    await page.fill("#vnx-exec-comment", "Typed before the deletion");
    const deleted = await page.evaluate(
      async (path) => (await fetch(`${path}/`, { method: "DELETE", credentials: "same-origin" })).status,
      casePath("Short-lived"),
    );
    assert.ok(deleted < 400, `the case was not deleted: ${deleted}`);
    await page.click("[data-vnx-exec-save]");
    const message = page.locator("#vnx-dialogs .modal");
    await message.getByText("was deleted while the execution was under way").waitFor();
    await message.getByRole("button", { name: "OK" }).click();
    await wizardPage(page, { page: "summary" });
    assert.equal(await page.inputValue("#vnx-exec-comment"), "Typed before the deletion");
    assert.deepEqual(
      problems.filter((p) => !p.includes("404")),
      [],
    );
  });
});
