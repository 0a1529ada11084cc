/*
 * Turns the typed text into a query and moves the workbench's selection among the claims that
 * match it. Typing and stepping both lead to search(), which either finds and counts at once or
 * gives a job to a worker whose answers a timer collects in takeAnswers(). Each search takes a new
 * searchId_, and answers under an older one are dropped. matches_ and countedRow_ belong together:
 * a position among the matches is shown only while the selection stands on the row counted to. A
 * selection made by the bar comes back through the window as selectionChanged(), which selecting_
 * makes it ignore.
 */
#include "views/FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <utility>

#include "app/Workbench.h"
#include "views/Styles.h"

namespace {

// The most bytes of files that a search reads on the interface thread: a
// few milliseconds' worth.
constexpr std::size_t synchronousBytes = std::size_t{2} << 20;

// How often the window looks for the worker's answers while it searches.
constexpr int answerPollMs = 4;
// What the count is called while it says nothing.
const QString noCountName = QStringLiteral("Matches");

QToolButton* barButton(const QString& text, const QString& name, const QString& toolTip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(text);
  button->setAccessibleName(text);
  button->setToolTip(toolTip);
  button->setAutoRaise(true);
  // Tab reaches the button but a click does not take the focus, so the keys stay in the field
  // after a click.
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

}  // namespace

FindBar::FindBar(Workbench& workbench, QWidget* parent) : QWidget(parent), workbench_(workbench) {
  setObjectName(QStringLiteral("findBar"));
  setAccessibleName(QStringLiteral("Find"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);

  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("findField"));
  field_->setAccessibleName(QStringLiteral("Find claims"));
  field_->setAccessibleDescription(
      QStringLiteral("Claim number, payer claim number, patient, member, subscriber, policy, trace or amount."));
  field_->setPlaceholderText(QStringLiteral("Claim, patient, ID, trace or amount"));
  // Enter is caught in eventFilter(), where the Shift key that reverses the direction can still be
  // read.
  field_->installEventFilter(this);

  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("findCount"));
  count_->setTextFormat(Qt::PlainText);
  count_->setAccessibleName(noCountName);
  previous_ = barButton(QStringLiteral("Previous"), QStringLiteral("findPrevious"),
                        QStringLiteral("The previous matching claim (Shift+F3)"), this);
  // The arrow is drawn in place of the text, which stays as the accessible name.
  previous_->setArrowType(Qt::UpArrow);
  next_ = barButton(QStringLiteral("Next"), QStringLiteral("findNext"),
                    QStringLiteral("The next matching claim (Enter, F3)"), this);
  next_->setArrowType(Qt::DownArrow);
  close_ = barButton(QStringLiteral("Close"), QStringLiteral("findClose"),
                     QStringLiteral("Close the find bar (Escape)"), this);

  row->addWidget(field_, 1);
  row->addWidget(count_);
  row->addWidget(previous_);
  row->addWidget(next_);
  row->addWidget(close_);
  // Tab reaches the field first, then the buttons.
  setFocusProxy(field_);
  // Each call puts its second widget right behind its first, so the chain is built from front to
  // back.
  setTabOrder(field_, previous_);
  setTabOrder(previous_, next_);
  setTabOrder(next_, close_);

  poll_ = new QTimer(this);
  poll_->setInterval(answerPollMs);
  connect(poll_, &QTimer::timeout, this, &FindBar::takeAnswers);
  connect(field_, &QLineEdit::textChanged, this, &FindBar::textEdited);
  connect(previous_, &QToolButton::clicked, this, &FindBar::findPrevious);
  connect(next_, &QToolButton::clicked, this, &FindBar::findNext);
  connect(close_, &QToolButton::clicked, this, &FindBar::closeBar);
  // An explicit hide, so that showing the window does not show the bar too; isHidden() then tells
  // open from closed everywhere below.
  setVisible(false);
}

FindBar::~FindBar() = default;

QWidget* FindBar::lastInTabOrder() const { return close_; }

void FindBar::open() {
  const bool wasHidden = isHidden();
  setVisible(true);
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
  // No search runs while the bar is hidden, so the count may be of an older review or selection. A
  // bar that is already open keeps its count.
  if (wasHidden) reviewChanged();
}

