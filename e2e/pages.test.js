// Browser tests of the page frame, the explore list, sign-in and sign-out,
// the about page, the Markdown preview and the 404 page, against the real
// server in real Chromium.

import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";
import { admin, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";

const WRONG_CREDENTIALS = "The given user doesn't exist or the given password doesn't match the username.";

let server;
let browser;

async function sessionCookies() {
  return (await browser.context.cookies()).filter((c) => c.name.startsWith("User-Session"));
}

async function signIn(page, password = admin.password) {
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Sign in to Vorantis" });
  await dialog.getByLabel("User name or e-mail address").fill(admin.name);
  await dialog.getByLabel("Password").fill(password);
  await dialog.getByRole("button", { name: "Sign in" }).click();
  return dialog;
}

describe("pages", () => {
  before(async () => {
    server = await startServer();
    browser = await startBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  beforeEach(async () => {
    await browser.context.clearCookies();
  });

  test("the start page leads to the explore list", () =>
    onPage(browser.context, "start page", async (page) => {
      const response = await page.goto(`${server.url}/`);
      assert.equal(response.status(), 200);
      assert.equal(new URL(page.url()).pathname, "/explore/projects");
      await page.getByRole("heading", { level: 1, name: "Projects" }).waitFor();
      await page.getByRole("navigation", { name: "Explore" }).getByRole("link", { name: "Users" }).click();
      await page.getByRole("heading", { level: 1, name: "Users" }).waitFor();
      await page.getByText(admin.displayName).waitFor();
      assert.equal(await page.title(), "Users · Vorantis");
    }));

  test("a wrong password shows the error and sets no cookie", () =>
    onPage(browser.context, "wrong password", async (page) => {
      await page.goto(`${server.url}/explore/projects`);
      const dialog = await signIn(page, "not-the-password");
      await dialog.getByRole("alert").filter({ hasText: WRONG_CREDENTIALS }).waitFor();
      assert.deepEqual(await sessionCookies(), []);
      assert.equal(await page.getByRole("button", { name: admin.displayName }).count(), 0);
    }));

  test("the right password shows the signed-in user until signing out", () =>
    onPage(browser.context, "sign in and out", async (page, problems) => {
      await page.goto(`${server.url}/explore/projects`);
      await signIn(page);
      const userMenu = page.getByRole("button", { name: admin.displayName });
      await userMenu.waitFor();
      assert.equal((await sessionCookies()).length, 1);
      await page.getByText("Public and internal projects and the projects you are a member of.").waitFor();

      await userMenu.click();
      await page.getByRole("button", { name: "Sign out" }).click();
      await page.getByRole("button", { name: "Sign in", exact: true }).waitFor();
      assert.equal(await userMenu.count(), 0);
      assert.deepEqual(await sessionCookies(), []);
      assert.deepEqual(problems, []);
    }));

  test("the about page", () =>
    onPage(browser.context, "about page", async (page, problems) => {
      const response = await page.goto(`${server.url}/about`);
      assert.equal(response.status(), 200);
      await page.getByRole("heading", { level: 1, name: "About Vorantis" }).waitFor();
      await page.getByText("Version 1.6.0-1").waitFor();
      assert.equal(await page.title(), "About · Vorantis");
      const css = await page.request.get(`${server.url}/static/css/vnx.css`);
      assert.equal(css.status(), 200);
      const icon = await page.request.get(`${server.url}/favicon.ico`);
      assert.equal(icon.status(), 200);
      assert.deepEqual(problems, []);
    }));

  test("the Markdown preview renders a table and drops a script", () =>
    onPage(browser.context, "markdown preview", async (page) => {
      await page.goto(`${server.url}/explore/projects`);
      await signIn(page);
      await page.getByRole("button", { name: admin.displayName }).waitFor();
      await page.goto(`${server.url}/projects/new`);
      await page
        .getByLabel("Description (Markdown)")
        .fill("| Step | Result |\n|---|---|\n| Boot | **ok** |\n\n<script>window.vnxInjected = true</script>");
      await page.getByRole("tab", { name: "Preview" }).click();
      const preview = page.locator("[data-vnx-preview]");
      await preview.locator("table td strong", { hasText: "ok" }).waitFor();
      assert.equal(await preview.locator("th").count(), 2);
      assert.equal(await preview.locator("script").count(), 0);
      assert.equal(await page.evaluate(() => window.vnxInjected === true), false);
      await page.getByRole("tab", { name: "Write" }).click();
      await page.getByLabel("Description (Markdown)").waitFor();
    }));

  test("user ids in the preview cannot take the page's ids", () =>
    onPage(browser.context, "preview ids", async (page) => {
      await page.goto(`${server.url}/explore/projects`);
      await signIn(page);
      await page.getByRole("button", { name: admin.displayName }).waitFor();
      await page.goto(`${server.url}/projects/new`);
      const own = await page.locator("[id]").evaluateAll((nodes) => nodes.map((n) => n.id));
      await page
        .getByLabel("Description (Markdown)")
        .fill(`<p id="${own[0]}">taken</p>\n\n## Steps {#steps}\n\n[to the steps](#steps)`);
      await page.getByRole("tab", { name: "Preview" }).click();
      const preview = page.locator("[data-vnx-preview]");
      await preview.getByText("taken").waitFor();
      assert.equal(await page.locator(`[id="${own[0]}"]`).count(), 1);
      assert.equal(await preview.locator(`[id="user-content-${own[0]}"]`).count(), 1);
      assert.equal(await preview.locator("h2").getAttribute("id"), "user-content-steps");
      assert.equal(await preview.getByRole("link", { name: "to the steps" }).getAttribute("href"), "#user-content-steps");
    }));

  test("an unknown path shows the 404 page", () =>
    onPage(browser.context, "not found", async (page) => {
      const response = await page.goto(`${server.url}/unknown/x/y/z`);
      assert.equal(response.status(), 404);
      await page.getByText("The page you requested doesn't exist.").first().waitFor();
    }));
});
