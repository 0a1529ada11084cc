#pragma once

// The find bar above the claims table: a text field, what it found ("3 of
// 17 claims", "No claim matches"), the previous and next match, and close.
// Typing selects the first matching claim at or after the selected one;
// nothing is hidden or reordered. A large review is searched on a worker
// that the next key cancels, so the window never waits for it.

#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "views/ClaimMatch.h"
#include "views/ClaimSearch.h"

class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class Workbench;

class FindBar final : public QWidget {
  Q_OBJECT

public:
  explicit FindBar(Workbench& workbench, QWidget* parent = nullptr);
  ~FindBar() final;

  /// Find…: shows the bar with the keys in its field and its text selected.
  void open();
  /// Enter and Find Next: selects the next match after the selected claim,
  /// round past the last; shows the bar when it is closed, and only that
  /// when there is nothing to look for.
  void findNext();
  /// Find Previous: the same towards the first claim.
  void findPrevious();
  /// Escape: hides the bar; the selection stays.
  void closeBar();

  /// The payments or the switch changed: the count follows; the selection stays.
  void reviewChanged();
  /// The selection changed: the count says where it is among the matches.
  void selectionChanged();

  /// The bar's last control that Tab reaches.
  QWidget* lastInTabOrder() const;

  /// Reviews of at most this many claims are searched at once on the
  /// interface thread; larger ones on the worker.
  void setSynchronousLimit(std::size_t rows) { synchronousLimit_ = rows; }

signals:
  /// A match was selected by Find Next or Previous.
  void matchSelected();
  /// The bar was closed.
  void closed();

protected:
  bool eventFilter(QObject* watched, QEvent* event) final;
  void keyPressEvent(QKeyEvent* event) final;

private:
  void textEdited();
  void step(bool forward);
  /// Finds from `from` (none: only counts the matches, before the selected claim) and then counts.
  void search(std::optional<std::size_t> from, bool forward);
  void takeAnswers();
  void select(std::size_t row);
  bool rowMatches(std::size_t row) const;
  void showCount();

  Workbench& workbench_;
  QLineEdit* field_ = nullptr;
  QLabel* count_ = nullptr;
  QToolButton* previous_ = nullptr;
  QToolButton* next_ = nullptr;
  QToolButton* close_ = nullptr;
  QTimer* poll_ = nullptr;

  ClaimQuery query_;
  /// Whether a search of `rows` claims runs here: few claims, and few bytes of their files.
  bool searchedHere(std::size_t rows) const;

  std::size_t synchronousLimit_ = 20'000;
  std::unique_ptr<FindWorker> worker_;
  std::uint64_t searchId_ = 0;  // the search whose answers count
  std::optional<ClaimMatches> matches_;  // of the query, with `before` counted to countedRow_
  std::size_t countedRow_ = 0;
  bool selecting_ = false;  // the selection that changes now is the bar's own
};