void FindBar::findNext() { step(true); }

void FindBar::findPrevious() { step(false); }

void FindBar::closeBar() {
  if (worker_) worker_->cancel();
  // Cancelling does not take back an answer that is already waiting; the new number makes
  // takeAnswers() drop it.
  ++searchId_;
  poll_->stop();
  setVisible(false);
  emit closed();
}

void FindBar::step(bool forward) {
  if (isHidden()) {
    setVisible(true);
    // The switch may have changed meanwhile; the search below counts anew.
    query_ = ClaimQuery(field_->text().toStdString(), workbench_.masked());
  }
  if (query_.empty()) {
    open();
    return;
  }
  const std::size_t rows = workbench_.claimRows().size();
  if (rows == 0) return;
  const std::optional<std::int64_t> selected = workbench_.selected();
  // With no usable selection a forward step starts at the first row and a backward one at the
  // last.
  std::size_t from = forward ? 0 : rows - 1;
  if (selected && *selected >= 0 && static_cast<std::size_t>(*selected) < rows) {
    const auto at = static_cast<std::size_t>(*selected);
    // Rounds the ends. Of 5 rows with row 4 selected, forward gives (4 + 1) % 5 = 0; with row 0
    // selected, backward gives (0 + 5 - 1) % 5 = 4. Adding the rows before taking 1 keeps the
    // unsigned value from wrapping below zero.
    from = forward ? (at + 1) % rows : (at + rows - 1) % rows;
  }
  search(from, forward);
}

void FindBar::textEdited() {
  query_ = ClaimQuery(field_->text().toStdString(), workbench_.masked());
  const std::size_t rows = workbench_.claimRows().size();
  const std::optional<std::int64_t> selected = workbench_.selected();
  std::size_t from = 0;
  if (selected && *selected >= 0 && static_cast<std::size_t>(*selected) < rows) {
    // Starts on the selected row itself, not after it as step() does, so a claim that still
    // matches the longer text stays selected.
    from = static_cast<std::size_t>(*selected);
  }
  search(from, true);
}

void FindBar::reviewChanged() {
  // The query is built with the state of the switch, so it is renewed even while the bar is
  // hidden.
  query_ = ClaimQuery(field_->text().toStdString(), workbench_.masked());
  if (isHidden()) return;
  search(std::nullopt, true);
}

void FindBar::selectionChanged() {
  if (selecting_ || isHidden() || query_.empty()) return;
  const std::optional<std::int64_t> selected = workbench_.selected();
  // The count already stands at this row. Otherwise it is taken anew, and if a search is still
  // running (matches_ is empty then) the new one replaces it, so a late match cannot move the
  // selection away from the row just chosen.
  if (matches_ && selected && static_cast<std::size_t>(*selected) == countedRow_) return;
  search(std::nullopt, true);
}

bool FindBar::searchedHere(std::size_t rows) const {
  if (rows > synchronousLimit_) return false;
  // Few claims may still hold long texts (a name of 30 MB): the bytes that a
  // search may read count too.
  std::size_t bytes = 0;
  const TextStore* last = nullptr;
  for (const Remittance& r : workbench_.transactions()) {
    // Neighbouring payments of one file share its text, which is counted once. Two files of 1.5 MB
    // add up to 3 MB, over the limit of 2,097,152 bytes, and go to the worker.
    if (r.source.get() == last || !r.source) continue;
    last = r.source.get();
    bytes += last->text().size();
    if (bytes > synchronousBytes) return false;
  }
  return true;
}

