// What the execution tests share: signing in, a project with test cases
// made through their own endpoints, a test sequence, and reading the
// wizard's progress.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { admin } from "./server.js";

export async function signIn(page, server) {
  await page.goto(`${server.url}/explore/projects`);
  await page.locator("[data-vnx-sign-in-open]").click();
  await page.fill("#inputIdentifier", admin.name);
  await page.fill("#inputPassword", admin.password);
  await page.click("#vnx-sign-in-submit");
  await page.locator(`[data-vnx-signed-in="${admin.name}"]`).waitFor();
}

// A public project of the signed-in admin with the cases, each given as
// [name, number of steps].
export async function makeProject(page, project, cases) {
  const made = await page.evaluate(
    async ({ project, cases, owner }) => {
      const statuses = [];
      const body = new URLSearchParams({ inputProjectName: project, inputProjectDesc: project, optionsProjectVisibility: "public" });
      statuses.push((await fetch("/projects/save", { method: "POST", body, credentials: "same-origin" })).status);
      for (const [name, steps] of cases) {
        const input = {
          inputTestCaseName: name,
          inputTestCaseDescription: `Checks ${name}`,
          inputTestCasePreconditions: [],
          inputTestCaseSUTVersions: {},
          inputHours: 0,
          inputMinutes: 5,
          inputSteps: Array.from({ length: steps }, (_, i) => ({ actual: `${name}: do ${i + 1}`, expected: `${name}: done ${i + 1}`, ID: i + 1 })),
          inputLabels: [],
        };
        const c = await fetch(`/${owner}/${encodeURIComponent(project)}/testcases/save`, {
          method: "POST",
          body: JSON.stringify(input),
          headers: { "Content-Type": "application/json" },
          credentials: "same-origin",
        });
        statuses.push(c.status);
      }
      return statuses;
    },
    { project, cases, owner: admin.name },
  );
  assert.ok(made.every((s) => s < 400), `could not prepare the project and its cases: ${made}`);
}

const quote = (text) => `'${String(text).replace(/'/g, "''")}'`;

// A test sequence of the project's cases, in this order, with one
// precondition. Written into the server's database file, which the server
// reads afresh on every request, until the sequence pages of the program
// create sequences.
export function makeSequence(server, project, name, caseNames, precondition = "A fresh browser") {
  const projectRow = `(SELECT p.id FROM projects p JOIN owners o ON o.id = p.owner_id WHERE o.name = ${quote(admin.name)} AND p.name = ${quote(project)})`;
  const sequenceRow = `(SELECT id FROM test_sequences WHERE project_id = ${projectRow} AND name = ${quote(name)})`;
  const versionRow = `(SELECT id FROM test_sequence_versions WHERE test_sequence_id = ${sequenceRow} AND version_nr = 1)`;
  const sql = [
    "BEGIN;",
    `INSERT INTO test_sequences (project_id, name) VALUES (${projectRow}, ${quote(name)});`,
    `INSERT INTO test_sequence_versions (test_sequence_id, version_nr, description, message, creation_date)
       VALUES (${sequenceRow}, 1, ${quote(`Runs ${caseNames.join(" and ")}`)}, 'Initial version', datetime('now'));`,
    `INSERT INTO test_sequence_preconditions (test_version, content) VALUES (${versionRow}, ${quote(precondition)});`,
    ...caseNames.map(
      (c, i) => `INSERT INTO test_sequence_version_test_cases (test_sequence_version, test_case, case_index)
         VALUES (${versionRow}, (SELECT id FROM test_cases WHERE project_id = ${projectRow} AND name = ${quote(c)}), ${i});`,
    ),
    "COMMIT;",
  ].join("\n");
  execFileSync("sqlite3", ["-bail", "-cmd", ".timeout 5000", join(server.data, "vnx.db")], { input: sql });
}

export async function progress(page) {
  return (await page.locator("[data-vnx-exec-progress]").textContent()).trim();
}

// Waits for the wizard's page: its kind and, for a step page, the step.
export async function wizardPage(page, { page: kind, step, caseNr } = {}) {
  let selector = `[data-vnx-execution="${kind}"]`;
  if (step !== undefined) selector += `[data-vnx-exec-step="${step}"]`;
  if (caseNr !== undefined) selector += `[data-vnx-exec-case="${caseNr}"]`;
  await page.locator(selector).waitFor();
}
