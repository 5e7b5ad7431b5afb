// Pages never depend on what was rendered before them. Each scenario starts
// a fresh server process (an empty template cache) on the same records,
// shows one kind of error answer first, then asks for pages: the orders of
// requests that once broke the settings fragments, and a sweep over every
// page and fragment after each kind of error dialog.
//
// Plain HTTP against the real server; needs the binaries in $VNX_BIN.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { admin, startServer } from "./support/server.js";

const project = "Sweep room";
const testCase = "Log in";
const sequence = "Round trip";

let recordsServer;

const P = () => `/${admin.name}/${encodeURIComponent(project)}`;
const C = () => `${P()}/testcases/${encodeURIComponent(testCase)}`;
const S = () => `${P()}/testsequences/${encodeURIComponent(sequence)}`;

async function signIn(url) {
  const response = await fetch(`${url}/signin`, {
    method: "POST",
    body: new URLSearchParams({ inputIdentifier: admin.name, inputPassword: admin.password }),
    redirect: "manual",
  });
  assert.equal(response.status, 200, "signing in");
  const cookie = response.headers.getSetCookie().map((c) => c.split(";")[0]).join("; ");
  assert.ok(cookie, "a session cookie");
  return cookie;
}

function client(url, cookie) {
  return async (method, path, body, headers = {}) => {
    const response = await fetch(`${url}${path}`, {
      method,
      body,
      headers: { ...(cookie ? { Cookie: cookie } : {}), ...headers },
      redirect: "manual",
    });
    return { status: response.status, text: await response.text() };
  };
}

