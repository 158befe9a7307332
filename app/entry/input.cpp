// The entry's events turned into calls of its editing state and its view:
// keys (and the shortcuts it keeps from the window), input methods, the
// mouse, focus, timers, the context menu and drag and drop.

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleHints>
#include <QTextCharFormat>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <limits>

#include "app/entry.h"

namespace {

// The text around the cursor that an input method sees.
constexpr qsizetype kSurrounding = 1024;

// Whether the platform's keys are Windows' (an arrow key on a selection then
// moves from the cursor, elsewhere from the selection's end), known by its
// Alt+Backspace for undo; and whether they are X11's, by its Ctrl+Shift+Insert
// that pastes the primary selection.
bool windows_keyboard() {
  return QKeySequence::keyBindings(QKeySequence::Undo)
      .contains(QKeySequence(Qt::ALT | Qt::Key_Backspace));
}

bool x11_keyboard() {
  return QKeySequence::keyBindings(QKeySequence::Paste)
      .contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Insert));
}

// Whether a key press types its text, as Qt's line edit decides it.
bool typed(const QKeyEvent& e) {
  const QString text = e.text();
  if (text.isEmpty()) return false;
  const QChar c = text.at(0);
  if (c.category() == QChar::Other_Format) return true;
  if (e.modifiers() == Qt::ControlModifier ||
      e.modifiers() == (Qt::ShiftModifier | Qt::ControlModifier))
    return false;
  if (c.isPrint()) return true;
  if (c.category() == QChar::Other_PrivateUse) return true;
  return c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate();
}

}  // namespace

bool TextEntry::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::ShortcutOverride: {
      // Keep the keys the entry uses from the window's shortcuts.
      auto* ke = static_cast<QKeyEvent*>(e);
      const QKeySequence::StandardKey always[] = {QKeySequence::Copy,
                                                  QKeySequence::MoveToNextWord,
                                                  QKeySequence::MoveToPreviousWord,
                                                  QKeySequence::MoveToStartOfLine,
                                                  QKeySequence::MoveToEndOfLine,
                                                  QKeySequence::MoveToStartOfDocument,
                                                  QKeySequence::MoveToEndOfDocument,
                                                  QKeySequence::SelectNextWord,
                                                  QKeySequence::SelectPreviousWord,
                                                  QKeySequence::SelectStartOfLine,
                                                  QKeySequence::SelectEndOfLine,
                                                  QKeySequence::SelectStartOfBlock,
                                                  QKeySequence::SelectEndOfBlock,
                                                  QKeySequence::SelectStartOfDocument,
                                                  QKeySequence::SelectAll,
                                                  QKeySequence::SelectEndOfDocument,
                                                  QKeySequence::Paste,
                                                  QKeySequence::Cut,
                                                  QKeySequence::Redo,
                                                  QKeySequence::Undo,
                                                  QKeySequence::DeleteCompleteLine};
      const bool mine = std::any_of(std::begin(always), std::end(always),
                                    [ke](QKeySequence::StandardKey k) { return ke->matches(k); });
      const Qt::KeyboardModifiers m = ke->modifiers();
      const bool plain = m == Qt::NoModifier || m == Qt::ShiftModifier || m == Qt::KeypadModifier;
      const int k = ke->key();
      if (mine || (m == Qt::ControlModifier && k == Qt::Key_Y) ||
          (plain &&
           (k < Qt::Key_Escape || k == Qt::Key_Delete || k == Qt::Key_Backspace ||
            k == Qt::Key_Home || k == Qt::Key_End || k == Qt::Key_Left || k == Qt::Key_Right)))
        ke->accept();
      break;
    }
    case QEvent::KeyRelease:
      update_blinking();
      break;
    case QEvent::ContextMenu:
      if (!composing_.text.isEmpty()) return true;
      break;
    case QEvent::WindowActivate:
      QTimer::singleShot(0, this, [this] {
        if (!hasFocus() && hasSelectedText()) deselect();
      });
      break;
    case QEvent::Show:
      if (hasFocus()) blink_with_focus();
      break;
    case QEvent::Resize:
      view_.invalidate();
      break;
    default:
      break;
  }
  return QWidget::event(e);
}