void FindBar::search(std::optional<std::size_t> from, bool forward) {
  if (worker_) worker_->cancel();
  const std::uint64_t id = ++searchId_;
  // Until the new count is there, showCount() shows nothing and selectionChanged() cannot take the
  // old count for a current one.
  matches_.reset();
  const ClaimRowIndex& rows = workbench_.claimRows();
  const std::optional<std::int64_t> selected = workbench_.selected();
  // Without a selection the count runs from row 0, but showCount() then gives no position, as it
  // asks for a selection first.
  std::size_t countAt = selected && *selected >= 0 ? static_cast<std::size_t>(*selected) : 0;
  if (query_.empty() || rows.size() == 0) {
    poll_->stop();
    if (query_.empty()) {
      count_->clear();
      count_->setAccessibleName(noCountName);
    } else {
      matches_ = ClaimMatches{};
      showCount();
    }
    return;
  }
  if (searchedHere(rows.size())) {
    poll_->stop();
    if (from) {
      const std::optional<std::size_t> match =
          findClaim(workbench_.transactions(), rows, query_, *from, forward);
      if (match) {
        select(*match);
        // The match is found before the counting, so that `before` is counted up to the newly
        // selected row.
        countAt = *match;
      }
    }
    matches_ = countClaims(workbench_.transactions(), rows, query_, countAt);
    countedRow_ = countAt;
    showCount();
    return;
  }
  // Shown as searching until the answers come.
  count_->clear();
  count_->setAccessibleName(noCountName);
  if (!worker_) worker_ = std::make_unique<FindWorker>();
  FindWorker::Search job;
  job.transactions = workbench_.sharedTransactions();
  job.rows = rows;
  job.query = query_;
  job.from = from;
  job.forward = forward;
  job.countAt = countAt;
  job.id = id;
  // Holds for a search that only counts or finds nothing; a match moves it in takeAnswers().
  countedRow_ = countAt;
  worker_->start(std::move(job));
  poll_->start();
}

void FindBar::takeAnswers() {
  if (!worker_) {
    poll_->stop();
    return;
  }
  // The payments each answer gives back are let go here, on this thread.
  for (FindWorker::Answer& answer : worker_->take()) {
    // Left over from a search that a later one, or closing the bar, has replaced.
    if (answer.id != searchId_) continue;
    switch (answer.kind) {
      case FindWorker::Answer::Kind::found:
        if (answer.match) {
          select(*answer.match);
          countedRow_ = *answer.match;
        }
        break;
      case FindWorker::Answer::Kind::counted:
        matches_ = answer.matches;
        showCount();
        break;
      case FindWorker::Answer::Kind::cancelled: break;
    }
  }
  if (worker_->idle()) poll_->stop();
}

void FindBar::select(std::size_t row) {
  // The flag covers just the call, during which the window reports the change back.
  // matchSelected() follows for every match selected, by typing as well as by stepping.
  selecting_ = true;
  workbench_.setSelected(static_cast<std::int64_t>(row));
  selecting_ = false;
  emit matchSelected();
}

bool FindBar::rowMatches(std::size_t row) const {
  const ClaimRowIndex& rows = workbench_.claimRows();
  // The counted row may lie past the end once a shorter review has replaced the one it was counted
  // in.
  if (row >= rows.size()) return false;
  const ClaimPosition at = rows.at(row);
  const Remittance& payment = workbench_.transactions()[at.remittance];
  // A payment that matches makes each of its claims a match, whatever the claim itself holds.
  return query_.paymentMatches(payment, at.remittance) || query_.claimMatches(payment.claims[at.claim], row);
}

void FindBar::showCount() {
  if (!matches_) return;
  const std::optional<std::int64_t> selected = workbench_.selected();
  std::optional<std::size_t> position;
  if (selected && static_cast<std::size_t>(*selected) == countedRow_ && rowMatches(countedRow_)) {
    // Two matches before the selected one make it the third, as in "3 of 17 claims". A selected
    // claim that does not match gets no position, only the total.
    position = matches_->before + 1;
  }
  const QString text = qText(findCountText(matches_->count, position));
  count_->setText(text);
  // Announced as the text changes.
  count_->setAccessibleName(text);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      step(!(key->modifiers() & Qt::ShiftModifier));
      // Handled here: the field does not see Enter as well.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FindBar::keyPressEvent(QKeyEvent* event) {
  // Keys that the field or a button leaves unhandled come up to the bar, so Escape works from each
  // of them.
  if (event->key() == Qt::Key_Escape) {
    closeBar();
    return;
  }
  QWidget::keyPressEvent(event);
}
