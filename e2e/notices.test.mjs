// Focus and notices where the eye is, on a desktop and on a phone: after a
// saved run the case page starts at its top with the focus on its heading,
// the notice with the link to the protocol covers no control and stays
// until it is closed; the notices in the SUT dialog and the wizard's notice
// after a reload leave every control free; a dialog opened from the "More"
// menu gives the focus back to the menu's button. On a phone the wizard's
// summary reads in full, the project's tabs show the current tab and that
// they scroll, and members' avatars are round with the initials the
// navigation bar shows.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { admin, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";
import { coveredControls, inView } from "./support/notices.js";
import { createCase, createProject, signInByRequest } from "./support/records.js";
import { wizardPage } from "./support/wizard.js";

const project = "Gauges";
const testCase = "Read the gauge";
const phone = { width: 390, height: 844 };
const desktop = { width: 1280, height: 860 };

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await startBrowser();
  await onPage(browser.context, "notices set-up", async (page) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await createProject(page, project);
    await createCase(page, project, testCase, {
      description: "Reads the pressure gauge.",
      steps: [
        ["Configure the authentication middleware thoroughly", "Internationalisation works"],
        ["Read the needle", "It points at two bar"],
      ],
    });
  });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const caseURL = () => `${server.url}/${admin.name}/${project}/testcases/${encodeURIComponent(testCase)}/`;

// Runs the case up to its summary, with a comment on the first step.
async function runToSummary(page) {
  await page.goto(`${caseURL()}execute`);
  await page.click("[data-vnx-exec-start]");
  await wizardPage(page, { page: "step", step: 1 });
  await page.check("#vnx-exec-result-1");
  await page.fill("#vnx-exec-comment", "Needed a second look at the dial");
  await page.click("[data-vnx-exec-next]");
  await wizardPage(page, { page: "step", step: 2 });
  await page.click("[data-vnx-exec-next]");
  await wizardPage(page, { page: "summary" });
}

for (const [device, viewport] of [["desktop", desktop], ["phone", phone]]) {
  test(`after a saved run on a ${device} the focus is in view and the notice covers nothing and stays`, () =>
    onPage(browser.context, `notices saved run ${device}`, async (page) => {
      await page.setViewportSize(viewport);
      await page.goto(`${server.url}/about`);
      await signInByRequest(page);
      await runToSummary(page);
      await page.check("#vnx-exec-result-1");
      await page.locator("[data-vnx-exec-save]").scrollIntoViewIfNeeded();
      // From here on, time moves only when the test moves it.
      await page.clock.install();
      await page.click("[data-vnx-exec-save]");
      const toast = page.locator(".toast", { hasText: /The protocol \d+ was saved\./ });
      await toast.waitFor();

      const heading = page.getByRole("heading", { level: 1, name: testCase });
      assert.ok(await heading.evaluate((h) => h === document.activeElement), "the focus is on the case's heading");
      assert.ok(await inView(heading), "the heading is in view");
      assert.deepEqual(await coveredControls(page), []);
      // Scrolled to the comments at the foot of the page, the notice moves
      // off the controls there too, once the scrolling has stopped.
      await page.getByRole("button", { name: "Comment" }).scrollIntoViewIfNeeded();
      let covered = await coveredControls(page);
      for (let tries = 0; covered.length > 0 && tries < 50; tries++) {
        await page.clock.runFor(200);
        covered = await coveredControls(page);
      }
      assert.deepEqual(covered, []);

      // With its link it stays until it is closed.
      await page.clock.runFor(30000);
      assert.ok(await toast.isVisible());
      await toast.getByRole("link", { name: "Show the protocol" }).waitFor();
      await toast.getByRole("button", { name: "Close" }).click();
      await toast.waitFor({ state: "detached" });
    }));

  test(`the notices of the SUT dialog on a ${device} cover none of its controls`, () =>
    onPage(browser.context, `notices sut dialog ${device}`, async (page) => {
      await page.setViewportSize(viewport);
      await page.goto(`${server.url}/about`);
      await signInByRequest(page);
      await page.goto(`${caseURL()}edit`);
      await page.locator("[data-bs-target='#manage-versions']").first().click();
      const dialog = page.locator("#manage-versions.show");
      await dialog.waitFor();
      for (let i = 1; i <= 3; i++) {
        const name = `${device} ${i}.0`;
        await page.fill("#vnx-sut-new-version", name);
        await dialog.locator("form[data-vnx-sut-add] button[type=submit]").click();
        await page.locator(".toast", { hasText: name }).waitFor();
        assert.deepEqual(await coveredControls(page), [], `after adding ${name}`);
      }
    }));

  test(`the wizard's notice after a reload on a ${device} leaves the comment field free`, () =>
    onPage(browser.context, `notices resumed run ${device}`, async (page) => {
      page.on("dialog", (d) => d.accept());
      await page.setViewportSize(viewport);
      await page.goto(`${server.url}/about`);
      await signInByRequest(page);
      await runToSummary(page);
      await page.fill("#vnx-exec-comment", "Typed before the reload");
      await page.locator("#vnx-exec-comment").scrollIntoViewIfNeeded();
      await page.reload();
      await page.locator("[data-vnx-exec-resumed]").waitFor();
      await page.locator(".toast", { hasText: "The execution goes on where it was" }).waitFor();
      assert.equal(await page.inputValue("#vnx-exec-comment"), "Typed before the reload");
      assert.deepEqual(await coveredControls(page), []);
      await page.locator("#vnx-exec-comment").scrollIntoViewIfNeeded();
      await page.evaluate(() => window.dispatchEvent(new Event("resize")));
      await page.locator("#vnx-exec-comment").click({ trial: true });
    }));
}