void TextEntry::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
    view_.invalidate();
    update();
  } else if (e->type() == QEvent::ActivationChange &&
             !palette().isEqual(QPalette::Active, QPalette::Inactive)) {
    update();
  }
  QWidget::changeEvent(e);
}

void TextEntry::timerEvent(QTimerEvent* e) {
  if (e->timerId() == blink_timer_.timerId()) {
    blink_on_ = !blink_on_;
    update(cursorRect());  // the cursor's few pixels only
  } else if (e->timerId() == triple_click_timer_.timerId()) {
    triple_click_timer_.stop();
  } else if (e->timerId() == drag_timer_.timerId()) {
    start_drag();
  } else {
    QWidget::timerEvent(e);
  }
}

void TextEntry::keyPressEvent(QKeyEvent* e) {
  if (!guarded([&] { key_press(e); })) e->accept();
}

void TextEntry::key_press(QKeyEvent* e) {
  if (e->key() == Qt::Key_Enter || e->key() == Qt::Key_Return) {
    QGuiApplication::inputMethod()->commit();
    QGuiApplication::inputMethod()->hide();
    emit returnPressed();
    e->ignore();
    return;
  }

  bool unknown = false;
  // The arrow keys move on the screen: Right goes back in a right-to-left text.
  const int forward = right_to_left() ? -1 : 1;
  const auto word_forward = [this](bool mark) { move_cursor(edit_.next_word(), mark); };
  const auto word_backward = [this](bool mark) { move_cursor(edit_.previous_word(), mark); };
  if (e == QKeySequence::Undo) {
    undo();
  } else if (e == QKeySequence::Redo ||
             ((e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier &&
              e->key() == Qt::Key_Y)) {
    // Ctrl+Y redoes with every keyboard scheme, not only Windows'.
    redo();
  } else if (e == QKeySequence::SelectAll) {
    selectAll();
  } else if (e == QKeySequence::Copy) {
    copy();
  } else if (e == QKeySequence::Paste) {
    const bool selection = x11_keyboard() &&
                           e->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                           e->key() == Qt::Key_Insert;
    paste_from(selection ? QClipboard::Selection : QClipboard::Clipboard);
  } else if (e == QKeySequence::Cut) {
    cut();
  } else if (e == QKeySequence::DeleteEndOfLine) {
    setSelection(edit_.cursor(), edit_.text().size());
    copy();
    del();
  } else if (e == QKeySequence::MoveToStartOfLine || e == QKeySequence::MoveToStartOfBlock) {
    home(false);
  } else if (e == QKeySequence::MoveToEndOfLine || e == QKeySequence::MoveToEndOfBlock) {
    end(false);
  } else if (e == QKeySequence::SelectStartOfLine || e == QKeySequence::SelectStartOfBlock) {
    home(true);
  } else if (e == QKeySequence::SelectEndOfLine || e == QKeySequence::SelectEndOfBlock) {
    end(true);
  } else if (e == QKeySequence::MoveToNextChar) {
    if (hasSelectedText() && !windows_keyboard())
      move_cursor(selectionEnd(), false);
    else
      cursor_forward(false, forward);
  } else if (e == QKeySequence::SelectNextChar) {
    cursor_forward(true, forward);
  } else if (e == QKeySequence::MoveToPreviousChar) {
    if (hasSelectedText() && !windows_keyboard())
      move_cursor(selectionStart(), false);
    else
      cursor_forward(false, -forward);
  } else if (e == QKeySequence::SelectPreviousChar) {
    cursor_forward(true, -forward);
  } else if (e == QKeySequence::MoveToNextWord) {
    forward > 0 ? word_forward(false) : word_backward(false);
  } else if (e == QKeySequence::MoveToPreviousWord) {
    forward > 0 ? word_backward(false) : word_forward(false);
  } else if (e == QKeySequence::SelectNextWord) {
    forward > 0 ? word_forward(true) : word_backward(true);
  } else if (e == QKeySequence::SelectPreviousWord) {
    forward > 0 ? word_backward(true) : word_forward(true);
  } else if (e == QKeySequence::Delete) {
    del();
  } else if (e == QKeySequence::DeleteEndOfWord) {
    word_forward(true);
    del();
  } else if (e == QKeySequence::DeleteStartOfWord) {
    word_backward(true);
    if (hasSelectedText()) del();
  } else if (e == QKeySequence::DeleteCompleteLine) {
    setSelection(0, edit_.text().size());
    copy();
    del();
  } else if (e->modifiers() & Qt::ControlModifier) {
    if (e->key() == Qt::Key_Backspace) {
      word_backward(true);
      del();
    } else {
      unknown = true;
    }
  } else if (e->key() == Qt::Key_Backspace) {
    backspace();
  } else {
    unknown = true;
  }

  if (unknown && typed(*e)) {
    insert(e->text());
    e->accept();
    update_blinking();
    return;
  }
  if (unknown) {
    e->ignore();
    return;
  }
  if (QGuiApplication::clipboard()->supportsSelection()) copy_to(QClipboard::Selection);
  e->accept();
  update_blinking();
}

void TextEntry::inputMethodEvent(QInputMethodEvent* e) {
  const bool getting_input = !e->commitString().isEmpty() ||
                             e->preeditString() != composing_.text || e->replacementLength() > 0;
  bool cursor_changed = false;
  bool selection_change = false;
  // The event's edits are one: with too little memory for them, none is made
  // and the input method's text is not taken either.
  const bool edited = guarded([&] {
    edit_.atomically([&] {
      if (getting_input) edit_.remove_selected_text();

      qsizetype c = edit_.cursor();  // the cursor after the commit string
      if (e->replacementStart() <= 0)
        c += e->commitString().size() - std::min(-e->replacementStart(), e->replacementLength());
      const qsizetype at = std::max<qsizetype>(edit_.cursor() + e->replacementStart(), 0);
      edit_.place(at, edit_.sel_start(), edit_.sel_end());
      if (e->replacementLength() > 0) {
        // A replacement past the text's end replaces nothing (as in QLineEdit,
        // which then keeps that out-of-range "selection"; the entry drops it).
        if (at + e->replacementLength() <= edit_.text().size()) {
          edit_.place(at, at, at + e->replacementLength());
          edit_.remove_selected_text();
        }
        edit_.deselect();
      }
      if (!e->commitString().isEmpty()) {
        edit_.insert_at_cursor(e->commitString());
        cursor_changed = true;
      } else {
        edit_.place(c, edit_.sel_start(), edit_.sel_end());
      }
    });
  });
  if (!edited) {
    e->accept();
    return;
  }

  // Positions of a selection are in the surrounding text the input method was given.
  const qsizetype base = std::max<qsizetype>(0, edit_.cursor() - kSurrounding);
  for (const QInputMethodEvent::Attribute& a : e->attributes()) {
    if (a.type != QInputMethodEvent::Selection) continue;
    const qsizetype cursor = base + a.start + a.length;
    if (a.length != 0) {
      const qsizetype from = std::max<qsizetype>(base + a.start, 0);
      edit_.place(cursor, std::min(from, cursor), std::max(from, cursor));
      selection_change = true;
    } else {
      if (edit_.sel_start() != edit_.sel_end()) selection_change = true;
      edit_.place(cursor, 0, 0);
    }
    cursor_changed = true;
  }

  const int old_preedit_cursor = composing_.cursor;
  composing_ = Composing();
  composing_.text = e->preeditString();
  composing_.cursor = int(composing_.text.size());
  for (const QInputMethodEvent::Attribute& a : e->attributes()) {
    if (a.type == QInputMethodEvent::Cursor) {
      composing_.cursor = a.start;
      composing_.hide_cursor = a.length == 0;
    } else if (a.type == QInputMethodEvent::TextFormat) {
      const QTextCharFormat f = qvariant_cast<QTextFormat>(a.value).toCharFormat();
      if (f.isValid()) {
        QTextLayout::FormatRange o;
        o.start = int(a.start + edit_.cursor());
        o.length = a.length;
        o.format = f;
        composing_.formats.append(o);
      }
    }
  }
  view_.invalidate();
  update();
  if (cursor_changed)
    emit_cursor_moved();
  else if (composing_.cursor != old_preedit_cursor)
    updateMicroFocus();
  if (getting_input) finish_change();
  if (selection_change) selection_changed();
}

QVariant TextEntry::inputMethodQuery(Qt::InputMethodQuery query) const {
  // The input method sees the text around the cursor, not the whole text.
  const qsizetype cursor = edit_.cursor();
  const qsizetype base = std::max<qsizetype>(0, cursor - kSurrounding);
  const qsizetype anchor = edit_.anchor();
  switch (query) {
    case Qt::ImCursorRectangle:
      return cursorRect();
    case Qt::ImAnchorRectangle:
      return rect_at(anchor);
    case Qt::ImFont:
      return font();
    case Qt::ImCursorPosition:
      return QVariant(int(cursor - base));
    case Qt::ImSurroundingText:
      return QVariant(
          edit_.text().mid(base, std::min(cursor + kSurrounding, edit_.text().size()) - base));
    case Qt::ImCurrentSelection:
      return QVariant(selectedText());
    case Qt::ImMaximumTextLength:
      return QVariant(std::numeric_limits<int>::max());
    case Qt::ImAnchorPosition:
      return QVariant(int(std::clamp(anchor - base, qsizetype(0), 2 * kSurrounding)));
    default:
      return QWidget::inputMethodQuery(query);
  }
}

// While composing, a click inside the composed text goes to the input method.
bool TextEntry::to_input_method(QMouseEvent* e) {
  if (composing_.text.isEmpty()) return false;
  const qsizetype at = x_to_pos(e->position().toPoint().x()) - edit_.cursor();
  if (at < 0 || at > composing_.text.size()) return false;
  if (e->type() == QEvent::MouseButtonRelease)
    QGuiApplication::inputMethod()->invokeAction(QInputMethod::Click, int(at));
  return true;
}

void TextEntry::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  press_pos_ = pos;
  if (to_input_method(e)) return;
  if (e->button() == Qt::RightButton) return;
  if (triple_click_timer_.isActive() &&
      (pos - triple_click_).manhattanLength() < QApplication::startDragDistance()) {
    selectAll();
    return;
  }
  const bool mark = e->modifiers() & Qt::ShiftModifier;
  const qsizetype cursor = x_to_pos(pos.x());
  if (!mark && e->button() == Qt::LeftButton &&
      view_.in_selection(*this, edit_, composing_, pos.x())) {
    if (!drag_timer_.isActive()) drag_timer_.start(QApplication::startDragTime(), this);
  } else {
    move_cursor(cursor, mark);
  }
}

