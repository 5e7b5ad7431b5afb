// The execution wizard of a test case. The server keeps nothing between the
// pages of a run, so the wizard's state lives here, in the page: the
// protocol being filled in, the time needed so far and the page numbers.
// Every page of the run is posted URL-encoded with fragment=true and the
// whole state; the answer is the next page, which takes the place of the
// current one. At the save the server answers with a redirect to the case
// page, which is shown in the same way.
//
// Durations travel as {"hours","minutes","seconds"}; the server hands
// them out as {"Duration": nanoseconds}, and the state holds milliseconds.
// A step's result is written at its position in the step list, so going
// back and forth never adds a second one.

import { send } from "./http.js";
import { loadAnswer } from "./fragments.js";
import { returnFocusOnHide, showAnswer } from "./dialogs.js";

const NS_PER_MS = 1e6;

// The run in progress, or null; it survives the fragment loads of the run.
let run = null;
let ticker = null;

export function initExecution(root = document) {
  const el = root.querySelector?.("[data-vnx-execution]") ?? (root.matches?.("[data-vnx-execution]") ? root : null);
  if (!el) {
    if (root === document || root.id === "tab-content") stopRun();
    return;
  }
  const page = el.dataset.vnxExecution;
  if (page === "start" || !run) startRun(el);
  run.el = el;
  run.page = page;
  run.pageStarted = performance.now();
  run.pageBefore = 0;
  if (page === "step") fillStep(el, Number(el.dataset.vnxExecStep));
  wire(el);
  showTime();
}

function startRun(el) {
  const protocolEl = el.querySelector("[data-vnx-exec-protocol]");
  const seqEl = el.querySelector("[data-vnx-exec-seq-protocol]");
  const protocol = JSON.parse(protocolEl?.textContent || "{}");
  protocol.StepProtocols = Array.isArray(protocol.StepProtocols) ? protocol.StepProtocols : [];
  run = {
    url: el.dataset.vnxExecUrl,
    leave: el.dataset.vnxExecLeave,
    version: el.dataset.vnxExecVersion,
    steps: Number(el.dataset.vnxExecSteps),
    caseNr: el.dataset.vnxExecCase,
    inSequence: el.dataset.vnxExecInSequence === "true",
    seqProtocol: seqEl ? seqEl.textContent : "",
    protocol,
    // Time needed before this page, and the time outside the steps.
    neededMs: fromParts(el.dataset.vnxExecHours, el.dataset.vnxExecMinutes, el.dataset.vnxExecSeconds),
    otherMs: 0,
    paused: false,
    busy: false,
  };
  if (!ticker) ticker = setInterval(showTime, 500);
}

function stopRun() {
  run = null;
  if (ticker) clearInterval(ticker);
  ticker = null;
}

function fromParts(h, m, s) {
  return ((Number(h) || 0) * 3600 + (Number(m) || 0) * 60 + (Number(s) || 0)) * 1000;
}

// {"hours","minutes","seconds"} of a span in milliseconds (whole seconds).
export function toParts(ms) {
  const total = Math.max(0, Math.floor(ms / 1000));
  return { hours: Math.floor(total / 3600), minutes: Math.floor(total / 60) % 60, seconds: total % 60 };
}

// A duration as the server writes it, in milliseconds.
function durationMs(d) {
  if (d && typeof d === "object" && "Duration" in d) return Number(d.Duration) / NS_PER_MS;
  if (d && typeof d === "object" && ("hours" in d || "minutes" in d || "seconds" in d)) {
    return fromParts(d.hours, d.minutes, d.seconds);
  }
  return 0;
}

// The protocol as it is posted: every duration as hours, minutes, seconds.
export function postedProtocol(protocol) {
  const copy = structuredClone(protocol);
  copy.OtherNeededTime = toParts(durationMs(copy.OtherNeededTime));
  copy.StepProtocols = (copy.StepProtocols || []).map((s) => ({ ...s, NeededTime: toParts(durationMs(s.NeededTime)) }));
  return copy;
}

// Time spent on the current page, without the pauses.
function pageMs() {
  if (!run) return 0;
  return run.pageBefore + (run.paused ? 0 : performance.now() - run.pageStarted);
}

