// The parser: a file's text is cut into text and action items, the actions
// are tokenised, and the items are built into trees (the main template and
// one tree per definition).

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "platform/base/strconv.h"
#include "platform/base/text.h"
#include "platform/template/tree.h"

namespace vnx::platform::tmpl {

namespace {

using base::Error;

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";

bool IsSpaceChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct Token {
  enum class Kind : uint8_t {
    kIdent,
    kField,     // ".Name" (text without the dot)
    kVariable,  // "$x" or "$"
    kDot,
    kString,  // the unquoted value
    kChar,    // the rune's value in `integer`
    kNumber,  // the literal's text
    kLParen,
    kRParen,
    kPipe,
    kDeclare,
    kAssign,
    kComma,
  };
  Kind kind;
  std::string text;
  // True when whitespace or the opening delimiter comes before the token. The parser needs it to
  // tell "$x.Name", a field of $x, from "$x .Name", two separate operands.
  bool spaceBefore = false;
  int64_t integer = 0;
};

// One piece of the file in source order. Text items carry no tokens; action items keep both their
// tokens and their source with the delimiters, which ParsePipeline copies into the pipelines it
// builds.
struct Item {
  bool action = false;
  int line = 0;
  std::string text;           // text item: the text; action item: its source
  std::vector<Token> tokens;  // action item
};

// Thrown by both the lexer and the parser and caught in ParseFile, so parsing stops at the first
// error and the half-built state is dropped.
class ParseError {
 public:
  ParseError(int line, std::string message) : line(line), message(std::move(message)) {}
  int line;
  std::string message;
};

// Cuts the text into items.
class Lexer {
 public:
  // Only a view is kept, so the text must outlive the lexer. The items from Run own copies of what
  // they need.
  explicit Lexer(std::string_view text) : text_(text) {}

  // Alternates between finding the next opening delimiter, emitting the text before it, and
  // handing the action to LexAction. trimNext carries a closing trim mark over to the text that
  // follows in the next round.
  std::vector<Item> Run() {
    std::vector<Item> items;
    size_t pos = 0;
    bool trimNext = false;
    // The bound includes the size itself: after an action that ends the file, one more round finds
    // no text and no delimiter and leaves through the break.
    while (pos <= text_.size()) {
      size_t open = text_.find(kOpen, pos);
      size_t textEnd = open == std::string_view::npos ? text_.size() : open;
      std::string_view left = text_.substr(pos, textEnd - pos);
      if (trimNext) left = TrimLeft(left);
      // A dash trims only when whitespace follows it. So "{{- 3}}" trims the text before it and
      // yields 3, while "{{-3}}" leaves the text alone and yields the number -3.
      bool trimLeft = open != std::string_view::npos && open + 3 < text_.size() && text_[open + 2] == '-' &&
                      IsSpaceChar(text_[open + 3]);
      if (trimLeft) left = TrimRight(left);
      // Text that is empty, or becomes empty by trimming, yields no item. The line is taken from
      // the first character that survives trimming, not from where the untrimmed text began.
      if (!left.empty())
        items.push_back(Item{false, LineAt(static_cast<size_t>(left.data() - text_.data())), std::string(left), {}});
      if (open == std::string_view::npos) break;
      // With a trim mark the whitespace after the dash is left in place. LexAction skips it, and
      // it also lets "{{- -}}" be seen as an opening and a closing trim mark with nothing between
      // them.
      size_t start = open + (trimLeft ? 3 : 2);
      int line = LineAt(open);
      // A comment stands alone in its action.
      size_t p = start;
      while (trimLeft && p < text_.size() && IsSpaceChar(text_[p])) ++p;
      // Without a trim mark the comment must start right after the delimiter; with one, whitespace
      // may come first. A comment produces no item, so the parser sees only the text on either
      // side of it.
      if (text_.substr(trimLeft ? p : start).starts_with("/*")) {
        size_t commentStart = trimLeft ? p : start;
        size_t end = text_.find("*/", commentStart + 2);
        if (end == std::string_view::npos) throw ParseError(line, "unclosed comment");
        size_t after = end + 2;
        if (text_.substr(after).starts_with(kClose)) {
          pos = after + 2;
          trimNext = false;
        } else if (text_.substr(after).starts_with(" -}}") || text_.substr(after).starts_with("\t-}}") ||
                   text_.substr(after).starts_with("\n-}}")) {
          // The four characters are one whitespace character, the dash and the closing delimiter.
          // The text after the comment then loses its leading whitespace, as it would after a
          // trimmed action.
          pos = after + 4;
          trimNext = true;
        } else {
          throw ParseError(LineAt(after), "comment ends before closing delimiter");
        }
        continue;
      }
      Item item;
      item.action = true;
      item.line = line;
      size_t end = LexAction(start, item.tokens, trimNext);
      // LexAction returned the position past the closing delimiter, so the source runs from the
      // first opening brace to the last closing one.
      item.text = std::string(text_.substr(open, end - open));
      items.push_back(std::move(item));
      pos = end;
    }
    return items;
  }