void TextEntry::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (e->buttons() & Qt::LeftButton) {
    const int threshold = QGuiApplication::styleHints()->mouseQuickSelectionThreshold();
    if (drag_timer_.isActive()) {
      if ((press_pos_ - pos).manhattanLength() > QApplication::startDragDistance()) start_drag();
    } else if (threshold > 0 && pos.y() > press_pos_.y() + threshold) {
      end(true);
    } else if (threshold > 0 && pos.y() + threshold < press_pos_.y()) {
      home(true);
    } else if (!composing_.text.isEmpty()) {
      const qsizetype start = x_to_pos(press_pos_.x());
      const qsizetype current = x_to_pos(pos.x());
      if (start != current) setSelection(start, current - start);
    } else {
      move_cursor(x_to_pos(pos.x()), true);
    }
  }
  to_input_method(e);
}

void TextEntry::mouseReleaseEvent(QMouseEvent* e) {
  if (to_input_method(e)) return;
  if (e->button() == Qt::LeftButton && drag_timer_.isActive()) {
    drag_timer_.stop();
    deselect();
    return;
  }
  if (QGuiApplication::clipboard()->supportsSelection()) {
    if (e->button() == Qt::LeftButton) {
      guarded([this] { copy_to(QClipboard::Selection); });
    } else if (e->button() == Qt::MiddleButton) {
      deselect();
      paste_from(QClipboard::Selection);
    }
  }
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) &&
      qApp->autoSipEnabled()) {
    const auto behaviour =
        QStyle::RequestSoftwareInputPanel(style()->styleHint(QStyle::SH_RequestSoftwareInputPanel));
    if (!click_caused_focus_ || behaviour == QStyle::RSIP_OnMouseClick)
      QGuiApplication::inputMethod()->show();
  }
  click_caused_focus_ = false;
}

