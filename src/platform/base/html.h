#pragma once

// HTML escaping, written once for every layer that writes HTML. An
// escaping is a table of the bytes it replaces and the text each is
// written as; every other byte is copied as it is, so valid UTF-8 stays
// valid. The forms below are all that the system writes. They differ only
// where their place needs it, each for the reason given beside it, and
// their outputs are what tests and stored pages expect byte for byte.
//
//   base::kHTMLEscaping.Append(out, name);           // "a&lt;b" for "a<b"
//   std::string shown = base::kHTMLEscaping.Escape(name);

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vnx::platform::base {

class HTMLEscaping {
 public:
  consteval HTMLEscaping() = default;

  // This escaping with the byte written as the (non-empty) text, in place
  // of what it was written as before.
  consteval HTMLEscaping With(char c, std::string_view text) const {
    if (text.empty()) throw std::invalid_argument("a replaced byte needs a text");
    HTMLEscaping e = *this;
    std::uint8_t& slot = e.slot_[static_cast<unsigned char>(c)];
    if (slot == 0) {
      if (e.used_ + 1u >= e.text_.size()) throw std::length_error("too many replaced bytes");
      slot = ++e.used_;
      e.byte_[slot] = c;
    }
    e.text_[slot] = text;
    return e;
  }

  // Whether the byte is replaced.
  bool Changes(char c) const { return slot_[static_cast<unsigned char>(c)] != 0; }
  // Whether any byte of s is replaced.
  bool Changes(std::string_view s) const {
    for (const char c : s) {
      if (Changes(c)) return true;
    }
    return false;
  }

  // Appends s escaped. The page templates escape every value through here,
  // so the bytes kept are copied a run at a time.
  void Append(std::string& out, std::string_view s) const {
    const char* p = s.data();
    const char* const end = p + s.size();
    for (;;) {
      const char* const run = p;
      while (p != end && slot_[static_cast<unsigned char>(*p)] == 0) ++p;
      out.append(run, static_cast<std::size_t>(p - run));
      if (p == end) return;
      out.append(text_[slot_[static_cast<unsigned char>(*p)]]);
      ++p;
    }
  }

  std::string Escape(std::string_view s) const {
    std::string out;
    out.reserve(s.size());
    Append(out, s);
    return out;
  }

  // Undoes the replacements written as character references: each of them
  // becomes its byte again; any other reference, and every other byte,
  // stays as it is. (No reference is the start of another, since each ends
  // at its only ";".)
  std::string Unescape(std::string_view s) const {
    std::string out;
    out.reserve(s.size());
    std::size_t done = 0;
    for (std::size_t amp = s.find('&'); amp != std::string_view::npos; amp = s.find('&', amp + 1)) {
      const std::string_view rest = s.substr(amp);
      for (std::size_t slot = 1; slot <= used_; ++slot) {
        if (text_[slot].front() != '&' || !rest.starts_with(text_[slot])) continue;
        out.append(s, done, amp - done);
        out += byte_[slot];
        done = amp + text_[slot].size();
        amp = done - 1;
        break;
      }
    }
    out.append(s, done);
    return out;
  }

 private:
  std::array<std::uint8_t, 256> slot_{};     // 0: the byte is kept
  std::array<char, 24> byte_{};              // by slot: the byte replaced
  std::array<std::string_view, 24> text_{};  // by slot: what it is written as
  std::uint8_t used_ = 0;                    // slots 1 to used_ are taken
};

// Text and quoted attribute values: the five characters that could start
// markup or a character reference or end a value in either quote. The
// quotes as decimal references, which every version of HTML reads.
inline constexpr HTMLEscaping kHTMLEscaping =
    HTMLEscaping().With('&', "&amp;").With('<', "&lt;").With('>', "&gt;").With('"', "&#34;").With('\'', "&#39;");

// What the page templates write into text and quoted attribute values. The
// parser drops a NUL in text and replaces it in an attribute value; written
// as U+FFFD, a value shows the same wherever it stands.
inline constexpr HTMLEscaping kPageHTMLEscaping = kHTMLEscaping.With('\0', "\xEF\xBF\xBD");

// What the page templates write into an unquoted attribute value, which
// ends at white space and must not hold "=" or "`" (read as a quote by old
// browsers); "+" as well, which starts an escape in UTF-7, so that no value
// spells markup for a browser that guesses that encoding. (An empty value
// is the template engine's own case.)
inline constexpr HTMLEscaping kUnquotedAttrEscaping = kPageHTMLEscaping.With(' ', "&#32;")
                                                          .With('\t', "&#9;")
                                                          .With('\n', "&#10;")
                                                          .With('\r', "&#13;")
                                                          .With('\f', "&#12;")
                                                          .With('\v', "&#11;")
                                                          .With('=', "&#61;")
                                                          .With('`', "&#96;")
                                                          .With('+', "&#43;");

// HTML put among what cmark-gfm renders spells the double quote as
// cmark-gfm does, so that the whole reads as that renderer's output, which
// the sanitiser takes in one pass (it knows that renderer's references).
inline constexpr HTMLEscaping kCmarkHTMLEscaping = kHTMLEscaping.With('"', "&quot;");

// What the sanitiser writes, text and attribute values alike. A parsed text
// holds a carriage return only where the input wrote it as a reference
// (the parser turns raw ones into line feeds), so it goes out as one again.
inline constexpr HTMLEscaping kCleanedHTMLEscaping = kHTMLEscaping.With('\r', "&#13;");

// The content of an element the parser reads as raw text (script, style,
// xmp, …), written as ordinary text: it holds neither tags nor references,
// so each "<" and "&" in it is the character itself.
inline constexpr HTMLEscaping kRawTextAsTextEscaping = HTMLEscaping().With('&', "&amp;").With('<', "&lt;");

// The content of a textarea or title (RCDATA), written as ordinary text:
// its references mean in text what they meant there, so only "<" changes.
inline constexpr HTMLEscaping kRcdataAsTextEscaping = HTMLEscaping().With('<', "&lt;");

}  // namespace vnx::platform::base
