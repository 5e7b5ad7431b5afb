// The Markdown preview. POST /markdown with the form value "text" answers
// the rendered and cleaned HTML; POST /sanitize answers the text cleaned as
// HTML without Markdown. Both answers are safe to insert as they are.
//
// An editor is marked data-vnx-markdown-editor and holds a textarea, a
// preview element (data-vnx-preview) and the two tab buttons
// data-vnx-editor-write and data-vnx-editor-preview.

import { send } from "./http.js";

export async function renderMarkdown(text) {
  const response = await send("/markdown", { text });
  if (!response.ok) throw new Error(`/markdown answered ${response.status}`);
  return response.text();
}

export async function sanitizeHTML(text) {
  const response = await send("/sanitize", { text });
  if (!response.ok) throw new Error(`/sanitize answered ${response.status}`);
  return response.text();
}

export function initMarkdownEditors(root = document) {
  root.querySelectorAll("[data-vnx-markdown-editor]").forEach((editor) => {
    if (editor.dataset.vnxWired) return;
    editor.dataset.vnxWired = "true";
    const textarea = editor.querySelector("textarea");
    const preview = editor.querySelector("[data-vnx-preview]");
    const write = editor.querySelector("[data-vnx-editor-write]");
    const show = editor.querySelector("[data-vnx-editor-preview]");
    if (!textarea || !preview || !write || !show) return;
    const select = (previewing) => {
      write.classList.toggle("active", !previewing);
      show.classList.toggle("active", previewing);
      write.setAttribute("aria-selected", String(!previewing));
      show.setAttribute("aria-selected", String(previewing));
      textarea.classList.toggle("d-none", previewing);
      preview.classList.toggle("d-none", !previewing);
    };
    write.addEventListener("click", () => {
      select(false);
      textarea.focus();
    });
    show.addEventListener("click", async () => {
      select(true);
      preview.setAttribute("aria-busy", "true");
      try {
        const html = await renderMarkdown(textarea.value);
        preview.innerHTML = html.trim() === "" ? '<p class="text-body-secondary mb-0">Nothing to preview.</p>' : html;
      } catch {
        preview.textContent = "The preview is not available right now.";
      } finally {
        preview.removeAttribute("aria-busy");
      }
    });
  });
}