 private:
  static std::string_view TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsSpaceChar(s[i])) ++i;
    return s.substr(i);
  }
  static std::string_view TrimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && IsSpaceChar(s[n - 1])) --n;
    return s.substr(0, n);
  }

  // Returns the 1-based line of a position. It counts newlines only from the last position asked
  // for, which keeps a forward pass over the file linear. An earlier position restarts the count
  // at the beginning, so any order of calls gives the right answer.
  int LineAt(size_t pos) {
    if (pos < linePos_) {
      linePos_ = 0;
      line_ = 1;
    }
    line_ += static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(linePos_),
                                         text_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    linePos_ = pos;
    return line_;
  }

  // Tokenises the action starting at `p`; returns the position after its
  // closing delimiter.
  size_t LexAction(size_t p, std::vector<Token>& tokens, bool& trimNext) {
    // Starts as true so that the first token counts as preceded by space; nothing stands before it
    // that a field could attach to.
    bool space = true;
    int parens = 0;
    for (;;) {
      if (p >= text_.size()) throw ParseError(LineAt(text_.size()), "unclosed action");
      char c = text_[p];
      if (IsSpaceChar(c)) {
        size_t q = p;
        while (q < text_.size() && IsSpaceChar(text_[q])) ++q;
        // The closing trim mark is looked for only after whitespace. "{{x -}}" trims the following
        // text, whereas in "{{x-}}" the dash is read as the start of a token and refused, since
        // neither a digit nor a dot follows it.
        if (text_.substr(q).starts_with("-}}")) {
          trimNext = true;
          return q + 3;
        }
        p = q;
        space = true;
        continue;
      }
      if (text_.substr(p).starts_with(kClose)) {
        // parens counts the parentheses still open in this action. It is checked here because a
        // plain closing delimiter ends the action whatever is still open.
        if (parens > 0) throw ParseError(LineAt(p), "unclosed left paren");
        trimNext = false;
        return p + 2;
      }
      // The token takes the space flag before it is reset, so the flag describes the gap in front
      // of this token and not the one after it.
      Token t{Token::Kind::kIdent, "", space};
      space = false;
      switch (c) {
        case '|':
          t.kind = Token::Kind::kPipe;
          ++p;
          break;
        case '(':
          t.kind = Token::Kind::kLParen;
          ++parens;
          ++p;
          break;
        case ')':
          if (--parens < 0) throw ParseError(LineAt(p), "unexpected right paren");
          t.kind = Token::Kind::kRParen;
          ++p;
          break;
        case ',':
          t.kind = Token::Kind::kComma;
          ++p;
          break;
        case '=':
          t.kind = Token::Kind::kAssign;
          ++p;
          break;
        case ':':
          if (p + 1 >= text_.size() || text_[p + 1] != '=') throw ParseError(LineAt(p), "expected :=");
          t.kind = Token::Kind::kDeclare;
          p += 2;
          break;
        case '"':
          t.kind = Token::Kind::kString;
          p = LexQuoted(p, t.text);
          break;
        // A raw string may span lines and has no escapes; its content is copied unchanged up to
        // the next backquote.
        case '`': {
          size_t end = text_.find('`', p + 1);
          if (end == std::string_view::npos) throw ParseError(LineAt(p), "unterminated raw quoted string");
          t.kind = Token::Kind::kString;
          t.text = std::string(text_.substr(p + 1, end - p - 1));
          p = end + 1;
          break;
        }
        case '\'': {
          std::string value;
          p = LexQuoted(p, value);
          // The literal must hold exactly one rune, so the decoded size has to cover all the
          // bytes. 'ab' fails because decoding takes one byte out of two, and '' is refused by the
          // separate check for empty.
          base::DecodedRune r = base::DecodeRune(value);
          if (value.empty() || static_cast<size_t>(r.size) != value.size())
            throw ParseError(LineAt(p), "malformed character constant");
          t.kind = Token::Kind::kChar;
          t.integer = static_cast<int64_t>(r.rune);
          break;
        }
        case '$': {
          size_t q = p + 1;
          while (q < text_.size() && IsIdentChar(text_[q])) ++q;
          t.kind = Token::Kind::kVariable;
          // The dollar sign stays in the text, so a lone "$" is a variable too and matches the "$"
          // entry that starts each scope in the parser.
          t.text = std::string(text_.substr(p, q - p));
          p = q;
          break;
        }
        case '.': {
          // The digit test comes first, so ".5" is a number, ".Name" a field and anything else a
          // plain dot. ".A.B" becomes two field tokens, the second without space before it, which
          // the parser joins into one chain.
          if (p + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[p + 1]))) {
            p = LexNumber(p, t);
            break;
          }
          if (p + 1 < text_.size() && IsIdentStart(text_[p + 1])) {
            size_t q = p + 1;
            while (q < text_.size() && IsIdentChar(text_[q])) ++q;
            t.kind = Token::Kind::kField;
            t.text = std::string(text_.substr(p + 1, q - p - 1));
            p = q;
            break;
          }
          t.kind = Token::Kind::kDot;
          ++p;
          break;
        }
        default:
          // A sign belongs to the number only when a digit or a dot follows it directly, as in
          // "-3" or "+.5". There are no arithmetic operators, so any other sign ends in the error
          // below.
          if (std::isdigit(static_cast<unsigned char>(c)) ||
              ((c == '-' || c == '+') && p + 1 < text_.size() &&
               (std::isdigit(static_cast<unsigned char>(text_[p + 1])) || text_[p + 1] == '.'))) {
            p = LexNumber(p, t);
            break;
          }
          if (IsIdentStart(c)) {
            size_t q = p;
            while (q < text_.size() && IsIdentChar(text_[q])) ++q;
            t.kind = Token::Kind::kIdent;
            t.text = std::string(text_.substr(p, q - p));
            p = q;
            break;
          }
          throw ParseError(LineAt(p), fmt::format("unexpected {:?} in action", c));
      }
      tokens.push_back(std::move(t));
    }
  }

  // Takes the longest run that could belong to a number without checking its form, so "12abc" is
  // one token that ParseNumber has to judge. A sign inside the run is accepted only after e or E,
  // which keeps "1e-3" whole.
  size_t LexNumber(size_t p, Token& t) {
    size_t q = p;
    if (text_[q] == '+' || text_[q] == '-') ++q;
    while (q < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[q])) || text_[q] == '.' || text_[q] == '_' ||
            ((text_[q] == '+' || text_[q] == '-') && (text_[q - 1] == 'e' || text_[q - 1] == 'E'))))
      ++q;
    t.kind = Token::Kind::kNumber;
    t.text = std::string(text_.substr(p, q - p));
    return q;
  }

  // A double- or single-quoted literal with backslash escapes.
  size_t LexQuoted(size_t p, std::string& out) {
    // The opening quote decides which quote ends the literal, so a double quote may stand
    // unescaped between single quotes and the other way round. Errors are reported at the opening
    // quote.
    char quote = text_[p];
    size_t q = p + 1;
    for (;;) {
      // A quoted literal may not cross a line break; the raw form with backquotes is there for
      // that.
      if (q >= text_.size() || text_[q] == '\n') throw ParseError(LineAt(p), "unterminated quoted string");
      char c = text_[q];
      if (c == quote) return q + 1;
      if (c != '\\') {
        out.push_back(c);
        ++q;
        continue;
      }
      if (q + 1 >= text_.size()) throw ParseError(LineAt(p), "unterminated quoted string");
      char e = text_[q + 1];
      q += 2;
      switch (e) {
        case 'n':
          out.push_back('\n');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '"':
          out.push_back('"');
          break;
        case '\'':
          out.push_back('\'');
          break;
        case 'a':
          out.push_back('\a');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'v':
          out.push_back('\v');
          break;
        case 'x':
        case 'u':
        case 'U': {
          size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          if (q + digits > text_.size()) throw ParseError(LineAt(p), "bad escape in quoted string");
          uint32_t value = 0;
          auto [ptr, ec] = std::from_chars(text_.data() + q, text_.data() + q + digits, value, 16);
          if (ec != std::errc() || ptr != text_.data() + q + digits)
            throw ParseError(LineAt(p), "bad escape in quoted string");
          q += digits;
          if (e == 'x') {
            out.push_back(static_cast<char>(value));
          } else {
            if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
              throw ParseError(LineAt(p), "bad escape in quoted string");
            base::AppendRune(out, static_cast<char32_t>(value));
          }
          break;
        }
        default:
          throw ParseError(LineAt(p), "unknown escape sequence in quoted string");
      }
    }
  }

  std::string_view text_;
  size_t linePos_ = 0;
  int line_ = 1;
};

