// Relative times. The pages write points in time as stamps in UTC such as
// 2018-03-07T09:05:00+0000 (in the datetime attribute of <time
// class="timeago">); the script shows them as "3 days ago" with the full
// local date and time as tooltip, and keeps them current. The print views,
// read on paper later, show the full local date and time itself instead
// (<time data-vnx-date datetime="…">).

const STAMP = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})([+-])(\d{2}):?(\d{2})$/;

// The Date of a stamp, or null for anything else.
export function parseStamp(text) {
  const m = STAMP.exec((text || "").trim());
  if (!m) return null;
  const [, y, mo, d, h, mi, s, sign, oh, om] = m;
  const offset = (sign === "-" ? -1 : 1) * (Number(oh) * 60 + Number(om));
  const ms = Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s)) - offset * 60000;
  return new Date(ms);
}

const UNITS = [
  ["year", 365 * 24 * 3600],
  ["month", 30 * 24 * 3600],
  ["week", 7 * 24 * 3600],
  ["day", 24 * 3600],
  ["hour", 3600],
  ["minute", 60],
];

// "3 days ago", "in 2 hours", "just now".
export function relative(date, now = new Date()) {
  const seconds = Math.round((date.getTime() - now.getTime()) / 1000);
  const abs = Math.abs(seconds);
  if (abs < 45) return "just now";
  const format = new Intl.RelativeTimeFormat(undefined, { numeric: "auto" });
  for (const [unit, size] of UNITS) {
    if (abs >= size) return format.format(Math.round(seconds / size), unit);
  }
  return format.format(Math.round(seconds / 60), "minute");
}

const full = new Intl.DateTimeFormat(undefined, { dateStyle: "long", timeStyle: "short" });

function update(el) {
  const date = parseStamp(el.getAttribute("datetime"));
  if (!date) return;
  // The zero time of records that never got one.
  if (date.getUTCFullYear() <= 1) {
    el.textContent = "never";
    return;
  }
  el.textContent = relative(date);
  el.title = full.format(date);
}

let timer = null;

// The full local date and time of a stamp ("March 7, 2018 at 10:05 AM"),
// as the tooltips of relative times give it.
export function fullTime(date) {
  return full.format(date);
}

function showWhole(el) {
  const date = parseStamp(el.getAttribute("datetime"));
  if (!date) return;
  el.textContent = date.getUTCFullYear() <= 1 ? "never" : full.format(date);
}

export function initTimeago(root = document) {
  root.querySelectorAll("time.timeago").forEach(update);
  root.querySelectorAll("time[data-vnx-date]").forEach(showWhole);
  document.querySelectorAll("time[data-vnx-now]").forEach((el) => {
    el.textContent = full.format(new Date());
  });
  if (timer === null) {
    timer = setInterval(() => document.querySelectorAll("time.timeago").forEach(update), 60000);
  }
}
