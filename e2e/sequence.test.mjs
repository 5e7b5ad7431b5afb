// A test sequence of two cases (one and two steps) run through a real
// browser: the progress from 1 of 10 to 10 of 10 (100 %) as the cases go
// by, the
// case protocols saved one after the other, the sequence protocol with the
// result folded from theirs, in the project's protocol list and on its own
// page, and both protocols downloaded as PDF documents, which name and link
// no address while the server has no -public-url and the address once it
// has one. Then a sequence run
// from its page after one of its cases got a second version, and after the
// sequence itself got a second version: every case runs, and is stored, in
// the version its pages showed.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import { admin, startServer } from "./support/server.js";
import { assertAccessible } from "./support/axe.js";
import { onPage, startBrowser } from "./support/browser.js";
import { makeProject, makeSequence, progress, signIn, wizardPage } from "./support/wizard.js";
import { signInByRequest } from "./support/records.js";

const project = "Sequences";
const sequence = "Smoke run";
const first = "Sign in";
const second = "Check out";

let server;
let browser;
const earlierWork = [];

before(async () => {
  server = await startServer();
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  for (const work of earlierWork) rmSync(work, { recursive: true, force: true });
});

// Downloads the PDF of the protocol page shown: its file name and its text
// as pdftotext reads it.
async function downloadPdf(page) {
  const [download] = await Promise.all([
    page.waitForEvent("download"),
    page.click("[data-vnx-protocol-pdf] button[type=submit]"),
  ]);
  const file = await download.path();
  return {
    name: download.suggestedFilename(),
    text: execFileSync("pdftotext", [file, "-"], { encoding: "utf8" }),
    bytes: readFileSync(file, "latin1"),
  };
}

// One step page: the result, the observed behaviour, Next.
async function doStep(page, k, result, seen) {
  await wizardPage(page, { page: "step", step: k });
  await page.check(`#vnx-exec-result-${result}`);
  await page.fill("#vnx-exec-observed", seen);
  await page.click("[data-vnx-exec-next]");
}

