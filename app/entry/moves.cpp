// Word and grapheme moves over the shown text, and the text's direction.

#include "app/entry/moves.h"

#include <QChar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

namespace {

// The characters on each side that the grapheme search starts with; it
// widens from there when the boundary could depend on what lies outside.
constexpr qsizetype kGraphemeContext = 256;
// Nor further than the entry ever lays out on each side of the cursor: a
// cluster longer than that is cut where its drawing is, and a move costs at
// most a search over that much.
constexpr qsizetype kGraphemeLimit = qsizetype(1) << 20;

// QTextEngine's word separators, the punctuation that ends a word.
bool word_separator(char16_t c) {
  switch (c) {
    case u'.':
    case u',':
    case u'?':
    case u'!':
    case u'@':
    case u'#':
    case u'$':
    case u':':
    case u';':
    case u'-':
    case u'<':
    case u'>':
    case u'[':
    case u']':
    case u'(':
    case u')':
    case u'{':
    case u'}':
    case u'=':
    case u'/':
    case u'+':
    case u'%':
    case u'&':
    case u'^':
    case u'*':
    case u'\'':
    case u'"':
    case u'`':
    case u'~':
    case u'|':
    case u'\\':
      return true;
    default:
      return false;
  }
}

// The spaces between words: Unicode's white space.
bool word_space(char16_t c) { return QChar::isSpace(c); }

char32_t code_point_at(QStringView t, qsizetype i) {
  if (t[i].isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate())
    return QChar::surrogateToUcs4(t[i], t[i + 1]);
  return t[i].unicode();
}

char32_t code_point_before(QStringView t, qsizetype i) {
  if (t[i - 1].isLowSurrogate() && i >= 2 && t[i - 2].isHighSurrogate())
    return QChar::surrogateToUcs4(t[i - 2], t[i - 1]);
  return t[i - 1].unicode();
}

bool regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Whether a grapheme boundary at `q` (0 < q < size) rests on the two
// characters around it alone: a boundary after a zero width joiner, or
// between two regional indicators, depends on characters further back.
bool settled(QStringView t, qsizetype q) {
  if (q >= t.size()) return true;
  const char32_t before = code_point_before(t, q);
  return before != 0x200D &&
         !(regional_indicator(before) && regional_indicator(code_point_at(t, q)));
}

// [from, to) around `pos`, `before` and `after` characters on each side,
// never splitting a surrogate pair.
std::pair<qsizetype, qsizetype> around(QStringView t, qsizetype pos, qsizetype before,
                                       qsizetype after) {
  qsizetype from = std::max<qsizetype>(0, pos - before);
  qsizetype to = std::min(t.size(), pos + after);
  if (from > 0 && t[from].isLowSurrogate()) --from;
  if (to < t.size() && to > 0 && t[to].isLowSurrogate()) ++to;
  return {from, to};
}

}  // namespace

namespace entry_detail {

char16_t shown(char16_t c) {
  const bool space = (c < 0x20 && c != u'\t') || c == QChar::LineSeparator ||
                     c == QChar::ParagraphSeparator || c == QChar::ObjectReplacementCharacter;
  return space ? u' ' : c;
}

QString shown_text(QStringView text) {
  QString result = text.toString();
  for (QChar& c : result) c = QChar(shown(c.unicode()));
  return result;
}

qsizetype next_word(QStringView text, qsizetype pos) {
  const qsizetype n = text.size();
  if (pos < 0 || pos >= n) return pos;
  const auto at = [&](qsizetype i) { return shown(text[i].unicode()); };
  if (word_separator(at(pos))) {
    ++pos;
    while (pos < n && word_separator(at(pos))) ++pos;
  } else {
    while (pos < n && !word_space(at(pos)) && !word_separator(at(pos))) ++pos;
  }
  while (pos < n && word_space(at(pos))) ++pos;
  return pos;
}

qsizetype previous_word(QStringView text, qsizetype pos) {
  if (pos <= 0 || pos > text.size()) return pos;
  const auto at = [&](qsizetype i) { return shown(text[i].unicode()); };
  while (pos > 0 && word_space(at(pos - 1))) --pos;
  if (pos > 0 && word_separator(at(pos - 1))) {
    --pos;
    while (pos > 0 && word_separator(at(pos - 1))) --pos;
  } else {
    while (pos > 0 && !word_space(at(pos - 1)) && !word_separator(at(pos - 1))) --pos;
  }
  return pos;
}

qsizetype next_grapheme(QStringView text, qsizetype pos) {
  if (pos < 0 || pos >= text.size()) return pos;
  qsizetype before = kGraphemeContext, after = kGraphemeContext;
  for (;;) {
    const auto [from, to] = around(text, pos, before, after);
    const QString window = shown_text(text.mid(from, to - from));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    // The boundaries after `pos` are those of the whole text once a boundary
    // at or before it rests on its own two characters.
    bool left = from == 0;
    for (qsizetype q = finder.toNextBoundary(); !left && q > 0 && from + q <= pos;
         q = finder.toNextBoundary())
      left = settled(text, from + q);
    finder.setPosition(pos - from);
    const qsizetype next = finder.toNextBoundary();
    const qsizetype found = from + (next < 0 ? window.size() : next);
    const bool right = found < to || to == text.size();
    const bool wider_left = !left && before < kGraphemeLimit;
    const bool wider_right = !right && after < kGraphemeLimit;
    if (!wider_left && !wider_right) return found;
    if (wider_left) before *= 2;
    if (wider_right) after *= 2;
  }
}

qsizetype previous_grapheme(QStringView text, qsizetype pos) {
  if (pos <= 0 || pos > text.size()) return pos;
  qsizetype before = kGraphemeContext;
  for (;;) {
    const auto [from, to] = around(text, pos, before, kGraphemeContext);
    const QString window = shown_text(text.mid(from, to - from));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(pos - from);
    const qsizetype found = from + std::max<qsizetype>(finder.toPreviousBoundary(), 0);
    if (from == 0 || (found > from && settled(text, found)) || before >= kGraphemeLimit)
      return found;
    before *= 2;
  }
}

Direction direction(QStringView text) {
  int isolates = 0;
  for (qsizetype i = 0; i < text.size();) {
    const char32_t c = code_point_at(text, i);
    i += c > 0xFFFF ? 2 : 1;
    if (QChar::isSurrogate(c)) continue;  // a lone half, as U+FFFD
    switch (QChar::direction(c)) {
      case QChar::DirLRI:
      case QChar::DirRLI:
      case QChar::DirFSI:
        ++isolates;
        break;
      case QChar::DirPDI:
        if (isolates > 0) --isolates;
        break;
      case QChar::DirL:
        if (isolates == 0) return {false, true, i};
        break;
      case QChar::DirR:
      case QChar::DirAL:
        if (isolates == 0) return {true, true, i};
        break;
      default:
        break;
    }
  }
  return {false, false, text.size()};
}

bool neutral(QStringView text) {
  for (qsizetype i = 0; i < text.size();) {
    const char32_t c = code_point_at(text, i);
    i += c > 0xFFFF ? 2 : 1;
    // A half of a pair may make a strong character with its neighbour.
    if (c > 0xFFFF || QChar::isSurrogate(c)) return false;
    switch (QChar::direction(c)) {
      case QChar::DirLRI:
      case QChar::DirRLI:
      case QChar::DirFSI:
      case QChar::DirPDI:
      case QChar::DirL:
      case QChar::DirR:
      case QChar::DirAL:
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace entry_detail