// Builds trees from the items.
class Parser {
 public:
  // The function map is held by reference and must outlive the parser. The file name is put in one
  // shared string that all the trees of this file point to.
  Parser(const std::string& fileName, std::vector<Item> items, const FuncMap& known)
      : file_(std::make_shared<const std::string>(fileName)), items_(std::move(items)), known_(known) {}

  // Can run once per parser, since it moves texts out of the items and gives the trees away at the
  // end. The main tree is added before parsing starts, so it stays first in the result; Set::Parse
  // relies on that.
  std::vector<std::shared_ptr<Tree>> Run(std::string mainName) {
    auto main = std::make_shared<Tree>();
    main->name = std::move(mainName);
    main->file = file_;
    current_ = main.get();
    trees_.push_back(main);
    // "$" is the only name visible at the start of a template, so it can be used without a
    // declaration.
    vars_ = {"$"};
    End end = ParseList(main->root);
    if (end.kind != End::Kind::kEOF) throw ParseError(end.line, fmt::format("unexpected {{{{{}}}}}", end.word));
    // Emptiness is worked out once all lists are complete. A file that holds only definitions
    // leaves just whitespace text in its main tree, which therefore counts as empty and will not
    // replace a template of the same name in a set.
    for (auto& t : trees_) t->empty = IsEmpty(t->root);
    return std::move(trees_);
  }