void TextEntry::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    to_input_method(e);
    return;
  }
  qsizetype position = x_to_pos(e->position().toPoint().x());
  if (!composing_.text.isEmpty()) {
    // Leave composing; select in the text as it is once the preedit is committed.
    const qsizetype preedit_pos = edit_.cursor();
    const qsizetype in_preedit = position - preedit_pos;
    const qsizetype preedit_length = composing_.text.size();
    const bool on_preedit = in_preedit >= 0 && in_preedit <= preedit_length;
    const qsizetype length = edit_.text().size();
    commit_preedit();
    const qsizetype change = edit_.text().size() - length;
    if (on_preedit)
      position = change == 0 ? -1 : std::clamp(position, preedit_pos, preedit_pos + change);
    else if (position > preedit_pos)
      position += change - preedit_length;
  }
  if (position >= 0) select_word_at(position);
  triple_click_timer_.start(QApplication::doubleClickInterval(), this);
  triple_click_ = e->position().toPoint();
}

void TextEntry::focusInEvent(QFocusEvent* e) {
  if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
      e->reason() == Qt::ShortcutFocusReason) {
    if (!hasSelectedText()) selectAll();
  } else if (e->reason() == Qt::MouseFocusReason) {
    click_caused_focus_ = true;
  }
  blink_with_focus();
  update();
}

