// Records the browser tests start from, made through the same requests the
// pages send, from inside a page of the server (so that its cookies apply).

import assert from "node:assert/strict";
import { admin } from "./server.js";

// Signs the page's browser in as the first account, without the dialog.
export async function signInByRequest(page) {
  await page.context().clearCookies();
  const status = await page.evaluate(
    async ({ name, password }) =>
      (await fetch("/signin", { method: "POST", body: new URLSearchParams({ inputIdentifier: name, inputPassword: password }) })).status,
    admin,
  );
  assert.equal(status, 200, "signing in");
}

// A public project of the signed-in first account.
export async function createProject(page, name, description = "") {
  const status = await page.evaluate(
    async ({ name, description }) => {
      const body = new URLSearchParams({ inputProjectName: name, inputProjectDesc: description, optionsProjectVisibility: "public" });
      return (await fetch("/projects/save", { method: "POST", body })).status;
    },
    { name, description },
  );
  assert.ok(status < 400, `creating the project ${name}: ${status}`);
}

// A test case in the first account's project, with steps given as
// [action, expected] pairs.
export async function createCase(page, project, name, { description = "", preconditions = [], minutes = 0, steps = [] } = {}) {
  const input = {
    inputTestCaseName: name,
    inputTestCaseDescription: description,
    inputTestCasePreconditions: preconditions,
    inputTestCaseSUTVersions: {},
    inputHours: 0,
    inputMinutes: minutes,
    inputSteps: steps.map(([actual, expected], i) => ({ actual, expected, ID: i + 1 })),
    inputLabels: [],
  };
  const status = await page.evaluate(
    async ({ url, input }) =>
      (await fetch(url, { method: "POST", body: JSON.stringify(input), headers: { "Content-Type": "application/json" } })).status,
    { url: `/${admin.name}/${encodeURIComponent(project)}/testcases/save`, input },
  );
  assert.ok(status < 400, `creating the case ${name}: ${status}`);
}