 private:
  // Tells the caller what stopped ParseList, so that each construct can decide whether an {{else}}
  // is acceptable. The word and line serve error messages.
  struct End {
    enum class Kind : uint8_t { kEOF, kEnd, kElse } kind;
    int line = 0;
    std::string word;
    std::vector<Token> rest;  // after "else"
  };

  static bool IsEmpty(const std::vector<Node>& list) {
    for (const Node& n : list) {
      if (n.type != Node::Type::kText) return false;
      if (!std::all_of(n.text.begin(), n.text.end(), IsSpaceChar)) return false;
    }
    return true;
  }

  // Parses items into `list` up to a closing {{end}} or {{else}}, or the end.
  End ParseList(std::vector<Node>& list) {
    // pos_ is shared by all levels of recursion: a nested call uses up its body and its closing
    // item, and the outer loop goes on right after them. items_ does not grow during parsing, so
    // references into it stay valid across those calls.
    while (pos_ < items_.size()) {
      Item& item = items_[pos_++];
      if (!item.action) {
        Node n;
        n.type = Node::Type::kText;
        n.line = item.line;
        n.text = std::move(item.text);
        list.push_back(std::move(n));
        continue;
      }
      // These describe the action being parsed and are overwritten by actions in nested bodies.
      // Whoever needs the line after parsing a body must save it first.
      line_ = item.line;
      source_ = item.text;
      std::vector<Token>& tokens = item.tokens;
      if (tokens.empty()) throw ParseError(line_, "missing value for command");
      const Token& first = tokens[0];
      // Only an identifier can be a keyword, so {{"end"}} is a string to print and does not close
      // anything.
      std::string word = first.kind == Token::Kind::kIdent ? first.text : "";
      if (word == "end" || word == "else") {
        // depth_ counts the open constructs, including definitions and blocks. At zero nothing is
        // open that {{end}} or {{else}} could belong to.
        if (depth_ == 0) throw ParseError(line_, fmt::format("unexpected {{{{{}}}}}", word));
        End end{word == "end" ? End::Kind::kEnd : End::Kind::kElse, line_, word, {}};
        if (word == "end" && tokens.size() > 1) throw ParseError(line_, "unexpected tokens after end");
        end.rest.assign(tokens.begin() + 1, tokens.end());
        return end;
      }
      if (word == "if" || word == "with" || word == "range") {
        list.push_back(ParseControl(word, tokens, 1));
      } else if (word == "define") {
        // A definition adds a tree and no node, so it leaves no trace in the list where it stands.
        // {{block}} is not bound to the top level.
        if (depth_ > 0) throw ParseError(line_, "{{define}} is only allowed at the top level of a file");
        ParseDefine(tokens);
      } else if (word == "template" || word == "block") {
        list.push_back(ParseTemplate(word, tokens));
      } else if (word == "break" || word == "continue") {
        // rangeDepth_ is separate from depth_ because an enclosing if or with does not make
        // {{break}} or {{continue}} meaningful.
        if (rangeDepth_ == 0) throw ParseError(line_, fmt::format("{{{{{}}}}} outside {{{{range}}}}", word));
        if (tokens.size() > 1) throw ParseError(line_, fmt::format("unexpected tokens after {}", word));
        Node n;
        n.type = word == "break" ? Node::Type::kBreak : Node::Type::kContinue;
        n.line = line_;
        list.push_back(std::move(n));
      } else {
        Node n;
        n.type = Node::Type::kAction;
        n.line = line_;
        size_t i = 0;
        n.pipe = ParsePipeline(tokens, i, 1, false);
        if (i != tokens.size()) throw ParseError(line_, "unexpected token in action");
        // Variables declared in an action live to the end of the list.
        list.push_back(std::move(n));
      }
    }
    return End{End::Kind::kEOF, line_, "", {}};
  }