void TextEntry::focusOutEvent(QFocusEvent* e) {
  if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason) deselect();
  set_cursor_visible(false);
  blinking(false);  // no timer, no repaints while another widget has the focus
  QWidget::focusOutEvent(e);
}

void TextEntry::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}

void TextEntry::start_drag() {
  drag_timer_.stop();
  auto* mime = new QMimeData;
  mime->setText(selectedText());
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  const Qt::DropAction action = drag->exec(Qt::CopyAction);
  if (action == Qt::MoveAction && drag->target() != this &&
      guarded([this] { edit_.remove_selected_text(); }))
    finish_change();
}

void TextEntry::dragEnterEvent(QDragEnterEvent* e) { dragMoveEvent(e); }

void TextEntry::dragMoveEvent(QDragMoveEvent* e) {
  if (!e->mimeData()->hasFormat(QStringLiteral("text/plain"))) return;
  e->acceptProposedAction();
  move_cursor(x_to_pos(e->position().toPoint().x()), false);
  cursor_visible_ = true;
  update();
}

void TextEntry::dragLeaveEvent(QDragLeaveEvent*) {
  if (!cursor_visible_) return;
  cursor_visible_ = false;
  update();
}

void TextEntry::dropEvent(QDropEvent* e) {
  // The dragged text may not fit in the memory even before it is dropped.
  QString str;
  if (!guarded([&] { str = e->mimeData()->text(); })) {
    e->ignore();
    return;
  }
  if (str.isNull()) {
    e->ignore();
    update();
    return;
  }
  if (e->source() == this && e->dropAction() == Qt::CopyAction) deselect();
  const qsizetype pos = x_to_pos(e->position().toPoint().x());
  const qsizetype old_start = selectionStart(), old_end = selectionEnd();
  move_cursor(pos, false);
  cursor_visible_ = false;
  e->acceptProposedAction();
  if (!guarded([&] { edit_.insert(str); })) return;
  finish_change();
  if (e->source() != this) return;
  if (e->dropAction() == Qt::MoveAction) {
    if (pos > old_start && pos <= old_end)
      setSelection(old_start, str.size());
    else if (pos > old_end)
      setSelection(pos - str.size(), str.size());
    else
      setSelection(pos, str.size());
  } else {
    setSelection(pos, str.size());
  }
}
