// What the pages say, in real Chromium: assigning an unknown user says
// which name it could not find, once, and takes back the notice of the
// assignment before; the registration form does not keep an earlier
// success beside the next error; saving the project's or the system's
// settings confirms it after the page loads anew; new and edited comments
// show their time and avatar as the others do; the task list's Done tab
// and the print views show times, not stamps; deleting a case that
// sequences run names them first; the group pages tell no untruth about
// projects; and the times the wizard posts are read whatever the case of
// their keys.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { admin, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";
import { axeViolations } from "./support/axe.js";
import { createCase, createProject, signInByRequest } from "./support/records.js";

const project = "Messages";
const testCase = "Wind the clock";
// A point in time as the pages write it before the script shows it.
const STAMP = /\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/;

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await startBrowser();
  await onPage(browser.context, "messages set-up", async (page) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await createProject(page, project);
    await createCase(page, project, testCase, { steps: [["Turn the key", "It ticks"]] });
  });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const path = () => `/${admin.name}/${encodeURIComponent(project)}`;
const base = () => `${server.url}${path()}`;
const caseURL = (name = testCase) => `${base()}/testcases/${encodeURIComponent(name)}/`;

async function signedIn(page) {
  await page.goto(`${server.url}/about`);
  await signInByRequest(page);
  await page.emulateMedia({ reducedMotion: "reduce" });
}

async function openMenuItem(page, target) {
  await page.getByRole("button", { name: "More" }).click();
  await page.locator(`[data-bs-target='${target}']`).click();
  await page.locator(`${target}.show`).waitFor();
}

// The failed requests a scenario makes on purpose show in the console.
const unexpected = (problems, ...statuses) =>
  problems.filter((p) => !statuses.some((s) => p.includes(`status of ${s}`)));

test("assigning an unknown user says which name, once, and takes back the notice before", () =>
  onPage(browser.context, "messages unknown tester", async (page, problems) => {
    await signedIn(page);
    await page.goto(caseURL());
    await openMenuItem(page, "#tester-assignment");
    const dialog = page.locator("#tester-assignment");
    await page.fill("#tester-names", admin.name);
    await dialog.getByRole("button", { name: "Assign" }).click();
    const done = page.locator(".toast", { hasText: `Assigned ${admin.name}.` });
    await done.waitFor();

    await openMenuItem(page, "#tester-assignment");
    await page.fill("#tester-names", `${admin.name}, ghost`);
    await dialog.getByRole("button", { name: "Assign" }).click();
    const error = dialog.locator("[data-vnx-form-error]:not(.d-none)");
    await error.waitFor();
    assert.equal(
      (await error.textContent()).trim(),
      "We were unable to assign the requested user as tester. There is no account named “ghost”.",
    );
    assert.equal(await done.count(), 0, "the notice of the earlier assignment is gone");
    assert.equal(await page.locator("#vnx-dialogs .modal").count(), 0, "no second dialog");
    const found = (await axeViolations(page, { within: "#tester-assignment" })).map((v) => `assignment error: ${v}`);
    assert.deepEqual(unexpected(problems, 400), []);
    assert.deepEqual(found, [], `WCAG 2.1 A/AA violations:\n  ${found.join("\n  ")}`);
  }));

test("the registration form does not keep an earlier success beside the next error", () =>
  onPage(browser.context, "messages register", async (page, problems) => {
    await signedIn(page);
    await page.goto(`${server.url}/register`);
    const fill = async (user, email) => {
      await page.fill("#inputDisplayName", "Maria M.");
      await page.fill("#inputUserName", user);
      await page.fill("#inputEmail", email);
      await page.fill("#inputPasswordNew", "maria's password");
      await page.getByRole("button", { name: "Create account" }).click();
    };
    await fill("maria", "maria@example.org");
    const success = page.locator("[data-vnx-form-success]");
    await page.getByText("The account maria was created.").waitFor();
    await fill("maria", "maria2@example.org");
    await page.locator("[data-vnx-form-error]:not(.d-none)").getByText("already assigned").waitFor();
    assert.equal(await success.isVisible(), false);
    assert.deepEqual(unexpected(problems, 409), []);
  }));

