// Parses on its own every source that the build compiles in unity batches:
// the sources of the module libraries that have more than one. It reads the
// compilation database of a tree configured without unity batches and runs
// each command with -fsyntax-only, several at a time, printing the
// diagnostics of the sources that fail. An include that a source only ever
// got from a neighbour in its batch shows up here. Benchmarks and programs
// are compiled one source at a time by every build anyway; the test
// binaries are batched too, and a test source that leans on a neighbour
// shows only in a tree configured without batches, which compiles every
// source alone.
import { readFileSync } from "node:fs";
import { spawn } from "node:child_process";
import { availableParallelism } from "node:os";

const [database, jobsArg] = process.argv.slice(2);
// A module library's objects lie in CMakeFiles/vnx_<module>.dir/.
const libraryObject = /CMakeFiles\/(vnx_[^/]+)\.dir\//;
const byLibrary = new Map();
for (const entry of JSON.parse(readFileSync(database, "utf8"))) {
  const library = (entry.output ?? entry.command).match(libraryObject)?.[1];
  if (!library) continue;
  if (!byLibrary.has(library)) byLibrary.set(library, []);
  byLibrary.get(library).push(entry);
}
const entries = [...byLibrary.values()].filter((sources) => sources.length > 1).flat();
const jobs = Math.max(1, Number(jobsArg) || availableParallelism());

function syntaxOnly(entry) {
  // The same command without its object file: only the parse and the
  // semantic checks are wanted. It runs through the shell, which undoes
  // the quoting of the defines as the build tool would.
  const command = entry.command.replace(/\s-o\s+\S+/, "").replace(/\s-c\s/, " ") + " -fsyntax-only";
  return new Promise((resolve) => {
    const child = spawn(command, { cwd: entry.directory, shell: true });
    let text = "";
    child.stdout.on("data", (d) => (text += d));
    child.stderr.on("data", (d) => (text += d));
    child.on("close", (code) => resolve({ file: entry.file, code, text }));
  });
}

let next = 0;
const failures = [];
async function worker() {
  while (next < entries.length) {
    const result = await syntaxOnly(entries[next++]);
    if (result.code !== 0) failures.push(result);
  }
}
await Promise.all(Array.from({ length: jobs }, worker));
for (const f of failures) process.stderr.write(`--- ${f.file}\n${f.text}\n`);
console.log(`${entries.length - failures.length} of ${entries.length} sources compile on their own`);
process.exit(failures.length ? 1 : 0);
