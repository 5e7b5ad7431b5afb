#include "platform/pdf/document.h"

#include <hpdf.h>
// Below the documented interface: loading a font program from memory.
#include <hpdf_doc.h>
#include <hpdf_fontdef.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/base/text.h"
#include "platform/pdf/encoding.h"
#include "platform/pdf/font_subset.h"

namespace vnx::platform::pdf {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kA4Width = 210.0;
constexpr double kA4Height = 297.0;
// Where the baseline sits below the middle of a cell, in font sizes: about
// half the height of a capital, so that the text looks centred.
constexpr double kBaselineBelowMiddle = 0.3;
// Which font shows a character, and how wide, is kept in an array for the
// characters below this one, which covers Latin, Greek and Cyrillic;
// others are kept in a map.
constexpr char32_t kCachedWidths = 0x0500;
// The tags of the embedded subsets of the regular, bold and italic faces.
constexpr const char* kFaceTags[3] = {"HPDFAA", "HPDFAB", "HPDFAC"};

// A font program read as a libharu stream.
struct programReader {
  std::shared_ptr<const std::string> program;
  std::size_t pos = 0;

  static programReader& of(HPDF_Stream stream) { return *static_cast<programReader*>(stream->attr); }

  static HPDF_STATUS Read(HPDF_Stream stream, HPDF_BYTE* out, HPDF_UINT* size) {
    programReader& r = of(stream);
    const std::size_t n = std::min<std::size_t>(*size, r.program->size() - r.pos);
    std::memcpy(out, r.program->data() + r.pos, n);
    r.pos += n;
    if (n < *size) {
      *size = static_cast<HPDF_UINT>(n);
      return HPDF_STREAM_EOF;
    }
    return HPDF_OK;
  }
  static HPDF_STATUS Seek(HPDF_Stream stream, HPDF_INT pos, HPDF_WhenceMode mode) {
    programReader& r = of(stream);
    const int64_t base = mode == HPDF_SEEK_SET   ? 0
                         : mode == HPDF_SEEK_CUR ? static_cast<int64_t>(r.pos)
                                                 : static_cast<int64_t>(r.program->size());
    const int64_t target = base + pos;
    if (target < 0 || target > static_cast<int64_t>(r.program->size())) return HPDF_STREAM_EOF;
    r.pos = static_cast<std::size_t>(target);
    return HPDF_OK;
  }
  static HPDF_INT32 Tell(HPDF_Stream stream) { return static_cast<HPDF_INT32>(of(stream).pos); }
  static HPDF_UINT32 Size(HPDF_Stream stream) { return static_cast<HPDF_UINT32>(of(stream).program->size()); }
};

// One face: libharu's name for the loaded font program and the simple
// TrueType font libharu made from it, in which text that CP1252 can encode
// prints.
struct Face {
  const char* name = nullptr;
  HPDF_Font winAnsi = nullptr;
};

constexpr char32_t kReplacement = 0xFFFD;

// A number as the content stream writes it.
std::string Number(double v) {
  std::string out = fmt::format("{:.3f}", v);
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out == "-0" ? "0" : out;
}

}  // namespace

struct Document::State {
  // A font file that shows characters: a face or a fallback. Characters that
  // do not print in a face's simple font print by glyph in a Type0 font of
  // the file, made when the document first needs it.
  struct Source {
    Source(std::string p, std::shared_ptr<const TrueTypeFont> f) : path(std::move(p)), font(std::move(f)) {}

    std::string path;
    std::shared_ptr<const TrueTypeFont> font;  // read when first asked
    std::unique_ptr<FontSubset> subset;
    HPDF_Dict type0 = nullptr;  // the font the pages name
  };

  // Which source shows a character in a style, and its advance in
  // thousandths of the font size. A character that no source has prints as
  // U+FFFD.
  struct Resolved {
    int16_t source = -1;  // -1: not looked up yet
    bool replaced = false;
    uint16_t width = 0;
  };

  HPDF_Doc pdf = nullptr;
  std::optional<base::Error> error;