  // if, with and range, starting at tokens[start] (after the keyword).
  Node ParseControl(const std::string& word, const std::vector<Token>& tokens, size_t start) {
    Node n;
    n.type = word == "if" ? Node::Type::kIf : word == "with" ? Node::Type::kWith : Node::Type::kRange;
    n.line = line_;
    // Taken before the header is parsed, so a variable declared there, as in {{if $x := .A}}, is
    // visible in both branches and goes out of scope with the names declared in the bodies.
    size_t mark = vars_.size();
    size_t i = start;
    // Range may declare two variables, as in {{range $i, $v := .Items}}; if and with may declare
    // one.
    n.pipe = ParsePipeline(tokens, i, word == "range" ? 2 : 1, false);
    if (i != tokens.size()) throw ParseError(line_, "unexpected token in " + word);
    // ParsePipeline accepts an empty pipeline and leaves the verdict to its caller; a bare {{if}}
    // ends up here.
    if (n.pipe.cmds.empty()) throw ParseError(line_, fmt::format("missing value for {}", word));
    ++depth_;
    if (n.type == Node::Type::kRange) ++rangeDepth_;
    End end = ParseList(n.list);
    // Lowered before the else branch is parsed: that branch is not part of the loop body, so a
    // {{break}} in it needs another range around this one.
    if (n.type == Node::Type::kRange) --rangeDepth_;
    if (end.kind == End::Kind::kElse) {
      bool chained = !end.rest.empty() && end.rest[0].kind == Token::Kind::kIdent &&
                     (end.rest[0].text == "if" || end.rest[0].text == "with");
      if (chained) {
        if (n.type == Node::Type::kRange) throw ParseError(end.line, "{{else " + end.rest[0].text + "}} in range");
        // {{else if p}} is {{else}}{{if p}} … {{end}}{{end}} sharing the end.
        std::string inner = end.rest[0].text;
        std::vector<Token> rest = std::move(end.rest);
        // In {{if a}}A{{else if b}}B{{end}} the inner call starts at index 1, after its keyword,
        // and its own ParseList uses up the single {{end}}. This level must therefore return
        // without looking for another one. The inner node gets the line of the {{else}}, the last
        // action read.
        n.elseList.push_back(ParseControl(inner, rest, 1));
        --depth_;
        vars_.resize(mark);
        return n;
      }
      if (!end.rest.empty()) throw ParseError(end.line, "unexpected tokens after else");
      end = ParseList(n.elseList);
      if (end.kind == End::Kind::kElse) throw ParseError(end.line, "expected {{end}}, found {{else}}");
    }
    --depth_;
    // The second {{else}} has been refused above, so what is left here besides {{end}} is the end
    // of the file. The error points at the opening action, since line_ may have moved far past it.
    if (end.kind != End::Kind::kEnd) throw ParseError(n.line, fmt::format("unexpected EOF in {}", word));
    vars_.resize(mark);
    return n;
  }

  std::string TemplateName(const std::vector<Token>& tokens, const std::string& word) {
    if (tokens.size() < 2 || tokens[1].kind != Token::Kind::kString)
      throw ParseError(line_, fmt::format("expected the template name in quotes after {}", word));
    return tokens[1].text;
  }

  // Parses the body as a template of its own: the variables of the surrounding one are set aside,
  // and current_ is switched so that the functions the body calls are recorded on its own tree.
  // Both are restored after the {{end}}.
  void ParseDefine(const std::vector<Token>& tokens) {
    std::string name = TemplateName(tokens, "define");
    if (tokens.size() > 2) throw ParseError(line_, "unexpected tokens after the name in define");
    auto tree = std::make_shared<Tree>();
    tree->name = name;
    tree->file = file_;
    Tree* outer = current_;
    std::vector<std::string> outerVars = std::move(vars_);
    vars_ = {"$"};
    current_ = tree.get();
    int line = line_;
    ++depth_;
    End end = ParseList(tree->root);
    --depth_;
    // Only {{end}} closes a definition. The line was saved above because actions in the body
    // change line_.
    if (end.kind != End::Kind::kEnd) throw ParseError(line, "unexpected EOF in define");
    current_ = outer;
    vars_ = std::move(outerVars);
    trees_.push_back(std::move(tree));
  }

