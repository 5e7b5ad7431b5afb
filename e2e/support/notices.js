// What the notices (toasts) of a page lie over: the visible controls that
// the box of a shown notice overlaps, of the open dialog while one is open
// (the page beneath it is inert then), else of the whole page. A control
// counts with the part of it that shows (a scrolled box cuts it); each is
// named by its text, label or id. The notice's own close button and link
// are not counted.

export async function coveredControls(page) {
  return page.evaluate(() => {
    const controls =
      "a[href], button, input:not([type=hidden]), select, textarea, summary, label[for], [tabindex]:not([tabindex='-1'])";
    const shown = (el) => {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || getComputedStyle(el).visibility === "hidden") return null;
      let { left, top, right, bottom } = r;
      for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
        const style = getComputedStyle(a);
        if (style.overflowX === "visible" && style.overflowY === "visible") continue;
        const c = a.getBoundingClientRect();
        [left, top, right, bottom] = [Math.max(left, c.left), Math.max(top, c.top), Math.min(right, c.right), Math.min(bottom, c.bottom)];
        if (left >= right || top >= bottom) return null;
      }
      return { left, top, right, bottom };
    };
    const dialog = [...document.querySelectorAll(".modal.show")].pop();
    const scope = dialog ?? document.body;
    const found = [];
    for (const toast of document.querySelectorAll(".toast")) {
      const box = toast.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      for (const c of scope.querySelectorAll(controls)) {
        if (toast.contains(c)) continue;
        const r = shown(c);
        if (r && r.left < box.right && box.left < r.right && r.top < box.bottom && box.top < r.bottom) {
          const name = (c.textContent.trim() || c.getAttribute("aria-label") || c.id || c.tagName).slice(0, 40);
          found.push(`"${toast.textContent.trim().slice(0, 30)}" over ${name}`);
        }
      }
    }
    return found;
  });
}

// Whether the element lies wholly inside the window, below the sticky
// navigation bar.
export async function inView(locator) {
  return locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const bar = document.querySelector(".vnx-navbar")?.getBoundingClientRect().bottom ?? 0;
    return r.height > 0 && r.top >= Math.max(0, bar) - 1 && r.bottom <= window.innerHeight + 1;
  });
}