  std::array<Face, 3> faces;
  std::array<programReader, 3> readers;
  // Sources 0 to 2 are the faces; the fallbacks follow, one per file.
  std::vector<Source> sources;
  // Per style: the sources asked in order, and what they answered.
  std::array<std::vector<int16_t>, 3> chains;
  std::array<std::array<Resolved, kCachedWidths>, 3> resolvedLow{};
  std::array<std::unordered_map<char32_t, Resolved>, 3> resolvedHigh;

  HPDF_Page page = nullptr;
  int pageNo = 0;
  HPDF_Font pageFont = nullptr;  // what the page's text state holds
  double pageFontSize = 0;

  Style style = Style::kRegular;
  double sizePt = 12;
  double x = 10;
  double y = 10;
  double leftMargin = 10;
  double topMargin = 10;
  double rightMargin = 10;
  bool autoPageBreak = true;
  double bottomMargin = 20;
  double cellMargin = 1;
  Footer footer;
  bool inFooter = false;
  bool finished = false;
  std::string encoded;  // drawText's buffer, kept for the next text

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (pdf != nullptr) HPDF_Free(pdf);
  }

  // libharu's error handler, called from inside the library, which is C:
  // it records and returns, never throws.
  static void OnError(HPDF_STATUS code, HPDF_STATUS detail, void* data) {
    static_cast<State*>(data)->fail(fmt::format("the PDF writer failed with error 0x{:04X} (detail {})", code, detail));
  }

  bool ok() const { return !error.has_value() && !finished; }
  void fail(std::string message) {
    if (!error) error = base::Error(std::move(message));
  }
  void fail(base::Error e) {
    if (!error) error = std::move(e);
  }

  Face& face() { return faces[static_cast<std::size_t>(style)]; }
  int16_t faceSource() const { return static_cast<int16_t>(style); }
  double fontSizeMm() const { return sizePt / kPointsPerMm; }
  double pageBreakLevel() const { return kA4Height - bottomMargin; }

  // The font of the source, read on first use; null (and the document
  // failed) when the file cannot be read.
  const TrueTypeFont* font(int16_t source) {
    Source& src = sources[static_cast<std::size_t>(source)];
    if (src.font == nullptr) {
      auto loaded = LoadFont(src.path);
      if (!loaded) {
        fail(std::move(loaded).Err());
        return nullptr;
      }
      src.font = std::move(*loaded);
    }
    return src.font.get();
  }

  Resolved lookUp(char32_t r) {
    for (int16_t source : chains[static_cast<std::size_t>(style)]) {
      const TrueTypeFont* f = font(source);
      if (f == nullptr) continue;
      if (const uint16_t glyph = f->Glyph(r); glyph != 0) {
        return {source, false, static_cast<uint16_t>(f->Advance(glyph))};
      }
    }
    if (r != kReplacement) {
      Resolved replacement = resolve(kReplacement);
      replacement.replaced = true;
      return replacement;
    }
    const TrueTypeFont* f = font(faceSource());
    return {faceSource(), false, static_cast<uint16_t>(f != nullptr ? f->Advance(0) : 0)};
  }

  // Which source shows the character in the current style.
  Resolved resolve(char32_t r) {
    const auto s = static_cast<std::size_t>(style);
    if (r < kCachedWidths) {
      Resolved& cached = resolvedLow[s][r];
      if (cached.source < 0) cached = lookUp(r);
      return cached;
    }
    if (auto it = resolvedHigh[s].find(r); it != resolvedHigh[s].end()) return it->second;
    const Resolved found = lookUp(r);
    resolvedHigh[s].emplace(r, found);
    return found;
  }

  // The advance of the character in thousandths of the font size.
  int glyphWidth(char32_t r) { return resolve(r).width; }

  double width(std::u32string_view runes) {
    int64_t units = 0;
    for (char32_t r : runes) units += glyphWidth(r);
    return static_cast<double>(units) * sizePt / 1000.0 / kPointsPerMm;
  }

  // The face from its font program, as libharu's loading from a file would
  // do it, but reading the bytes that every document shares instead of the
  // file: that halves what the three faces cost a document. libharu reads
  // the program again when it writes the subset, so the reader lives as
  // long as the document.
  const char* loadFace(std::size_t face, std::shared_ptr<const std::string> program, const char* tag) {
    programReader& reader = readers[face];
    reader = {std::move(program), 0};
    HPDF_Stream stream = HPDF_CallbackReader_New(pdf->mmgr, programReader::Read, programReader::Seek,
                                                 programReader::Tell, programReader::Size, &reader);
    if (stream == nullptr) return nullptr;
    HPDF_FontDef def = HPDF_TTFontDef_Load(pdf->mmgr, stream, HPDF_TRUE);
    if (def == nullptr) return nullptr;
    // The subset's tag ("HPDFAA+LiberationSans"), one per face.
    HPDF_TTFontDef_SetTagName(def, const_cast<char*>(tag));
    if (HPDF_Doc_RegisterFontDef(pdf, def) != HPDF_OK) {
      HPDF_FontDef_Free(def);
      return nullptr;
    }
    return def->base_font;
  }

  // Text in the face's simple font; false when CP1252 cannot encode it.
  bool drawWinAnsi(double xMm, double baselineMm, std::u32string_view runes) {
    encoded.clear();
    if (!EncodeWinAnsi(runes, encoded)) return false;
    HPDF_Font font = face().winAnsi;
    if (font != pageFont || sizePt != pageFontSize) {
      if (HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(sizePt)) != HPDF_OK) return true;
      pageFont = font;
      pageFontSize = sizePt;
    }
    HPDF_Page_BeginText(page);
    HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(xMm * kPointsPerMm),
                      static_cast<HPDF_REAL>((kA4Height - baselineMm) * kPointsPerMm), encoded.c_str());
    HPDF_Page_EndText(page);
    return true;
  }

  // The Type0 font of the source, made on first use: the pages name it
  // from the start, and Finish writes what it holds.
  Source* glyphFont(int16_t source) {
    Source& src = sources[static_cast<std::size_t>(source)];
    if (src.type0 != nullptr) return &src;
    const TrueTypeFont* f = font(source);
    if (f == nullptr) return nullptr;
    HPDF_Dict dict = HPDF_Dict_New(pdf->mmgr);
    if (dict == nullptr || HPDF_Xref_Add(pdf->xref, dict) != HPDF_OK) return nullptr;
    src.subset = std::make_unique<FontSubset>(src.font);
    src.type0 = dict;
    return &src;
  }

  // Text by glyph in the Type0 font of the source. The operators go into
  // the page's content stream directly, as libharu's text functions know
  // only its own fonts; libharu's idea of the current font is then stale,
  // which pageFont accounts for.
  void drawGlyphs(double xMm, double baselineMm, std::u32string_view runes, int16_t source) {
    Source* src = glyphFont(source);
    if (src == nullptr) return;
    const char* name = HPDF_Page_GetLocalFontName(page, src->type0);
    if (name == nullptr) return;
    std::string ops;
    if (src->type0 != pageFont || sizePt != pageFontSize) {
      ops += fmt::format("/{} {} Tf\n", name, Number(sizePt));
      pageFont = src->type0;
      pageFontSize = sizePt;
    }
    ops += fmt::format("BT\n{} {} Td\n<", Number(xMm * kPointsPerMm), Number((kA4Height - baselineMm) * kPointsPerMm));
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char32_t r : runes) {
      const char32_t shown = resolve(r).replaced ? kReplacement : r;
      const uint16_t code = src->subset->Code(shown);
      for (int shift = 12; shift >= 0; shift -= 4) ops += kHex[(code >> shift) & 0xF];
    }
    ops += "> Tj\nET\n";
    HPDF_Stream_Write(static_cast<HPDF_PageAttr>(page->attr)->stream, reinterpret_cast<const HPDF_BYTE*>(ops.data()),
                      static_cast<HPDF_UINT>(ops.size()));
  }

  // Text at x with its baseline at y (both in millimetres from the top
  // left): in the face's simple font where it can, else in runs of the
  // characters that one source shows, one after the other.
  void drawText(double xMm, double baselineMm, std::u32string_view runes) {
    const int16_t own = faceSource();
    bool inFace = true;
    for (char32_t r : runes) inFace = inFace && resolve(r).source == own;
    if (inFace && drawWinAnsi(xMm, baselineMm, runes)) return;
    for (std::size_t start = 0; start < runes.size() && ok();) {
      const int16_t source = resolve(runes[start]).source;
      std::size_t end = start + 1;
      while (end < runes.size() && resolve(runes[end]).source == source) ++end;
      const std::u32string_view run = runes.substr(start, end - start);
      if (source != own || !drawWinAnsi(xMm, baselineMm, run)) drawGlyphs(xMm, baselineMm, run, source);
      xMm += width(run);
      start = end;
    }
  }

  // Writes the Type0 font of the source with its descendant CIDFontType2,
  // descriptor, subset program, widths and maps.
  void writeGlyphFont(Source& src) {
    const TrueTypeFont& f = src.subset->Font();
    HPDF_MMgr mm = pdf->mmgr;
    HPDF_Xref xref = pdf->xref;
    const std::string name = src.subset->Tag() + "+" + f.PostScriptName();
    const TrueTypeFont::Metrics& m = f.FontMetrics();

    HPDF_Dict type0 = src.type0;
    HPDF_Dict_AddName(type0, "Type", "Font");
    HPDF_Dict_AddName(type0, "Subtype", "Type0");
    HPDF_Dict_AddName(type0, "BaseFont", name.c_str());
    HPDF_Dict_AddName(type0, "Encoding", "Identity-H");

    HPDF_Dict cid = HPDF_Dict_New(mm);
    if (cid == nullptr || HPDF_Xref_Add(xref, cid) != HPDF_OK) return;
    HPDF_Dict_AddName(cid, "Type", "Font");
    HPDF_Dict_AddName(cid, "Subtype", "CIDFontType2");
    HPDF_Dict_AddName(cid, "BaseFont", name.c_str());
    HPDF_Dict info = HPDF_Dict_New(mm);
    if (info == nullptr) return;
    HPDF_Dict_Add(info, "Registry", HPDF_String_New(mm, "Adobe", nullptr));
    HPDF_Dict_Add(info, "Ordering", HPDF_String_New(mm, "Identity", nullptr));
    HPDF_Dict_AddNumber(info, "Supplement", 0);
    HPDF_Dict_Add(cid, "CIDSystemInfo", info);

    HPDF_Dict descriptor = HPDF_Dict_New(mm);
    if (descriptor == nullptr || HPDF_Xref_Add(xref, descriptor) != HPDF_OK) return;
    HPDF_Dict_AddName(descriptor, "Type", "FontDescriptor");
    HPDF_Dict_AddName(descriptor, "FontName", name.c_str());
    // Symbolic (its glyphs are named by the document, not by a standard
    // encoding), fixed pitch and italic as the font says.
    constexpr int kFixedPitch = 1;
    constexpr int kSymbolic = 4;
    constexpr int kItalic = 64;
    HPDF_Dict_AddNumber(descriptor, "Flags",
                        kSymbolic | (m.fixedPitch ? kFixedPitch : 0) | (m.italicAngle != 0 ? kItalic : 0));
    HPDF_Array bbox = HPDF_Array_New(mm);
    if (bbox == nullptr) return;
    for (int v : m.bbox) HPDF_Array_AddNumber(bbox, v);
    HPDF_Dict_Add(descriptor, "FontBBox", bbox);
    HPDF_Dict_AddReal(descriptor, "ItalicAngle", static_cast<HPDF_REAL>(m.italicAngle));
    HPDF_Dict_AddNumber(descriptor, "Ascent", m.ascent);
    HPDF_Dict_AddNumber(descriptor, "Descent", m.descent);
    HPDF_Dict_AddNumber(descriptor, "CapHeight", m.capHeight);
    HPDF_Dict_AddNumber(descriptor, "StemV", 80);

    // The program is most of what such a font weighs: it is deflated.
    const std::string program = src.subset->Program();
    HPDF_Dict file = HPDF_DictStream_New(mm, xref);
    if (file == nullptr) return;
    file->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
    HPDF_Dict_AddNumber(file, "Length1", static_cast<HPDF_INT32>(program.size()));
    HPDF_Stream_Write(file->stream, reinterpret_cast<const HPDF_BYTE*>(program.data()),
                      static_cast<HPDF_UINT>(program.size()));
    HPDF_Dict_Add(descriptor, "FontFile2", file);
    HPDF_Dict_Add(cid, "FontDescriptor", descriptor);

    HPDF_Array widths = HPDF_Array_New(mm);
    HPDF_Array run = HPDF_Array_New(mm);
    if (widths == nullptr || run == nullptr) return;
    for (int w : src.subset->Widths()) HPDF_Array_AddNumber(run, w);
    HPDF_Array_AddNumber(widths, 1);
    HPDF_Array_Add(widths, run);
    HPDF_Dict_Add(cid, "W", widths);

    const std::string glyphs = src.subset->CidToGidMap();
    HPDF_Dict map = HPDF_DictStream_New(mm, xref);
    if (map == nullptr) return;
    HPDF_Stream_Write(map->stream, reinterpret_cast<const HPDF_BYTE*>(glyphs.data()),
                      static_cast<HPDF_UINT>(glyphs.size()));
    HPDF_Dict_Add(cid, "CIDToGIDMap", map);

    HPDF_Array descendants = HPDF_Array_New(mm);
    if (descendants == nullptr) return;
    HPDF_Array_Add(descendants, cid);
    HPDF_Dict_Add(type0, "DescendantFonts", descendants);

    const std::string cmap = src.subset->ToUnicode();
    HPDF_Dict toUnicode = HPDF_DictStream_New(mm, xref);
    if (toUnicode == nullptr) return;
    HPDF_Stream_Write(toUnicode->stream, reinterpret_cast<const HPDF_BYTE*>(cmap.data()),
                      static_cast<HPDF_UINT>(cmap.size()));
    HPDF_Dict_Add(type0, "ToUnicode", toUnicode);
  }

  void link(double xMm, double yMm, double wMm, double hMm, std::string_view target) {
    const HPDF_Rect rect{
        static_cast<HPDF_REAL>(xMm * kPointsPerMm), static_cast<HPDF_REAL>((kA4Height - yMm - hMm) * kPointsPerMm),
        static_cast<HPDF_REAL>((xMm + wMm) * kPointsPerMm), static_cast<HPDF_REAL>((kA4Height - yMm) * kPointsPerMm)};
    const std::string uri(target);
    HPDF_Annotation annotation = HPDF_Page_CreateURILinkAnnot(page, rect, uri.c_str());
    if (annotation != nullptr) HPDF_LinkAnnot_SetBorderStyle(annotation, 0, 0, 0);
  }
};

