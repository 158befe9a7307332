// The entry's editing state alone, without a widget: undo steps and their
// grouping, the bound on the undo history, grapheme moves over clusters of
// any length, the text's direction kept through edits, and edits that run
// out of memory.

#include "app/entry/edit.h"
#include "tests/app/memory_room.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

// Under AddressSanitizer an allocation beyond the memory limit fails as it
// does without it (std::bad_alloc), which the edits' tests rely on; the
// sanitizer asks the program for these options at start-up.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

QString text_of(const char16_t* s) { return QString::fromUtf16(s); }

// One edit of the state, named for the failure messages.
struct Op {
  const char* name;
  void (*apply)(EditState&);
};

TEST(EditState, UndoAndRedoGroupAsQLineEdit) {
  const struct {
    const char* name;
    std::vector<Op> ops;
    QString text;    // after the operations
    QString undone;  // after one undo
    QString redone;  // after undo then redo
  } cases[] = {
      {"typing is one step",
       {{"type abc",
         [](EditState& e) {
           e.insert(QStringLiteral("a"));
           e.insert(QStringLiteral("b"));
           e.insert(QStringLiteral("c"));
         }}},
       QStringLiteral("xabc"),
       QStringLiteral("x"),
       QStringLiteral("xabc")},
      {"a paste is a step of its own after typing",
       {{"type a", [](EditState& e) { e.insert(QStringLiteral("a")); }},
        {"paste PP", [](EditState& e) { e.paste(QStringLiteral("PP")); }}},
       QStringLiteral("xaPP"),
       QStringLiteral("xa"),
       QStringLiteral("xaPP")},
      {"backspaces are one step",
       {{"backspace twice",
         [](EditState& e) {
           e.backspace();
           e.backspace();
         }}},
       QString(),
       QStringLiteral("x"),
       QString()},
      {"a paste over the selection takes back both",
       {{"select all", [](EditState& e) { e.select_all(); }},
        {"paste new", [](EditState& e) { e.paste(QStringLiteral("new")); }}},
       QStringLiteral("new"),
       QStringLiteral("x"),
       QStringLiteral("new")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditState e;
    e.set_text(QStringLiteral("x"));
    for (const Op& op : c.ops) op.apply(e);
    EXPECT_EQ(e.text(), c.text);
    e.undo();
    EXPECT_EQ(e.text(), c.undone);
    e.redo();
    EXPECT_EQ(e.text(), c.redone);
  }
}

TEST(EditState, ReportsEachChangeForTheScreenReader) {
  EditState e;
  e.set_text(QStringLiteral("one two"));
  e.take_changes();
  e.move(3, false);
  e.move(7, true);
  e.insert(QStringLiteral("!"));
  const EditChanges changes = e.take_changes();
  ASSERT_EQ(changes.text.size(), 2u);
  EXPECT_EQ(changes.text[0].pos, 3);
  EXPECT_EQ(changes.text[0].removed, 4);
  EXPECT_EQ(changes.text[0].text, QStringLiteral(" two"));
  EXPECT_EQ(changes.text[1].inserted, 1);
  EXPECT_EQ(changes.text[1].text, QStringLiteral("!"));
  EXPECT_TRUE(changes.text_changed);
  e.undo();
  const EditChanges undone = e.take_changes();
  ASSERT_FALSE(undone.text.empty());
  for (const TextChange& c : undone.text) EXPECT_FALSE(c.announce);
  EXPECT_EQ(e.text(), QStringLiteral("one two"));
}

// Pasting over the whole text again and again keeps only the newest steps
// within the budget, and those still undo exactly.
TEST(EditState, UndoHistoryStaysWithinItsBudget) {
  constexpr std::size_t kBudget = 4 << 20;
  EditState e;
  e.set_least_history_budget(kBudget);
  std::vector<QString> texts;
  for (int i = 0; i < 20; ++i) texts.push_back(QString(300'000, QChar(u'a' + i)));
  e.set_text(texts[0]);
  std::size_t most = 0;
  for (int i = 1; i < 20; ++i) {
    e.select_all();
    e.paste(texts[i]);
    most = std::max(most, e.history_bytes());
  }
  // The budget, and the newest step beyond it: the text it replaced.
  EXPECT_LE(most, kBudget + texts[0].size() * sizeof(QChar) + 1024);
  EXPECT_EQ(e.history_budget(), kBudget);
  // The newest paste undoes to the text before it, and back.
  e.undo();
  EXPECT_TRUE(e.text() == texts[18]);
  e.redo();
  EXPECT_TRUE(e.text() == texts[19]);
  // Undo stops at a whole paste that was kept, never at the oldest text.
  int undone = 0;
  while (e.undo_available()) {
    e.undo();
    ++undone;
  }
  EXPECT_GE(undone, 1);
  EXPECT_LT(undone, 19);
  EXPECT_TRUE(e.text() == texts[19 - undone]) << "undone " << undone;
  // The budget grows with the text: twice its bytes.
  e.set_least_history_budget(0);
  EXPECT_EQ(e.history_budget(), 2 * e.text().size() * sizeof(QChar));
}

TEST(EditState, ManySmallStepsStayWithinTheBudget) {
  EditState e;
  e.set_least_history_budget(64 * 1024);
  for (int i = 0; i < 20'000; ++i) {
    e.insert(QStringLiteral("w"));
    e.move(e.cursor(), false);
    e.insert(QStringLiteral(" "));
    e.backspace();
  }
  EXPECT_LE(e.history_bytes(), e.history_budget() + 1024);
  EXPECT_TRUE(e.undo_available());
}

// Grapheme moves agree with a boundary search over the whole text, however
// long the cluster or the run that decides a boundary.
TEST(EditState, GraphemeMovesOverClustersOfAnyLength) {
  const QString marks = QString(300, QChar(0x0301));
  const QString flag = text_of(u"\U0001F1F7\U0001F1FA");
  const QString family = text_of(u"\U0001F468\u200D\U0001F469");
  const std::vector<QString> texts = {
      QStringLiteral("a") + marks + QStringLiteral("b"),
      QStringLiteral("x").repeated(400) + QStringLiteral("a") + marks + marks + QStringLiteral("b"),
      flag.repeated(301) + QStringLiteral("z"),
      QStringLiteral("y") + flag.repeated(150) + text_of(u"\U0001F1F7") + QStringLiteral("z"),
      family + QString(700, QChar(0x0301)) + text_of(u"\u200D\U0001F469") + QStringLiteral("."),
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.size());
    std::vector<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, entry_detail::shown_text(text));
    for (qsizetype b = 0; b >= 0; b = finder.toNextBoundary()) boundaries.push_back(b);
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
      EXPECT_EQ(entry_detail::next_grapheme(text, boundaries[i]), boundaries[i + 1]);
      EXPECT_EQ(entry_detail::previous_grapheme(text, boundaries[i + 1]), boundaries[i]);
    }
  }
  // A cluster longer than the entry ever lays out is cut where the search
  // stops, and each move still goes forwards.
  const QString endless =
      QStringLiteral("a") + QString(3 << 20, QChar(0x0301)) + QStringLiteral("b");
  const qsizetype cut = entry_detail::next_grapheme(endless, 0);
  EXPECT_GE(cut, 1 << 20);
  EXPECT_LT(cut, endless.size() - 1);
  EXPECT_GT(entry_detail::next_grapheme(endless, cut), cut);
  EXPECT_LT(entry_detail::previous_grapheme(endless, endless.size() - 1), endless.size() - 1);
  // Delete takes the whole cluster.
  EditState e;
  e.set_text(texts[0]);
  e.move(0, false);
  e.del();
  EXPECT_EQ(e.text(), QStringLiteral("b"));
}

