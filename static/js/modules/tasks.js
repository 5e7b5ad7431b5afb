// The task list: its two tabs load their items in place (the "async" form
// of each tab's page), and the done button of an open item marks it done
// (PUT of the item's index as JSON) and takes it off the open list.

import { answerText, notify, once } from "./dialogs.js";
import { initTimeago } from "./timeago.js";

const TASKS = "/dashboard/tasks/opened";

export function initTasks(root = document) {
  root.querySelectorAll("[data-vnx-task-tabs]").forEach(wireTabs);
  root.querySelectorAll("[data-vnx-task-content]").forEach(wireDoneButtons);
}

function wireTabs(nav) {
  if (!once(nav)) return;
  const content = document.querySelector("[data-vnx-task-content]");
  nav.addEventListener("click", async (event) => {
    const tab = event.target.closest("a[data-vnx-task-tab]");
    if (!tab || !content) return;
    event.preventDefault();
    content.setAttribute("aria-busy", "true");
    try {
      const response = await fetch(`${tab.getAttribute("href")}/async`, { credentials: "same-origin" });
      if (!response.ok) {
        notify((await answerText(response)) || `The server answered ${response.status}.`, "danger");
        return;
      }
      content.innerHTML = await response.text();
      // The tab's times read as everywhere else, not as their stamps.
      initTimeago(content);
      nav.querySelectorAll("a[data-vnx-task-tab]").forEach((a) => {
        const current = a === tab;
        a.classList.toggle("active", current);
        if (current) a.setAttribute("aria-current", "page");
        else a.removeAttribute("aria-current");
      });
      history.pushState({}, "", tab.getAttribute("href"));
    } catch {
      notify("The server cannot be reached. Please try again.", "danger");
    } finally {
      content.removeAttribute("aria-busy");
    }
  });
  window.addEventListener("popstate", () => {
    if (window.location.pathname.startsWith("/dashboard/tasks/")) window.location.reload();
  });
}

function wireDoneButtons(content) {
  if (!once(content)) return;
  content.addEventListener("click", async (event) => {
    const button = event.target.closest("[data-vnx-task-done]");
    if (!button) return;
    button.disabled = true;
    button.setAttribute("aria-busy", "true");
    try {
      const response = await fetch(TASKS, {
        method: "PUT",
        credentials: "same-origin",
        headers: { "Content-Type": "application/json" },
        body: String(Number.parseInt(button.dataset.vnxTaskDone, 10)),
      });
      if (!response.ok) {
        button.disabled = false;
        notify((await answerText(response)) || `The server answered ${response.status}.`, "danger");
        return;
      }
      const item = button.closest("[data-vnx-task-item]");
      const list = item?.parentElement;
      const name = item?.querySelector("[data-vnx-task-link]")?.textContent ?? "The task";
      // The focus goes on to the done button of the next item, or of the
      // one before; with none left, to the tab of the list.
      const near = [item?.nextElementSibling, item?.previousElementSibling]
        .map((el) => el?.querySelector("[data-vnx-task-done]:not([disabled])"))
        .find(Boolean);
      item?.remove();
      if (list && !list.children.length) {
        const empty = document.createElement("p");
        empty.className = "text-body-secondary";
        empty.dataset.vnxTaskEmpty = "";
        empty.textContent = "No open tasks.";
        list.replaceWith(empty);
      }
      (near ?? document.querySelector("[data-vnx-task-tabs] a[aria-current]") ?? document.getElementById("main"))?.focus();
      notify(`${name} is done.`);
    } catch {
      button.disabled = false;
      notify("The server cannot be reached. Please try again.", "danger");
    } finally {
      button.removeAttribute("aria-busy");
    }
  });
}
