#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale>
#include <optional>
#include <stdexcept>
#include <string>

#include "report/ERAReport.h"

namespace {

using ERAReport::money;

TEST(MoneyText, RendersSignUnitsPointAndTwoDigits) {
  EXPECT_EQ(money(0), "0.00");
  EXPECT_EQ(money(5), "0.05");
  EXPECT_EQ(money(-5), "-0.05");
  EXPECT_EQ(money(-1), "-0.01");
  EXPECT_EQ(money(10), "0.10");
  EXPECT_EQ(money(99), "0.99");
  EXPECT_EQ(money(100), "1.00");
  EXPECT_EQ(money(-100), "-1.00");
  EXPECT_EQ(money(123456), "1234.56");
  EXPECT_EQ(money(-100000), "-1000.00");
  EXPECT_EQ(money(100000000), "1000000.00");
  EXPECT_EQ(money(99999999999), "999999999.99");
  EXPECT_EQ(money(-99999999999), "-999999999.99");
  EXPECT_EQ(money(std::numeric_limits<std::int64_t>::max()), "92233720368547758.07");
  EXPECT_EQ(money(std::numeric_limits<std::int64_t>::min()), "-92233720368547758.08");
  EXPECT_EQ(money(std::numeric_limits<std::int64_t>::min() + 1), "-92233720368547758.07");
}

/// Switches the C and C++ locales to one with a decimal comma, if any is
/// installed, for one test.
class ForeignLocale {
public:
  ForeignLocale() {
#ifdef QUILLFEN_TEST_LOCPATH
    // The build compiles one; system locales are still found first.
    if (std::getenv("LOCPATH") == nullptr) ::setenv("LOCPATH", QUILLFEN_TEST_LOCPATH, 0);
#endif
    // Decimal comma, grouping by dots or spaces: any of these would show up
    // in a locale-dependent rendering.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8", "uk_UA.UTF-8",
                             "de_DE.utf8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        name_ = name;
        break;
      }
    }
    if (!name_) return;
    try {
      previousGlobal_ = std::locale::global(std::locale(*name_));
    } catch (const std::runtime_error&) {
      // The C locale switched; the C++ one is not available under that name.
    }
  }
  ForeignLocale(const ForeignLocale&) = delete;
  ForeignLocale& operator=(const ForeignLocale&) = delete;
  ~ForeignLocale() {
    if (previousGlobal_) std::locale::global(*previousGlobal_);
    std::setlocale(LC_ALL, "C");
  }
  bool active() const { return name_.has_value(); }

private:
  std::optional<std::string> name_;
  std::optional<std::locale> previousGlobal_;
};

void expectPlainText() {
  EXPECT_EQ(money(123456789), "1234567.89");
  EXPECT_EQ(money(-123456), "-1234.56");
  EXPECT_EQ(money(std::numeric_limits<std::int64_t>::min()), "-92233720368547758.08");
}

TEST(MoneyText, IgnoresTheLocale) {
  const ForeignLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  expectPlainText();
}

}  // namespace
