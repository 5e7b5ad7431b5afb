// The administration pages in real Chromium: a signed-in user registers a
// second account, which then signs in through the dialog; a group is made
// through its form; the administrator saves a global message, which every
// page then shows.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";
import { signInByRequest } from "./support/records.js";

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

test("a registered account signs in through the dialog", () =>
  onPage(browser.context, "admin register", async (page, problems) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await page.goto(`${server.url}/register`);
    await page.fill("#inputDisplayName", "Bea Tester");
    await page.fill("#inputUserName", "bea tester");
    await page.fill("#inputEmail", "bea@example.org");
    await page.fill("#inputPasswordNew", "bea's password");
    await page.getByRole("button", { name: "Create account" }).click();
    await page.getByText("The account bea tester was created.").waitFor();
    // The form is emptied for the next account.
    assert.equal(await page.inputValue("#inputUserName"), "");

    // The same name again: the server's refusal is shown in the form.
    await page.fill("#inputDisplayName", "Bea Again");
    await page.fill("#inputUserName", "bea tester");
    await page.fill("#inputEmail", "other@example.org");
    await page.fill("#inputPasswordNew", "x");
    await page.getByRole("button", { name: "Create account" }).click();
    await page.locator("[data-vnx-form-error]:not(.d-none)").getByText("already assigned").waitFor();

    await page.context().clearCookies();
    await page.goto(`${server.url}/explore/projects`);
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.getByRole("dialog", { name: "Sign in to Vorantis" }).waitFor();
    await page.fill("#inputIdentifier", "bea tester");
    await page.fill("#inputPassword", "bea's password");
    await page.click("#vnx-sign-in-submit");
    await page.locator('[data-vnx-signed-in="bea tester"]').waitFor();
    assert.deepEqual(problems.filter((p) => !p.includes("409")), []);
  }));

test("a group made through its form is listed among the groups", () =>
  onPage(browser.context, "admin group", async (page, problems) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await page.goto(`${server.url}/groups/new`);
    await page.fill("#inputGroupName", "  Night shift  ");
    await page.fill("#inputGroupDesc", "Tests **after** hours");
    await page.selectOption("#inputGroupVisibility", "internal");
    await page.getByRole("button", { name: "Create group" }).click();
    await page.waitForURL(`${server.url}/explore/groups`);
    await page.getByText("Night shift", { exact: true }).first().waitFor();
    assert.deepEqual(problems, []);
  }));

test("the global message an administrator saves shows on the explore page", () =>
  onPage(browser.context, "admin settings", async (page, problems) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await page.goto(`${server.url}/settings`);
    await page.fill("#globalMessage", "Upgrade on <Friday> & later");
    await page.selectOption("#globalMessageType", "system-message-warning");
    await page.check("#isDisplayMessage");
    await page.fill("#globalMessageExpirationDate", "2099-12-31");
    await page.check("#isGlobalMessageExpirationDate");
    await Promise.all([page.waitForEvent("load"), page.getByRole("button", { name: "Save settings" }).click()]);

    // The page shows the stored values again, the date in the picker's form.
    assert.equal(await page.inputValue("#globalMessageExpirationDate"), "2099-12-31");
    assert.ok(await page.isChecked("#isGlobalMessageExpirationDate"));

    await page.context().clearCookies();
    await page.goto(`${server.url}/explore/projects`);
    const message = page.locator(".vnx-global-message");
    await message.waitFor();
    assert.equal((await message.textContent()).trim(), "Upgrade on <Friday> & later");
    assert.ok((await message.getAttribute("class")).includes("vnx-global-message--system-message-warning"));
    assert.deepEqual(problems, []);
  }));
