// The focus ring of a control as the keyboard shows it: the outline that
// Chromium draws when the control has :focus-visible, and its contrast
// (WCAG's relative luminance) against the ground it lies on: the ground
// around the control for a ring drawn outside it, the control's own
// background for one drawn inside. Translucent grounds are laid over what
// is beneath them.

export async function focusRing(page, selector) {
  // A key press first, so that the focus counts as keyboard focus.
  await page.keyboard.press("Shift");
  return page.locator(selector).first().evaluate((el) => {
    el.focus();
    // A visually hidden input (a file input behind its label) shows its
    // focus on the label.
    const shown = el.classList.contains("visually-hidden") && el.labels?.length ? el.labels[0] : el;
    const rgba = (text) => {
      const parts = text.match(/[\d.]+/g).map(Number);
      return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
    };
    const over = (top, bottom) => top.slice(0, 3).map((c, i) => c * top[3] + bottom[i] * (1 - top[3])).concat(1);
    const ground = (from) => {
      const layers = [];
      for (let n = from; n; n = n.parentElement) {
        const c = rgba(getComputedStyle(n).backgroundColor);
        if (c[3] > 0) layers.push(c);
        if (c[3] >= 1) break;
      }
      return layers.reduceRight((below, layer) => over(layer, below), [255, 255, 255, 1]);
    };
    const luminance = (c) => {
      const [r, g, b] = c.slice(0, 3).map((v) => {
        v /= 255;
        return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const style = getComputedStyle(shown);
    const under = parseFloat(style.outlineOffset) < 0 ? ground(shown) : ground(shown.parentElement);
    const ring = over(rgba(style.outlineColor), under);
    const [hi, lo] = [luminance(ring), luminance(under)].sort((a, b) => b - a);
    return {
      focusVisible: el.matches(":focus-visible"),
      visible: el.matches(":focus-visible") && style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0,
      width: parseFloat(style.outlineWidth),
      ring: style.outlineColor,
      ground: `rgb(${under.slice(0, 3).map(Math.round).join(", ")})`,
      ratio: Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100,
    };
  });
}
