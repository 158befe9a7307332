// What a screen reader sees of the entry: an editable text with its caret and
// selection, as for QLineEdit, named for what it holds. Boundaries of
// characters, words and sentences are found in a window of the text around
// the offset asked for; at the text's end and past it the entry answers
// itself, where Qt's own search would never return.
//
//   install_entry_accessibility();  // once, before the first entry is asked for

#ifndef ZORVEND_APP_ENTRY_ACCESSIBLE_H_
#define ZORVEND_APP_ENTRY_ACCESSIBLE_H_

#include <QString>

// Installs the factory that gives each TextEntry its accessible interface.
// Safe to call more than once.
void install_entry_accessibility();

// The name a screen reader says for the entry; each entry takes it as its
// accessible name.
QString entry_accessible_name();

#endif  // ZORVEND_APP_ENTRY_ACCESSIBLE_H_
