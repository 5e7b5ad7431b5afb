// A session that ends while pages are open: a restart of the server in the
// middle of a run makes the wizard say so, keep the entries and offer the
// sign-in, after which the run goes on where it was and its save is
// confirmed with a link to the protocol; an edit form saved after the
// restart offers the sign-in in place, keeps its entries and saves once the
// user has signed in. Every error page comes inside the normal frame: a
// visitor who is not signed in meets the way to sign in there (also on a
// bookmarked task list), a signed-in user their own navigation. Signing out
// leads to a page the signed-out visitor may see, also from a page whose
// session had already ended.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { admin, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";
import { assertAccessible } from "./support/axe.js";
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

// A second account, without rights in the private project.
const stranger = { name: "bea", password: "bea-Secret-" + Math.random().toString(36).slice(2) };

async function signInAs(page, who) {
  await page.context().clearCookies();
  const status = await page.evaluate(
    async ({ name, password }) =>
      (await fetch("/signin", { method: "POST", body: new URLSearchParams({ inputIdentifier: name, inputPassword: password }) })).status,
    who,
  );
  assert.equal(status, 200, `signing in as ${who.name}`);
}

test("an edit form saved after a restart offers the sign-in in place and saves once signed in", () =>
  onPage(browser.context, "session restart in an edit form", async (page) => {
    await browser.context.clearCookies();
    await signIn(page, server);
    await page.goto(`${server.url}/${admin.name}/${project}/testcases/${encodeURIComponent(testCase)}/edit`);
    await page.fill("#inputTestCaseDescription", "Written before the restart");
    await page.fill("#inputCommitMessage", "Kept through the restart");

    await restart();

    await page.getByRole("button", { name: "Save changes" }).click();
    const alert = page.locator("[data-vnx-form-error][data-vnx-session-ended]");
    await alert.waitFor();
    // Sentences apart, and a working control to sign in with.
    const sentences = await alert.locator("p").allTextContents();
    assert.ok(sentences.length >= 2, `the alert's paragraphs: ${sentences}`);
    assert.match(sentences.join(" "), /Your session has ended\./);
    assert.match(sentences.join(" "), /Your entries are kept/);
    assert.doesNotMatch(await alert.innerText(), /\.[A-Z]/);
    // The page knows nobody is signed in: the bar shows no one.
    await page.locator(".vnx-navbar [data-vnx-sign-in-open]").waitFor();
    assert.equal(await page.locator(".vnx-navbar [data-vnx-signed-in]").count(), 0);
    assert.equal(await page.inputValue("#inputTestCaseDescription"), "Written before the restart");

    await assertAccessible(page, "the edit form whose session ended");
    // Signed in the moment the dialog appears, still fading in, as a
    // password manager does: the dialog closes all the same.
    await alert.getByRole("button", { name: "Sign in" }).click();
    await page.locator("#inputIdentifier").waitFor({ state: "visible" });
    assert.equal(await page.locator("#vnx-sign-in").evaluate((d) => d.classList.contains("show") && !!window.bootstrap.Modal.getInstance(d)?._isTransitioning), true);
    await page.fill("#inputIdentifier", admin.name);
    await page.fill("#inputPassword", admin.password);
    await page.press("#inputPassword", "Enter");

    // The save goes on, with what was typed, in the page as it was.
    await page.locator("#vnx-toasts .toast, .vnx-page-toasts .toast", { hasText: "The test case was saved." }).waitFor();
    await page.locator(`.vnx-navbar [data-vnx-signed-in="${admin.name}"]`).waitFor();
    await page.waitForURL((url) => url.pathname.endsWith(`/testcases/${encodeURIComponent(testCase)}/`));
    await page.locator("#tab-content").getByText("Written before the restart").waitFor();
    await page.getByRole("button", { name: /^Version 2 \(latest\)/ }).waitFor();
    await page.locator("#vnx-sign-in").waitFor({ state: "hidden" });
    assert.equal(await page.locator(".modal-backdrop").count(), 0);
    await assertAccessible(page, "the case page saved after the sign-in");
  }));

test("every error page comes inside the frame, with the user's navigation or the way to sign in", () =>
  onPage(browser.context, "session error frames", async (page) => {
    await browser.context.clearCookies();
    await signIn(page, server);
    const registered = await page.evaluate(async (who) => {
      const body = new URLSearchParams({
        inputDisplayName: "Bea Stranger",
        inputUserName: who.name,
        inputEmail: "bea@example.org",
        inputPassword: who.password,
        inputIsAdmin: "false",
      });
      return (await fetch("/register", { method: "POST", body })).status;
    }, stranger);
    assert.ok(registered < 400, `registering ${stranger.name}: ${registered}`);

    // Signed in: a 404 and a 403 with the user's own navigation, no sign-in.
    const missing = await page.goto(`${server.url}/no/such/page/here`);
    assert.equal(missing.status(), 404);
    await page.locator(`.vnx-navbar [data-vnx-signed-in="${admin.name}"]`).waitFor();
    assert.match(await page.locator("main#main").textContent(), /Error 404/);
    await page.locator(".vnx-navbar").getByRole("link", { name: "Explore" }).waitFor();

    await signInAs(page, stranger);
    const refused = await page.goto(`${server.url}/${admin.name}/${encodeURIComponent(secret)}/testcases/`);
    assert.equal(refused.status(), 403);
    await page.locator(`.vnx-navbar [data-vnx-signed-in="${stranger.name}"]`).waitFor();
    assert.match(await page.locator("main#main").textContent(), /Unauthorized Access/);
    assert.equal(await page.locator("main#main [data-vnx-sign-in-offer]").count(), 0);

    // A bookmarked task list after a restart: the frame, the sign-in, and
    // then the list.
    await signInAs(page, admin);
    await restart();
    const tasks = await page.goto(`${server.url}/dashboard/tasks/opened`);
    assert.equal(tasks.status(), 400);
    await page.locator(".vnx-navbar [data-vnx-sign-in-open]").waitFor();
    assert.match(await page.locator("main#main").textContent(), /You have to be signed-in to see your Tasks/);
    await page.locator("main#main [data-vnx-sign-in-offer]").click();
    await signInThroughDialog(page);
    await page.locator(`.vnx-navbar [data-vnx-signed-in="${admin.name}"]`).waitFor();
    await page.getByRole("heading", { level: 1, name: "Tasks" }).waitFor();
    assert.equal(new URL(page.url()).pathname, "/dashboard/tasks/opened");
  }));

test("signing out of a session that already ended simply ends signed out", () =>
  onPage(browser.context, "session sign-out after restart", async (page) => {
    const dialogs = [];
    page.on("dialog", (d) => {
      dialogs.push(d.message());
      return d.dismiss();
    });
    await browser.context.clearCookies();
    await signIn(page, server);
    const publicPage = `${server.url}/${admin.name}/${project}/testcases/`;
    await page.goto(publicPage);
    await page.locator(`[data-vnx-signed-in="${admin.name}"]`).waitFor();

    await restart();

    await page.locator("#vnx-user-menu").click();
    await page.locator("[data-vnx-sign-out]").click();
    await page.locator(".vnx-navbar [data-vnx-sign-in-open]").waitFor();
    assert.equal(page.url(), publicPage);
    assert.equal(await page.locator("#vnx-dialogs .modal").count(), 0);
    assert.doesNotMatch(await page.locator("body").textContent(), /Sign out failed/);
    assert.deepEqual(dialogs, []);
  }));
