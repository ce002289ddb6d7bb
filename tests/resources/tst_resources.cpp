// Every resource number the program asks for is carried under its type, and
// lookups that name no resource come back empty.
#include <gtest/gtest.h>

#include <string>

#include "resources/Resources.h"

namespace quellix {
namespace {

TEST(Resources, EveryNumberResolvesUnderItsType) {
    struct Case {
        int id;
        std::string_view type;
        std::size_t minimumBytes;
    };
    const Case cases[] = {
        {IDS_ABOUTBOX, kStringResource, 1},
        {IDR_MAINFRAME, kIconResource, 100},
        {IDR_SHADER, kDataResource, 378},
        {IDB_DEFAULT_IMAGE, kBitmapResource, 40 + 2100 * 485},
    };
    for (const Case& c : cases) {
        const auto bytes = FindResource(c.id, c.type);
        ASSERT_TRUE(bytes.has_value()) << c.type << "/" << c.id;
        EXPECT_GE(bytes->size(), c.minimumBytes) << c.type << "/" << c.id;
    }
    EXPECT_EQ(LoadStringResource(IDS_ABOUTBOX), "&About Quellix...");
}

TEST(Resources, UnknownNumbersAndWrongTypesAreAbsent) {
    EXPECT_FALSE(FindResource(IDR_SHADER, kBitmapResource).has_value());
    EXPECT_FALSE(FindResource(131, kBitmapResource).has_value());
    EXPECT_EQ(LoadStringResource(102), "");
}

}  // namespace
}  // namespace quellix
