/*
 * Checks lay_out_table, which places every path on its own slot of a table that context::slot_of
 * finds again from the layout's hash key and displacements. There is one displacement per five
 * paths, rounded up. The test also checks that the same input gives the same layout each run, that
 * an empty input works and that a repeated path fails.
 */
#include "assets/table_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvel::tools {
namespace {

// The paths differ only in a number after a shared prefix, so near-identical keys must still
// separate.
std::vector<std::string> paths(std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back("/fonts/Nexa/file-" + std::to_string(i) + ".ttf");
    return out;
}

TEST(TableLayout, EveryPathLandsOnItsOwnSlot) {
    for (const std::size_t count : {1u, 2u, 5u, 6u, 49u, 1000u}) {
        const std::vector<std::string> keys = paths(count);
        const Result<TableLayout> layout = lay_out_table(keys);
        ASSERT_TRUE(layout.ok()) << count << ": " << layout.error();
        // For example, 6 paths give (6 + 4) / 5 = 2 displacements, and 49 give 10.
        EXPECT_EQ(layout->displacements.size(), (count + 4) / 5) << count;
        ASSERT_EQ(layout->order.size(), count);
        // order maps each slot to a key index, so sorted it must read 0 to count - 1.
        std::vector<std::size_t> placed = layout->order;
        std::sort(placed.begin(), placed.end());
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(placed[i], i) << count << ": not a permutation";
        for (std::size_t slot = 0; slot < count; ++slot) {
            EXPECT_EQ(context::slot_of(layout->hash_key, layout->displacements, count, keys[layout->order[slot]]), slot)
                << keys[layout->order[slot]];
        }
    }
}

TEST(TableLayout, IsTheSameOnEveryRun) {
    const std::vector<std::string> keys = paths(49);
    const Result<TableLayout> first = lay_out_table(keys);
    const Result<TableLayout> second = lay_out_table(keys);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->hash_key, second->hash_key);
    EXPECT_EQ(first->order, second->order);
}

TEST(TableLayout, NoPathsGiveAnEmptyMapAndARepeatedPathFails) {
    const Result<TableLayout> empty = lay_out_table({});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->displacements.empty());
    EXPECT_TRUE(empty->order.empty());

    const std::vector<std::string> twice = {"/a", "/b", "/a"};
    // Two equal paths cannot each have their own slot, so the layout is refused.
    EXPECT_FALSE(lay_out_table(twice).ok());
}

}  // namespace
}  // namespace quorvel::tools
