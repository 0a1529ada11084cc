// Find: which claims match a text, where the next match is from a row in
// either direction, how many there are, the worker that searches a large
// review while the window goes on, and the find bar over the claims table.

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>

#include "tests/views/WindowFixture.h"
#include "views/ClaimMatch.h"
#include "views/ClaimSearch.h"
#include "views/FindBar.h"

namespace {

using fixture::child;
using fixture::dumpRows;
using Rows = std::vector<std::size_t>;

TEST(AmountText, ReadsDollarsAndCentsWithASignOrADollarSign) {
  const struct {
    const char* text;
    std::optional<std::int64_t> cents;
  } cases[] = {
      {"180", 18000},     {"180.00", 18000}, {"$180.00", 18000}, {"180.5", 18050},   {"0", 0},
      {"$-14.25", -1425}, {"-$14.25", -1425}, {"-14.25", -1425}, {"007.10", 710},
      {"", std::nullopt}, {"$", std::nullopt}, {"180.", std::nullopt}, {"180.123", std::nullopt},
      {".50", std::nullopt}, {"1,800.00", std::nullopt}, {"--1", std::nullopt}, {"$$1", std::nullopt},
      {"1-", std::nullopt}, {"PCN-1", std::nullopt}, {"12345678901234567", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(amountInCents(c.text), c.cents) << c.text;
}

TEST(FindCountText, NamesTheSelectedMatchAmongAll) {
  EXPECT_EQ(findCountText(0, std::nullopt), "No claim matches");
  EXPECT_EQ(findCountText(17, 3), "3 of 17 claims");
  EXPECT_EQ(findCountText(1, 1), "1 of 1 claim");
  EXPECT_EQ(findCountText(17, std::nullopt), "17 claims");
}

// A third file: a name in Latin-1 letters, a subscriber and a policy.
std::string thirdFile() {
  return x12::interchange(x12::transaction(
      "0003", {"BPR*I*10*C*ACH*CCP", "TRN*1*TRC300*1512345678", "CLP*K-1*1*12.5*10",
               "NM1*QC*1*M\xC3\x9CLLER*\xC3\x89VA****MI*MX7", "NM1*IL*1*M\xC3\x9CLLER*KARL****MI*SUB42",
               "REF*IG*GRP-9"}));
}

class FindRule : public fixture::WindowTest {
protected:
  void SetUp() override {
    load({file(QStringLiteral("first.835"), fixture::firstFile()), file(QStringLiteral("second.835"), fixture::secondFile()),
          file(QStringLiteral("third.835"), thirdFile())});
    ASSERT_EQ(workbench_.claimRows().size(), 6u);
  }

  /// The rows whose claim matches, each asked on its own.
  Rows matching(const char* text, bool masked) {
    const ClaimQuery query(text, masked);
    Rows rows;
    for (std::size_t row = 0; row < workbench_.claimRows().size(); ++row) {
      const ClaimPosition at = workbench_.claimRows().at(row);
      const Remittance& payment = workbench_.transactions()[at.remittance];
      if (query.paymentMatches(payment, at.remittance) || query.claimMatches(payment.claims[at.claim], row)) {
        rows.push_back(row);
      }
    }
    return rows;
  }
};

TEST_F(FindRule, TextsIdentifiersAndAmountsOfTheClaimAndItsPayment) {
  // Rows: 0 PCN-1 JANE DOE (M1, P9, payer PAYER1; 200.00, 100.00, 25.00) and 1 PCN-2 RICHARD ROE
  // (50.00, 0.00) of TRC100; 2 PCN-3 <b>Ann</b> (-40.00, -40.00, 0.00), 3 without a control
  // (30.00, 30.00) and 4 PCN-5 ANN SMITH (80.00, 80.00, 10.00) of a payment without a trace;
  // 5 K-1 ÉVA MÜLLER of TRC300, subscriber KARL MÜLLER SUB42, policy GRP-9 (12.50, 10.00).
  const struct {
    const char* text;
    Rows shown;   // identifiers shown
    Rows hidden;  // identifiers hidden
  } cases[] = {
      {"pcn-1", {0}, {}},
      {"  roe\t", {1}, {}},
      {"TRC100", {0, 1}, {}},
      {"ann", {2, 4}, {}},
      {"payer1", {0}, {}},
      {"m1", {0}, {}},
      {"P9", {0}, {}},
      {"m\xC3\xbc" "ller", {5}, {}},
      {"\xC3\xA9va", {5}, {}},
      {"karl", {5}, {}},
      {"sub42", {5}, {}},
      {"grp-9", {5}, {}},
      {"$50.00", {1}, {1}},
      {"12.5", {5}, {5}},
      {"-40", {2}, {2}},
      {"$-40.00", {2}, {2}},
      // An amount and a part of a text at once: 10.00 is row 4's share and row 5's payment.
      {"10", {0, 1, 4, 5}, {4, 5}},
      {"claim 2", {}, {1}},
      {"Payment 2", {}, {2, 3, 4}},
      {"hidden", {}, {0, 1, 2, 3, 4, 5}},
      {"zzz", {}, {}},
      {"", {}, {}},
      {" \t ", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(matching(c.text, false), c.shown);
    EXPECT_EQ(matching(c.text, true), c.hidden);
  }
}

TEST_F(FindRule, SearchGoesEitherWayRoundTheEndAndCountsWhatIsBefore) {
  const ClaimQuery ann("ann", false);
  const Remittances& all = workbench_.transactions();
  const ClaimRowIndex& rows = workbench_.claimRows();
  using Row = std::optional<std::size_t>;
  EXPECT_EQ(findClaim(all, rows, ann, 0, true), Row(2));
  EXPECT_EQ(findClaim(all, rows, ann, 2, true), Row(2)) << "the row it starts from counts";
  EXPECT_EQ(findClaim(all, rows, ann, 3, true), Row(4));
  EXPECT_EQ(findClaim(all, rows, ann, 5, true), Row(2)) << "round past the last";
  EXPECT_EQ(findClaim(all, rows, ann, 3, false), Row(2));
  EXPECT_EQ(findClaim(all, rows, ann, 1, false), Row(4)) << "round past the first";
  EXPECT_EQ(findClaim(all, rows, ann, 6, true), std::nullopt) << "no such row";
  EXPECT_EQ(findClaim(all, rows, ClaimQuery("zzz", false), 0, true), std::nullopt);
  EXPECT_EQ(countClaims(all, rows, ann, 4), (ClaimMatches{2, 1}));
  EXPECT_EQ(countClaims(all, rows, ann, 0), (ClaimMatches{2, 0}));
  EXPECT_EQ(countClaims(all, rows, ClaimQuery("zzz", false), 3), (ClaimMatches{0, 0}));
}

// Payments of `claims` claims each (none for 0); every 997th claim from 500 on is for NEEDLE.
std::string manyClaims(std::initializer_list<int> payments) {
  std::string sets;
  int row = 0;
  int control = 0;
  for (const int claims : payments) {
    std::string set = "ST*835*" + std::to_string(++control) + "~BPR*I*0*C*ACH*CCP~";
    int segments = 3;
    for (int k = 0; k < claims; ++k, ++row) {
      set += "CLP*C" + std::to_string(row) + "*1*1*0~";
      ++segments;
      if (row % 997 == 500) {
        set += "NM1*QC*1*NEEDLE~";
        ++segments;
      }
    }
    sets += set + "SE*" + std::to_string(segments) + "*" + std::to_string(control) + "~";
  }
  return x12::interchange(sets);
}

class LargeReview : public fixture::WindowTest {
protected:
  void SetUp() override {
    // Enough rows for every thread, a payment without claims between two.
    load({file(QStringLiteral("many.835"), manyClaims({60'000, 0, 3, 40'000}))});
    ASSERT_EQ(workbench_.claimRows().size(), 100'003u);
    for (std::size_t row = 500; row < 100'003; row += 997) needles.push_back(row);
  }

  // The answer read off the list of needles.
  std::optional<std::size_t> expected(std::size_t from, bool forward) const {
    if (forward) {
      const auto next = std::lower_bound(needles.begin(), needles.end(), from);
      return next != needles.end() ? *next : needles.front();
    }
    const auto after = std::upper_bound(needles.begin(), needles.end(), from);
    return after != needles.begin() ? *(after - 1) : needles.back();
  }

  Rows needles;
  const ClaimQuery needle{"needle", false};
};

TEST_F(LargeReview, TheThreadsFindTheFirstMatchInOrderAndCountThemAll) {
  const Remittances& all = workbench_.transactions();
  const ClaimRowIndex& rows = workbench_.claimRows();
  for (const std::size_t from : {std::size_t{0}, std::size_t{500}, std::size_t{501}, std::size_t{59'999},
                                 std::size_t{60'001}, std::size_t{99'710}, std::size_t{100'002}}) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(std::to_string(from) + (forward ? " forward" : " backward"));
      EXPECT_EQ(findClaim(all, rows, needle, from, forward), expected(from, forward));
    }
    const auto before = static_cast<std::size_t>(std::lower_bound(needles.begin(), needles.end(), from) - needles.begin());
    EXPECT_EQ(countClaims(all, rows, needle, from), (ClaimMatches{needles.size(), before}));
  }
  // Every claim matches its amount: the first is the one it starts from, either way.
  EXPECT_EQ(findClaim(all, rows, ClaimQuery("1.00", false), 77'777, false), std::optional<std::size_t>(77'777));
  const std::atomic<bool> cancelled{true};
  EXPECT_EQ(findClaim(all, rows, needle, 0, true, &cancelled), std::nullopt);
  EXPECT_EQ(countClaims(all, rows, needle, 0, &cancelled), std::nullopt);
}

TEST_F(LargeReview, TheWorkerAnswersTheLastSearchAndGivesThePaymentsBack) {
  FindWorker worker;
  auto search = [this](std::uint64_t id, std::optional<std::size_t> from) {
    FindWorker::Search s;
    s.transactions = workbench_.sharedTransactions();
    s.rows = workbench_.claimRows();
    s.query = needle;
    s.from = from;
    s.countAt = 3'000;
    s.id = id;
    return s;
  };
  worker.start(search(1, 0));
  worker.start(search(2, 90'000));
  worker.start(search(3, std::nullopt));
  worker.start(search(4, 99'710));
  std::deque<FindWorker::Answer> answers;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (FindWorker::Answer& answer : worker.take()) answers.push_back(std::move(answer));
    return worker.idle();
  }));
  ASSERT_GE(answers.size(), 2u);
  // The ones before the last are cancelled or answered in full; the last is answered.
  const FindWorker::Answer& counted = answers.back();
  const FindWorker::Answer& found = answers[answers.size() - 2];
  EXPECT_EQ(found.id, 4u);
  EXPECT_EQ(found.kind, FindWorker::Answer::Kind::found);
  EXPECT_EQ(found.match, expected(99'710, true));
  EXPECT_EQ(counted.id, 4u);
  EXPECT_EQ(counted.kind, FindWorker::Answer::Kind::counted);
  // Counted before the match found, the first needle round the end.
  EXPECT_EQ(counted.matches, (ClaimMatches{needles.size(), 0}));
  for (const FindWorker::Answer& answer : answers) {
    if (answer.kind != FindWorker::Answer::Kind::found) {
      EXPECT_NE(answer.transactions, nullptr);
    }
  }
  answers.clear();
  EXPECT_EQ(workbench_.sharedTransactions().use_count(), 2) << "the worker let the payments go";

  // A worker gone in the middle of a search stops it.
  auto gone = std::make_unique<FindWorker>();
  gone->start(search(5, 0));
  gone.reset();
}

class FindBarTest : public fixture::WindowTest {
protected:
  void SetUp() override {
    loadBothFiles();
    show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }

  FindBar* bar() { return child<FindBar>(*window_, "findBar"); }
  QLineEdit* field() { return child<QLineEdit>(*window_, "findField"); }
  QString count() { return child<QLabel>(*window_, "findCount")->text(); }
  std::optional<std::int64_t> selected() { return workbench_.selected(); }

  void openBar() {
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::Find);
    ASSERT_TRUE(bar()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([this] { return field()->hasFocus(); }));
  }
};

using Row = std::optional<std::int64_t>;

TEST_F(FindBarTest, TypingSelectsTheFirstMatchAndTheKeysStepThroughThem) {
  const QStringList rows = dumpRows(*table()->model());
  EXPECT_FALSE(bar()->isVisible());
  openBar();
  QTest::keyClicks(field(), QStringLiteral("ann"));
  EXPECT_EQ(selected(), Row(2));
  EXPECT_EQ(count(), QStringLiteral("1 of 2 claims"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(child<QLabel>(*window_, "findCount"))->text(QAccessible::Name),
            QStringLiteral("1 of 2 claims"));
  QTest::keyClick(field(), Qt::Key_Return);
  EXPECT_EQ(selected(), Row(4));
  EXPECT_EQ(count(), QStringLiteral("2 of 2 claims"));
  QTest::keyClick(field(), Qt::Key_F3);
  EXPECT_EQ(selected(), Row(2)) << "round past the last";
  QTest::keyClick(field(), Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(selected(), Row(4)) << "round past the first";
  QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(selected(), Row(2));
  EXPECT_TRUE(field()->hasFocus()) << "the keys stay in the field to type on";

  // More text keeps a match that still matches; none leaves the selection.
  QTest::keyClicks(field(), QStringLiteral("z"));
  EXPECT_EQ(count(), QStringLiteral("No claim matches"));
  EXPECT_EQ(selected(), Row(2));
  QTest::keyClick(field(), Qt::Key_Backspace);
  EXPECT_EQ(count(), QStringLiteral("1 of 2 claims"));

  // A claim chosen elsewhere is counted again; one that does not match has no place.
  workbench_.setSelected(0);
  EXPECT_EQ(count(), QStringLiteral("2 claims"));
  workbench_.setSelected(4);
  EXPECT_EQ(count(), QStringLiteral("2 of 2 claims"));

  // Hiding identifiers leaves the names out.
  click("maskSwitch");
  EXPECT_EQ(count(), QStringLiteral("No claim matches"));
  EXPECT_EQ(selected(), Row(4));
  click("maskSwitch");

  // Escape closes the bar; the selection stays and the keys go to the table.
  field()->setFocus();
  QTest::keyClick(field(), Qt::Key_Escape);
  EXPECT_FALSE(bar()->isVisible());
  EXPECT_EQ(selected(), Row(4));
  EXPECT_TRUE(QTest::qWaitFor([this] { return table()->hasFocus(); }));
  EXPECT_EQ(dumpRows(*table()->model()), rows) << "Find hides and reorders nothing";

  // F3 from the table goes on with the same text and keeps the keys in the table.
  QTest::keyClick(table(), Qt::Key_F3);
  EXPECT_EQ(selected(), Row(2));
  EXPECT_TRUE(bar()->isVisible());
  EXPECT_TRUE(table()->hasFocus());
  // Ctrl+F again selects the text to type over.
  openBar();
  EXPECT_EQ(field()->selectedText(), QStringLiteral("ann"));
}

TEST_F(FindBarTest, TabGoesFromTheCommandsThroughTheBarToTheTable) {
  openBar();
  QStringList visited;
  QWidget* widget = child<QWidget>(*window_, "exportRedactedButton")->nextInFocusChain();
  while (visited.size() < 6 && widget != window_.get()) {
    if (widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled()) {
      visited << widget->objectName();
    }
    widget = widget->nextInFocusChain();
  }
  EXPECT_EQ(visited, fixture::lines({"findField", "findPrevious", "findNext", "findClose", "claimsTable", "details"}));
}

TEST_F(FindBarTest, ALargeReviewIsSearchedOnTheWorkerAndFollowsAnIntake) {
  bar()->setSynchronousLimit(0);
  openBar();
  QTest::keyClicks(field(), QStringLiteral("roe"));
  ASSERT_TRUE(QTest::qWaitFor([this] { return count() == QStringLiteral("1 of 1 claim"); }));
  EXPECT_EQ(selected(), Row(1));

  // A search under way when payments arrive: the review copies its list,
  // and the count follows the new claims.
  QTest::keyClicks(field(), QStringLiteral(" "));
  load({file(QStringLiteral("again.835"), fixture::firstFile())});
  ASSERT_TRUE(QTest::qWaitFor([this] { return count() == QStringLiteral("1 of 2 claims"); }));
  QTest::keyClick(field(), Qt::Key_F3);
  ASSERT_TRUE(QTest::qWaitFor([this] { return count() == QStringLiteral("2 of 2 claims"); }));
  EXPECT_EQ(selected(), Row(6));

  QTest::keyClicks(field(), QStringLiteral("x"));
  ASSERT_TRUE(QTest::qWaitFor([this] { return count() == QStringLiteral("No claim matches"); }));
  EXPECT_EQ(selected(), Row(6));
}

}  // namespace