  Node ParseTemplate(const std::string& word, const std::vector<Token>& tokens) {
    Node n;
    n.type = Node::Type::kTemplate;
    n.line = line_;
    n.text = TemplateName(tokens, word);
    size_t i = 2;
    if (i < tokens.size()) {
      // No declarations are allowed here, so a variable after the name is an ordinary operand, as
      // in {{template "row" $x}}. The argument is parsed before a block switches scope and can
      // thus use the variables around it, while the block's body starts with only "$".
      n.pipe = ParsePipeline(tokens, i, 0, false);
      n.hasPipe = true;
      if (i != tokens.size()) throw ParseError(line_, "unexpected token in " + word);
    } else if (word == "block") {
      throw ParseError(line_, "missing value for block");
    }
    // A block gives two results: the node returned to the surrounding list, which invokes the
    // name, and a tree under that name in trees_. A later definition with content can replace that
    // tree in a set without touching the node.
    if (word == "block") {
      // The body is a definition of the name, executed in place.
      auto tree = std::make_shared<Tree>();
      tree->name = n.text;
      tree->file = file_;
      Tree* outer = current_;
      std::vector<std::string> outerVars = std::move(vars_);
      vars_ = {"$"};
      current_ = tree.get();
      ++depth_;
      int line = line_;
      End end = ParseList(tree->root);
      --depth_;
      if (end.kind != End::Kind::kEnd) throw ParseError(line, "unexpected EOF in block");
      current_ = outer;
      vars_ = std::move(outerVars);
      trees_.push_back(std::move(tree));
    }
    return n;
  }

  // A pipeline from tokens[i]: declarations (at most maxDecl variables),
  // then commands separated by "|", up to the end or a ")" (when nested).
  Pipeline ParsePipeline(const std::vector<Token>& tokens, size_t& i, size_t maxDecl, bool nested) {
    Pipeline pipe;
    pipe.line = line_;
    pipe.source = source_;
    // Declarations.
    if (maxDecl > 0 && i < tokens.size() && tokens[i].kind == Token::Kind::kVariable) {
      // Looks ahead with a separate index, because a leading variable may also be the first
      // operand, as in {{$x | f}}. i moves only once := or = has been seen; otherwise the command
      // loop reads the variable again.
      size_t j = i;
      std::vector<std::string> names;
      for (;;) {
        if (j >= tokens.size() || tokens[j].kind != Token::Kind::kVariable) break;
        names.push_back(tokens[j].text);
        ++j;
        if (j < tokens.size() && tokens[j].kind == Token::Kind::kComma && names.size() < maxDecl) {
          ++j;
          continue;
        }
        break;
      }
      if (j < tokens.size() && (tokens[j].kind == Token::Kind::kDeclare || tokens[j].kind == Token::Kind::kAssign)) {
        if (names.size() > 1 && maxDecl < 2) throw ParseError(line_, "too many declarations");
        pipe.assign = tokens[j].kind == Token::Kind::kAssign;
        for (const std::string& name : names) {
          if (name == "$") throw ParseError(line_, "cannot assign to $");
          // An assignment needs a name that is already in scope, while := may repeat one.
          if (pipe.assign && std::find(vars_.begin(), vars_.end(), name) == vars_.end())
            throw ParseError(line_, fmt::format("undefined variable {:?}", name));
        }
        pipe.decl = std::move(names);
        i = j + 1;
      } else if (names.size() > 1) {
        throw ParseError(line_, "expected := after the range variables");
      }
    }
    for (;;) {
      Command cmd;
      while (i < tokens.size() && tokens[i].kind != Token::Kind::kPipe && tokens[i].kind != Token::Kind::kRParen) {
        cmd.args.push_back(ParseOperand(tokens, i));
      }
      if (cmd.args.empty()) {
        // Nothing at all is accepted only in place of the first command, and the caller then
        // decides. A missing command next to a pipe sign, as in "| f" or "f |", is an error here.
        if (pipe.cmds.empty() && (i >= tokens.size() || tokens[i].kind == Token::Kind::kRParen)) break;
        throw ParseError(line_, "missing command in pipeline");
      }
      // The second argument says whether an earlier command feeds its result into this one, which
      // limits what it may be.
      CheckCommand(cmd, !pipe.cmds.empty());
      pipe.cmds.push_back(std::move(cmd));
      if (i < tokens.size() && tokens[i].kind == Token::Kind::kPipe) {
        ++i;
        continue;
      }
      break;
    }
    if (!nested && i < tokens.size() && tokens[i].kind == Token::Kind::kRParen)
      throw ParseError(line_, "unexpected right paren");
    if (pipe.cmds.empty() && !pipe.decl.empty()) throw ParseError(line_, "missing value for declaration");
    // Names enter the scope only after the commands are parsed, so in {{$x := $x}} the right side
    // means an earlier $x or is undefined. Repeated names are stored again; ParseControl drops
    // them by cutting the list back to its mark.
    if (!pipe.assign)
      for (const std::string& name : pipe.decl) vars_.push_back(name);
    return pipe;
  }