// The direction follows the text through edits as a fresh look at it would.
TEST(EditState, DirectionFollowsTheText) {
  const QString pieces[] = {
      QStringLiteral("abc"),  text_of(u"\u05e9\u05dc\u05d5\u05dd"),
      QStringLiteral("123 "), text_of(u"\u0645\u0631\u062d\u0628\u0627"),
      QStringLiteral(" .,"),  text_of(u"\u2067"),  // RLI
      text_of(u"\u2069"),                          // PDI
      text_of(u"\U00010900"),  // a Phoenician letter, right to left, outside the BMP
  };
  std::mt19937 engine(16);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine);
  };
  for (int run = 0; run < 100; ++run) {
    EditState e;
    e.set_text(QString());
    for (int i = 0; i < 30; ++i) {
      const qsizetype at = qsizetype(pick(std::size_t(e.text().size()) + 1));
      if (pick(3) == 0 && !e.text().isEmpty()) {
        e.move(at, false);
        e.backspace();
      } else {
        e.move(at, false);
        e.insert(pieces[pick(std::size(pieces))]);
      }
      std::string codes;
      for (const QChar c : e.text()) codes += std::to_string(c.unicode()) + " ";
      ASSERT_EQ(e.right_to_left(), e.text().isRightToLeft())
          << "run " << run << " after " << i << " edits: " << codes;
    }
  }
}