base::Result<Document> Document::New(const FontFiles& fonts) {
  auto s = std::make_unique<State>();
  s->pdf = HPDF_New(State::OnError, s.get());
  if (s->pdf == nullptr) return base::Error("the PDF writer could not make a document");
  // Streams stay uncompressed. libharu deflates each stream with a zlib
  // state of its own (a quarter megabyte, allocated and freed per stream);
  // for the documents here that costs more than the rest of the document
  // together, for files about twice as small.
  HPDF_SetCompressionMode(s->pdf, HPDF_COMP_NONE);

  const std::array<const std::string*, 3> paths{&fonts.regular, &fonts.bold, &fonts.italic};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto font = LoadFont(*paths[i]);
    if (!font) return std::move(font).Err();
    auto program = FontProgram(*paths[i]);
    if (!program) return std::move(program).Err();
    s->sources.emplace_back(*paths[i], std::move(*font));
    Face& f = s->faces[i];
    f.name = s->loadFace(i, std::move(*program), kFaceTags[i]);
    if (f.name != nullptr) f.winAnsi = HPDF_GetFont(s->pdf, f.name, "WinAnsiEncoding");
    if (f.winAnsi == nullptr) {
      auto detail = std::make_shared<FontUnavailable>();
      detail->path = *paths[i];
      std::string why = s->error ? s->error->Message() : std::string("no font");
      return base::Error(fmt::format("the font file {} cannot be embedded: {}", *paths[i], why), std::move(detail));
    }
  }
  // The fallbacks, one source per file, whichever faces share it.
  for (std::size_t style = 0; style < paths.size(); ++style) s->chains[style].push_back(static_cast<int16_t>(style));
  for (const FaceFiles& family : fonts.fallbacks) {
    const std::array<const std::string*, 3> files{&family.regular, &family.bold, &family.italic};
    for (std::size_t style = 0; style < files.size(); ++style) {
      auto known = std::find_if(s->sources.begin(), s->sources.end(),
                                [&](const State::Source& src) { return src.path == *files[style]; });
      if (known == s->sources.end()) {
        s->sources.emplace_back(*files[style], nullptr);
        known = s->sources.end() - 1;
      }
      s->chains[style].push_back(static_cast<int16_t>(known - s->sources.begin()));
    }
  }
  return Document(std::move(s));
}

