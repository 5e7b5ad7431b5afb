// A session that ends while pages are open: a restart of the server in the
// middle of a run makes the wizard say so, keep the entries and offer the
// sign-in, after which the run goes on where it was and its save is
// confirmed with a link to the protocol. A visitor who is not signed in
// meets every 403 page inside the normal frame with the way to sign in,
// and signing out leads to a page the signed-out visitor may see.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { admin, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";
import { makeProject, signIn, wizardPage } from "./support/wizard.js";

const project = "Restarted";
const secret = "Hidden works";
const testCase = "Two steps";

let server;
let browser;
const earlierWork = [];

before(async () => {
  server = await startServer();
  browser = await startBrowser();
  await onPage(browser.context, "session set-up", async (page) => {
    await signIn(page, server);
    await makeProject(page, project, [[testCase, 2]]);
    const status = await page.evaluate(async (name) => {
      const body = new URLSearchParams({ inputProjectName: name, inputProjectDesc: "", optionsProjectVisibility: "private" });
      return (await fetch("/projects/save", { method: "POST", body })).status;
    }, secret);
    assert.ok(status < 400, `creating the private project: ${status}`);
  });
});

after(async () => {
  await browser?.close();
  await server?.stop();
  for (const work of earlierWork) rmSync(work, { recursive: true, force: true });
});

// The server ends and a new process takes its place on the same port and
// data folder: every session of the earlier run has ended.
async function restart() {
  await server.stop({ keepData: true });
  earlierWork.push(server.work);
  server = await startServer({ data: server.data, port: server.port });
}

async function signInThroughDialog(page) {
  const dialog = page.locator("#vnx-sign-in.show");
  await dialog.waitFor();
  await page.fill("#inputIdentifier", admin.name);
  await page.fill("#inputPassword", admin.password);
  await page.click("#vnx-sign-in-submit");
}

test("a run whose session ended on a restart keeps its entries and goes on after signing in", () =>
  onPage(browser.context, "session restart in a run", async (page) => {
    const dialogs = [];
    page.on("dialog", (d) => {
      dialogs.push(`${d.type()}: ${d.message()}`);
      return d.dismiss();
    });
    await browser.context.clearCookies();
    await signIn(page, server);
    const executeURL = `${server.url}/${admin.name}/${project}/testcases/${encodeURIComponent(testCase)}/execute`;
    await page.goto(executeURL);
    await page.click("[data-vnx-exec-start]");
    await wizardPage(page, { page: "step", step: 1 });
    await page.check("#vnx-exec-result-1");
    await page.fill("#vnx-exec-observed", "Typed before the restart");

    await restart();

    // Next: no "Something went wrong (500)", but the word that the session
    // ended, with the entries kept and the way to sign in.
    await page.click("[data-vnx-exec-next]");
    const ended = page.locator("#vnx-dialogs [data-vnx-session-ended]");
    await ended.waitFor();
    const text = await ended.textContent();
    assert.match(text, /Your session has ended/);
    assert.match(text, /Your entries are kept/);
    assert.doesNotMatch(text, /500|Something went wrong/);
    await wizardPage(page, { page: "step", step: 1 });
    assert.equal(await page.inputValue("#vnx-exec-observed"), "Typed before the restart");

    await ended.getByRole("button", { name: "Sign in" }).click();
    await signInThroughDialog(page);

    // The page is loaded anew for the signed-in tester and resumes the run
    // at step 1 with what was typed; leaving asked nothing.
    await page.locator("[data-vnx-execution][data-vnx-exec-resumed]").waitFor();
    await page.locator("#vnx-toasts .toast", { hasText: "The execution goes on where it was" }).waitFor();
    await wizardPage(page, { page: "step", step: 1 });
    await page.locator(`[data-vnx-signed-in="${admin.name}"]`).waitFor();
    assert.equal(await page.inputValue("#vnx-exec-observed"), "Typed before the restart");
    assert.ok(await page.isChecked("#vnx-exec-result-1"));
    assert.deepEqual(dialogs, []);

    await page.click("[data-vnx-exec-next]");
    await wizardPage(page, { page: "step", step: 2 });
    await page.check("#vnx-exec-result-1");
    await page.click("[data-vnx-exec-next]");
    await wizardPage(page, { page: "summary" });
    await page.check("#vnx-exec-result-1");
    await page.click("[data-vnx-exec-save]");

    // Back on the case page: the save is confirmed with a link to the
    // protocol, and the address bar shows the case page only.
    const toast = page.locator("#vnx-toasts .toast", { hasText: "The protocol 1 was saved." });
    await toast.waitFor();
    await page.waitForURL((url) => url.pathname.endsWith(`/testcases/${encodeURIComponent(testCase)}/`) && url.search === "");
    await toast.getByRole("link", { name: "Show the protocol" }).click();
    await page.locator("[data-vnx-protocol-page]").waitFor();
    assert.match(page.url(), new RegExp(`/protocols/testcases/${encodeURIComponent(testCase)}/1$`));
    assert.match(await page.locator("[data-vnx-protocol-page]").textContent(), /Typed before the restart/);
  }));

test("a reload after the session ended shows the 403 inside the page frame, with the sign-in", () =>
  onPage(browser.context, "session 403 page", async (page) => {
    await browser.context.clearCookies();
    const address = `${server.url}/${admin.name}/${encodeURIComponent(secret)}/testcases/`;
    const answer = await page.goto(address);
    assert.equal(answer.status(), 403);
    await page.locator(".vnx-navbar [data-vnx-sign-in-open]").waitFor();
    const main = page.locator("main#main");
    assert.match(await main.textContent(), /Unauthorized Access/);
    assert.match(await main.textContent(), /You are not signed in/);
    await main.locator("[data-vnx-sign-in-offer]").click();
    await signInThroughDialog(page);
    await page.locator(`[data-vnx-signed-in="${admin.name}"]`).waitFor();
    await page.locator("#vnx-case-list, [data-vnx-project-tab=testcases]").first().waitFor();
    assert.equal(new URL(page.url()).pathname, `/${admin.name}/${encodeURIComponent(secret)}/testcases/`);
  }));

test("signing out leads to a page the signed-out visitor may see", () =>
  onPage(browser.context, "session sign-out", async (page) => {
    await browser.context.clearCookies();
    await signIn(page, server);
    const signOut = async () => {
      await page.locator("#vnx-user-menu").click();
      await page.locator("[data-vnx-sign-out]").click();
      await page.locator(".vnx-navbar [data-vnx-sign-in-open]").waitFor();
    };

    // From a private project's page: to the list of projects.
    await page.goto(`${server.url}/${admin.name}/${encodeURIComponent(secret)}/testcases/`);
    await page.locator(`[data-vnx-signed-in="${admin.name}"]`).waitFor();
    await signOut();
    assert.equal(new URL(page.url()).pathname, "/explore/projects");
    assert.doesNotMatch(await page.locator("body").textContent(), /Unauthorized/);

    // From a public project's page: the same page, for the visitor.
    await browser.context.clearCookies();
    await signIn(page, server);
    const publicPage = `${server.url}/${admin.name}/${project}/testcases/`;
    await page.goto(publicPage);
    await page.locator(`[data-vnx-signed-in="${admin.name}"]`).waitFor();
    await signOut();
    assert.equal(page.url(), publicPage);
    await page.locator("#vnx-case-list").waitFor();
  }));
