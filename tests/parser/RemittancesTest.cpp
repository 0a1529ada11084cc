/*
 * Checks the list that holds remittances, and the room where sets are constructed part by part
 * before being taken as such a list. The sets of a test share one TextStore, so its use count, 1
 * for the test's own pointer plus 1 per living set, reveals leaks and extra copies. A room is
 * first cut into parts, then each part is built, and take is allowed only once the room is whole.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "parser/model/Remittance.h"
#include "parser/split/SetRoom.h"

namespace {

// Each set holds `holder`, so its use count tells how many sets are alive.
Remittance setNamed(const char* control, const std::shared_ptr<const TextStore>& holder) {
  Remittance r;
  r.control = control;
  r.source = holder;
  return r;
}

std::string controls(const Remittances& sets) {
  std::string out;
  for (const Remittance& r : sets) out += std::string(r.control.view()) + " ";
  return out;
}

TEST(Remittances, InsertsAndErasesAsAVectorDoes) {
  const auto holder = std::make_shared<const TextStore>(std::string());
  Remittances sets{setNamed("a", holder), setNamed("d", holder)};
  const Remittances middle{setNamed("b", holder), setNamed("c", holder)};
  sets.insert(sets.begin() + 1, middle.begin(), middle.end());
  EXPECT_EQ(controls(sets), "a b c d ");
  // A range of the list itself, while it grows past its room.
  sets.shrink_to_fit();
  // The source is the list's own c and d, which the insertion itself shifts or relocates, so they
  // must be read correctly all the same. The range insert of std::vector does not allow this.
  sets.insert(sets.begin(), sets.begin() + 2, sets.end());
  EXPECT_EQ(controls(sets), "c d a b c d ");
  // The argument refers to an element of the list, so its value must survive a move to larger
  // room.
  sets.insert(sets.end(), sets.front());
  EXPECT_EQ(controls(sets), "c d a b c d c ");
  sets.erase(sets.begin(), sets.begin() + 2);
  sets.erase(sets.end() - 1);
  EXPECT_EQ(controls(sets), "a b c d ");
  Remittances moved;
  moved.insert(moved.end(), std::make_move_iterator(sets.begin()), std::make_move_iterator(sets.end()));
  sets.clear();
  EXPECT_EQ(controls(moved), "a b c d ");
  EXPECT_EQ(holder.use_count(), 1 + 2 + 4);  // middle's two and moved's four
}

TEST(SetRoom, DestroysExactlyTheSetsItsPartsConstructed) {
  const auto holder = std::make_shared<const TextStore>(std::string());
  {
    ERAParser::detail::SetRoom room(10);
    // The numbers are where parts begin: sets 0 to 3, 4 to 6 and 7 to 9 of the ten.
    room.cutInto({0, 4, 7});
    room.build(0, [&](std::size_t, Remittance* at) { new (at) Remittance(setNamed("x", holder)); });
    // The second part fails at its third set; the third is never built.
    EXPECT_THROW(room.build(1,
                            [&](std::size_t i, Remittance* at) {
                              // i counts within the part, so this is set 6 of the room. Sets 4 and
                              // 5 already exist and stay counted until the room is destroyed.
                              if (i == 2) throw std::bad_alloc();
                              new (at) Remittance(setNamed("y", holder));
                            }),
                 std::bad_alloc);
    EXPECT_EQ(holder.use_count(), 1 + 4 + 2);
    EXPECT_FALSE(room.whole());
    // Slots 6 to 9 hold no set, so handing out the list now must be refused.
    EXPECT_THROW(static_cast<void>(std::move(room).take()), std::logic_error);
  }
  EXPECT_EQ(holder.use_count(), 1);

  ERAParser::detail::SetRoom room(3);
  room.cutInto({0, 1});
  for (std::size_t k = 0; k < 2; ++k)
    room.build(k, [&](std::size_t i, Remittance* at) { new (at) Remittance(setNamed(k == 0 ? "a" : i == 0 ? "b" : "c", holder)); });
  ASSERT_TRUE(room.whole());
  const Remittances all = std::move(room).take();
  EXPECT_EQ(controls(all), "a b c ");
  // The room is still in scope here, so three sets beside the holder show that take left no second
  // copy behind.
  EXPECT_EQ(holder.use_count(), 1 + 3);
}

}  // namespace