test("closing a dialog opened from the More menu gives the focus back to the menu's button", () =>
  onPage(browser.context, "notices more menu", async (page) => {
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await page.goto(caseURL());
    const more = page.getByRole("button", { name: "More" });
    for (const [item, dialog] of [
      ["Labels", ".modal.show"],
      ["Assign testers", "#tester-assignment.show"],
    ]) {
      await more.focus();
      await page.keyboard.press("Enter");
      await page.getByRole("button", { name: item }).press("Enter");
      await page.locator(dialog).waitFor();
      await page.keyboard.press("Escape");
      await page.locator(".modal.show").waitFor({ state: "detached" }).catch(() => {});
      await page.waitForFunction(() => !document.querySelector(".modal.show"));
      await page.waitForFunction(() => document.activeElement?.textContent.trim() === "More");
      assert.equal(await more.evaluate((b) => b === document.activeElement), true, `after ${item}`);
    }
  }));

test("on a phone the summary reads in full, the tabs show where they are, and avatars are round", () =>
  onPage(browser.context, "notices phone layout", async (page) => {
    await page.setViewportSize(phone);
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await runToSummary(page);
    // Every cell of the summary lies within the window, none of them a
    // sliver, and nothing scrolls sideways.
    const cells = await page.locator("[data-vnx-exec-summary-row] td").evaluateAll((tds) =>
      tds.map((td) => {
        const r = td.getBoundingClientRect();
        return { column: td.dataset.vnxCol, left: r.left, right: r.right, width: r.width };
      }),
    );
    assert.ok(cells.length >= 10);
    for (const c of cells) {
      assert.ok(c.left >= 0 && c.right <= phone.width, `${c.column} lies in the window: ${JSON.stringify(c)}`);
      assert.ok(c.width >= 200, `${c.column} is wide enough to read: ${JSON.stringify(c)}`);
    }
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
    const action = page.locator("[data-vnx-exec-summary-row] td[data-vnx-col=Action]").first();
    // A word is never broken: the action's longest word keeps to one line.
    assert.ok(
      await action.evaluate((td) => {
        const range = document.createRange();
        const text = td.querySelector("p")?.firstChild ?? td.firstChild;
        const at = text.textContent.indexOf("authentication");
        range.setStart(text, at);
        range.setEnd(text, at + "authentication".length);
        return range.getClientRects().length === 1;
      }),
    );

    // The tabs: the current one in view, and a sign that more lie beyond.
    const strip = page.locator("[data-vnx-project-tabs]");
    for (const [path, tab, more] of [
      ["members/", "members", "vnx-more-before"],
      ["dashboard/", "dashboard", "vnx-more-after"],
    ]) {
      await page.goto(`${server.url}/${admin.name}/${project}/${path}`);
      const current = page.locator(`[data-vnx-project-tab=${tab}]`);
      const inStrip = await current.evaluate((a) => {
        const box = a.closest(".nav").getBoundingClientRect();
        const r = a.getBoundingClientRect();
        return r.left >= box.left && r.right <= box.right;
      });
      assert.ok(inStrip, `the tab ${tab} is in view`);
      assert.match(await strip.getAttribute("class"), new RegExp(more), `${path}: the strip shows that it scrolls`);
    }

    // Round avatars with the navigation bar's initials.
    await page.goto(`${server.url}/${admin.name}/${project}/members/`);
    const avatar = page.locator(`[data-vnx-member="${admin.name}"] .vnx-avatar`);
    const box = await avatar.boundingBox();
    assert.equal(Math.round(box.width), Math.round(box.height));
    const header = (await page.locator(".vnx-navbar .vnx-avatar").textContent()).trim();
    assert.equal(header, "AA");
    assert.equal((await avatar.textContent()).trim(), header);
  }));