test("a sequence of two cases gives two case protocols and a sequence protocol with the folded result, both downloadable as PDF", async () => {
  await onPage(browser.context, "sequence", async (page, problems) => {
    await signIn(page, server);
    await makeProject(page, project, [
      [first, 1],
      [second, 2],
    ]);
    makeSequence(server, project, sequence, [first, second]);
    const base = `${server.url}/${admin.name}/${project}`;

    await page.goto(`${base}/testsequences/${encodeURIComponent(sequence)}/execute`);
    await wizardPage(page, { page: "start" });
    assert.equal(await progress(page), "1 of 10");
    await page.getByText("A fresh browser").waitFor();
    await page.fill("[data-vnx-exec-precondition='0']", "Cleared the cache");
    await page.click("[data-vnx-exec-start]");

    await wizardPage(page, { page: "start", caseNr: 1 });
    assert.equal(await progress(page), "2 of 10");
    await page.click("[data-vnx-exec-start]");
    await wizardPage(page, { page: "step", step: 1 });
    assert.equal(await progress(page), "3 of 10");
    await doStep(page, 1, 1, "Signed in at once");
    await wizardPage(page, { page: "summary" });
    assert.equal(await progress(page), "4 of 10");
    await page.check("#vnx-exec-result-1");
    await page.fill("#vnx-exec-comment", "First case fine");
    await page.click("[data-vnx-exec-save]");

    await wizardPage(page, { page: "start", caseNr: 2 });
    assert.equal(await progress(page), "5 of 10");
    await page.click("[data-vnx-exec-start]");
    await wizardPage(page, { page: "step", step: 1 });
    assert.equal(await progress(page), "6 of 10");
    await doStep(page, 1, 1, "Cart shown");
    await wizardPage(page, { page: "step", step: 2 });
    assert.equal(await progress(page), "7 of 10");
    await doStep(page, 2, 2, "Payment slow");
    await wizardPage(page, { page: "summary" });
    assert.equal(await progress(page), "8 of 10");
    await page.check("#vnx-exec-result-2");
    await page.fill("#vnx-exec-comment", "Second case so-so");
    await page.click("[data-vnx-exec-save]");

    await page.locator('[data-vnx-execution="summary"][data-vnx-exec-kind="sequence"]').waitFor();
    // The run is over and saved: the bar is full.
    assert.equal(await progress(page), "10 of 10");
    assert.equal(await page.locator("[role=progressbar]").first().getAttribute("aria-valuenow"), "100");
    await page.getByText("100 %").waitFor();
    await assertAccessible(page, "the finished sequence run");
    assert.equal(await page.locator("[data-vnx-exec-summary-row]").count(), 2);
    await page.getByText("Second case so-so").waitFor();
    assert.equal(
      (await page.locator("[data-vnx-exec-summary-row] .badge").allTextContents()).map((t) => t.trim()).join(" / "),
      "Pass / Partially successful",
    );

    // The protocol list shows the sequence protocol with its folded result.
    await page.goto(`${base}/protocols/`);
    await page.locator(`[data-vnx-select-test="${sequence}"][data-vnx-select-type="testsequences"]`).click();
    const row = page.locator('[data-vnx-protocol-row="1"]');
    await row.waitFor();
    assert.equal((await row.locator(".badge").textContent()).trim(), "Partially successful");
    for (const name of [first, second]) {
      await page.locator(`[data-vnx-select-test="${name}"][data-vnx-select-type="testcases"]`).click();
      await page.locator('[data-vnx-protocols] [data-vnx-protocol-row="1"]').waitFor();
      assert.equal(await page.locator("[data-vnx-protocol-row]").count(), 1, `the protocols of ${name}`);
    }

    // Its own page: the folded result, both case protocols and the
    // precondition's result.
    await page.goto(`${base}/protocols/testsequences/${encodeURIComponent(sequence)}/1`);
    assert.equal((await page.locator("[data-vnx-protocol-nr]").textContent()).trim(), "1");
    assert.equal((await page.locator(".vnx-page-header [data-vnx-result]").textContent()).trim(), "Partially successful");
    await page.getByText(`${first} · protocol 1`).waitFor();
    await page.getByText(`${second} · protocol 1`).waitFor();
    await page.getByText("A fresh browser: Cleared the cache").waitFor();
    assert.equal((await page.locator("[data-vnx-protocol-tester]").textContent()).trim(), admin.displayName);

    // Both protocols download as PDF documents: the sequence's with each of
    // its case protocols, and the case protocol alone.
    const sequencePdf = await downloadPdf(page);
    assert.equal(sequencePdf.name, `${project}-${sequence}-1-1.pdf`);
    for (const text of [sequence, first, second, "Payment slow", "Second case so-so"]) {
      assert.ok(sequencePdf.text.includes(text), `the sequence PDF shows ${text}`);
    }
    await page.getByText(`${first} · protocol 1`).click();
    await page.locator("[data-vnx-protocol-page] [data-vnx-protocol-nr]").waitFor();
    const casePdf = await downloadPdf(page);
    assert.equal(casePdf.name, `${project}-${first}-1-1.pdf`);
    assert.ok(casePdf.text.includes("Signed in at once"), casePdf.text);
    assert.ok(!casePdf.text.includes("Payment slow"), "the case PDF holds only its own protocol");
    // Without -public-url no page names or links an address.
    for (const pdf of [sequencePdf, casePdf]) {
      assert.doesNotMatch(pdf.text, /https?:|example\.org/);
      assert.doesNotMatch(pdf.bytes, /\/URI/);
    }

    // With it, every page of the documents ends with the address, a link.
    const address = "https://tests.example.net/vnx/";
    await server.stop({ keepData: true });
    earlierWork.push(server.work);
    server = await startServer({ data: server.data, port: server.port, args: ["-public-url", address] });
    await signInByRequest(page);
    await page.goto(`${base}/protocols/testcases/${encodeURIComponent(first)}/1`);
    const linked = await downloadPdf(page);
    assert.ok(linked.text.includes(address), linked.text);
    assert.match(linked.bytes, /\/URI \(https:\\057\\057tests\.example\.net\\057vnx\\057\)/);
    assert.deepEqual(problems, []);
  });
});

// A second version of a case: the edit as the edit form sends it, with
// steps of its own.
async function editCase(page, base, name, steps) {
  const status = await page.evaluate(
    async ({ url, name, steps }) => {
      const edit = {
        IsMinor: false,
        InputCommitMessage: "More steps",
        Data: {
          inputTestCaseName: name,
          inputTestCaseDescription: `Checks ${name} again`,
          inputTestCasePreconditions: [],
          inputTestCaseSUTVersions: {},
          inputHours: 0,
          inputMinutes: 5,
          inputSteps: steps.map((action, i) => ({ actual: action, expected: "As expected", ID: i + 1 })),
          inputLabels: [],
        },
      };
      return (await fetch(url, { method: "PUT", body: JSON.stringify(edit), headers: { "Content-Type": "application/json" } })).status;
    },
    { url: `${base}/testcases/${encodeURIComponent(name)}/update`, name, steps },
  );
  assert.ok(status < 400, `editing ${name}: ${status}`);
}