  void CheckCommand(const Command& cmd, bool piped) {
    const Operand& head = cmd.args.front();
    bool constant = head.kind == Operand::Kind::kNil || head.kind == Operand::Kind::kBool ||
                    head.kind == Operand::Kind::kInt || head.kind == Operand::Kind::kFloat ||
                    head.kind == Operand::Kind::kString;
    if (head.kind == Operand::Kind::kNil && cmd.args.size() == 1 && !piped)
      throw ParseError(line_, "nil is not a command");
    // Arguments need something callable in front. A variable or a parenthesised pipeline qualifies
    // only with a field chain, so "$x.F 1" passes and "$x 1" does not.
    if ((constant || head.kind == Operand::Kind::kDot ||
         (head.kind == Operand::Kind::kVariable && head.fields.empty()) ||
         (head.kind == Operand::Kind::kPipeline && head.fields.empty())) &&
        cmd.args.size() > 1)
      throw ParseError(line_, "can't give arguments to a value that is not a function");
    // A stage after a pipe sign has to receive the previous result, so it must start with a
    // function or with a field of the dot: "1 | f" passes, "f | 1" does not.
    if (piped && (constant || head.kind == Operand::Kind::kDot || head.kind == Operand::Kind::kVariable ||
                  head.kind == Operand::Kind::kPipeline))
      throw ParseError(line_, "non-executable command in pipeline stage");
  }

  void ParseFieldChain(const std::vector<Token>& tokens, size_t& i, Operand& op) {
    // The chain ends at the first field with space before it: ".A.B" is one operand with two
    // fields, ".A .B" is two operands.
    while (i < tokens.size() && tokens[i].kind == Token::Kind::kField && !tokens[i].spaceBefore) {
      op.fields.push_back(tokens[i].text);
      ++i;
    }
  }

  Operand ParseOperand(const std::vector<Token>& tokens, size_t& i) {
    Operand op = ParseTerm(tokens, i);
    // One slot per field. Atomics cannot be copied or moved, so the vector has to be built at its
    // final size, after ParseTerm has collected the whole chain.
    op.found = std::vector<std::atomic<const RecordField*>>(op.fields.size());
    switch (op.kind) {
      case Operand::Kind::kBool:
        // Literals are turned into values once, at parse time. Character literals come through the
        // integer case, because ParseTerm stores the rune's value as an integer.
        op.constant = Value(op.boolean);
        break;
      case Operand::Kind::kInt:
        op.constant = Value(op.integer);
        break;
      case Operand::Kind::kFloat:
        op.constant = Value(op.number);
        break;
      case Operand::Kind::kString:
        op.constant = Value(op.name);
        break;
      default:
        break;
    }
    return op;
  }

  Operand ParseTerm(const std::vector<Token>& tokens, size_t& i) {
    // The caller must have checked that a token is left; the loop in ParsePipeline does so.
    const Token& t = tokens[i++];
    Operand op;
    switch (t.kind) {
      case Token::Kind::kIdent:
        if (t.text == "true" || t.text == "false") {
          op.kind = Operand::Kind::kBool;
          op.boolean = t.text == "true";
        } else if (t.text == "nil") {
          op.kind = Operand::Kind::kNil;
        } else {
          static const std::set<std::string, std::less<>> keywords = {
              "if", "else", "end", "range", "with", "define", "template", "block", "break", "continue"};
          // ParseList handles keywords at the start of an action, so one that arrives here stands
          // in operand position, as in {{f end}}.
          if (keywords.contains(t.text)) throw ParseError(line_, fmt::format("unexpected keyword {:?}", t.text));
          op.kind = Operand::Kind::kFunction;
          op.name = t.text;
          // Builtins are looked up first, so a caller's function of the same name does not hide
          // them.
          op.builtin = FindBuiltin(t.text);
          if (op.builtin == nullptr) {
            if (!known_.contains(t.text)) throw ParseError(line_, fmt::format("function {:?} not defined", t.text));
            auto& fns = current_->functions;
            // Only functions that are not builtins are noted, once per tree. Set::AddTemplate uses
            // the list to check that another set can run the template.
            if (std::find(fns.begin(), fns.end(), t.text) == fns.end()) fns.push_back(t.text);
          }
        }
        // Without a space the field would seem to select from the function's result. "f .Name"
        // passes the field as an argument, and "(f).Name" selects from the result.
        if (i < tokens.size() && tokens[i].kind == Token::Kind::kField && !tokens[i].spaceBefore)
          throw ParseError(line_, "unexpected field after " + t.text);
        return op;
      case Token::Kind::kField:
        op.kind = Operand::Kind::kField;
        op.fields.push_back(t.text);
        ParseFieldChain(tokens, i, op);
        return op;
      case Token::Kind::kVariable:
        if (std::find(vars_.begin(), vars_.end(), t.text) == vars_.end())
          throw ParseError(line_, fmt::format("undefined variable {:?}", t.text));
        op.kind = Operand::Kind::kVariable;
        op.name = t.text;
        ParseFieldChain(tokens, i, op);
        return op;
      case Token::Kind::kDot:
        op.kind = Operand::Kind::kDot;
        // Catches "..Name", which the lexer delivers as a dot directly followed by a field.
        if (i < tokens.size() && tokens[i].kind == Token::Kind::kField && !tokens[i].spaceBefore)
          throw ParseError(line_, "unexpected . after term");
        return op;
      case Token::Kind::kString:
        op.kind = Operand::Kind::kString;
        op.name = t.text;
        return op;
      case Token::Kind::kChar:
        op.kind = Operand::Kind::kInt;
        op.integer = t.integer;
        return op;
      case Token::Kind::kNumber:
        ParseNumber(t.text, op);
        return op;
      case Token::Kind::kLParen: {
        op.kind = Operand::Kind::kPipeline;
        // The nested flag lets the pipeline stop at the closing parenthesis without complaint. It
        // leaves that token unread, so it is checked and skipped here before any fields after it
        // are collected.
        op.pipe = std::make_unique<Pipeline>(ParsePipeline(tokens, i, 1, true));
        if (i >= tokens.size() || tokens[i].kind != Token::Kind::kRParen)
          throw ParseError(line_, "unclosed left paren");
        ++i;
        if (op.pipe->cmds.empty()) throw ParseError(line_, "missing value in parentheses");
        ParseFieldChain(tokens, i, op);
        return op;
      }
      default:
        throw ParseError(line_, "unexpected token in operand");
    }
  }