test("saving the project's and the system's settings says so once the page is shown anew", () =>
  onPage(browser.context, "messages settings saved", async (page, problems) => {
    await signedIn(page);
    await page.goto(`${base()}/settings/project`);
    await page.fill("#inputProjectDesc", "Clocks and their keys");
    await Promise.all([page.waitForEvent("load"), page.getByRole("button", { name: "Save settings" }).click()]);
    await page.locator(".toast", { hasText: "The settings were saved." }).waitFor();
    assert.equal(await page.inputValue("#inputProjectDesc"), "Clocks and their keys");

    await page.goto(`${server.url}/settings`);
    await Promise.all([page.waitForEvent("load"), page.getByRole("button", { name: "Save settings" }).click()]);
    await page.locator(".toast", { hasText: "The settings were saved." }).waitFor();
    // Once only: the next page says nothing of it.
    await page.reload();
    assert.equal(await page.locator(".toast", { hasText: "The settings were saved." }).count(), 0);
    assert.deepEqual(problems, []);
  }));

test("a new or edited comment shows its time and avatar as the others do", () =>
  onPage(browser.context, "messages comment", async (page, problems) => {
    await signedIn(page);
    await page.goto(caseURL());
    await page.fill("#vnx-comment-text", "Wound at noon.");
    await page.getByRole("button", { name: "Comment" }).click();
    const comment = page.locator(".vnx-comment", { hasText: "Wound at noon." });
    await comment.waitFor();
    const looks = async () => ({
      time: (await comment.locator("time").innerText()).trim(),
      avatar: (await comment.locator(".vnx-avatar").innerText()).trim(),
    });
    assert.deepEqual(await looks(), { time: "just now", avatar: "AA" });
    assert.ok(await comment.locator("time").getAttribute("title"), "the full time as tooltip");

    await comment.getByRole("button", { name: "Edit" }).click();
    await comment.locator("textarea").fill("Wound at noon, twice.");
    await comment.getByRole("button", { name: "Save" }).click();
    const edited = page.locator(".vnx-comment", { hasText: "Wound at noon, twice." });
    await edited.waitFor();
    assert.doesNotMatch(await edited.locator("time").innerText(), STAMP);
    assert.equal((await edited.locator(".vnx-avatar").innerText()).trim(), "AA");
    // As after a reload.
    await page.reload();
    assert.equal((await page.locator(".vnx-comment .vnx-avatar").first().innerText()).trim(), "AA");
    assert.deepEqual(problems, []);
  }));

test("the task list's Done tab and the print views show times, not stamps", () =>
  onPage(browser.context, "messages times", async (page, problems) => {
    await signedIn(page);
    await createCase(page, project, "Oil the clock", { steps: [["Oil", "Smooth"]] });
    const assigned = await page.evaluate(
      async (url) => (await fetch(url, { method: "PUT", body: new URLSearchParams({ newtesters: JSON.stringify(["admin"]) }) })).status,
      `${path()}/testcases/${encodeURIComponent("Oil the clock")}/tester`,
    );
    assert.equal(assigned, 200);
    await page.goto(`${server.url}/dashboard/tasks/opened`);
    await page.locator("[data-vnx-task-item]", { hasText: "Oil the clock" }).getByRole("button", { name: "Done" }).click();
    await page.locator(".toast", { hasText: "Oil the clock is done." }).waitFor();
    await page.locator("[data-vnx-task-tabs]").getByRole("link", { name: "Done" }).click();
    const item = page.locator("[data-vnx-task-list=closed] [data-vnx-task-item]", { hasText: "Oil the clock" });
    await item.waitFor();
    assert.equal((await item.locator("time").innerText()).trim(), "just now");

    for (const url of [`${caseURL("Oil the clock")}print`, `${base()}/testsequences/print`]) {
      await page.goto(url);
      for (const time of await page.locator("main time, article time").all()) {
        assert.doesNotMatch(await time.innerText(), STAMP, url);
      }
    }
    await page.goto(`${caseURL("Oil the clock")}print`);
    const created = page.locator(".vnx-print-meta time");
    assert.doesNotMatch(await created.innerText(), STAMP);
    assert.match(await created.innerText(), new RegExp(String(new Date().getFullYear())));
    assert.deepEqual(problems, []);
  }));

