// The real server for the browser tests: the built binaries in $VNX_BIN,
// this repository as base folder, a fresh data folder whose first account
// vnx-admin creates, and a free port on the loopback interface.

import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");

export const admin = {
  name: "admin",
  email: "admin@example.org",
  displayName: "Ada Admin",
  password: "e2e-Secret-" + Math.random().toString(36).slice(2),
};

function binary(name) {
  const bin = process.env.VNX_BIN;
  if (!bin) throw new Error("VNX_BIN must name the folder of the built binaries (vnx, vnx-admin)");
  return join(bin, name);
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const probe = createServer();
    probe.unref();
    probe.on("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolvePort(port));
    });
  });
}

// Polls until the server answers or the process ends.
async function waitUntilServing(url, child, log, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`the server ended with status ${child.exitCode}:\n${log()}`);
    try {
      const response = await fetch(url, { redirect: "manual" });
      if (response.status > 0) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`the server did not answer within ${timeoutMs} ms:\n${log()}`);
}

// With `data`, a new server process on the data folder of an earlier one
// (stopped with keepData), whose records it serves from a fresh start; with
// `port` as well, on the earlier one's port, so that a page it served goes
// on talking to the new process, as after a restart. `args` are more
// options of the server.
export async function startServer({ data: earlier, port: samePort, args = [] } = {}) {
  const work = mkdtempSync(join(tmpdir(), "vnx-e2e-"));
  const data = earlier ?? join(work, "data");
  if (!earlier) {
    execFileSync(
      binary("vnx-admin"),
      ["-basepath", repoRoot, "-data-dir", data, "-name", admin.name, "-email", admin.email, "-display-name", admin.displayName],
      { env: { ...process.env, VNX_ADMIN_PASSWORD: admin.password }, stdio: ["ignore", "ignore", "pipe"] },
    );
  }
  const port = samePort ?? (await freePort());
  let output = "";
  const child = spawn(binary("vnx"), ["-basepath", repoRoot, "-data-dir", data, "-host", "127.0.0.1", "-port", String(port), ...args], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const url = `http://127.0.0.1:${port}`;
  await waitUntilServing(`${url}/about`, child, () => output);
  return {
    url,
    // The data folder, whose database file is "vnx.db".
    data,
    port,
    log: () => output,
    // Ends the process and removes its folders; with keepData the data
    // folder stays for another server (the caller removes it).
    async stop({ keepData = false } = {}) {
      if (child.exitCode === null) {
        const ended = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        await ended;
      }
      if (!keepData) rmSync(work, { recursive: true, force: true });
    },
    // The folder to remove after the last server on a kept data folder.
    work,
  };
}