// `a` and `b` hold the same text, cursor, selection and undo steps: the
// same texts come of undoing every step, then of redoing them.
void expect_same(EditState& a, EditState& b) {
  const auto same_now = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(a.text() == b.text())
        << a.text().size() << " characters against " << b.text().size();
    EXPECT_EQ(a.cursor(), b.cursor());
    EXPECT_EQ(a.sel_start(), b.sel_start());
    EXPECT_EQ(a.sel_end(), b.sel_end());
    EXPECT_EQ(a.undo_available(), b.undo_available());
    EXPECT_EQ(a.redo_available(), b.redo_available());
    EXPECT_EQ(a.history_bytes(), b.history_bytes());
  };
  same_now("as they stand");
  while (a.undo_available() && b.undo_available()) {
    a.undo();
    b.undo();
    same_now("undone");
  }
  while (a.redo_available() && b.redo_available()) {
    a.redo();
    b.redo();
    same_now("redone");
  }
}

// An edit without the memory it needs throws std::bad_alloc and leaves the
// state as it was, whichever of its allocations fails (the room is swept
// from 256 KiB, what AddressSanitizer needs for itself, to enough): the
// text, the cursor, the selection and every undo and redo step are those of
// a state that never tried the edit. Once the edit has the memory, it is
// made as without a limit.
TEST(EditState, EditsWithoutTheMemoryLeaveTheStateAsItWas) {
  const QString text(2 << 20, QChar(u'т'));     // 4 MiB
  const QString pasted(3 << 19, QChar(u'п'));   // 3 MiB
  const QString removed(2 << 20, QChar(u'у'));  // an older step's characters
  const qsizetype quarter = text.size() / 4;
  const auto pasted_over_the_middle = [=](EditState& e) {
    e.set_text(text);
    e.set_selection(quarter, 2 * quarter);
    e.paste(pasted);
  };
  const struct {
    const char* name;
    std::function<void(EditState&)> prepare, edit;
  } cases[] = {
      {"a paste over the middle",
       [=](EditState& e) {
         e.set_text(text);
         e.set_selection(quarter, 2 * quarter);
       },
       [=](EditState& e) { e.paste(pasted); }},
      {"undo of it", pasted_over_the_middle, [](EditState& e) { e.undo(); }},
      {"redo of it",
       [=](EditState& e) {
         pasted_over_the_middle(e);
         e.undo();
       },
       [](EditState& e) { e.redo(); }},
      {"a paste over the whole text",
       [=](EditState& e) {
         e.set_text(text);
         e.select_all();
       },
       [=](EditState& e) { e.paste(pasted); }},
      {"undo of it",
       [=](EditState& e) {
         e.set_text(text);
         e.select_all();
         e.paste(pasted);
       },
       [](EditState& e) { e.undo(); }},
      {"an input method's edit, several calls as one",
       [=](EditState& e) {
         e.set_text(text);
         e.set_selection(quarter, 2 * quarter);
       },
       [=](EditState& e) {
         e.atomically([&] {
           e.remove_selected_text();
           e.place(1, 0, 0);
           e.insert_at_cursor(pasted);
         });
       }},
      // The paste drops the step redo would make, and its removal takes the
      // history past its budget: the oldest step goes, before the text grows.
      {"a paste that drops a redo step and the oldest step",
       [=](EditState& e) {
         e.set_least_history_budget(0);
         e.set_text(removed + text);
         e.set_selection(0, removed.size());
         e.del();
         e.move(e.text().size(), false);
         e.insert(QStringLiteral("q"));
         e.undo();
         e.set_selection(quarter, 2 * quarter);
       },
       [=](EditState& e) { e.paste(pasted); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int failed = 0, made = 0;
    for (std::size_t room = 1u << 18; room <= (24u << 20); room += 1u << 19) {
      SCOPED_TRACE("room " + std::to_string(room >> 10) + " KiB");
      EditState tried, untried;
      c.prepare(tried);
      c.prepare(untried);
      tried.take_changes();
      bool out_of_memory = false;
      {
        const MemoryRoom limit(room);
        ASSERT_TRUE(limit.set());
        try {
          c.edit(tried);
        } catch (const std::bad_alloc&) {
          out_of_memory = true;
        }
      }
      if (out_of_memory) {
        ++failed;
        EXPECT_TRUE(tried.take_changes().text.empty()) << "changes told of a failed edit";
      } else {
        ++made;
        c.edit(untried);
      }
      expect_same(tried, untried);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(failed, 1) << "the edit never ran out of memory";
    EXPECT_GT(made, 0) << "the edit never had the memory it needs";
  }
}

}  // namespace
