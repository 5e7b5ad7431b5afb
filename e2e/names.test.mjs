// Names that need escaping in links, clicked through in a real browser: a
// project "Rate 50% ok" and a case "Größe ✓ test" (a percent sign, blanks
// and letters beyond ASCII) are created through their forms and reached by
// following the links of the pages, never by typing an address. A name
// with a right-to-left override is refused, with the reason shown.
// Every page is served under the content security policy; a violation
// shows in the console and fails the scenario.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { admin, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";

const project = "Rate 50% ok";
const testCase = "Größe ✓ test";
const spoof = "rlo\u202Egpj.exe";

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

async function signIn(page) {
  await page.goto(`${server.url}/explore/projects`);
  // The browser keeps its cookies from one scenario to the next.
  if (await page.locator(`[data-vnx-signed-in="${admin.name}"]`).count()) return;
  await page.locator("[data-vnx-sign-in-open]").click();
  await page.fill("#inputIdentifier", admin.name);
  await page.fill("#inputPassword", admin.password);
  await page.click("#vnx-sign-in-submit");
  await page.locator(`[data-vnx-signed-in="${admin.name}"]`).waitFor();
}

async function createProject(page, name) {
  await page.goto(`${server.url}/projects/new`);
  await page.fill("#inputProjectName", name);
  await page.fill("#inputProjectDesc", "Names that need escaping.");
  await Promise.all([page.waitForURL(/\/dashboard\/$/), page.click("form[data-vnx-form=create-project] button[type=submit]")]);
}

async function createCase(page, name) {
  await page.click("[data-vnx-project-tab=testcases]");
  await page.waitForURL(/\/testcases\/$/);
  await page.click("text=New test case");
  await page.waitForURL(/\/testcases\/new$/);
  await page.fill("#inputTestCaseName", name);
  await page.fill("#inputTestCaseDescription", "Reached through links only.");
  await page.click("form[data-vnx-case-form] button[type=submit]");
  await page.waitForURL(/\/testcases\/?$/);
}

test("projects and cases whose names need escaping are reached through their links", async () => {
  await onPage(browser.context, "escaped names", async (page, problems) => {
    await signIn(page);
    await createProject(page, project);
    const projectPath = `/${encodeURIComponent(admin.name)}/${encodeURIComponent(project)}/`;
    assert.equal(new URL(page.url()).pathname, `${projectPath}dashboard/`);

    await createCase(page, testCase);
    const link = page.locator("#vnx-case-list a", { hasText: testCase });
    await link.waitFor();
    await link.click();
    await page.waitForURL((url) => url.pathname === `${projectPath}testcases/${encodeURIComponent(testCase)}/`);
    await page.locator("h1", { hasText: testCase }).waitFor();

    // The project's own tabs, from the case page back to the project and
    // to the case again.
    await page.click("[data-vnx-project-tab=dashboard]");
    await page.waitForURL((url) => url.pathname === `${projectPath}dashboard/`);
    await page.click("[data-vnx-project-tab=testcases]");
    await page.waitForURL((url) => url.pathname === `${projectPath}testcases/`);
    await page.locator("#vnx-case-list a", { hasText: testCase }).click();
    await page.waitForURL((url) => url.pathname === `${projectPath}testcases/${encodeURIComponent(testCase)}/`);

    // And from the explore list, where every project starts.
    await page.goto(`${server.url}/explore/projects`);
    await page.locator(".vnx-item-title", { hasText: project }).click();
    await page.waitForURL((url) => url.pathname.startsWith(projectPath));
    await page.locator("[data-vnx-project-tab=dashboard]").waitFor();

    // Every link of the pages reaches its page: none is broken by the "%"
    // (400) or leads nowhere (404). Pages not built yet answer 501.
    for (const path of [`${projectPath}dashboard/`, `${projectPath}testcases/${encodeURIComponent(testCase)}/`]) {
      await page.goto(`${server.url}${path}`);
      const hrefs = await page.locator("a[href^='/']").evaluateAll((as) => as.map((a) => a.getAttribute("href")));
      for (const href of new Set(hrefs)) {
        if (!href.includes(encodeURIComponent(admin.name))) continue;
        const answer = await page.context().request.get(new URL(href, server.url).href);
        assert.ok(answer.status() < 400 || answer.status() === 501, `${href} on ${path} answers ${answer.status()}`);
      }
    }
    assert.deepEqual(problems, []);
  });
});

test("a name with a right-to-left override is refused with its reason", async () => {
  await onPage(browser.context, "refused names", async (page, problems) => {
    await signIn(page);
    await page.goto(`${server.url}/projects/new`);
    await page.fill("#inputProjectName", spoof);
    await page.fill("#inputProjectDesc", "A name that reads backwards.");
    const [answer] = await Promise.all([
      page.waitForResponse((r) => r.request().method() === "POST"),
      page.click("form[data-vnx-form=create-project] button[type=submit]"),
    ]);
    assert.equal(answer.status(), 400);
    await page.getByText("contains an invisible character (U+202E)").waitFor();
    assert.match(new URL(page.url()).pathname, /\/projects\/new$/);
    await page.goto(`${server.url}/explore/projects`);
    assert.equal(await page.locator(".vnx-item-title", { hasText: "gpj.exe" }).count(), 0);
    // The refused request itself is the only error the console shows.
    assert.deepEqual(
      problems.filter((p) => !p.includes("status of 400")),
      [],
    );
  });
});