// The records every page needs: a project, a case with a protocol, and a
// sequence with a protocol, made on a server of their own.
before(async () => {
  recordsServer = await startServer();
  const send = client(recordsServer.url, await signIn(recordsServer.url));
  const made = [];
  made.push(
    (await send("POST", "/projects/save", new URLSearchParams({ inputProjectName: project, inputProjectDesc: "All pages", optionsProjectVisibility: "public" }))).status,
  );
  const input = {
    inputTestCaseName: testCase,
    inputTestCaseDescription: "Signs in",
    inputTestCasePreconditions: ["An account"],
    inputTestCaseSUTVersions: {},
    inputHours: 0,
    inputMinutes: 5,
    inputSteps: [{ actual: "Open the page", expected: "It opens", ID: 1 }],
    inputLabels: [],
  };
  made.push((await send("POST", `${P()}/testcases/save`, JSON.stringify(input), { "Content-Type": "application/json" })).status);
  made.push(
    (
      await send(
        "POST",
        `${P()}/testsequences/save`,
        new URLSearchParams({
          inputTestSequenceName: sequence,
          inputTestSequenceDescription: "Runs it",
          inputTestSequencePreconditions: "[]",
          inputTestSequenceTestCase: testCase,
          inputTestSequenceLabels: "[]",
        }),
      )
    ).status,
  );
  assert.ok(made.every((s) => s < 400), `the records: ${made}`);

  // One case protocol alone and one sequence run of that case.
  const caseProtocol = (nr) =>
    JSON.stringify({
      TestVersion: { Owner: admin.name, Project: project, Test: testCase, isCase: "true", TestVersion: "1" },
      ProtocolNr: nr,
      PreconditionResults: [],
      StepProtocols: [{ NeededTime: { hours: 0, minutes: 1, seconds: 0 }, ObservedBehavior: "Fine", Result: 1, Comment: "", Visited: true }],
      Result: 1,
      Comment: "Done",
      OtherNeededTime: { hours: 0, minutes: 0, seconds: 5 },
    });
  const wizard = { fragment: "true", duration: JSON.stringify({ hours: 0, minutes: 1, seconds: 0 }) };
  const alone = await send("POST", `${C()}/execute`, new URLSearchParams({ ...wizard, step: "2", caseProtocol: caseProtocol(0) }));
  assert.equal(alone.status, 303, alone.text);
  const start = await send("GET", `${S()}/execute?fragment=true`);
  const seqProtocol = start.text.match(/data-vnx-exec-seq-protocol>([^<]*)<\/script>/)?.[1];
  assert.ok(seqProtocol, "the sequence start page hands out its protocol");
  const run = await send(
    "POST",
    `${S()}/execute`,
    new URLSearchParams({ ...wizard, case: "1", step: "2", isInSequenceExecution: "true", seqProtocol: seqProtocol.replace(/&#34;/g, '"'), caseProtocol: caseProtocol(0) }),
  );
  assert.equal(run.status, 200, run.text);
  assert.match(run.text, /data-vnx-exec-saved/);
  await recordsServer.stop({ keepData: true });
});

after(() => {
  if (recordsServer) rmSync(recordsServer.work, { recursive: true, force: true });
});

// A fresh server process on the records, signed in.
async function freshServer() {
  const server = await startServer({ data: recordsServer.data });
  return { server, send: client(server.url, await signIn(server.url)), anonymous: client(server.url, "") };
}

// The kinds of error answer, each shown first on a fresh server: the
// dialogs (from the error dialog's file) and the full error page.
const firstAnswers = [
  {
    kind: "a 403 dialog",
    show: ({ anonymous }) => anonymous("GET", `${P()}/settings/project?fragment=true`),
    status: 403,
  },
  {
    kind: "a 400 name dialog",
    show: ({ send }) => send("POST", "/projects/save", new URLSearchParams({ inputProjectName: "a/b", inputProjectDesc: "", optionsProjectVisibility: "public" })),
    status: 400,
  },
  {
    kind: "a 404 dialog",
    show: ({ send }) => send("GET", `${P()}/testcases/Nobody/?fragment=true`),
    status: 404,
  },
  {
    kind: "the 404 page",
    show: ({ send }) => send("GET", `${P()}/testcases/Nobody/`),
    status: 404,
  },
];

// Every page of the signed-in owner; each is asked for whole and as a
// fragment.
const pages = () => [
  "/about",
  "/register",
  "/settings",
  "/projects/new",
  "/groups/new",
  "/explore/projects",
  "/explore/users",
  "/explore/groups",
  "/dashboard/tasks/opened",
  "/dashboard/tasks/closed",
  "/dashboard/tasks/opened/async",
  "/dashboard/tasks/closed/async",
  `${P()}/dashboard/`,
  `${P()}/settings/project`,
  `${P()}/settings/project/async/nav`,
  `${P()}/settings/project/async/tab`,
  `${P()}/settings/permission`,
  `${P()}/settings/permission/async/nav`,
  `${P()}/settings/permission/async/tab`,
  `${P()}/members/`,
  `${P()}/testcases/`,
  `${P()}/testcases/new`,
  `${P()}/testcases/print`,
  `${C()}/`,
  `${C()}/edit`,
  `${C()}/history`,
  `${C()}/print`,
  `${C()}/execute`,
  `${P()}/testsequences/`,
  `${P()}/testsequences/new`,
  `${P()}/testsequences/print`,
  `${S()}/`,
  `${S()}/edit`,
  `${S()}/history`,
  `${S()}/print`,
  `${S()}/execute`,
  `${P()}/protocols/`,
  `${P()}/protocols/print`,
  `${P()}/protocols/testcases/print`,
  `${P()}/protocols/testsequences/print`,
  `${C().replace("/testcases/", "/protocols/testcases/")}/1`,
  `${S().replace("/testsequences/", "/protocols/testsequences/")}/1`,
];

test("the settings fragments answer after an error dialog came first", async () => {
  for (const [first, page] of [
    [firstAnswers[0], `${P()}/settings/project?fragment=true`],
    [firstAnswers[1], `${P()}/settings/permission?fragment=true`],
    [firstAnswers[0], `${P()}/settings/permission?fragment=true`],
    [firstAnswers[1], `${P()}/settings/project?fragment=true`],
  ]) {
    const fresh = await freshServer();
    try {
      const shown = await first.show(fresh);
      assert.equal(shown.status, first.status, `${first.kind}: ${shown.text}`);
      const answer = await fresh.send("GET", page);
      assert.equal(answer.status, 200, `${page} after ${first.kind}: ${answer.text}`);
      assert.match(answer.text, /data-vnx-settings-nav/, `${page} after ${first.kind}`);
    } finally {
      await fresh.server.stop();
    }
  }
});

test("every page and fragment renders after each kind of error answer", async () => {
  for (const first of firstAnswers) {
    const fresh = await freshServer();
    try {
      const shown = await first.show(fresh);
      assert.equal(shown.status, first.status, `${first.kind}: ${shown.text}`);
      const failed = [];
      for (const page of pages()) {
        for (const target of [page, `${page}?fragment=true`]) {
          const answer = await fresh.send("GET", target);
          if (answer.status !== 200) failed.push(`${target}: ${answer.status} ${answer.text.slice(0, 200)}`);
        }
      }
      assert.deepEqual(failed, [], `after ${first.kind}`);
    } finally {
      await fresh.server.stop();
    }
  }
});
