// TList: order, insertion, removal and index errors.
#include <platform/core/List.h>

#include <gtest/gtest.h>

namespace {

// Follows one small list through its operations, then tries indexes just outside the valid range.
// Add and Remove return positions, so the expected numbers depend on every step before them.
TEST(ListTest, KeepsOrderThroughInsertDeleteRemove) {
    Platform::TList<int> list;
    EXPECT_EQ(list.Add(10), 0);
    EXPECT_EQ(list.Add(30), 1);
    list.Insert(1, 20);
    // Inserting at Count appends: 10, 20, 30 becomes 10, 20, 30, 40.
    list.Insert(3, 40);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list[0], 10);
    EXPECT_EQ(list[1], 20);
    EXPECT_EQ(list[3], 40);
    EXPECT_EQ(list.IndexOf(30), 2);
    EXPECT_EQ(list.Remove(30), 2);
    // A value that is not in the list gives -1 instead of an error.
    EXPECT_EQ(list.Remove(99), -1);
    list.Delete(0);
    EXPECT_EQ(list[0], 20);
    list.SetItems(0, 0);
    EXPECT_EQ(list[0], 0);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(ListTest, IndexOutsideTheListRaisesListErrorNamingIt) {
    Platform::TList<int*> list;
    list.Add(nullptr);
    // With one element only index 0 is valid, so -1 and 1 are its nearest neighbours.
    for (int bad : {-1, 1, 32768}) {
        try {
            list.Items(bad);
            FAIL() << bad;
        } catch (const Platform::EListError& e) {
            EXPECT_NE(std::string(e.what()).find("(" + std::to_string(bad) + ")"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_THROW(list.Delete(1), Platform::EListError);
    EXPECT_THROW(list.Insert(2, nullptr), Platform::EListError);
    // Refused calls leave the list unchanged.
    EXPECT_EQ(list.Count(), 1);
}

}  // namespace