Document::Document(std::unique_ptr<State> state) : s_(std::move(state)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

void Document::SetMargins(double left, double top, double right) {
  s_->leftMargin = left;
  s_->topMargin = top;
  s_->rightMargin = right;
}

void Document::SetAutoPageBreak(bool on, double margin) {
  s_->autoPageBreak = on;
  s_->bottomMargin = margin;
}

void Document::SetCellMargin(double margin) { s_->cellMargin = margin; }

void Document::SetFooter(Footer footer) { s_->footer = std::move(footer); }

void Document::closePage() {
  State& s = *s_;
  if (s.page == nullptr || !s.footer || !s.ok()) return;
  const Style style = s.style;
  const double size = s.sizePt;
  s.inFooter = true;
  s.footer(*this, s.pageNo);
  s.inFooter = false;
  s.style = style;
  s.sizePt = size;
}

void Document::AddPage() {
  State& s = *s_;
  if (!s.ok()) return;
  closePage();
  if (!s.ok()) return;
  HPDF_Page page = HPDF_AddPage(s.pdf);
  if (page == nullptr) return;
  HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(kA4Width * kPointsPerMm));
  HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(kA4Height * kPointsPerMm));
  s.page = page;
  s.pageFont = nullptr;
  ++s.pageNo;
  s.x = s.leftMargin;
  s.y = s.topMargin;
}

