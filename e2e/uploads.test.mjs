// Uploaded files never run in the pages' origin. Files uploaded during a run
// (a script, a style sheet, a page, an image) are named by elements of a
// project page, which the pages' policy lets load anything of the server's
// own: the script runs neither as a classic script nor as a module, the
// style sheet does not apply, while the server's own module script loads
// beside them and the uploaded image shows.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { admin, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";

const project = "Uploads";
const testCase = "Attach files";
// The smallest PNG: one transparent pixel.
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
const files = {
  "evil.js": "window.vnxUploadRan = (window.vnxUploadRan || 0) + 1; document.title = 'ran';",
  "evil.mjs": "window.vnxUploadRan = (window.vnxUploadRan || 0) + 1;",
  "evil.css": "body { background-color: rgb(1, 2, 3) !important; }",
  "evil.html": "<script>parent.vnxUploadRan = 1</script>",
};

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
  await page.locator("[data-vnx-sign-in-open]").click();
  await page.fill("#inputIdentifier", admin.name);
  await page.fill("#inputPassword", admin.password);
  await page.click("#vnx-sign-in-submit");
  await page.locator(`[data-vnx-signed-in="${admin.name}"]`).waitFor();
}

// The project, the case and the uploads, through their own endpoints; the
// served path of each upload by its name.
async function prepare(page) {
  const made = await page.evaluate(
    async ({ project, testCase, owner, files, png }) => {
      const body = new URLSearchParams({ inputProjectName: project, inputProjectDesc: "Files", optionsProjectVisibility: "public" });
      const p = await fetch("/projects/save", { method: "POST", body, credentials: "same-origin" });
      const input = {
        inputTestCaseName: testCase,
        inputTestCaseDescription: "Attach",
        inputTestCasePreconditions: [],
        inputTestCaseSUTVersions: {},
        inputHours: 0,
        inputMinutes: 5,
        inputSteps: [{ actual: "Attach a file", expected: "It is attached", ID: 1 }],
        inputLabels: [],
      };
      const c = await fetch(`/${owner}/${project}/testcases/save`, {
        method: "POST",
        body: JSON.stringify(input),
        headers: { "Content-Type": "application/json" },
        credentials: "same-origin",
      });
      const served = {};
      const sources = { ...Object.fromEntries(Object.entries(files).map(([n, t]) => [n, `data:text/plain;base64,${btoa(t)}`])) };
      sources["pixel.png"] = `data:image/png;base64,${png}`;
      for (const [name, source] of Object.entries(sources)) {
        const up = await fetch(`/${owner}/${project}/testcases/${encodeURIComponent(testCase)}/execute/upload`, {
          method: "POST",
          body: new URLSearchParams({ uploadSrc: source, uploadName: name }),
          credentials: "same-origin",
        });
        if (up.status !== 200) return { failed: `${name}: ${up.status} ${await up.text()}` };
        served[name] = await up.json();
      }
      return { statuses: [p.status, c.status], served };
    },
    { project, testCase, owner: admin.name, files, png: PNG },
  );
  assert.ok(!made.failed, `could not upload: ${made.failed}`);
  assert.ok(made.statuses.every((s) => s < 400), `could not prepare the project and case: ${made.statuses}`);
  return made.served;
}

// Adds the element to the page and tells whether the browser loaded it.
function load(page, tag, attributes) {
  return page.evaluate(
    ({ tag, attributes }) =>
      new Promise((resolve) => {
        const element = document.createElement(tag);
        element.addEventListener("load", () => resolve("loaded"));
        element.addEventListener("error", () => resolve("refused"));
        for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
        (tag === "img" ? document.body : document.head).append(element);
      }),
    { tag, attributes },
  );
}

test("a page holding a script element that points at an upload does not run it", async () => {
  await onPage(browser.context, "uploads", async (page) => {
    await signIn(page);
    const served = await prepare(page);
    await page.goto(`${server.url}/${admin.name}/${project}/testcases/`);
    const title = await page.title();
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);

    // The pages' policy lets the server's own scripts in: the test would see one run.
    assert.equal(await load(page, "script", { type: "module", src: "/static/js/modules/timeago.js?control" }), "loaded");

    assert.equal(await load(page, "script", { src: served["evil.js"] }), "refused");
    assert.equal(await load(page, "script", { type: "module", src: served["evil.mjs"] }), "refused");
    assert.equal(await load(page, "script", { src: served["evil.html"] }), "refused");
    assert.equal(await load(page, "link", { rel: "stylesheet", href: served["evil.css"] }), "refused");
    assert.equal(await page.evaluate(() => window.vnxUploadRan), undefined);
    assert.equal(await page.title(), title);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), background);

    assert.equal(await load(page, "img", { src: served["pixel.png"], alt: "" }), "loaded");
    assert.equal(await page.evaluate((src) => document.querySelector(`img[src="${src}"]`).naturalWidth, served["pixel.png"]), 1);

    // Asked for directly, the uploads come as downloads of no type.
    for (const name of Object.keys(files)) {
      const answer = await page.context().request.get(new URL(served[name], server.url).href);
      assert.equal(answer.status(), 200, name);
      assert.equal(answer.headers()["content-type"], "application/octet-stream", name);
      assert.equal(answer.headers()["content-disposition"], "attachment", name);
      assert.equal(answer.headers()["content-security-policy"], "sandbox", name);
      assert.equal(answer.headers()["x-content-type-options"], "nosniff", name);
    }
  });
});
