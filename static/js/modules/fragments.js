// Tabs loaded as fragments. A link inside an element marked
// data-vnx-fragment-nav (or a link marked data-vnx-fragment) loads the
// fragment form of its page (form value fragment=true) and puts it in place
// of the content, by default #tab-content, or the element its
// data-vnx-target names. The address bar follows, and the browser's back and
// forward buttons load the fragment of the page they go to.
//
// Actions answered with a 303 redirect to a fragment (".?fragment=true"
// after creating a test, "..?fragment=true" after deleting one) are
// followed by fetch itself; loadAnswer shows where they ended.

import { fragmentURL, pageURL, send } from "./http.js";
import { showAnswer } from "./dialogs.js";

let initContent = () => {};

export function initFragments(init) {
  initContent = init;
  document.addEventListener("click", onClick);
  window.addEventListener("popstate", (event) => {
    if (event.state && event.state.vnxFragment) {
      loadFragment(window.location.href, { target: event.state.target, push: false });
    }
  });
  const content = document.getElementById("tab-content");
  if (content) {
    history.replaceState({ vnxFragment: true, target: "#tab-content" }, "", window.location.href);
  }
}

function onClick(event) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
  const link = event.target.closest("a[href]");
  if (!link) return;
  const nav = link.closest("[data-vnx-fragment-nav]");
  if (!link.hasAttribute("data-vnx-fragment") && !nav) return;
  if (link.target && link.target !== "_self") return;
  const url = new URL(link.href, window.location.href);
  if (url.origin !== window.location.origin) return;
  event.preventDefault();
  const target = link.dataset.vnxTarget || nav?.dataset.vnxTarget || "#tab-content";
  loadFragment(url.href, { target }).then(() => markActive(nav, link));
}

function markActive(nav, link) {
  if (!nav) return;
  nav.querySelectorAll("a[href]").forEach((a) => {
    const active = a === link;
    a.classList.toggle("active", active);
    if (active) a.setAttribute("aria-current", "page");
    else a.removeAttribute("aria-current");
  });
}

// Loads the fragment of the page at the URL into the target.
export async function loadFragment(url, { target = "#tab-content", push = true } = {}) {
  const el = document.querySelector(target);
  if (!el) {
    window.location.assign(url);
    return;
  }
  el.setAttribute("aria-busy", "true");
  try {
    const response = await fetch(fragmentURL(url), { credentials: "same-origin", redirect: "follow" });
    await loadAnswer(response, { target, push });
  } catch {
    window.location.assign(url);
  } finally {
    el.removeAttribute("aria-busy");
  }
}

// Puts a fragment answer in place: after a redirect, response.url names the
// page it ended on, which the address bar then shows. An error answer is
// shown as a dialog and leaves the content as it was. Resolves true when the
// content was replaced.
export async function loadAnswer(response, { target = "#tab-content", push = true } = {}) {
  if (!response.ok) {
    await showAnswer(response);
    return false;
  }
  const el = document.querySelector(target);
  const html = await response.text();
  if (!el) return false;
  el.innerHTML = html;
  const shown = pageURL(response.url || window.location.href);
  if (push && shown !== window.location.pathname + window.location.search + window.location.hash) {
    history.pushState({ vnxFragment: true, target }, "", shown);
  } else if (response.redirected) {
    history.replaceState({ vnxFragment: true, target }, "", shown);
  }
  initContent(el);
  focusContent(el);
  return true;
}

// After content changed in place, focus goes to its heading: a keyboard
// user goes on from there instead of tabbing through the project's frame
// again, and a screen reader says where they are. A heading marked
// data-vnx-focus (a step of the wizard, whose h1 names the run and stays
// the same) is taken before the first h1; without a heading, main.
export function focusContent(el) {
  const heading = el.querySelector("[data-vnx-focus]") || el.querySelector("h1");
  if (!heading) {
    el.closest("main")?.focus({ preventScroll: true });
    return;
  }
  if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
  heading.setAttribute("data-vnx-focus-heading", "");
  heading.focus({ preventScroll: true });
  // The focus is where the eye is: a heading out of the window (the page
  // was scrolled down in the content it replaced) is scrolled to.
  const box = heading.getBoundingClientRect();
  const bar = document.querySelector(".vnx-navbar")?.getBoundingClientRect().bottom ?? 0;
  if (box.top < Math.max(0, bar) || box.bottom > window.innerHeight) heading.scrollIntoView({ block: "start", behavior: "instant" });
}

// Sends an action whose answer is a fragment (directly or through a 303
// redirect) and shows it.
export async function sendForFragment(url, values, method = "POST", options = {}) {
  const response = await send(url, values, method);
  return loadAnswer(response, options);
}
