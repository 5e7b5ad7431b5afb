#pragma once

// PDF documents on libharu, laid out the way a typewriter would: a current
// position on the current page, text that flows from it and wraps, cells
// that sit side by side on a line, and a new page when the next line would
// run into the bottom margin.
//
//   auto doc = pdf::Document::New();             // A4 portrait, in millimetres
//   if (!doc) return doc.Err();
//   doc->SetFooter([](pdf::Document& d, int page) { … });
//   doc->AddPage();
//   doc->SetFont(pdf::Style::kBold, 14);
//   doc->Write(8, "Heading\n");
//   auto bytes = doc->Finish();                  // Result<std::string>
//
// Lengths are millimetres from the top left corner of the page, font sizes
// points. Text is UTF-8 and prints in the embedded faces (Liberation Sans);
// a character that they lack prints in the first fallback font that has
// it, and one that none has, like bytes that are no UTF-8, as U+FFFD. Text
// that CP1252 can encode prints in the faces' simple TrueType fonts, other
// text in Type0 fonts that embed the subset of the glyphs used, with the
// map back to Unicode that text extraction and search read.
//
// Errors are sticky: the first failure of libharu is kept, every later
// drawing call does nothing, and Finish returns it. A Document belongs to
// one thread; documents on different threads share nothing.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/pdf/fonts.h"

namespace vnx::platform::pdf {

enum class Style { kRegular, kBold, kItalic };
enum class Align { kLeft, kCenter };

class Document {
 public:
  // Draws the footer of a completed page; page counts from 1. While it runs
  // the automatic page break is off, and the font it sets is undone after it.
  using Footer = std::function<void(Document& doc, int page)>;

  // A new A4 portrait document without pages, with margins of 10 mm, the
  // automatic page break 20 mm above the bottom edge and an inner cell
  // margin of 1 mm; the three faces are loaded from the files, the
  // fallbacks when a character first needs them. A missing or unreadable
  // font file is an error whose detail is FontUnavailable, from New for a
  // face, from Finish for a fallback.
  static base::Result<Document> New(const FontFiles& fonts = LiberationSans());

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  void SetMargins(double left, double top, double right);
  // With `on`, a line or cell whose bottom would fall below `margin` above
  // the bottom edge goes to a new page first.
  void SetAutoPageBreak(bool on, double margin);
  // The space between a cell's edge and its left-aligned text.
  void SetCellMargin(double margin);
  void SetFooter(Footer footer);

  // Completes the current page (its footer) and begins the next one, at the
  // left and top margins.
  void AddPage();
  void SetFont(Style style, double sizePt);

  // Flowing text from the current position: it runs to the right margin and
  // wraps at the last blank that fits, or cuts a word that fills a line on
  // its own. Each line is a cell of height h whose text starts one cell
  // margin in; "\n" ends a line and goes to the left margin h lower; after
  // the text the position is at the end of its last line. Carriage returns
  // are dropped, tabs print as blanks, other control characters are dropped.
  void Write(double h, std::string_view text);
  // A box of width w (0: up to the right margin) and height h at the
  // current position, with the text left-aligned (one cell margin in) or
  // centred, vertically centred, and the text a link to `link` when that is
  // not empty. The position moves to the box's right edge.
  void Cell(double w, double h, std::string_view text, Align align = Align::kLeft, std::string_view link = {});

  void SetXY(double x, double y);
  double X() const;
  double Y() const;
  // The number of the current page, 0 before the first.
  int PageNo() const;
  double PageWidth() const;
  double PageHeight() const;
  double LeftMargin() const;
  // The width of the text in the current font.
  double TextWidth(std::string_view text) const;

  // The first error so far, or none.
  base::Result<void> Status() const;

  // Completes the last page (adding one to a document without any) and
  // writes the document into memory. The document cannot be drawn on
  // afterwards.
  base::Result<std::string> Finish();

 private:
  struct State;
  explicit Document(std::unique_ptr<State> state);
  // Draws the footer of the current page, if there is one.
  void closePage();
  void cell(double w, double h, std::u32string_view text, Align align, std::string_view link);

  std::unique_ptr<State> s_;
};

}  // namespace vnx::platform::pdf
