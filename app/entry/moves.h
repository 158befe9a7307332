// Moves over a text as the entry shows it, with no state: what each
// character shows as, the word moves of Ctrl+Left and Ctrl+Right, grapheme
// boundaries found without a fixed limit, and the direction a text reads in.
//
//   const qsizetype next = entry_detail::next_word(text, cursor);

#ifndef ZORVEND_APP_ENTRY_MOVES_H_
#define ZORVEND_APP_ENTRY_MOVES_H_

#include <QString>
#include <QStringView>

// Named apart from the entry, for its tests to check them on their own.
namespace entry_detail {

// The character QLineEdit shows in place of `c`: control characters other
// than the tab, the line and paragraph separators and the object replacement
// character show as spaces.
char16_t shown(char16_t c);
// `text` with each character as shown.
QString shown_text(QStringView text);

// The cursor positions QLineEdit's word moves (Ctrl+Right, Ctrl+Left) reach
// from `pos` in `text`: the start of the next word, or of the word before.
qsizetype next_word(QStringView text, qsizetype pos);
qsizetype previous_word(QStringView text, qsizetype pos);

// The next or previous grapheme boundary from `pos` in the shown `text`. The
// search starts with a few hundred characters around `pos` and widens until
// the boundary found cannot depend on what lies outside, up to the 1 M
// characters the entry may lay out on each side: a cluster up to that long
// is one step, a longer one is cut where its drawing is.
qsizetype next_grapheme(QStringView text, qsizetype pos);
qsizetype previous_grapheme(QStringView text, qsizetype pos);

// Whether `text` reads right to left: its first strong character outside
// isolates is right to left. `decided` says whether one decided it, and
// `end` is the position just past it (`text`'s length when none did).
struct Direction {
  bool right_to_left = false;
  bool decided = false;
  qsizetype end = 0;
};
Direction direction(QStringView text);

// Whether `text` holds no strong character, no isolate's mark and no
// surrogate (which may pair with a neighbour): putting it
// in, or taking it out, cannot change the direction of a text without strong
// characters.
bool neutral(QStringView text);

}  // namespace entry_detail

#endif  // ZORVEND_APP_ENTRY_MOVES_H_