  void ParseNumber(const std::string& text, Operand& op) {
    std::string digits;
    // Underscores are mere separators: "1_000" is parsed as 1000. Error messages still show the
    // literal as written.
    for (char c : text)
      if (c != '_') digits.push_back(c);
    // Hex has to be recognised first, because e is also a hex digit: "0x1e" would otherwise be
    // taken for a float with an exponent.
    bool hex = digits.find("0x") != std::string::npos || digits.find("0X") != std::string::npos;
    bool isFloat = !hex && digits.find_first_of(".eE") != std::string::npos;
    if (!isFloat) {
      base::Result<int64_t> v = base::ParseInt(digits, 0);
      if (v.Ok()) {
        op.kind = Operand::Kind::kInt;
        op.integer = *v;
        return;
      }
    }
    // Reached by floats and by integers that ParseInt refused. A decimal literal gets this second
    // chance as a float, but a hex one is an error whatever ParseFloat says.
    base::Result<double> f = base::ParseFloat(digits);
    if (!f.Ok() || hex) throw ParseError(line_, fmt::format("bad number syntax: {:?}", text));
    op.kind = Operand::Kind::kFloat;
    op.number = *f;
  }

  std::shared_ptr<const std::string> file_;
  std::vector<Item> items_;
  const FuncMap& known_;
  std::vector<std::shared_ptr<Tree>> trees_;
  Tree* current_ = nullptr;
  std::vector<std::string> vars_;
  size_t pos_ = 0;
  int line_ = 1;
  int depth_ = 0;
  int rangeDepth_ = 0;
  std::string source_;
};

// "mail/welcome.txt" gives "welcome.txt"; a name without a slash is used whole.
std::string MainName(const std::string& fileName) {
  size_t slash = fileName.find_last_of('/');
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

}  // namespace

// Turns the internal exceptions into a result, with file and line in front of the message. The
// whole text is lexed before parsing begins, so a lexical error near the end is reported ahead of
// a syntax error near the top.
base::Result<std::vector<std::shared_ptr<Tree>>> ParseFile(const std::string& fileName, std::string_view text,
                                                           const FuncMap& known) {
  try {
    Lexer lexer(text);
    Parser parser(fileName, lexer.Run(), known);
    std::vector<std::shared_ptr<Tree>> trees = parser.Run(MainName(fileName));
    for (auto& tree : trees) {
      // Runs on every tree, definitions and blocks included, before any is handed out. One failure
      // rejects the whole file.
      base::Result<void> escaped = EscapeTree(*tree);
      if (!escaped.Ok()) return base::Errorf("template: {}:{}", fileName, escaped.Err().Message());
    }
    return trees;
  } catch (const ParseError& e) {
    return base::Errorf("template: {}:{}: {}", fileName, e.line, e.message);
  }
}

}  // namespace vnx::platform::tmpl