// A second version of a sequence: the edit form's values with another
// order of the cases.
async function editSequence(page, base, name, caseNames) {
  const status = await page.evaluate(
    async ({ url, name, cases }) => {
      const body = new URLSearchParams({
        inputTestSequenceName: name,
        inputTestSequenceDescription: `Runs ${cases.join(" then ")}`,
        inputTestSequencePreconditions: JSON.stringify(["A fresh browser"]),
        inputTestSequenceTestCase: cases.join("/"),
        inputTestSequenceLabels: "[]",
        inputCommitMessage: "Other order",
        isMinor: "false",
      });
      return (await fetch(url, { method: "PUT", body })).status;
    },
    { url: `${base}/testsequences/${encodeURIComponent(name)}/update`, name, cases: caseNames },
  );
  assert.ok(status < 400, `editing ${name}: ${status}`);
}

// The version numbers of a test's stored case protocols, by protocol number.
async function storedVersions(page, base, caseName) {
  return page.evaluate(async (url) => {
    const protocols = await (await fetch(url, { credentials: "same-origin" })).json();
    return Object.fromEntries(protocols.map((p) => [p.ProtocolNr, Number(p.TestVersion.TestVersion)]));
  }, `${base}/protocols/testcases/${encodeURIComponent(caseName)}`);
}

// Runs the sequence from its page through its Execute link, every step
// passed; the version each case's start page showed, by case name.
async function runFromItsPage(page, base, name, expectedVersion) {
  await page.goto(`${base}/testsequences/${encodeURIComponent(name)}/`);
  const execute = page.getByRole("link", { name: "Execute" });
  assert.match(await execute.getAttribute("href"), new RegExp(`execute\\?version=${expectedVersion}$`));
  await execute.click();
  await wizardPage(page, { page: "start" });
  const caseCount = Number(await page.locator("[data-vnx-execution]").getAttribute("data-vnx-exec-cases"));
  await page.click("[data-vnx-exec-start]");
  const shown = {};
  for (let c = 1; c <= caseCount; c++) {
    const start = page.locator(`[data-vnx-execution="start"][data-vnx-exec-case="${c}"]`);
    await start.waitFor();
    const caseName = (await start.locator("#vnx-exec-title").textContent()).trim();
    const version = Number(await start.getAttribute("data-vnx-exec-version"));
    shown[caseName] = version;
    await start.getByText(`Execution · version ${version}`).waitFor();
    const steps = Number(await start.getAttribute("data-vnx-exec-steps"));
    await page.click("[data-vnx-exec-start]");
    for (let k = 1; k <= steps; k++) {
      await wizardPage(page, { page: "step", step: k, caseNr: c });
      // The step page shows the version the start page announced.
      await page.getByText(`Execution · version ${version}`).waitFor();
      await doStep(page, k, 1, `${caseName} step ${k} seen`);
    }
    await wizardPage(page, { page: "summary", caseNr: c });
    await page.check("#vnx-exec-result-1");
    await page.click("[data-vnx-exec-save]");
  }
  await page.locator('[data-vnx-execution="summary"][data-vnx-exec-kind="sequence"]').waitFor();
  await page.locator("[data-vnx-exec-saved]").waitFor();
  return shown;
}

test("a sequence runs from its page after its cases and itself got new versions, each case in the version shown", async () => {
  await onPage(browser.context, "sequence versions", async (page, problems) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    const grownProject = "Grown";
    await makeProject(page, grownProject, [
      ["Alpha", 1],
      ["Beta", 2],
    ]);
    makeSequence(server, grownProject, "Round", ["Alpha", "Beta"]);
    const base = `${server.url}/${admin.name}/${grownProject}`;

    // Beta has more versions than the sequence's number 1.
    await editCase(page, base, "Beta", ["Beta v2: open", "Beta v2: look", "Beta v2: close"]);
    const first = await runFromItsPage(page, base, "Round", 1);
    assert.deepEqual(first, { Alpha: 1, Beta: 2 });
    await page.locator("[data-vnx-exec-summary-row]", { hasText: "Beta" }).waitFor();

    // The sequence's number 2 is more than Alpha's versions.
    await editSequence(page, base, "Round", ["Beta", "Alpha"]);
    const second = await runFromItsPage(page, base, "Round", 2);
    assert.deepEqual(second, { Beta: 2, Alpha: 1 });

    assert.deepEqual(await storedVersions(page, base, "Alpha"), { 1: 1, 2: 1 });
    assert.deepEqual(await storedVersions(page, base, "Beta"), { 1: 2, 2: 2 });
    const runs = await page.evaluate(async (url) => (await fetch(url)).json(), `${base}/protocols/testsequences/Round`);
    assert.deepEqual(runs.map((r) => Number(r.TestVersion.TestVersion)).sort(), [1, 2]);
    assert.deepEqual(problems, []);
  });
});
