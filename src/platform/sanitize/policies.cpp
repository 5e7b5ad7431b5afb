/*
 * Builds the two policies of the program. One keeps a list of harmless formatting elements with
 * attributes whose values pass a check; the other keeps no element at all. Whatever is not listed
 * loses its tags but leaves its text, except for the elements that both policies remove with their
 * content. Each policy is built on first use and shared unchanged from then on.
 */
#include "platform/sanitize/policy.h"

namespace vnx::platform::sanitize {
namespace {

// Elements that go together with everything inside them, in both policies.
Policy& SkipActiveContent(Policy& p) {
  // Leaving these out of the allowed elements would not be enough: only their tags would go, and
  // the source of a script would show up as text. AppendLimited asks the same set about elements
  // beyond the depth limit.
  return p.SkipContentOf({"frame", "frameset", "iframe", "noembed", "noframes", "noscript", "nostyle", "object",
                          "script", "style", "title"});
}

Policy BuildUserContentPolicy() {
  Policy p;
  SkipActiveContent(p);

  // Without a list of elements a rule applies to every element the policy keeps, but allows none
  // by itself. A rule given for the element itself is looked up first.
  p.AllowAttribute("dir", IsDirection)
      .AllowAttribute("lang", HasTwoLettersInRow)
      .AllowAttribute("id", HasIdCharacter)
      .AllowAttribute("title", IsPlainText);

  p.AllowElements({"article", "aside", "figure", "section", "summary", "hgroup", "h1", "h2", "h3", "h4", "h5", "h6",
                   "br", "div", "hr", "p", "span", "wbr"});

  // Naming an element in AllowAttribute also allows that element, so a name in such a list is
  // never just a restriction.
  p.AllowElements({"details"}).AllowAttribute("open", IsEmptyOrOpen, {"details"});

  p.AllowElements({"blockquote", "q"}).AllowAttribute("cite", IsAcceptableUrl, {"blockquote", "q"});

  // "rel" is not allowed here, so a written one is dropped and RequireNofollowOnLinks adds its
  // own. An area may keep its "rel": "tag" becomes "tag nofollow".
  p.AllowElements({"a"}).AllowAttribute("href", IsAcceptableUrl, {"a"});

  // The name gets the same prefix as identifiers, and so does the part after "#" in "usemap", so
  // that an image still finds its map.
  p.AllowElements({"map"}).AllowAttribute("name", IsName, {"map"});

  p.AllowElements({"area"})
      .AllowAttribute("alt", IsPlainText, {"area"})
      .AllowAttribute("coords", IsCoordinates, {"area"})
      .AllowAttribute("href", IsAcceptableUrl, {"area"})
      .AllowAttribute("rel", IsSpaceSeparatedTokens, {"area"})
      .AllowAttribute("shape", IsAreaShape, {"area"});

  p.AllowElements({"img"})
      .AllowAttribute("usemap", IsMapReference, {"img"})
      .AllowAttribute("align", IsImageAlignment, {"img"})
      .AllowAttribute("alt", IsPlainText, {"img"})
      .AllowAttribute("height", IsNumberOrPercent, {"img"})
      .AllowAttribute("width", IsNumberOrPercent, {"img"})
      .AllowAttribute("src", IsAcceptableUrl, {"img"});

  p.AllowElements({"abbr", "acronym", "cite",   "code", "dfn", "em",  "figcaption", "mark",
                   "s",    "samp",    "strong", "sub",  "sup", "var", "b",          "i",
                   "pre",  "small",   "strike", "tt",   "u",   "rp",  "rt",         "ruby"});

  p.AllowElements({"time"}).AllowAttribute("datetime", IsIso8601, {"time"});

  p.AllowElements({"bdi", "bdo"}).AllowAttribute("dir", IsDirection, {"bdi", "bdo"});

  // "cite" names a source document here too, so it is held to the URL rules.
  p.AllowElements({"del", "ins"})
      .AllowAttribute("cite", IsAcceptableUrl, {"del", "ins"})
      .AllowAttribute("datetime", IsIso8601, {"del", "ins"});

  // "start" carries the number that a Markdown list begins with, so that
  // steps broken up by a code block or a picture count on.
  p.AllowElements({"ol", "ul", "li"})
      .AllowAttribute("type", IsListType, {"ol", "ul", "li"})
      .AllowAttribute("start", IsInteger, {"ol"})
      .AllowAttribute("value", IsInteger, {"li"});

  p.AllowElements({"dl", "dt", "dd", "caption"});

  p.AllowElements({"table"})
      .AllowAttribute("height", IsNumberOrPercent, {"table"})
      .AllowAttribute("width", IsNumberOrPercent, {"table"})
      .AllowAttribute("summary", IsPlainText, {"table"});

  p.AllowElements({"col", "colgroup"})
      .AllowAttribute("align", IsCellAlignment, {"col", "colgroup"})
      .AllowAttribute("height", IsNumberOrPercent, {"col", "colgroup"})
      .AllowAttribute("width", IsNumberOrPercent, {"col", "colgroup"})
      .AllowAttribute("span", IsInteger, {"col", "colgroup"})
      .AllowAttribute("valign", IsCellVerticalAlignment, {"col", "colgroup"});

  p.AllowElements({"thead", "tr", "tbody", "tfoot"})
      .AllowAttribute("align", IsCellAlignment, {"thead", "tr", "tbody", "tfoot"})
      .AllowAttribute("valign", IsCellVerticalAlignment, {"thead", "tr", "tbody", "tfoot"});

  // Each token in "headers" is prefixed separately, to keep matching the prefixed "id" of the
  // header cells.
  p.AllowElements({"td", "th"})
      .AllowAttribute("abbr", IsPlainText, {"td", "th"})
      .AllowAttribute("align", IsCellAlignment, {"td", "th"})
      .AllowAttribute("colspan", IsInteger, {"td", "th"})
      .AllowAttribute("rowspan", IsInteger, {"td", "th"})
      .AllowAttribute("headers", IsSpaceSeparatedTokens, {"td", "th"})
      .AllowAttribute("height", IsNumberOrPercent, {"td", "th"})
      .AllowAttribute("width", IsNumberOrPercent, {"td", "th"})
      .AllowAttribute("scope", IsCellScope, {"td", "th"})
      .AllowAttribute("valign", IsCellVerticalAlignment, {"td", "th"})
      .AllowAttribute("nowrap", IsEmptyOrNowrap, {"td", "th"});

  p.AllowElements({"meter"});
  for (const char* attribute : {"value", "min", "max", "low", "high", "optimum"}) {
    p.AllowAttribute(attribute, IsNumber, {"meter"});
  }
  p.AllowElements({"progress"})
      .AllowAttribute("value", IsNumber, {"progress"})
      .AllowAttribute("max", IsNumber, {"progress"});

  // Counts the attributes that passed their checks, general ones included: a link whose only
  // attribute is a refused "href" loses its tags and keeps its text, while one with a valid
  // "title" stays. Naming an element here would allow it too, so the list holds only elements
  // allowed above.
  p.RemoveWithoutAttributes({"a", "area", "img", "map", "bdo", "meter", "progress"});
  p.RequireNofollowOnLinks();
  // The prefix is added without looking for an existing one, so sanitizing the result again would
  // prefix its identifiers twice.
  p.PrefixIds(kUserContentIdPrefix);
  return p;
}

}  // namespace

const Policy& UserContentPolicy() {
  // Initialization of a local static is thread-safe, and the policy is const afterwards, so
  // callers may keep the reference and share it between threads.
  static const Policy policy = BuildUserContentPolicy();
  return policy;
}

const Policy& StrictPolicy() {
  // No element is allowed, so only escaped text comes out. Nothing is put in place of the tags:
  // two paragraphs "a" and "b" give "ab".
  static const Policy policy = [] {
    Policy p;
    SkipActiveContent(p);
    return p;
  }();
  return policy;
}

}  // namespace vnx::platform::sanitize