test("deleting a case that sequences run names them before", () =>
  onPage(browser.context, "messages deletion", async (page, problems) => {
    await signedIn(page);
    await createCase(page, project, "Stop the clock", { steps: [["Hold", "Stops"]] });
    const made = await page.evaluate(
      async ({ url, cases }) => {
        const out = [];
        for (const [name, list] of [["Evening round", cases], ["Night round", cases.slice(0, 1)], ["Morning round", cases.slice(1)]]) {
          const body = new URLSearchParams({
            inputTestSequenceName: name,
            inputTestSequenceDescription: "",
            inputTestSequencePreconditions: "[]",
            inputTestSequenceTestCase: list.join("/"),
            inputTestSequenceLabels: "[]",
          });
          out.push((await fetch(url, { method: "POST", body })).status);
        }
        return out;
      },
      { url: `${path()}/testsequences/save`, cases: ["Stop the clock", testCase] },
    );
    assert.ok(made.every((s) => s < 400), `the sequences: ${made}`);

    await page.goto(caseURL("Stop the clock"));
    await openMenuItem(page, "#deleteTestCase");
    const held = page.locator("#deleteTestCase [data-vnx-delete-held-by]");
    assert.match(await held.textContent(), /these 2 test sequences, which will no longer run it/);
    assert.deepEqual(await held.locator("li").allInnerTexts(), ["Evening round", "Night round"]);
    const found = (await axeViolations(page, { within: "#deleteTestCase" })).map((v) => `deletion dialog: ${v}`);
    await page.locator("#deleteTestCase").getByRole("button", { name: "Cancel" }).click();

    // A case no sequence runs asks as before.
    await page.goto(caseURL("Oil the clock"));
    await openMenuItem(page, "#deleteTestCase");
    assert.equal(await page.locator("#deleteTestCase [data-vnx-delete-held-by]").count(), 0);
    assert.deepEqual(problems, []);
    assert.deepEqual(found, [], `WCAG 2.1 A/AA violations:\n  ${found.join("\n  ")}`);
  }));

test("the group pages say what a group is and that no page lets one own a project", () =>
  onPage(browser.context, "messages groups", async (page) => {
    await signedIn(page);
    for (const url of [`${server.url}/groups/new`, `${server.url}/explore/groups`]) {
      await page.goto(url);
      const lead = await page.locator(".vnx-lead").first().innerText();
      assert.match(lead, /No page lets a group own a project yet\./, url);
      assert.doesNotMatch(lead, /owns? projects/, url);
    }
  }));

test("the wizard's times are read whatever the case of their keys", () =>
  onPage(browser.context, "messages cased times", async (page, problems) => {
    await signedIn(page);
    const answers = await page.evaluate(
      async ({ url, owner, project, test }) => {
        const protocol = {
          TestVersion: { Owner: owner, Project: project, Test: test, isCase: "true", TestVersion: "1" },
          StepProtocols: [{ NeededTime: { SECONDS: 5 }, ObservedBehavior: "", Result: 1, Comment: "", Visited: true }],
          Result: 1,
          Comment: "",
          OtherNeededTime: { Minutes: 3, HOURS: 2 },
        };
        const post = (values) => fetch(url, { method: "POST", body: new URLSearchParams(values), redirect: "manual" });
        const summary = await post({ step: "0", fragment: "true", caseProtocol: "{}", duration: '{"Minutes":3,"HOURS":2}' });
        const shown = await summary.text(); // the first step page
        const saved = await post({ step: "2", caseProtocol: JSON.stringify(protocol), duration: '{"Minutes":3,"HOURS":2}' });
        protocol.OtherNeededTime = { HOURS: "two" };
        const refused = await post({ step: "2", caseProtocol: JSON.stringify(protocol) });
        return { summary: summary.status, shown, saved: saved.status, refused: refused.status };
      },
      { url: `${path()}/testcases/${encodeURIComponent(testCase)}/execute`, owner: admin.name, project, test: testCase },
    );
    assert.equal(answers.summary, 200);
    assert.match(answers.shown, /data-vnx-exec-hours="2" data-vnx-exec-minutes="3"/);
    assert.ok(answers.saved === 303 || answers.saved === 0, `saved: ${answers.saved}`);
    assert.equal(answers.refused, 400);
    await page.goto(`${base()}/protocols/testcases/${encodeURIComponent(testCase)}/1`);
    assert.match(await page.locator("dt:text-is('Time needed') + dd").innerText(), /^02:03:05$/);
    assert.deepEqual(unexpected(problems, 400), []);
  }));
