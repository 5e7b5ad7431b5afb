// The print views and the export in real Chromium: a case printed from its
// print view (the bar above it is not printed), the printable protocols of
// the case chosen on the protocol list, the project downloaded as JSON, and
// every print view printed to A4 within the paper's width.
//
// Needs the binaries in $VNX_BIN (vnx and vnx-admin) and Chromium
// (/usr/bin/chromium, or $VNX_CHROMIUM).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { admin, startServer } from "./support/server.js";
import { onPage, startBrowser } from "./support/browser.js";
import { assertAccessible } from "./support/axe.js";
import { createCase, createProject, signInByRequest } from "./support/records.js";
import { makeSequence } from "./support/wizard.js";

const project = "Print, room";
const testCase = "Load paper";

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await startBrowser();
  await onPage(browser.context, "print set-up", async (page) => {
    await page.goto(`${server.url}/about`);
    await signInByRequest(page);
    await createProject(page, project, "Paper **and** ink");
    await createCase(page, project, testCase, {
      description: "Fills the **tray**.",
      preconditions: ["The printer is on"],
      minutes: 75,
      steps: [
        ["Open the tray", "It slides out"],
        ["Insert *A4* paper", "The light turns green"],
      ],
    });
  });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const base = () => `${server.url}/${admin.name}/${encodeURIComponent(project)}`;

test("the print view of a case shows its version for paper", () =>
  onPage(browser.context, "print case", async (page, problems) => {
    await page.goto(`${base()}/testcases/${encodeURIComponent(testCase)}/print`);
    await page.getByRole("heading", { level: 1, name: testCase }).waitFor();
    assert.equal(await page.locator("[data-vnx-print-step]").count(), 2);
    await page.getByText("A4").waitFor();
    assert.equal((await page.locator("[data-vnx-print-duration]").textContent()).trim(), "1 h 15 min 0 s");
    assert.ok(await page.locator(".vnx-print-bar").isVisible());
    await page.emulateMedia({ media: "print" });
    assert.equal(await page.locator(".vnx-print-bar").isVisible(), false);
    await page.emulateMedia({ media: "screen" });
    assert.deepEqual(problems, []);
  }));

test("the printable protocols follow the choice on the protocol list", () =>
  onPage(browser.context, "print protocols", async (page, problems) => {
    await page.goto(`${base()}/protocols/print`);
    await page.getByRole("button", { name: testCase }).click();
    await page.getByText("No protocols yet.").waitFor();

    await page.getByRole("link", { name: "Print protocols" }).click();
    await page.waitForURL(`${base()}/protocols/testcases/print`);
    await page.getByRole("heading", { level: 1, name: `Protocols of ${testCase}` }).waitFor();
    await page.getByText("No protocols yet.").waitFor();
    assert.deepEqual(problems, []);
  }));

test("the project downloads as one JSON document", () =>
  onPage(browser.context, "print export", async (page, problems) => {
    await page.goto(`${base()}/testcases/`);
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.evaluate((action) => {
        const form = document.createElement("form");
        form.method = "post";
        form.action = action;
        document.body.append(form);
        form.submit();
      }, `${base()}/settings/project/export`),
    ]);
    assert.equal(download.suggestedFilename(), `${project}-VNX_Project.json`);
    const doc = JSON.parse(readFileSync(await download.path(), "utf8"));
    assert.equal(doc.Project.Name, project);
    assert.equal(doc.Cases.length, 1);
    assert.equal(doc.Cases[0].Name, testCase);
    assert.deepEqual(
      doc.Cases[0].TestCaseVersions[0].Steps.map((s) => s.Action),
      ["Open the tray", "Insert *A4* paper"],
    );
    assert.deepEqual(problems, []);
  }));