void Document::SetFont(Style style, double sizePt) {
  s_->style = style;
  s_->sizePt = sizePt;
}

void Document::Cell(double w, double h, std::string_view text, Align align, std::string_view link) {
  cell(w, h, Runes(text), align, link);
}

void Document::cell(double w, double h, std::u32string_view text, Align align, std::string_view link) {
  State& s = *s_;
  if (!s.ok()) return;
  if (s.page == nullptr) AddPage();
  if (s.autoPageBreak && !s.inFooter && s.y + h > s.pageBreakLevel()) {
    const double x = s.x;
    AddPage();
    s.x = x;
  }
  if (!s.ok()) return;
  if (w == 0) w = kA4Width - s.rightMargin - s.x;
  if (!text.empty()) {
    const double textWidth = s.width(text);
    const double dx = align == Align::kCenter ? (w - textWidth) / 2 : s.cellMargin;
    s.drawText(s.x + dx, s.y + h / 2 + kBaselineBelowMiddle * s.fontSizeMm(), text);
    if (!link.empty() && s.ok()) {
      s.link(s.x + dx, s.y + (h - s.fontSizeMm()) / 2, textWidth, s.fontSizeMm(), link);
    }
  }
  s.x += w;
}

void Document::Write(double h, std::string_view text) {
  State& s = *s_;
  if (!s.ok()) return;
  if (s.page == nullptr) AddPage();
  const std::u32string runes = Runes(text);
  const std::u32string_view all(runes);
  const double unitsPerMm = 1000.0 * kPointsPerMm / s.sizePt;

  // The room of the line being filled, in thousandths of the font size.
  auto room = [&] { return (kA4Width - s.rightMargin - s.x - 2 * s.cellMargin) * unitsPerMm; };
  auto newLine = [&] {
    s.x = s.leftMargin;
    s.y += h;
  };

  std::size_t start = 0;                     // first character of the line being filled
  std::size_t blank = std::u32string::npos;  // its last blank so far
  double filled = 0;                         // its width so far
  double available = room();
  for (std::size_t i = 0; i < all.size() && s.ok();) {
    const char32_t r = all[i];
    if (r == U'\n') {
      cell(0, h, all.substr(start, i - start), Align::kLeft, {});
      newLine();
      start = ++i;
      blank = std::u32string::npos;
      filled = 0;
      available = room();
      continue;
    }
    if (r == U' ') blank = i;
    filled += s.glyphWidth(r);
    if (filled <= available) {
      ++i;
      continue;
    }
    if (blank == std::u32string::npos) {
      if (s.x > s.leftMargin) {
        // The line holds earlier text: the word moves to the next line
        // whole, and is cut there only when it is longer than a line.
        newLine();
        i = start;
      } else {
        if (i == start) ++i;  // at least one character per line
        cell(0, h, all.substr(start, i - start), Align::kLeft, {});
        newLine();
        start = i;
      }
    } else {
      cell(0, h, all.substr(start, blank - start), Align::kLeft, {});
      newLine();
      i = start = blank + 1;
    }
    blank = std::u32string::npos;
    filled = 0;
    available = room();
  }
  if (start < all.size() && s.ok()) {
    const std::u32string_view last = all.substr(start);
    cell(s.width(last) + 2 * s.cellMargin, h, last, Align::kLeft, {});
  }
}