function showTime() {
  if (!run || !run.el) return;
  const t = toParts(run.neededMs + pageMs());
  const text = [t.hours, t.minutes, t.seconds].map((n) => String(n).padStart(2, "0")).join(":");
  run.el.querySelectorAll("[data-vnx-exec-timer]").forEach((e) => (e.textContent = text));
}

function togglePause(button) {
  if (!run) return;
  if (run.paused) {
    run.paused = false;
    run.pageStarted = performance.now();
  } else {
    run.pageBefore = pageMs();
    run.paused = true;
  }
  button.textContent = run.paused ? "Continue" : "Pause";
  button.setAttribute("aria-pressed", String(run.paused));
  run.el.toggleAttribute("data-vnx-exec-paused", run.paused);
  showTime();
}

function chosenResult(el) {
  const checked = el.querySelector("[data-vnx-exec-result]:checked");
  return checked ? Number(checked.value) : 0;
}

function fillStep(el, k) {
  const saved = run.protocol.StepProtocols[k - 1];
  if (!saved || !saved.Visited) return;
  el.querySelector("[data-vnx-exec-observed]").value = saved.ObservedBehavior || "";
  el.querySelector("[data-vnx-exec-comment]").value = saved.Comment || "";
  const radio = el.querySelector(`[data-vnx-exec-result][value="${Number(saved.Result) || 0}"]`);
  if (radio) radio.checked = true;
}

// Writes the step page's entries at the step's position.
function recordStep(el, k) {
  const list = run.protocol.StepProtocols;
  while (list.length < k) {
    list.push({ NeededTime: { Duration: 0 }, ObservedBehavior: "", Result: 0, Comment: "", Visited: false });
  }
  const before = durationMs(list[k - 1].NeededTime);
  list[k - 1] = {
    NeededTime: { Duration: (before + pageMs()) * NS_PER_MS },
    ObservedBehavior: el.querySelector("[data-vnx-exec-observed]").value,
    Result: chosenResult(el),
    Comment: el.querySelector("[data-vnx-exec-comment]").value,
    Visited: true,
  };
}

function recordStart(el) {
  const p = run.protocol;
  const sut = el.querySelector("[data-vnx-exec-sut]");
  const option = sut?.selectedOptions[0];
  p.SUTVersion = option?.dataset.version || "";
  p.SUTVariant = option?.dataset.variant || "";
  p.IsAnonymous = Boolean(el.querySelector("[data-vnx-exec-anonymous]")?.checked);
  el.querySelectorAll("[data-vnx-exec-precondition]").forEach((input) => {
    const entry = p.PreconditionResults?.[Number(input.dataset.vnxExecPrecondition)];
    if (entry) entry.Result = input.value;
  });
  run.otherMs += pageMs();
}

function recordSummary(el) {
  const p = run.protocol;
  p.Result = chosenResult(el);
  p.Comment = el.querySelector("[data-vnx-exec-comment]").value;
  p.OtherNeededTime = { Duration: (run.otherMs + pageMs()) * NS_PER_MS };
}

// Posts the page the request comes from (step) with the whole state and
// shows the answer: the next page, or after the save the case page.
async function post(step) {
  if (!run || run.busy) return false;
  run.busy = true;
  const values = {
    fragment: "true",
    step: String(step),
    version: run.version,
    duration: JSON.stringify(toParts(run.neededMs + pageMs())),
    caseProtocol: JSON.stringify(postedProtocol(run.protocol)),
  };
  if (run.caseNr !== undefined && run.caseNr !== "" && Number(run.caseNr) >= 0) values.case = run.caseNr;
  if (run.inSequence) {
    values.isInSequenceExecution = "true";
    values.seqProtocol = run.seqProtocol;
  }
  const neededBefore = run.neededMs + pageMs();
  try {
    const response = await send(run.url, values, "POST");
    if (!response.ok) {
      await showAnswer(response);
      return false;
    }
    if (response.redirected) {
      stopRun();
      return loadAnswer(response);
    }
    run.neededMs = neededBefore;
    const shown = await loadAnswer(response, { push: false });
    if (shown) window.scrollTo({ top: 0 });
    return shown;
  } catch {
    showAnswer(new Response("The server could not be reached. Your entries are kept; please try again.", { status: 0 }));
    return false;
  } finally {
    if (run) run.busy = false;
  }
}