// The words of the page printed to PDF by Chromium as pdftotext places
// them, page by page, in points.
async function printedWords(page) {
  const folder = mkdtempSync(join(tmpdir(), "vnx-print-"));
  try {
    const file = join(folder, "page.pdf");
    writeFileSync(file, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
    const xml = execFileSync("pdftotext", ["-bbox", file, "-"], { encoding: "utf8" });
    return [...xml.matchAll(/<page width="([\d.]+)"[^>]*>([\s\S]*?)<\/page>/g)].map(([, width, body]) => ({
      width: Number(width),
      words: [...body.matchAll(/<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)<\/word>/g)].map(
        ([, x0, x1, text]) => ({ x0: Number(x0), x1: Number(x1), text }),
      ),
    }));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The print views' content stays within the paper's margins (15 mm of the
// A4 page; a word's box may stand out a point or two where text ends flush
// with the margin), and each of the texts is on the paper.
async function assertFitsTheWidth(page, what, texts) {
  const pages = await printedWords(page);
  assert.ok(pages.length > 0, `${what}: printed`);
  const margin = (15 / 25.4) * 72 - 2;
  const printed = new Set();
  for (const { width, words } of pages) {
    assert.ok(Math.abs(width - 595.3) < 1, `${what}: an A4 page, not ${width} pt wide`);
    for (const w of words) {
      printed.add(w.text);
      assert.ok(w.x0 >= margin && w.x1 <= width - margin, `${what}: "${w.text}" reaches ${w.x0}–${w.x1} pt`);
    }
  }
  for (const text of texts) assert.ok(printed.has(text), `${what}: "${text}" is on the paper`);
}

test("every print view fits the width of an A4 page, long words and code wrapped", () =>
  onPage(browser.context, "print widths", async (page, problems) => {
    const wide = "Wide steps";
    const longWord = `Unbroken${"x".repeat(140)}`;
    await page.goto(`${server.url}/about`);
    await createCase(page, project, wide, {
      description: `A description with ${longWord} in it.`,
      steps: [
        [`Press ${longWord} TailOne`, "```\nconst line = 'a line of code much too long for the column it is printed in, so it wraps'; TailTwo\n```"],
        ["See https://example.org/a/path/that/goes/on/and/on/without/a/single/blank/anywhere/in/it/at/all TailThree", "Fine"],
      ],
    });
    makeSequence(server, project, "Wide run", [wide, testCase]);
    // A protocol of the case, to print among the protocols.
    const saved = await page.evaluate(
      async ({ url, owner, project, name }) => {
        const protocol = {
          TestVersion: { Owner: owner, Project: project, Test: name, isCase: "true", TestVersion: "1" },
          StepProtocols: [1, 2].map(() => ({ NeededTime: { seconds: 5 }, ObservedBehavior: "", Result: 1, Comment: "", Visited: true })),
          Result: 1,
        };
        const body = new URLSearchParams({ fragment: "true", step: "3", duration: "{}", caseProtocol: JSON.stringify(protocol) });
        const response = await fetch(url, { method: "POST", body });
        return response.redirected && response.ok;
      },
      { url: `${base()}/testcases/${encodeURIComponent(wide)}/execute`, owner: admin.name, project, name: wide },
    );
    assert.ok(saved, "the protocol is saved");

    const steps = ["Result", "TailOne", "TailTwo", "TailThree"];
    for (const [path, texts] of [
      [`/testcases/${encodeURIComponent(wide)}/print`, steps],
      ["/testcases/print", steps],
      [`/testsequences/${encodeURIComponent("Wide run")}/print`, steps],
      ["/testsequences/print", ["Wide"]],
    ]) {
      await page.goto(`${base()}${path}`);
      await page.locator("main").waitFor();
      await assertFitsTheWidth(page, path, texts);
    }

    // The printable protocol list and the protocols of the case chosen on it.
    await page.goto(`${base()}/protocols/print`);
    await page.locator(`[data-vnx-select-test="${wide}"][data-vnx-select-type="testcases"]`).click();
    await page.locator('[data-vnx-protocols] [data-vnx-protocol-row="1"]').waitFor();
    await assertFitsTheWidth(page, "the protocol list", ["Executed"]);
    await page.goto(`${base()}/protocols/testcases/print`);
    await page.locator('[data-vnx-protocols] [data-vnx-protocol-row="1"]').waitFor();
    await assertFitsTheWidth(page, "the printable protocols", ["Executed", "Tester"]);
    assert.deepEqual(problems, []);
  }));

// Ten short cases: the list's filter says what it searches and its count
// follows it; they print one after another, a page breaking only where
// the next case would not fit, and every table keeps inside the paper's
// margins, its last column's right border included.
test("ten short cases: the list's count follows its filter, and they print one after another within the margins", () =>
  onPage(browser.context, "print case list", async (page, problems) => {
    const shelf = "Short shelf";
    await page.goto(`${server.url}/about`);
    await createProject(page, shelf);
    for (let i = 1; i <= 10; i++) {
      await createCase(page, shelf, `Short case ${i}`, {
        description: `Case ${i} checks one small thing.`,
        preconditions: ["The shelf is empty"],
        steps: [
          [`Put item ${i} on the shelf`, "It stays"],
          [`Take item ${i} away`, "The shelf is empty again"],
        ],
      });
    }
    await page.goto(`${server.url}/${admin.name}/${encodeURIComponent(shelf)}/testcases/`);
    const filter = page.getByRole("searchbox", { name: "Filter test cases by name or description" });
    const count = page.locator("[data-vnx-filter-count]");
    assert.equal((await count.textContent()).trim(), "10 test cases.");
    for (const [typed, shown, text] of [
      ["case 1", 2, "2 of 10 test cases."],
      ["small 3", 1, "1 of 10 test cases."],
      ["small", 10, "10 test cases."],
      // The versions and dates of the rows are not searched.
      ["version", 0, "0 of 10 test cases."],
    ]) {
      await filter.fill(typed);
      assert.equal((await count.textContent()).trim(), text, typed);
      assert.equal(await page.locator("#vnx-case-list [data-vnx-filter-item]:not(.d-none)").count(), shown, typed);
      await assertAccessible(page, `the case list filtered by "${typed}"`);
    }
    await page.goto(`${server.url}/${admin.name}/${encodeURIComponent(shelf)}/testcases/print`);
    await page.locator("[data-vnx-print-case]").nth(9).waitFor();
    await assertAccessible(page, "the case list's print view");
    const pages = await printedWords(page);
    assert.ok(pages.length < 5, `ten short cases on ${pages.length} A4 pages`);
    // The printable width of A4 (210 mm less two margins of 15 mm) in CSS
    // pixels, laid out for print.
    await page.emulateMedia({ media: "print" });
    await page.setViewportSize({ width: Math.floor((180 / 25.4) * 96), height: 1000 });
    const outside = await page.evaluate(() => {
      const width = document.documentElement.clientWidth;
      return [...document.querySelectorAll("table")]
        .map((t) => t.getBoundingClientRect())
        .filter((r) => r.left < 0 || r.right > width)
        .map((r) => `${r.left}–${r.right} of ${width}`);
    });
    assert.deepEqual(outside, []);
    await page.emulateMedia({ media: null });
    assert.deepEqual(problems, []);
  }));
