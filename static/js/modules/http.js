// Requests of the page script: form values sent URL-encoded, the answer
// headers the actions set, and the fragment form of pages. The server reads
// multipart bodies too, but only their text fields: a file travels as a
// data URL in a text value, so the file entries of a FormData are left out.

// The form value that asks for the fragment of a page instead of the page.
export const FRAGMENT = "fragment";

// Sends the values (a FormData, URLSearchParams or plain object) to the URL
// with the method; GET and HEAD carry them in the query. Resolves with the
// fetch Response whatever its status; rejects only when the server cannot
// be reached.
export async function send(url, values = {}, method = "POST") {
  method = method.toUpperCase();
  const params = values instanceof URLSearchParams ? values : new URLSearchParams(toEntries(values));
  const init = { method, credentials: "same-origin", redirect: "follow", headers: {} };
  let target = url;
  if (method === "GET" || method === "HEAD") {
    target = withParams(url, params);
  } else {
    init.body = params;
    init.headers["Content-Type"] = "application/x-www-form-urlencoded;charset=UTF-8";
  }
  return fetch(target, init);
}

function toEntries(values) {
  if (values instanceof FormData) {
    return [...values.entries()].filter(([, v]) => typeof v === "string");
  }
  return Object.entries(values).map(([k, v]) => [k, v == null ? "" : String(v)]);
}

function withParams(url, params) {
  const u = new URL(url, window.location.href);
  for (const [k, v] of params) u.searchParams.set(k, v);
  return u.pathname + u.search + u.hash;
}

// The URL of the fragment form of a page: its URL with fragment=true.
export function fragmentURL(url) {
  const u = new URL(url, window.location.href);
  u.searchParams.set(FRAGMENT, "true");
  return u.pathname + u.search + u.hash;
}

// The URL as the address bar should show it: without fragment=true.
export function pageURL(url) {
  const u = new URL(url, window.location.href);
  u.searchParams.delete(FRAGMENT);
  return u.pathname + u.search + u.hash;
}

// The value of an answer header the server URL-encodes ("newName",
// "signedInUser", "dashboard": a blank comes as %20), decoded; null when the
// header is absent.
export function headerValue(response, name) {
  const raw = response.headers.get(name);
  if (raw === null) return null;
  try {
    return decodeURIComponent(raw.replace(/\+/g, "%20"));
  } catch {
    return raw;
  }
}

// The same header as it travels, for building paths ("%20" kept).
export function rawHeaderValue(response, name) {
  return response.headers.get(name);
}

// One path segment from a name: the server's names carry no "/", but they
// may carry blanks and other characters that need escaping.
export function segment(name) {
  return encodeURIComponent(name);
}