function wire(el) {
  const k = Number(el.dataset.vnxExecStep);
  el.querySelector("[data-vnx-exec-timer-toggle]")?.addEventListener("click", (e) => togglePause(e.currentTarget));
  el.querySelector("[data-vnx-exec-start]")?.addEventListener("click", (e) => {
    recordStart(el);
    e.currentTarget.disabled = true;
    post(0).then((ok) => {
      if (!ok && run) e.currentTarget.disabled = false;
    });
  });
  el.querySelector("[data-vnx-exec-next]")?.addEventListener("click", () => {
    recordStep(el, k);
    post(k);
  });
  el.querySelector("[data-vnx-exec-back]")?.addEventListener("click", () => {
    if (run.page === "step") {
      if (k <= 1) return;
      recordStep(el, k);
      post(k - 2);
    } else {
      run.otherMs += pageMs();
      post(Math.max(0, run.steps - 1));
    }
  });
  const save = el.querySelector("[data-vnx-exec-save]");
  save?.addEventListener("click", () => {
    if (save.disabled) return;
    save.disabled = true;
    recordSummary(el);
    post(run.steps + 1).then((ok) => {
      if (!ok && save.isConnected) save.disabled = false;
    });
  });
  el.querySelector("[data-vnx-exec-abort-confirm]")?.addEventListener("click", () => {
    const leave = run?.leave || el.dataset.vnxExecLeave;
    stopRun();
    window.location.assign(leave);
  });
  el.querySelector("[data-vnx-exec-upload]")?.addEventListener("change", (e) => upload(el, e.currentTarget));
}

function readAsDataURL(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

function wrongFile(el, reason) {
  const dialog = el.querySelector("#wrong-file");
  if (!dialog) return;
  dialog.querySelector("[data-vnx-wrong-file-reason]").textContent = reason;
  returnFocusOnHide(dialog, el.querySelector("[data-vnx-exec-upload]"));
  if (window.bootstrap) window.bootstrap.Modal.getOrCreateInstance(dialog).show();
  else dialog.classList.add("d-block", "show");
}

// Sends the chosen file as a data URL and puts a link to the stored file
// into the text the input names.
async function upload(el, input) {
  const file = input.files?.[0];
  if (!file) return;
  const status = el.querySelector("[data-vnx-exec-upload-status]");
  const target = el.querySelector(input.dataset.vnxExecUpload);
  if (file.size === 0) {
    wrongFile(el, "The file is empty.");
    return;
  }
  if (status) status.textContent = `Uploading ${file.name} …`;
  try {
    const source = await readAsDataURL(file);
    const response = await send(input.dataset.vnxExecUploadUrl, { uploadSrc: source, uploadName: file.name });
    if (!response.ok) {
      if (status) status.textContent = "";
      wrongFile(el, `The server did not take the file (${response.status}).`);
      return;
    }
    const path = JSON.parse(await response.text());
    const name = file.name.replace(/[[\]]/g, "");
    const link = file.type.startsWith("image/") ? `![${name}](${encodeURI(path)})` : `[${name}](${encodeURI(path)})`;
    if (target) {
      const at = target.selectionEnd ?? target.value.length;
      const before = target.value.slice(0, at);
      const gap = before === "" || before.endsWith("\n") ? "" : "\n";
      target.value = `${before}${gap}${link}\n${target.value.slice(at)}`;
      target.dispatchEvent(new Event("input", { bubbles: true }));
    }
    if (status) {
      status.replaceChildren("Attached: ");
      const a = document.createElement("a");
      a.href = path;
      a.target = "_blank";
      a.rel = "noopener";
      a.textContent = file.name;
      a.dataset.vnxExecUploaded = "";
      status.append(a);
    }
  } catch {
    if (status) status.textContent = "";
    wrongFile(el, "The file could not be read or sent.");
  } finally {
    input.value = "";
  }
}