void Document::SetXY(double x, double y) {
  s_->x = x;
  s_->y = y;
}

double Document::X() const { return s_->x; }
double Document::Y() const { return s_->y; }
int Document::PageNo() const { return s_->pageNo; }
double Document::PageWidth() const { return kA4Width; }
double Document::PageHeight() const { return kA4Height; }
double Document::LeftMargin() const { return s_->leftMargin; }

double Document::TextWidth(std::string_view text) const { return s_->width(Runes(text)); }

base::Result<void> Document::Status() const {
  if (s_->error) return *s_->error;
  return base::Success();
}

base::Result<std::string> Document::Finish() {
  State& s = *s_;
  if (s.ok() && s.page == nullptr) AddPage();
  closePage();
  if (s.error) return *s.error;
  if (s.finished) return base::Error("the PDF document is finished already");
  for (State::Source& src : s.sources) {
    if (src.type0 != nullptr) s.writeGlyphFont(src);
  }
  if (s.error) return *s.error;
  s.finished = true;
  if (HPDF_SaveToStream(s.pdf) != HPDF_OK) {
    return s.error ? *s.error : base::Error("the PDF writer could not save the document");
  }
  HPDF_UINT32 size = HPDF_GetStreamSize(s.pdf);
  std::string bytes(size, '\0');
  HPDF_UINT32 read = size;
  const HPDF_STATUS status = HPDF_ReadFromStream(s.pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &read);
  // Reading to the very end reports the end of the stream.
  if ((status != HPDF_OK && status != HPDF_STREAM_EOF) || read != size) {
    return s.error ? *s.error : base::Error("the PDF writer could not hand out the document");
  }
  return bytes;
}

}  // namespace vnx::platform::pdf
